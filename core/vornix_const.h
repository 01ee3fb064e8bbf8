#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/interface_kind.h"

namespace vornix {

// The firmware family found on an ESC; only _BrandVornix32 can be configured.
enum TFirmwareBrand : std::uint8_t { _BrandNone, _BrandSiLabs, _BrandAtmel, _BrandVornix32 };

// How an ESC was reached.
enum TConnectionMode : std::uint8_t {
  con_None,
  con_Vornix32_Bootloader,
  con_Silabs_C2,
  con_Vornix_Bootloader,
  con_SimonK_Bootloader,
  con_ISP,
};

// Mode of the 4-way interface board; 32-bit ESCs always use imVornix32_Zyk.
enum TUniInterfaceMode : std::uint8_t { imC2, imSIL_Zyk, imATM_Zyk, imSK, imVornix32_Zyk };

enum TBootloaderMode : std::uint8_t { BootClassic, BootVornix, BootATMInterface, BootWiiESC };

enum TBootloaderStatus : std::uint8_t { stLostConnection, stDisconnected, stConnecting, stConnected };

// Every 32-bit settings block reports _MULTI; the others only name files and texts.
enum TESCMode : std::uint8_t { _MAIN, _TAIL, _MULTI, _INVALID_MODE };

// The ordinal is the value a hardware LED-capable byte holds for that colour.
enum TLedColor : std::uint8_t { _LedOff, _LedRed, _LedGreen, _LedBlue, _LedYellow };

inline constexpr int MaxESCSlots = 8;

// Name tables by ordinal. An ordinal past the table gives the invalid kind's,
// con_None's, "INVALID" or "Unknown" text instead of reading past the table.
const char* InterfaceCaption(TESCInterfaceType kind);  // "[M]"
const char* InterfaceName(TESCInterfaceType kind);     // "Vornix32 Bootloader (Betaflight/Cleanflight)"
const char* InterfaceKindName(TESCInterfaceType kind); // "BF/CF"; empty for the 8-bit kinds
const char* ConnectionModeName(TConnectionMode mode);  // empty for con_None
const char* ESCModeName(TESCMode mode);                // "Multi"
const char* InputProtocolName(std::uint8_t protocol);  // "DShot"; "Unknown" above 7

// A bootloader revision as the info texts show it: the character with that
// code above 32 ("h" for 104), else "#" and the number.
std::string BootloaderRevText(std::uint8_t revision);

// Told when a multi-ESC check meets an ESC of an older firmware family; %s is the product name.
inline constexpr const char* BrandNotSupportedMsg =
    "One or more Vornix/Vornix_S 8Bit ESC found.\\n\\n%s is only intended to be used with Vornix_32 type ESCs!";

// Reserved values of the 16-byte ESC name field.
const TBytes& FlashFailedMarker();     // "**FLASH*FAILED**"
const TBytes& InvalidSettingsMarker(); // "*****INVALID****"

} // namespace vornix
