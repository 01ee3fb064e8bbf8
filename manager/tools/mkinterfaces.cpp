// vornix-mkinterfaces OUTDIR | --help
// Writes the demonstration interface firmware into OUTDIR's two interface
// folders: one Intel HEX file per board the maker can flash and firmware kind,
// named as the page looks for them, plus one "multi" 4-way file. They carry
// only a loop and a text: they make no board a working interface.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "firmware/tools/hex_writer.h"
#include "manager/arduino_boards.h"

namespace {

using namespace vornix;

const char* const kUsage = "Usage: vornix-mkinterfaces OUTDIR\n"
                           "  OUTDIR  the folder the interface folders Arduino4w-if and Arduino1Wire go into\n";

// A jump to itself (rjmp .-2) keeps a board that runs it still; the text says
// what the image is.
TBytes DemoImage(const std::string& what) {
  TBytes image = {0xFF, 0xCF};
  const std::string text = "VORNIX DEMO INTERFACE " + what;
  image.insert(image.end(), text.begin(), text.end());
  image.push_back(0);
  return image;
}

bool WriteFile(const std::filesystem::path& path, const std::string& what) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << WriteIntelHex({{0, DemoImage(what)}});
  out.close();
  if (out) return true;
  std::cerr << "vornix-mkinterfaces: cannot write " << path.string() << "\n";
  return false;
}

int Run(const std::filesystem::path& outDir) {
  namespace fs = std::filesystem;
  const fs::path fourWay = outDir / "Interfaces" / "Arduino4w-if";
  const fs::path oneWire = outDir / "Interfaces" / "Arduino1Wire";
  std::error_code error;
  for (const auto& dir : {fourWay, oneWire}) {
    // Files of an earlier build that the table no longer names go too.
    fs::remove_all(dir, error);
    if (!fs::create_directories(dir, error)) {
      std::cerr << "vornix-mkinterfaces: cannot create " << dir.string() << ": " << error.message() << "\n";
      return 1;
    }
  }
  std::set<std::string> written;
  for (const TArduinoBoard& board : ArduinoBoards()) {
    if (board.Protocol == apNone) continue;
    const std::string clock = "_" + std::to_string(board.ClockMHz) + "_";
    const std::string fourWayName = ArduinoFirmwarePrefix(board, ifk4Way) + clock + "demo.hex";
    if (written.insert(fourWayName).second && !WriteFile(fourWay / fourWayName, "4way " + fourWayName)) return 1;
    const std::string oneWireName = ArduinoFirmwarePrefix(board, ifk1Wire) + board.ShortName + ".hex";
    if (written.insert(oneWireName).second && !WriteFile(oneWire / oneWireName, "1wire " + oneWireName)) return 1;
  }
  const std::string multi = "4wArduino_m328p_multi_16_demo.hex";
  return WriteFile(fourWay / multi, "4way " + multi) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << kUsage;
    return 2;
  }
  return Run(argv[1]);
}
