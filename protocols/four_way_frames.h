#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "core/vornix_const.h"

namespace vornix {

// Commands of the 4-way interface protocol. On the wire a command is its
// ordinal + 45; _UNKNOWN and the reserved values have no wire value.
enum class TSerialInterfaceCmd_ID : std::uint8_t {
  _UNKNOWN,
  _Remote_Escape,
  _Local_Escape,
  _InterfaceTestAlive,
  _ProtocolGetVersion,
  _InterfaceGetName,
  _InterfaceGetVersion,
  _InterfaceExit,
  _DeviceReset,
  _DeviceGetID,
  _DeviceInitFlash,
  _DeviceEraseAll,
  _DevicePageErase,
  _DeviceRead,
  _DeviceWrite,
  _DeviceC2CK_LOW,
  _DeviceReadEEprom,
  _DeviceWriteEEprom,
  _InterfaceSetMode,
  _DeviceVerify,
  _Reserved_0,
  _Reserved_1,
  _Reserved_2,
  _Reserved_3,
  _Reserved_4,
  _Reserved_5,
  _Reserved_6,
  _Reserved_7,
  _Reserved_8,
  _Reserved_9,
  _Reserved_10,
};

inline constexpr std::uint8_t kFourWayCmdOffset = 45;
inline constexpr std::uint8_t kFourWayRemoteEscape = 0x2E; // first byte of an answer
inline constexpr std::uint8_t kFourWayLocalEscape = 0x2F;  // first byte of a request

// The wire byte of a command (0 for the ones without a wire value).
std::uint8_t CmdToWire(TSerialInterfaceCmd_ID cmd);
// A byte outside 0x2E..0x40 is _UNKNOWN.
TSerialInterfaceCmd_ID CmdFromWire(std::uint8_t wire);
// "cmd_DeviceInitFlash"; "UNKNOWN" for _UNKNOWN.
std::string CmdToLogName(TSerialInterfaceCmd_ID cmd);

// Acknowledges: 0..15 come from the interface, 16..20 are the client's own.
enum class TAckErrorCode : std::uint8_t {
  ACK_OK = 0,
  ACK_I_UNKNOWN_ERROR = 1,
  ACK_I_INVALID_CMD = 2,
  ACK_I_INVALID_CRC = 3,
  ACK_I_VERIFY_ERROR = 4,
  ACK_D_INVALID_COMMAND = 5,
  ACK_D_COMMAND_FAILED = 6,
  ACK_D_UNKNOWN_ERROR = 7,
  ACK_I_INVALID_CHANNEL = 8,
  ACK_I_INVALID_PARAM = 9,
  ACK_I_INVALID_PACKAGE = 10,
  ACK_RESERVED_4 = 11,
  ACK_RESERVED_5 = 12,
  ACK_RESERVED_6 = 13,
  ACK_RESERVED_7 = 14,
  ACK_D_GENERAL_ERROR = 15,
  ACK_ERROR_COM_READ = 16,
  ACK_ERROR_COM_WRITE = 17,
  ACK_ERROR_COM_ECHO = 18,
  ACK_ERROR_COM_TIMEOUT = 19,
  ACK_ERROR_COM_CRC = 20,
};

// The text of an acknowledge; device errors carry the prefix of the mode
// ("armZyk:" in imVornix32_Zyk).
std::string FourWayAckToText(std::uint8_t ack, TUniInterfaceMode mode);
inline std::string FourWayAckToText(TAckErrorCode ack, TUniInterfaceMode mode) {
  return FourWayAckToText(static_cast<std::uint8_t>(ack), mode);
}

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit
// first, no final XOR.
std::uint16_t FourWayCRC16(const std::uint8_t* data, std::size_t count, std::uint16_t crc = 0);
std::uint16_t FourWayCRC16(const TBytes& data);

// A request: 2F, command, address (high first), length (0 = 256), the
// parameter (an empty one travels as one byte 0), CRC high, CRC low. The
// parameter holds at most 256 bytes.
TBytes FourWayRequestFrame(std::uint8_t cmd, std::uint16_t address, const TBytes& param);
// An answer: 2E, command, address, length, parameter, acknowledge, CRC.
TBytes FourWayAnswerFrame(std::uint8_t cmd, std::uint16_t address, const TBytes& param, std::uint8_t ack);

// The parameter bytes an answer's length byte announces: 0 stands for 256
// only in the answers of the two read commands.
std::size_t FourWayAnswerParamLength(std::uint8_t lengthByte, std::uint8_t cmd);

// The size of the request at the start of data (it begins with 2F), or 0
// while its header is incomplete.
std::size_t FourWayRequestSize(const std::uint8_t* data, std::size_t count);

struct TFourWayRequest {
  std::uint8_t Cmd = 0;
  std::uint16_t Address = 0;
  TBytes Param;
  bool CrcOk = false;
};
// frame: one whole request (FourWayRequestSize bytes).
TFourWayRequest ParseFourWayRequest(const TBytes& frame);

// The fixed request that pushes a stuck frame through the interface, and the
// interface's fixed answer to it.
const TBytes& FourWayProbeFrame();
const TBytes& FourWayProbeAnswer();

// Interface version major * 100 + minor as "a.b.c.d".
std::string InterfaceVersionText(std::uint16_t version);

} // namespace vornix
