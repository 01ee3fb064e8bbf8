#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornix {

// Maker of a 32-bit part; 8-bit parts have none.
enum TMCUManufacturer : std::uint8_t { _NO_MANUF, _ST, _GD, _MM, _AT, _CK };

// One MCU as reading, flashing and deciphering need it. The same record type
// serves the full MCU catalogue, whose last rows are the 32-bit table below.
struct TMCUInfo {
  std::uint16_t ID;            // AVR signature bytes 2..3, SiLabs device id, or the 32-bit bootloader's MCU code
  std::string_view DeviceName; // "STM32F051x6"
  std::int32_t Flash;          // bytes
  std::int32_t EEPROM;         // bytes, 0 for 32-bit parts
  std::int32_t SRAM;           // bytes
  std::int32_t Page;           // flash page size in bytes
  TMCUManufacturer Vornix32Manuf;
  std::uint8_t SPSettingSectionFlashLast; // 1: a full-flash write sends the image in the split order
  std::uint8_t Enc;                       // cipher variant: 1 = X (XTEA with address), 2 = T (TEA), 0 = none
};

// Raised for a programming error such as asking about an MCU nobody registered.
class EInternalError : public std::runtime_error {
public:
  explicit EInternalError(const std::string& text) : std::runtime_error(text) {}
};

// The MCUs that carry the 32-bit firmware, in catalogue order.
inline constexpr std::array<TMCUInfo, 12> Mcu32Table = {{
    {0x1F06, "STM32F031x6", 32768, 0, 8192, 1024, _ST, 1, 1},
    {0x2B06, "STM32L431x6", 65536, 0, 8192, 2048, _ST, 0, 1},
    {0x3306, "STM32F051x6", 32768, 0, 8192, 1024, _ST, 1, 1},
    {0x3406, "GD32F150x6", 32768, 0, 8192, 1024, _GD, 1, 1},
    {0x3506, "GD32F350x6", 32768, 0, 8192, 1024, _GD, 1, 1},
    {0x4706, "STM32G071x6", 65536, 0, 8192, 2048, _ST, 0, 1},
    {0x3606, "MM32SPIN05", 32768, 0, 8192, 1024, _MM, 0, 2},
    {0x0F06, "AT32F415", 65536, 0, 8192, 1024, _AT, 0, 1},
    {0x1506, "AT32F421", 32768, 0, 8192, 1024, _AT, 1, 1},
    {0x2F06, "CKS32F051x6", 32768, 0, 8192, 1024, _CK, 1, 1},
    {0x3706, "GD32E230x6", 32768, 0, 8192, 1024, _GD, 0, 1},
    {0x0D06, "AT32F413", 65536, 0, 8192, 1024, _AT, 0, 1},
}};

// Row of the 32-bit table with that identifier; -1 for 0 (no MCU). An
// identifier that is not in the table is a programming error: it raises
// EInternalError "Internal Error: MCU $XXXX is not registered!".
int FindMcu32Index(std::uint16_t id);
// Like FindMcu32Index but -1 instead of raising, for checking a reported code first.
int FindMcu32IndexOrNone(std::uint16_t id);

// Facts of the row with that identifier; 0, empty or false for identifier 0.
std::string Mcu32Name(std::uint16_t id);
std::int32_t Mcu32FlashSize(std::uint16_t id);
std::int32_t Mcu32PageSize(std::uint16_t id);
TMCUManufacturer Mcu32Manufacturer(std::uint16_t id);
bool Mcu32Is_64k(std::uint16_t id);
std::uint8_t Mcu32Enc(std::uint16_t id);
bool Mcu32UsesT2(std::uint16_t id);
bool Mcu32SplitWrite(std::uint16_t id);

// A 32-bit MCU code by its shape alone (high byte 1..143, low byte 6), also
// for parts this release does not list.
bool IsVornix32McuId(std::uint16_t raw);

// "ST", "GD", "MM", "AT", "CK" to the maker; anything else _NO_MANUF.
TMCUManufacturer ManufacturerFromCode(std::string_view code);
// The short code of a maker; empty for _NO_MANUF.
std::string_view ManufacturerCode(TMCUManufacturer manuf);

// The first row (table order) whose name, followed by '#', starts the bytes
// given; -1 when none does. Reads the MCU name out of a settings section's MCU tag.
int FindMcu32IndexByTagName(std::span<const std::uint8_t> text);

} // namespace vornix
