/*
 * Builds one MCU table at compile time from the 8-bit rows and Mcu32Table, and answers look-ups
 * over it by identifier or by name. Joined copies both arrays into kCatalogue, so the 32-bit rows
 * follow the 8-bit ones starting at kFirst32. The static_asserts pin the total of 133 rows and the
 * first 32-bit name, so resizing or reordering either source stops the build until they agree.
 * Every search is a linear scan that returns the first match. Name look-ups pass both sides
 * through UpperCase after NormaliseAvrName, and McuIdByName then widens 8-bit signature
 * identifiers with kAtmelSignaturePrefix.
 */
#include "core/mcu_catalogue.h"

#include <array>

#include "base/text.h"

namespace vornix {

namespace {

// Sizes in bytes from the parts' data sheets: flash, EEPROM, SRAM, flash page.
// The "comp" rows are the newer parts running in their predecessor's
// compatibility mode, with the predecessor's identifier.
constexpr std::array<TMCUInfo, 121> k8BitRows = {{
    {0x0000, "Unknown", 0, 0, 0, 0, _NO_MANUF, 0, 0},
    {0x9007, "ATtiny13", 1024, 64, 64, 32, _NO_MANUF, 0, 0},
    {0x9007, "ATtiny13A", 1024, 64, 64, 32, _NO_MANUF, 0, 0},
    {0x9108, "ATtiny25", 2048, 128, 128, 32, _NO_MANUF, 0, 0},
    {0x910A, "ATtiny2313", 2048, 128, 128, 32, _NO_MANUF, 0, 0},
    {0x910B, "ATtiny24", 2048, 128, 128, 32, _NO_MANUF, 0, 0},
    {0x910B, "ATtiny24A", 2048, 128, 128, 32, _NO_MANUF, 0, 0},
    {0x910C, "ATtiny261", 2048, 128, 128, 32, _NO_MANUF, 0, 0},
    {0x9205, "ATmega48", 4096, 256, 512, 64, _NO_MANUF, 0, 0},
    {0x9206, "ATtiny45", 4096, 256, 256, 64, _NO_MANUF, 0, 0},
    {0x9207, "ATtiny44", 4096, 256, 256, 64, _NO_MANUF, 0, 0},
    {0x9207, "ATtiny44A", 4096, 256, 256, 64, _NO_MANUF, 0, 0},
    {0x9208, "ATtiny461", 4096, 256, 256, 64, _NO_MANUF, 0, 0},
    {0x9209, "ATtiny48", 4096, 64, 256, 64, _NO_MANUF, 0, 0},
    {0x920A, "ATmega48P", 4096, 256, 512, 64, _NO_MANUF, 0, 0},
    {0x920A, "ATmega48P", 4096, 256, 512, 64, _NO_MANUF, 0, 0},
    {0x920A, "ATmega48PA", 4096, 256, 512, 64, _NO_MANUF, 0, 0},
    {0x920C, "ATtiny43U", 4096, 64, 256, 64, _NO_MANUF, 0, 0},
    {0x920D, "ATtiny4313", 4096, 256, 256, 64, _NO_MANUF, 0, 0},
    {0x9301, "AT90S8515comp", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x9303, "AT90S8535comp", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x9306, "ATmega8515", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x9307, "ATmega8", 8192, 512, 1024, 64, _NO_MANUF, 0, 0},
    {0x9307, "ATmega8A", 8192, 512, 1024, 64, _NO_MANUF, 0, 0},
    {0x9308, "ATmega8535", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x930A, "ATmega88", 8192, 512, 1024, 64, _NO_MANUF, 0, 0},
    {0x930B, "ATtiny85", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x930C, "ATtiny84", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x930D, "ATtiny861A", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x930F, "ATmega88P", 8192, 512, 1024, 64, _NO_MANUF, 0, 0},
    {0x930F, "ATmega88PA", 8192, 512, 1024, 64, _NO_MANUF, 0, 0},
    {0x9310, "ATmega8HVA", 8192, 256, 512, 128, _NO_MANUF, 0, 0},
    {0x9311, "ATtiny88", 8192, 64, 512, 64, _NO_MANUF, 0, 0},
    {0x9381, "AT90PWM2", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x9381, "AT90PWM3", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x9382, "AT90USB82", 8192, 512, 512, 128, _NO_MANUF, 0, 0},
    {0x9383, "AT90PWM2B", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x9383, "AT90PWM3B", 8192, 512, 512, 64, _NO_MANUF, 0, 0},
    {0x9387, "ATtiny87", 8192, 512, 512, 128, _NO_MANUF, 0, 0},
    {0x9388, "AT90PWM81", 8192, 512, 256, 64, _NO_MANUF, 0, 0},
    {0x9401, "ATmega161", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9401, "ATmega161comp", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9402, "ATmega163", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9403, "ATmega16", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9403, "ATmega16A", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9404, "ATmega162", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9405, "ATmega169", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9405, "ATmega169P", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9406, "ATmega168", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9407, "ATmega165", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9407, "ATmega165P", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x940A, "ATmega164P", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x940B, "ATmega168P", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x940B, "ATmega168PA", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x940C, "ATmega16HVA", 16384, 256, 512, 128, _NO_MANUF, 0, 0},
    {0x9482, "AT90USB162", 16384, 512, 512, 128, _NO_MANUF, 0, 0},
    {0x9483, "AT90PWM216", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9483, "AT90PWM316", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9484, "ATmega16M1", 16384, 512, 1024, 128, _NO_MANUF, 0, 0},
    {0x9487, "ATtiny167", 16384, 512, 512, 128, _NO_MANUF, 0, 0},
    {0x9488, "ATmega16U4", 16384, 512, 1280, 128, _NO_MANUF, 0, 0},
    {0x9489, "ATmega16U2", 16384, 512, 512, 128, _NO_MANUF, 0, 0},
    {0x9501, "ATmega323", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9502, "ATmega32", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9502, "ATmega32A", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9503, "ATmega329", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9503, "ATmega329P", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9504, "ATmega3290", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9505, "ATmega325", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9506, "ATmega3250", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9507, "ATmega406", 40960, 512, 2048, 128, _NO_MANUF, 0, 0},
    {0x9508, "ATmega324P", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x950C, "ATmega3290P", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x950D, "ATmega325P", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x950E, "ATmega3250P", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x950F, "ATmega328P", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9510, "ATmega32HVB", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9511, "ATmega324PA", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9514, "ATmega328", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x956E, "ATmega3250P", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9581, "AT90CAN32", 32768, 1024, 2048, 256, _NO_MANUF, 0, 0},
    {0x9584, "AT90PWM324", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9584, "ATmega32M1", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9586, "ATmega32C1", 32768, 1024, 2048, 128, _NO_MANUF, 0, 0},
    {0x9587, "ATmega32U4", 32768, 1024, 2560, 128, _NO_MANUF, 0, 0},
    {0x9588, "ATmega32U6", 32768, 1024, 2560, 128, _NO_MANUF, 0, 0},
    {0x958A, "ATmega32U2", 32768, 1024, 1024, 128, _NO_MANUF, 0, 0},
    {0x9602, "ATmega64", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9602, "ATmega64A", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9603, "ATmega649", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9604, "ATmega6490", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9605, "ATmega645", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9606, "ATmega6450", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9608, "ATmega640", 65536, 4096, 8192, 256, _NO_MANUF, 0, 0},
    {0x9609, "ATmega644", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x960A, "ATmega644P", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9681, "AT90CAN64", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9682, "AT90USB646", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9682, "AT90USB647", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9684, "ATmega64M1", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9686, "ATmega64C1", 65536, 2048, 4096, 256, _NO_MANUF, 0, 0},
    {0x9702, "ATmega128", 131072, 4096, 4096, 256, _NO_MANUF, 0, 0},
    {0x9702, "ATmega128A", 131072, 4096, 4096, 256, _NO_MANUF, 0, 0},
    {0x9703, "ATmega1280", 131072, 4096, 8192, 256, _NO_MANUF, 0, 0},
    {0x9704, "ATmega1281", 131072, 4096, 8192, 256, _NO_MANUF, 0, 0},
    {0x9705, "ATmega1284P", 131072, 4096, 16384, 256, _NO_MANUF, 0, 0},
    {0x9781, "AT90CAN128", 131072, 4096, 4096, 256, _NO_MANUF, 0, 0},
    {0x9782, "AT90USB1286", 131072, 4096, 8192, 256, _NO_MANUF, 0, 0},
    {0x9782, "AT90USB1287", 131072, 4096, 8192, 256, _NO_MANUF, 0, 0},
    {0x9801, "ATmega2560", 262144, 4096, 8192, 256, _NO_MANUF, 0, 0},
    {0x9802, "ATmega2561", 262144, 4096, 8192, 256, _NO_MANUF, 0, 0},
    {0xE8B1, "EFM8BB10F8G_x", 8192, 0, 256, 512, _NO_MANUF, 0, 0},
    {0xE8B2, "EFM8BB2xF16G_x", 16384, 0, 256, 512, _NO_MANUF, 0, 0},
    {0xF310, "C8051F310", 16384, 0, 256, 512, _NO_MANUF, 0, 0},
    {0xF330, "C8051F330", 8192, 0, 768, 512, _NO_MANUF, 0, 0},
    {0xF390, "C8051F390", 16384, 0, 256, 512, _NO_MANUF, 0, 0},
    {0xF410, "C8051F410", 32768, 0, 256, 512, _NO_MANUF, 0, 0},
    {0xF850, "C8051F850-GM/IM", 8192, 0, 256, 512, _NO_MANUF, 0, 0},
    {0xF853, "C8051F853-GM/IM", 8192, 0, 256, 512, _NO_MANUF, 0, 0},
    {0xF860, "C8051F860-GM/IM", 8192, 0, 256, 512, _NO_MANUF, 0, 0},
    {0xF863, "C8051F863-GM/IM", 8192, 0, 256, 512, _NO_MANUF, 0, 0},
}};

// Copies a and then b into one array of size A + B inside a constant expression, so the joined
// table costs nothing at run time and keeps the 8-bit rows first.
template <std::size_t A, std::size_t B>
constexpr std::array<TMCUInfo, A + B> Joined(const std::array<TMCUInfo, A>& a, const std::array<TMCUInfo, B>& b) {
  std::array<TMCUInfo, A + B> out{};
  for (std::size_t i = 0; i < A; ++i) out[i] = a[i];
  for (std::size_t i = 0; i < B; ++i) out[A + i] = b[i];
  return out;
}

// Because k8BitRows comes first, index 0 is the "Unknown" row with identifier 0, so
// McuIndexById(0) returns 0, not -1.
constexpr auto kCatalogue = Joined(k8BitRows, Mcu32Table);
// 121, the count of 8-bit rows, which is also the catalogue index of Mcu32Table[0].
constexpr std::size_t kFirst32 = k8BitRows.size();
// 121 + 12. Resizing either table without updating this number stops the build.
static_assert(kCatalogue.size() == 133);
// Guards the join order: if the 32-bit rows no longer start at kFirst32, compilation fails here.
static_assert(kCatalogue[kFirst32].DeviceName == "STM32F031x6");

// Added to 16-bit identifiers in the range 0x9001..0xDFFF to form the three-byte signature; for
// example, 0x950F becomes 0x1E950F.
constexpr std::uint32_t kAtmelSignaturePrefix = 0x1E0000;

} // namespace

// The span views static constexpr storage, so it stays valid for the whole run.
std::span<const TMCUInfo> McuCatalogue() { return kCatalogue; }

std::size_t McuCatalogueFirst32Index() { return kFirst32; }

// Scans from row 0, so where identifiers repeat, such as 0x9307 for "ATmega8" and "ATmega8A", the
// earlier row wins.
int McuIndexById(std::uint16_t id) {
  for (std::size_t i = 0; i < kCatalogue.size(); ++i)
    if (kCatalogue[i].ID == id) return static_cast<int>(i);
  return -1;
}

int Mcu32CatalogueIndexById(std::uint16_t id) {
  // Starting at kFirst32 keeps an 8-bit row with the same identifier from matching. The result is
  // a catalogue index, not a Mcu32Table index: 0x3306 gives 123, not 2.
  for (std::size_t i = kFirst32; i < kCatalogue.size(); ++i)
    if (kCatalogue[i].ID == id) return static_cast<int>(i);
  return -1;
}

std::string McuNameById(std::uint16_t id) {
  const int index = McuIndexById(id);
  // Indexes only after the -1 check, so an unknown identifier gives an empty string, while
  // identifier 0 gives "Unknown".
  return index < 0 ? std::string() : std::string(kCatalogue[static_cast<std::size_t>(index)].DeviceName);
}

std::string NormaliseAvrName(std::string_view name) {
  // Needs at least two characters and a digit right after a leading m or M. So "m328p" becomes
  // "ATmega" + "328P" = "ATmega328P", while "mega8" and "m" stay as given. The whole rest of the
  // name is upper-cased, so "m8a" gives "ATmega8A".
  if (name.size() >= 2 && (name[0] == 'M' || name[0] == 'm') && name[1] >= '0' && name[1] <= '9')
    return "ATmega" + UpperCase(name.substr(1));
  return std::string(name);
}

int McuIndexByName(std::string_view name) {
  // The wanted name is normalised and upper-cased once, and each catalogue name is upper-cased
  // during the scan. So "atmega8", "ATMEGA8" and "m8" all find the first "ATmega8" row, at 0x9307.
  const std::string wanted = UpperCase(NormaliseAvrName(name));
  for (std::size_t i = 0; i < kCatalogue.size(); ++i)
    if (UpperCase(kCatalogue[i].DeviceName) == wanted) return static_cast<int>(i);
  return -1;
}

std::uint32_t McuIdByName(std::string_view name) {
  // Names shorter than two characters return 0 before any search, so "" and "m" never reach the
  // scan.
  if (name.size() < 2) return 0;
  const int index = McuIndexByName(name);
  // An unknown name gives 0, the same value the "Unknown" row's own identifier yields, so the
  // result alone cannot tell the two apart.
  if (index < 0) return 0;
  const std::uint32_t id = kCatalogue[static_cast<std::size_t>(index)].ID;
  // Only the 8-bit signature range gets the prefix. "m328p" finds 0x950F and returns 0x1E950F,
  // while identifiers such as 0xF310 or 0x3306 lie outside the range and come back unchanged.
  return id >= 0x9001 && id <= 0xDFFF ? kAtmelSignaturePrefix + id : id;
}

} // namespace vornix
