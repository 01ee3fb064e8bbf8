/*
 * Turns STK500 version 2 command and status codes into their names, builds framed messages, and
 * finds the flash page size of a few parts from their three-byte signature. Frame writes the start
 * byte, the sequence number, a 16-bit body length with the high byte first, and the token. It then
 * appends the body and ends with Checksum taken over everything before it. Row 0 of the ISP table
 * stands for "no part", so both a failed signature lookup and a page-size query on that row give
 * 0.
 */
#include "protocols/stk500v2_cmd.h"

#include <array>

namespace vornix::stk500v2 {

namespace {

// The thirteen commands each programming mode has, in code order from its base.
constexpr std::array<const char*, 13> kModeCommands = {
    "CMD_ENTER_PROGMODE", "CMD_LEAVE_PROGMODE", "CMD_CHIP_ERASE",   "CMD_PROGRAM_FLASH", "CMD_READ_FLASH",
    "CMD_PROGRAM_EEPROM", "CMD_READ_EEPROM",    "CMD_PROGRAM_FUSE", "CMD_READ_FUSE",     "CMD_PROGRAM_LOCK",
    "CMD_READ_LOCK",      "CMD_READ_SIGNATURE", "CMD_READ_OSCCAL",
};

} // namespace

// Fixed codes are matched first. Any other code is looked up in the mode command ranges below, and
// a code that fits no range gives "Unknown".
std::string CmdName(std::uint8_t code) {
  switch (code) {
  case 0x01: return "CMD_SIGN_ON";
  case 0x02: return "CMD_SET_PARAMETER";
  case 0x03: return "CMD_GET_PARAMETER";
  case 0x04: return "CMD_SET_DEVICE_PARAMETERS";
  case 0x05: return "CMD_OSCCAL";
  case 0x06: return "CMD_LOAD_ADDRESS";
  case 0x07: return "CMD_FIRMWARE_UPGRADE";
  case 0x1D: return "CMD_SPI_MULTI";
  case 0x2D: return "CMD_SET_CONTROL_STACK";
  case 0x3D: return "CMD_HEARTBEAT";
  default: break;
  }
  struct TMode {
    std::uint8_t Base;
    const char* Suffix;
  };
  // Each mode holds thirteen codes in a row from its base. For example, 0x1B is 11 above the ISP
  // base 0x10, which gives "CMD_READ_SIGNATURE" + "_ISP". 0x2D is past the PP range 0x20..0x2C, so
  // only the switch above names it.
  for (const TMode& m : {TMode{0x10, "_ISP"}, TMode{0x20, "_PP"}, TMode{0x30, "_HVSP"}})
    if (code >= m.Base && code < m.Base + kModeCommands.size()) return std::string(kModeCommands[code - m.Base]) + m.Suffix;
  return "Unknown";
}

std::string StatusName(std::uint8_t status) {
  switch (status) {
  case STATUS_CMD_OK: return "STATUS_CMD_OK";
  case STATUS_CMD_TOUT: return "STATUS_CMD_TOUT";
  case STATUS_RDY_BSY_TOUT: return "STATUS_RDY_BSY_TOUT";
  case STATUS_SET_PARAM_MISSING: return "STATUS_SET_PARAM_MISSING";
  case STATUS_CMD_FAILED: return "STATUS_CMD_FAILED";
  case STATUS_CKSUM_ERROR: return "STATUS_CKSUM_ERROR";
  case STATUS_CMD_UNKNOWN: return "STATUS_CMD_UNKNOWN";
  default: return "UNKNOWN";
  }
}

// XOR of all count bytes; a count of zero gives 0.
std::uint8_t Checksum(const std::uint8_t* data, std::size_t count) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum ^= data[i];
  return sum;
}

// A 300-byte body gives the length bytes 0x01 and 0x2C. The checksum is taken before it is
// appended, so it covers the start byte through the last body byte.
TBytes Frame(std::uint8_t sequence, const TBytes& body) {
  TBytes frame = {MESSAGE_START, sequence, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size()),
                  TOKEN};
  AppendBytes(frame, body);
  frame.push_back(Checksum(frame.data(), frame.size()));
  return frame;
}

} // namespace vornix::stk500v2

namespace vornix {

namespace {

struct TIspParam {
  std::uint32_t Signature;
  int FlashPageSize;
};

constexpr std::array<TIspParam, 6> kIspParams = {{
    {0x000000, 0},   // no part
    {0x1E9307, 64},  // ATmega8
    {0x1E930A, 64},  // ATmega88
    {0x1E930F, 64},  // ATmega88P
    {0x1E9406, 128}, // ATmega168
    {0x1E940B, 128}, // ATmega168P
}};

} // namespace

int Stk500IspParamIndex(std::uint32_t signature) {
  // The search starts at row 1, so row 0 is only ever returned as the not-found answer. For
  // example, 0x1E9406 gives row 4.
  for (std::size_t i = 1; i < kIspParams.size(); ++i)
    if (kIspParams[i].Signature == signature) return static_cast<int>(i);
  return 0;
}

int Stk500IspFlashPageSize(int index) {
  // Row 0, negative rows and rows at or past the table's size all give 0 instead of indexing out
  // of range.
  if (index <= 0 || index >= static_cast<int>(kIspParams.size())) return 0;
  return kIspParams[static_cast<std::size_t>(index)].FlashPageSize;
}

} // namespace vornix
