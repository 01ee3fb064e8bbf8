// vornix-mkcontainer OUT [--version N] [--demo] [--server-dir DIR] [MODE:REV:LAYOUT:FILE.hex ...]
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

int Run(int argc, char** argv) {
  using namespace vornix;
  if (argc < 2) {
    std::cerr << "usage: vornix-mkcontainer OUT [--version N] [--demo] [--server-dir DIR] [MODE:REV:LAYOUT:FILE.hex ...]\n";
    return 2;
  }
  std::string out = argv[1];
  std::int32_t version = kProductVersion;
  std::string serverDir;
  std::vector<TContainerImage> images;
  std::vector<TDemoImage> demo;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--version" && i + 1 < argc) {
      version = std::stoi(argv[++i]);
      continue;
    }
    if (a == "--server-dir" && i + 1 < argc) {
      serverDir = argv[++i];
      continue;
    }
    if (a == "--demo") {
      demo = DemonstrationImages(TSimEscConfig{}.McuId);
      for (const auto& d : demo) images.push_back({d.ESCMode, d.FirmwareRev, d.ESCLayout, d.HexText});
      continue;
    }
    std::stringstream parts(a);
    std::string mode, rev, layout, file;
    if (!std::getline(parts, mode, ':') || !std::getline(parts, rev, ':') || !std::getline(parts, layout, ':') ||
        !std::getline(parts, file)) {
      std::cerr << "vornix-mkcontainer: bad image \"" << a << "\" (MODE:REV:LAYOUT:FILE.hex)\n";
      return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "vornix-mkcontainer: cannot read " << file << "\n";
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    images.push_back({static_cast<std::uint8_t>(std::stoi(mode)), std::stoi(rev), layout, text.str()});
  }
  TBytes bytes = BuildFirmwareContainer(version, images);
  if (!WriteFileAtomically(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    std::cerr << "vornix-mkcontainer: cannot write " << out << "\n";
    return 1;
  }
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

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "vornix-mkcontainer: " << e.what() << "\n";
    return 2;
  }
}
