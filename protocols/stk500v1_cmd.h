#pragma once

#include <cstdint>
#include <string>

namespace vornix::stk500v1 {

// The codes of the STK500 version 1 protocol as the Arduino bootloaders
// speak it.
enum : std::uint8_t {
  STK_OK = 0x10,
  STK_FAILED = 0x11,
  STK_NOSYNC = 0x15,
  STK_INSYNC = 0x14,
  Sync_CRC_EOP = 0x20,

  Cmnd_STK_GET_SYNC = 0x30,
  Cmnd_STK_GET_SIGN_ON = 0x31,
  Cmnd_STK_SET_PARAMETER = 0x40,
  Cmnd_STK_GET_PARAMETER = 0x41,
  Cmnd_STK_SET_DEVICE = 0x42,
  Cmnd_STK_SET_DEVICE_EXT = 0x45,
  Cmnd_STK_ENTER_PROGMODE = 0x50,
  Cmnd_STK_LEAVE_PROGMODE = 0x51,
  Cmnd_STK_CHIP_ERASE = 0x52,
  Cmnd_STK_LOAD_ADDRESS = 0x55,
  Cmnd_STK_UNIVERSAL = 0x56,
  Cmnd_STK_PROG_PAGE = 0x64,
  Cmnd_STK_READ_PAGE = 0x74,
  Cmnd_STK_READ_SIGN = 0x75,

  Parm_STK_HW_VER = 0x80,
  Parm_STK_SW_MAJOR = 0x81,
  Parm_STK_SW_MINOR = 0x82,

  MemTypeFlash = 0x46,  // 'F'
  MemTypeEeprom = 0x45, // 'E'
};

// "Cmnd_STK_GET_SYNC" ..; "Unknown" for any other code.
std::string CmdName(std::uint8_t code);
// "Parm_STK_HW_VER" ..; "Unknown" for any other id.
std::string ParamName(std::uint8_t id);

} // namespace vornix::stk500v1
