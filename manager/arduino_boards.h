#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vornix {

// The bootloader an Arduino board carries.
enum TArduinoProtocol : std::uint8_t { apStk500v1, apStk500v2, apNone };

// One board the interface maker knows.
struct TArduinoBoard {
  const char* Name;      // as the board list shows it
  const char* ShortName; // as the firmware file names carry it
  const char* Mcu;       // the MCU catalogue's short form, "m328p"
  int ClockMHz;
  int Baud; // the bootloader's rate
  TArduinoProtocol Protocol;
};

// The two firmware kinds a board can be made into.
enum TInterfaceFirmwareKind : std::uint8_t { ifk4Way, ifk1Wire };

// The boards in list order.
std::span<const TArduinoBoard> ArduinoBoards();
// A row number ("3") or a board name (case ignored); -1 when neither.
int FindArduinoBoard(const std::string& text);
// "4way" or "1wire" into a kind; false for anything else.
bool InterfaceFirmwareKindFromName(const std::string& name, TInterfaceFirmwareKind& kind);
const char* InterfaceFirmwareKindName(TInterfaceFirmwareKind kind);

// The folder a kind's files are looked for in, with a trailing '/'.
std::string ArduinoFirmwareFolder(TInterfaceFirmwareKind kind);
// What every file for the board starts with, "4wArduino_m328p".
std::string ArduinoFirmwarePrefix(const TArduinoBoard& board, TInterfaceFirmwareKind kind);
// The file name pattern, "4wArduino_m328p*_16_*.hex".
std::string ArduinoFirmwarePattern(const TArduinoBoard& board, TInterfaceFirmwareKind kind);
// Whether a file name matches a pattern of '*' and plain characters, case
// ignored.
bool MatchesFilePattern(const std::string& name, const std::string& pattern);
// The folder's own files for the board, full paths, in the order the listing
// gives them, except that names holding "multi" come first. A missing folder
// gives none and is logged.
std::vector<std::string> ListArduinoFirmwareFiles(const std::string& folder, const TArduinoBoard& board,
                                                  TInterfaceFirmwareKind kind);
// The same choice and order from the folder's file names as listed.
std::vector<std::string> SelectArduinoFirmwareFiles(const std::string& folder, const std::vector<std::string>& names,
                                                    const TArduinoBoard& board, TInterfaceFirmwareKind kind);

// The page's texts for a board and kind.
std::string ArduinoBaudHint(const std::string& boardName, int baud);
std::string ArduinoMakeButtonCaption(TInterfaceFirmwareKind kind);
std::string ArduinoMakeButtonHint(TInterfaceFirmwareKind kind, const std::string& boardName);

} // namespace vornix
