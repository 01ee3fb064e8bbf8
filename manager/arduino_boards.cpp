/*
 * Holds the fixed table of supported Arduino boards and works out which interface firmware files
 * fit a board. FindArduinoBoard turns a row number or a board name into a row index.
 * ArduinoFirmwarePrefix and ArduinoFirmwarePattern build the file name shape for the chosen kind,
 * which SelectArduinoFirmwareFiles checks against a folder's names with the case-insensitive
 * wildcard matcher. ListArduinoFirmwareFiles reads those names from disk, and the remaining
 * functions give the UI its captions, hints and folder.
 */
#include "manager/arduino_boards.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "base/app_folders.h"
#include "base/format.h"
#include "base/text.h"
#include "log/message_log.h"

namespace vornix {

namespace {

// The row index is the board number that FindArduinoBoard accepts and returns. Rows can share a
// short name, as the two Nano ATmega328 rows do, and then select the same files.
constexpr std::array<TArduinoBoard, 28> kBoards = {{
    {"Uno w/ ATmega328", "Uno", "m328p", 16, 115200, apStk500v1},
    {"Duemilanove w/ ATmega328", "Due_328", "m328p", 16, 57600, apStk500v1},
    {"Diecimila or Duemilanove w/ ATmega168", "Dieci_Due_168", "m168", 16, 19200, apStk500v1},
    {"Nano w/ ATmega328 (old Bootloader)", "Nano_328", "m328p", 16, 57600, apStk500v1},
    {"Nano w/ ATmega328 (new Bootloader)", "Nano_328", "m328p", 16, 115200, apStk500v1},
    {"Nano w/ ATmega168", "Nano_168", "m168", 16, 19200, apStk500v1},
    {"Mega 2560 or Mega ADK w/ ATmega2560", "Mega_2560_ADK", "m2560", 16, 115200, apStk500v2},
    {"Mega (ATmega1280)", "Mega_1280", "m1280", 16, 57600, apStk500v1},
    {"Leonardo w/ ATmega32u4", "Leonardo", "atmega32u4", 16, 57600, apNone},
    {"Esplora w/ ATmega32u4", "Esplora", "atmega32u4", 16, 57600, apNone},
    {"Micro w/ ATmega32u4", "Micro", "atmega32u4", 16, 57600, apNone},
    {"Mini w/ ATmega328", "Mini_328", "m328p", 16, 115200, apStk500v1},
    {"Mini w/ ATmega168", "Mini_168", "m168", 16, 19200, apStk500v1},
    {"Ethernet w/ ATmega328", "Ethernet", "m328p", 16, 115200, apStk500v1},
    {"Fio w/ ATmega328", "Fio", "m328p", 8, 57600, apStk500v1},
    {"BT w/ ATmega328", "BT_328", "m328p", 16, 19200, apStk500v1},
    {"BT w/ ATmega168", "BT_168", "m168", 16, 19200, apStk500v1},
    {"LilyPad USB w/ ATmega32u4", "LilyPad_USB", "atmega32u4", 8, 57600, apNone},
    {"LilyPad w/ ATmega328", "LilyPad_328", "m328p", 8, 57600, apStk500v1},
    {"LilyPad w/ ATmega168", "LilyPad_168", "m168", 8, 19200, apStk500v1},
    {"Pro or Pro Mini (5V, 16 MHz) w/ ATmega328", "ProMini_328_16", "m328p", 16, 57600, apStk500v1},
    {"Pro or Pro Mini (5V, 16 MHz) w/ ATmega168", "ProMini_168_16", "m168", 16, 19200, apStk500v1},
    {"Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega328", "ProMini_328_8", "m328p", 8, 57600, apStk500v1},
    {"Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega168", "ProMini_168_8", "m168", 8, 19200, apStk500v1},
    {"NG or older w/ ATmega168", "NG_168", "m168", 16, 19200, apStk500v1},
    {"NG or older w/ ATmega8", "NG-m8", "m8", 16, 19200, apStk500v1},
    {"Robot Control w/ ATmega32u4", "RobotControl", "atmega32u4", 16, 57600, apNone},
    {"Robot Motor w/ ATmega32u4", "RobotMotor", "atmega32u4", 16, 57600, apNone},
}};

// The MCU's name as the 4-way file names carry it: the first "ATMEGA" (any
// case) becomes "m".
std::string McuFilePart(const std::string& mcu) {
  // Example: "atmega32u4" becomes "m32u4", while "m328p" has no such part and stays as it is.
  const std::size_t at = LowerCase(mcu).find("atmega");
  if (at == std::string::npos) return mcu;
  return mcu.substr(0, at) + "m" + mcu.substr(at + 6);
}

// Matches from name[n] and pattern[p]: '*' tries every possible tail, including an empty one, and
// any other character must match exactly. Example: "4warduino_m328p_x_16_y.hex" matches
// "4warduino_m328p*_16_*.hex".
bool MatchFrom(const std::string& name, std::size_t n, const std::string& pattern, std::size_t p) {
  for (; p < pattern.size(); ++p, ++n) {
    if (pattern[p] == '*') {
      for (std::size_t rest = n; rest <= name.size(); ++rest)
        if (MatchFrom(name, rest, pattern, p + 1)) return true;
      return false;
    }
    if (n >= name.size() || name[n] != pattern[p]) return false;
  }
  return n == name.size();
}

} // namespace

std::span<const TArduinoBoard> ArduinoBoards() { return kBoards; }

int FindArduinoBoard(const std::string& text) {
  // One or two digits are read as a row number: "07" gives 7, and "30" gives -1 since the table
  // has 28 rows. Anything else must equal a board name as SameText compares them.
  if (!text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos) {
    const int row = std::stoi(text);
    return row < static_cast<int>(kBoards.size()) ? row : -1;
  }
  for (std::size_t i = 0; i < kBoards.size(); ++i)
    if (SameText(kBoards[i].Name, text)) return static_cast<int>(i);
  return -1;
}

bool InterfaceFirmwareKindFromName(const std::string& name, TInterfaceFirmwareKind& kind) {
  if (name == "4way") kind = ifk4Way;
  else if (name == "1wire") kind = ifk1Wire;
  else return false;
  return true;
}

// Any kind other than ifk4Way is named "1wire".
const char* InterfaceFirmwareKindName(TInterfaceFirmwareKind kind) { return kind == ifk4Way ? "4way" : "1wire"; }

std::string ArduinoFirmwareFolder(TInterfaceFirmwareKind kind) {
  return kind == ifk4Way ? AppFolders().Arduino4wifFolder : AppFolders().Arduino1WireFolder;
}

std::string ArduinoFirmwarePrefix(const TArduinoBoard& board, TInterfaceFirmwareKind kind) {
  if (kind == ifk1Wire) return "Arduino1Wire_";
  // Nano_328 boards use "Nano" in place of the MCU part. Example: Uno gives "4wArduino_m328p".
  const std::string x = LowerCase(board.ShortName) == "nano_328" ? std::string("Nano") : McuFilePart(board.Mcu);
  return "4wArduino_" + x;
}

std::string ArduinoFirmwarePattern(const TArduinoBoard& board, TInterfaceFirmwareKind kind) {
  const std::string prefix = ArduinoFirmwarePrefix(board, kind);
  if (kind == ifk1Wire) return prefix + board.ShortName + ".hex";
  // Example: Uno with 4-way gives "4wArduino_m328p*_16_*.hex", while with 1-wire the pattern is
  // the single name "Arduino1Wire_Uno.hex".
  return prefix + "*_" + std::to_string(board.ClockMHz) + "_*.hex";
}

bool MatchesFilePattern(const std::string& name, const std::string& pattern) {
  return MatchFrom(LowerCase(name), 0, LowerCase(pattern), 0);
}

std::vector<std::string> SelectArduinoFirmwareFiles(const std::string& folder, const std::vector<std::string>& names,
                                                    const TArduinoBoard& board, TInterfaceFirmwareKind kind) {
  const std::string pattern = ArduinoFirmwarePattern(board, kind);
  const std::string prefix = LowerCase(ArduinoFirmwarePrefix(board, kind));
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    // Names and pattern are compared in lower case, so the case of a name on disk does not matter.
    if (!MatchesFilePattern(name, pattern) || LowerCase(name).rfind(prefix, 0) != 0) continue;
    const std::string path = IncludeTrailingPathDelimiter(folder) + name;
    // Names containing "multi" go to the front, each before those found earlier, so among them the
    // last one found comes first.
    if (LowerCase(name).find("multi") != std::string::npos) paths.insert(paths.begin(), path);
    else paths.push_back(path);
  }
  return paths;
}

std::vector<std::string> ListArduinoFirmwareFiles(const std::string& folder, const TArduinoBoard& board,
                                                  TInterfaceFirmwareKind kind) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing.
  fs::directory_iterator it(fs::path(folder), error);
  if (error) {
    // Without the folder there is nothing to choose; the empty list says so,
    // a box on every board change would not.
    if (LogIsOn()) LogRedLine(FormatMsg("Interface firmware folder \"%s\" not readable: %s", folder, error.message()));
    return names;
  }
  // An error while stepping or while checking an entry ends the walk, and the names found so far
  // are still used.
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    if (it->is_regular_file(error)) names.push_back(it->path().filename().string());
  return SelectArduinoFirmwareFiles(folder, names, board, kind);
}

std::string ArduinoBaudHint(const std::string& boardName, int baud) {
  return FormatMsg("Default baud rate for \"Arduino %s\" board is: %d", boardName, baud);
}

std::string ArduinoMakeButtonCaption(TInterfaceFirmwareKind kind) {
  return kind == ifk4Way ? "Arduino 4way-interface" : "Arduino Vornix Bootloader";
}

std::string ArduinoMakeButtonHint(TInterfaceFirmwareKind kind, const std::string& boardName) {
  // The backslash-n pairs in these texts stay in the string as two characters, not as line breaks.
  if (kind == ifk4Way)
    return FormatMsg("Flash \"Arduino %s\" \\nwith VornixSuite 4way-interface firmware.\\n\\nUse to connect ESC over "
                     "either:\\n- Vornix32 bootloader\\n- SiLabs C2 interface\\n- Atmel/SiLabs Vornix bootloader\\n- "
                     "Atmel SimonK bootloader",
                     boardName);
  return FormatMsg("Flash \"Arduino %s\" \\nwith USB/UART 1-Wire bridge firmware.\\n\\nUse to connect ESC over:\\n- "
                   "Vornix32 bootloader\\n- Atmel/SiLabs Vornix bootloader",
                   boardName);
}

} // namespace vornix
