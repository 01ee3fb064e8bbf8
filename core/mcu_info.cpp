/*
 * Answers questions about the 32-bit MCU table by identifier, and maps maker codes and tag text to
 * rows. Each per-field getter goes through Row, which uses FindMcu32Index. So identifier 0 yields
 * the empty default, while any other unlisted identifier raises EInternalError. A code reported by
 * a device can be checked first with FindMcu32IndexOrNone or IsVornix32McuId.
 */
#include "core/mcu_info.h"

#include "base/format.h"

namespace vornix {

int FindMcu32IndexOrNone(std::uint16_t id) {
  if (id == 0) return -1;
  for (std::size_t i = 0; i < Mcu32Table.size(); ++i)
    if (Mcu32Table[i].ID == id) return static_cast<int>(i);
  return -1;
}

int FindMcu32Index(std::uint16_t id) {
  // Without this check, 0 would come back as -1 from FindMcu32IndexOrNone and reach the throw.
  if (id == 0) return -1;
  const int index = FindMcu32IndexOrNone(id);
  if (index < 0) throw EInternalError(FormatMsg("Internal Error: MCU $%.4x is not registered!", static_cast<unsigned>(id)));
  return index;
}

namespace {
const TMCUInfo* Row(std::uint16_t id) {
  const int index = FindMcu32Index(id);
  return index < 0 ? nullptr : &Mcu32Table[static_cast<std::size_t>(index)];
}
} // namespace

std::string Mcu32Name(std::uint16_t id) {
  const TMCUInfo* row = Row(id);
  return row ? std::string(row->DeviceName) : std::string();
}

std::int32_t Mcu32FlashSize(std::uint16_t id) {
  const TMCUInfo* row = Row(id);
  return row ? row->Flash : 0;
}

std::int32_t Mcu32PageSize(std::uint16_t id) {
  const TMCUInfo* row = Row(id);
  return row ? row->Page : 0;
}

TMCUManufacturer Mcu32Manufacturer(std::uint16_t id) {
  const TMCUInfo* row = Row(id);
  return row ? row->Vornix32Manuf : _NO_MANUF;
}

// True only for exactly 65536 bytes. 0x2B06 gives true, 0x3306 with 32768 bytes gives false, and 0
// gives false.
bool Mcu32Is_64k(std::uint16_t id) { return Mcu32FlashSize(id) == 65536; }

std::uint8_t Mcu32Enc(std::uint16_t id) {
  const TMCUInfo* row = Row(id);
  return row ? row->Enc : 0;
}

bool Mcu32UsesT2(std::uint16_t id) { return Mcu32Enc(id) == 2; }

bool Mcu32SplitWrite(std::uint16_t id) {
  const TMCUInfo* row = Row(id);
  return row && row->SPSettingSectionFlashLast != 0;
}

bool IsVornix32McuId(std::uint16_t raw) {
  const unsigned high = raw >> 8;
  // Example: 0x3306 has high byte 51 and low byte 6, so it is true; 0x9006 has high byte 144, so
  // it is false.
  return high >= 1 && high <= 143 && (raw & 0xFF) == 6;
}

namespace {
constexpr std::string_view ManufCodes[] = {"", "ST", "GD", "MM", "AT", "CK"};
}

TMCUManufacturer ManufacturerFromCode(std::string_view code) {
  // ManufCodes is indexed by the enum value. The loop starts at _ST, so the empty code is never
  // matched and still falls through to _NO_MANUF.
  for (int m = _ST; m <= _CK; ++m)
    if (ManufCodes[m] == code) return static_cast<TMCUManufacturer>(m);
  return _NO_MANUF;
}

// The bound keeps a value cast from outside the enum from indexing past ManufCodes.
std::string_view ManufacturerCode(TMCUManufacturer manuf) { return manuf <= _CK ? ManufCodes[manuf] : std::string_view(); }

int FindMcu32IndexByTagName(std::span<const std::uint8_t> text) {
  for (std::size_t i = 0; i < Mcu32Table.size(); ++i) {
    const std::string_view name = Mcu32Table[i].DeviceName;
    // This length check also guarantees that text[name.size()] below is in range.
    if (text.size() < name.size() + 1) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = text[k] == static_cast<std::uint8_t>(name[k]);
    // Requiring '#' right after the name stops a name that is only a prefix of the tag's name from
    // matching. "GD32F350x6#..." gives 4.
    if (same && text[name.size()] == '#') return static_cast<int>(i);
  }
  return -1;
}

} // namespace vornix
