// vornix-mkcontainer OUT [--version N] [--demo] [--server-dir DIR] [MODE:REV:LAYOUT:FILE.hex ...] | --help
// Packs Intel HEX files into a firmware container. --demo adds the
// demonstration images for the simulated ESC; --server-dir also writes them
// under the names the update server offers them by.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/ini_file.h"
#include "base/product.h"
#include "firmware/container_writer.h"
#include "firmware/tools/demo_images.h"
#include "sim/sim_esc.h"

namespace {

// Shown for -h and --help, and after every usage error.
const char* const kUsage =
    "Usage: vornix-mkcontainer OUT [--version N] [--demo] [--server-dir DIR] [MODE:REV:LAYOUT:FILE.hex ...]\n"
    "  OUT               the container file to write\n"
    "  --version N       the container's version (default: the program's)\n"
    "  --demo            add the demonstration images for the simulated ESC\n"
    "  --server-dir DIR  also write them to DIR under the names the update server offers them by\n"
    "  MODE:REV:LAYOUT:FILE.hex  an Intel HEX file for an ESC mode, a revision and a layout\n"
    "  -h, --help        this text\n";

// Usage errors exit with 2. Read and write failures below exit with 1.
int Usage(const std::string& error) {
  std::cerr << "vornix-mkcontainer: " << error << "\n" << kUsage;
  return 2;
}

// Arguments are taken in order. The first word that is not an option names the container, and
// every later word is an image.
int Run(int argc, char** argv) {
  using namespace vornix;
  std::string out;
  std::int32_t version = kProductVersion;
  std::string serverDir;
  std::vector<TContainerImage> images;
  std::vector<TDemoImage> demo;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Help wins wherever it appears, even after other arguments, and nothing is written.
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version" || a == "--server-dir") {
      if (i + 1 >= argc) return Usage(a + " needs a value");
      const std::string value = argv[++i];
      // std::stoi throws on text that is not a number. main catches it and exits with 2.
      if (a == "--version") version = std::stoi(value);
      else serverDir = value;
      continue;
    }
    // The demonstration images go into the container and are also kept in demo for --server-dir.
    // They are made for the MCU of a default simulated ESC configuration.
    if (a == "--demo") {
      demo = DemonstrationImages(TSimEscConfig{}.McuId);
      for (const auto& d : demo) images.push_back({d.ESCMode, d.FirmwareRev, d.ESCLayout, d.HexText});
      continue;
    }
    // No file of ours is named like an option: a mistyped one would become
    // the container's name or an image.
    if (a.size() > 1 && a[0] == '-') return Usage("unknown option " + a);
    // A single "-" passes the option check above, so it can become the container's name.
    if (out.empty()) {
      out = a;
      continue;
    }
    // The first three ':' split mode, revision and layout, and the file part takes the rest of the
    // word. "0:3270:VX:fw.hex" gives mode 0, revision 3270, layout VX and file fw.hex. An empty
    // file part, as in "0:3270:VX:", fails the last getline and is refused.
    std::stringstream parts(a);
    std::string mode, rev, layout, file;
    if (!std::getline(parts, mode, ':') || !std::getline(parts, rev, ':') || !std::getline(parts, layout, ':') ||
        !std::getline(parts, file)) {
      std::cerr << "vornix-mkcontainer: bad image \"" << a << "\" (MODE:REV:LAYOUT:FILE.hex)\n";
      return 2;
    }
    // The HEX text is read whole in binary mode and stored as it is. Only BuildFirmwareContainer
    // looks inside it.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "vornix-mkcontainer: cannot read " << file << "\n";
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    images.push_back({static_cast<std::uint8_t>(std::stoi(mode)), std::stoi(rev), layout, text.str()});
  }
  // Nothing is built until the container name is known.
  if (out.empty()) return Usage("no container file given");
  TBytes bytes = BuildFirmwareContainer(version, images);
  if (!WriteFileAtomically(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    std::cerr << "vornix-mkcontainer: cannot write " << out << "\n";
    return 1;
  }
  // The server folder is only written after the container succeeded, and only demonstration images
  // go there. Without --demo the folder is just created.
  if (!serverDir.empty()) {
    std::filesystem::create_directories(serverDir);
    for (const auto& d : demo)
      if (!WriteFileAtomically(serverDir + "/" + d.ServerFileName, d.HexText)) {
        std::cerr << "vornix-mkcontainer: cannot write " << serverDir << "/" << d.ServerFileName << "\n";
        return 1;
      }
  }
  return 0;
}

} // namespace

// Any std::exception from parsing or building becomes one message and exit code 2.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "vornix-mkcontainer: " << e.what() << "\n";
    return 2;
  }
}
