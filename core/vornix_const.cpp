/*
 * Turns enum ordinals into display texts through fixed tables, and also supplies the bootloader
 * revision text and the two reserved 16-byte name markers. Each name function passes its table and
 * a fallback index to Lookup, so an ordinal past the table returns the fallback entry instead of
 * reading out of bounds. The markers are built on first use and returned by reference.
 */
#include "core/vornix_const.h"

#include <iterator>

namespace vornix {

namespace {

// Indexed by TESCInterfaceType ordinal. An ordinal at or past the table size falls back to the
// entry at _InterfaceInvalid, so that index must lie inside the table.
constexpr const char* InterfaceCaptions[] = {"[A]", "[B]", "[C]", "[D]", "[E]", "[1]", "[2]", "[3]",
                                             "[4]", "[5]", "[6]", "[X]", "[K]", "[L]", "[M]", "[]"};

constexpr const char* InterfaceNames[] = {
    "SILABS C2 (Toolstick)",
    "SILABS C2 (4way-if)",
    "SILABS Vornix Bootloader (USB/Com)",
    "SILABS Vornix Bootloader (4way-if)",
    "SILABS Vornix Bootloader (Betaflight/Cleanflight)",
    "ATMEL Vornix Bootloader (USB/Com)",
    "ATMEL Vornix Bootloader (4way-if)",
    "ATMEL SK Bootloader (4way-if)",
    "ATMEL SK Bootloader (ArduinoUSBLinker)",
    "ATMEL SK Bootloader (Afro/Turnigy USB Linker)",
    "ATMEL Vornix/SK Bootloader (Betaflight/Cleanflight)",
    "ATMEL ISP Interface (AVRDude)",
    "Vornix32 Bootloader (4way-if)",
    "Vornix32 Bootloader (USB/Com)",
    "Vornix32 Bootloader (Betaflight/Cleanflight)",
    "[]",
};

// Entries 0 to 10 are empty. Only the last five ordinals carry a transport name.
constexpr const char* InterfaceKindNames[] = {"", "", "", "",        "",        "",        "",      "",
                                              "", "", "", "AVRDude", "4way-if", "USB/Com", "BF/CF", "[]"};

// Index 0 is con_None. It is empty, and it is also the fallback for any mode past the table.
constexpr const char* ConnectionModeNames[] = {
    "", "Vornix32 Bootloader", "SiLabs C2 interface", "Vornix Bootloader", "SimonK Bootloader", "Atmel ISP interface"};

constexpr const char* ESCModeNames[] = {"Main", "Tail", "Multi", "INVALID"};

constexpr const char* InputProtocolNames[] = {"Unknown",   "PWM",   "OneShot125", "OneShot42",
                                              "MultiShot", "DShot", "ProShot",    "SBUS"};

// Returns table[index] when index < N, else table[fallback]. For example, InputProtocolName(9)
// against the eight-entry protocol table yields table[0], "Unknown". The fallback itself is not
// range-checked.
template <std::size_t N> const char* Lookup(const char* const (&table)[N], unsigned index, std::size_t fallback) {
  return index < N ? table[index] : table[fallback];
}

// Takes exactly 16 characters and no terminator, so the text must be at least 16 characters long.
TBytes MarkerBytes(const char* text) { return TBytes(text, text + 16); }

} // namespace

const char* InterfaceCaption(TESCInterfaceType kind) { return Lookup(InterfaceCaptions, kind, _InterfaceInvalid); }
const char* InterfaceName(TESCInterfaceType kind) { return Lookup(InterfaceNames, kind, _InterfaceInvalid); }
const char* InterfaceKindName(TESCInterfaceType kind) { return Lookup(InterfaceKindNames, kind, _InterfaceInvalid); }
const char* ConnectionModeName(TConnectionMode mode) { return Lookup(ConnectionModeNames, mode, con_None); }
const char* ESCModeName(TESCMode mode) { return Lookup(ESCModeNames, mode, _INVALID_MODE); }
const char* InputProtocolName(std::uint8_t protocol) { return Lookup(InputProtocolNames, protocol, 0); }

std::string BootloaderRevText(std::uint8_t revision) {
  // Above 32 the byte is shown as one character through BytesToText. At 32 and below (space and
  // control codes) the result is "#" plus the decimal value, so 7 gives "#7".
  return revision > 32 ? BytesToText(TBytes{revision}) : "#" + std::to_string(revision);
}

const TBytes& FlashFailedMarker() {
  // The function-local static is built once on the first call, and every later call returns the
  // same vector.
  static const TBytes marker = MarkerBytes("**FLASH*FAILED**");
  return marker;
}

const TBytes& InvalidSettingsMarker() {
  static const TBytes marker = MarkerBytes("*****INVALID****");
  return marker;
}

} // namespace vornix
