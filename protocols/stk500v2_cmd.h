#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace vornix::stk500v2 {

// The commands and answer codes of the STK500 version 2 protocol that the
// programmer sends or meets.
enum : std::uint8_t {
  MESSAGE_START = 0x1B,
  TOKEN = 0x0E,

  CMD_SIGN_ON = 0x01,
  CMD_SET_PARAMETER = 0x02,
  CMD_GET_PARAMETER = 0x03,
  CMD_LOAD_ADDRESS = 0x06,
  CMD_ENTER_PROGMODE_ISP = 0x10,
  CMD_LEAVE_PROGMODE_ISP = 0x11,
  CMD_CHIP_ERASE_ISP = 0x12,
  CMD_PROGRAM_FLASH_ISP = 0x13,
  CMD_READ_FLASH_ISP = 0x14,
  CMD_PROGRAM_EEPROM_ISP = 0x15,
  CMD_READ_EEPROM_ISP = 0x16,
  CMD_PROGRAM_FUSE_ISP = 0x17,
  CMD_READ_FUSE_ISP = 0x18,
  CMD_PROGRAM_LOCK_ISP = 0x19,
  CMD_READ_LOCK_ISP = 0x1A,
  CMD_READ_SIGNATURE_ISP = 0x1B,
  CMD_READ_OSCCAL_ISP = 0x1C,
  CMD_SPI_MULTI = 0x1D,
  CMD_HEARTBEAT = 0x3D,

  STATUS_CMD_OK = 0x00,
  STATUS_CMD_TOUT = 0x80,
  STATUS_RDY_BSY_TOUT = 0x81,
  STATUS_SET_PARAM_MISSING = 0x82,
  STATUS_CMD_FAILED = 0xC0,
  STATUS_CKSUM_ERROR = 0xC1,
  STATUS_CMD_UNKNOWN = 0xC9,
};

// "CMD_SIGN_ON" .. "CMD_HEARTBEAT"; "Unknown" for any other code.
std::string CmdName(std::uint8_t code);
// "STATUS_CMD_OK" ..; "UNKNOWN" for any other value.
std::string StatusName(std::uint8_t status);

// A whole message: start, sequence number, body length (high byte first),
// token, body and the XOR of everything before the checksum.
TBytes Frame(std::uint8_t sequence, const TBytes& body);
std::uint8_t Checksum(const std::uint8_t* data, std::size_t count);

} // namespace vornix::stk500v2

namespace vornix {

// The ISP parameter table: row of the part with that full three-byte
// signature, 0 (no part) when none matches.
int Stk500IspParamIndex(std::uint32_t signature);
// Flash page size of a row; 0 for row 0 and rows outside the table.
int Stk500IspFlashPageSize(int index);

} // namespace vornix
