/*
 * Turns STK500 version 1 command codes and parameter ids into their names for logs and error
 * texts. Both lookups are plain switches with no state. Any value not listed falls to "Unknown",
 * so even a byte taken from a broken answer yields printable text.
 */
#include "protocols/stk500v1_cmd.h"

namespace vornix::stk500v1 {

// Covers the protocol's command range from 0x30 to 0x78, which is wider than the codes the
// header's enum declares. The table has gaps between its groups: 0x55 gives
// "Cmnd_STK_LOAD_ADDRESS", but 0x57 gives "Unknown".
std::string CmdName(std::uint8_t code) {
  switch (code) {
  case 0x30: return "Cmnd_STK_GET_SYNC";
  case 0x31: return "Cmnd_STK_GET_SIGN_ON";
  case 0x32: return "Cmnd_STK_RESET";
  case 0x33: return "Cmnd_STK_SINGLE_CLOCK";
  case 0x34: return "Cmnd_STK_STORE_PARAMETERS";
  case 0x40: return "Cmnd_STK_SET_PARAMETER";
  case 0x41: return "Cmnd_STK_GET_PARAMETER";
  case 0x42: return "Cmnd_STK_SET_DEVICE";
  case 0x43: return "Cmnd_STK_GET_DEVICE";
  case 0x44: return "Cmnd_STK_GET_STATUS";
  case 0x45: return "Cmnd_STK_SET_DEVICE_EXT";
  case 0x50: return "Cmnd_STK_ENTER_PROGMODE";
  case 0x51: return "Cmnd_STK_LEAVE_PROGMODE";
  case 0x52: return "Cmnd_STK_CHIP_ERASE";
  case 0x53: return "Cmnd_STK_CHECK_AUTOINC";
  case 0x54: return "Cmnd_STK_CHECK_DEVICE";
  case 0x55: return "Cmnd_STK_LOAD_ADDRESS";
  case 0x56: return "Cmnd_STK_UNIVERSAL";
  case 0x60: return "Cmnd_STK_PROG_FLASH";
  case 0x61: return "Cmnd_STK_PROG_DATA";
  case 0x62: return "Cmnd_STK_PROG_FUSE";
  case 0x63: return "Cmnd_STK_PROG_LOCK";
  case 0x64: return "Cmnd_STK_PROG_PAGE";
  case 0x65: return "Cmnd_STK_PROG_FUSE_EXT";
  case 0x70: return "Cmnd_STK_READ_FLASH";
  case 0x71: return "Cmnd_STK_READ_DATA";
  case 0x72: return "Cmnd_STK_READ_FUSE";
  case 0x73: return "Cmnd_STK_READ_LOCK";
  case 0x74: return "Cmnd_STK_READ_PAGE";
  case 0x75: return "Cmnd_STK_READ_SIGN";
  case 0x76: return "Cmnd_STK_READ_OSCCAL";
  case 0x77: return "Cmnd_STK_READ_FUSE_EXT";
  case 0x78: return "Cmnd_STK_READ_OSCCAL_EXT";
  default: return "Unknown";
  }
}

// Parameter ids come in two runs, 0x80 to 0x89 and 0x90 to 0x96. So 0x8A to 0x8F, and anything
// below 0x80, give "Unknown".
std::string ParamName(std::uint8_t id) {
  switch (id) {
  case 0x80: return "Parm_STK_HW_VER";
  case 0x81: return "Parm_STK_SW_MAJOR";
  case 0x82: return "Parm_STK_SW_MINOR";
  case 0x83: return "Parm_STK_LEDS";
  case 0x84: return "Parm_STK_VTARGET";
  case 0x85: return "Parm_STK_VADJUST";
  case 0x86: return "Parm_STK_OSC_PSCALE";
  case 0x87: return "Parm_STK_OSC_CMATCH";
  case 0x88: return "Parm_STK_RESET_DURATION";
  case 0x89: return "Parm_STK_SCK_DURATION";
  case 0x90: return "Parm_STK_BUFSIZEL";
  case 0x91: return "Parm_STK_BUFSIZEH";
  case 0x92: return "Parm_STK_DEVICE";
  case 0x93: return "Parm_STK_PROGMODE";
  case 0x94: return "Parm_STK_PARAMODE";
  case 0x95: return "Parm_STK_POLLING";
  case 0x96: return "Parm_STK_SELFTIMED";
  default: return "Unknown";
  }
}

} // namespace vornix::stk500v1
