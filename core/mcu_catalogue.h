#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/mcu_info.h"

namespace vornix {

// Every MCU the system can meet, in a fixed order: row 0 "Unknown", the AVR
// parts, the SiLabs parts, then the 32-bit parts of Mcu32Table. Identifiers
// repeat among 8-bit rows (variants such as "ATmega8" and "ATmega8A"), so every
// look-up takes the first match.
std::span<const TMCUInfo> McuCatalogue();

// Index of the first 32-bit row ("STM32F031x6"); searches for 32-bit parts start there.
std::size_t McuCatalogueFirst32Index();

// Index of the first row with that identifier over the whole list; -1 when none.
int McuIndexById(std::uint16_t id);
// Index of the first 32-bit row with that identifier; -1 when none.
int Mcu32CatalogueIndexById(std::uint16_t id);
// Name of the first row with that identifier; empty when none.
std::string McuNameById(std::uint16_t id);
// Index of the first row with that name (after NormaliseAvrName, case ignored); -1 when none.
int McuIndexByName(std::string_view name);

// The identifier of a part named by the user or a board description: AVR
// identifiers come with the 0x1E maker byte (the full 3-byte signature); 0 for
// names shorter than 2 characters and unknown names.
std::uint32_t McuIdByName(std::string_view name);

// Short AVR names as programmers write them: "m328p" -> "ATmega328P". Any other
// name comes back unchanged.
std::string NormaliseAvrName(std::string_view name);

} // namespace vornix
