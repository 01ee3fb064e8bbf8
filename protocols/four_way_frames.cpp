/*
 * Encodes the 4-way interface protocol. Command IDs map to wire bytes and log names, and
 * acknowledge codes map to user text. Requests and answers are built as escape byte, command,
 * big-endian address, length, parameter (plus acknowledge in answers) and a CRC-16. PutFrameCrc is
 * the last step of both builders, so the CRC covers every byte before it. ParseFourWayRequest
 * relies on FourWayRequestSize to find where a request ends before checking its CRC.
 */
#include "protocols/four_way_frames.h"

#include <array>

#include "base/format.h"

namespace vornix {

namespace {

// Indexed by the command's ordinal, one entry per enumerator in declaration order, so a moved or
// added enumerator needs the same change here.
constexpr std::array<const char*, 31> kCmdNames = {
    "UNKNOWN",          "Remote_Escape",       "Local_Escape",      "InterfaceTestAlive", "ProtocolGetVersion",
    "InterfaceGetName", "InterfaceGetVersion", "InterfaceExit",     "DeviceReset",        "DeviceGetID",
    "DeviceInitFlash",  "DeviceEraseAll",      "DevicePageErase",   "DeviceRead",         "DeviceWrite",
    "DeviceC2CK_LOW",   "DeviceReadEEprom",    "DeviceWriteEEprom", "InterfaceSetMode",   "DeviceVerify",
    "Reserved_0",       "Reserved_1",          "Reserved_2",        "Reserved_3",         "Reserved_4",
    "Reserved_5",       "Reserved_6",          "Reserved_7",        "Reserved_8",         "Reserved_9",
    "Reserved_10",
};

// Only ordinals 1 to 19 have wire bytes: with the offset of 45 they span 0x2E to 0x40, and the two
// escapes land on the escape bytes 0x2E and 0x2F.
constexpr auto kFirstWire = TSerialInterfaceCmd_ID::_Remote_Escape;
constexpr auto kLastWire = TSerialInterfaceCmd_ID::_DeviceVerify;

// A mode not listed falls through to an empty prefix, so its device errors show without one.
std::string ModePrefix(TUniInterfaceMode mode) {
  switch (mode) {
  case imC2: return "C2:";
  case imSIL_Zyk: return "silZyk:";
  case imATM_Zyk: return "atmZyk:";
  case imSK: return "SK:";
  case imVornix32_Zyk: return "armZyk:";
  }
  return "";
}

void PutFrameCrc(TBytes& frame) {
  const std::uint16_t crc = FourWayCRC16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

} // namespace

std::uint8_t CmdToWire(TSerialInterfaceCmd_ID cmd) {
  // Example: _DeviceRead (ordinal 13) gives 13 + 45 = 58 (0x3A); _UNKNOWN and every reserved value
  // give 0.
  if (cmd < kFirstWire || cmd > kLastWire) return 0;
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(cmd) + kFourWayCmdOffset);
}

TSerialInterfaceCmd_ID CmdFromWire(std::uint8_t wire) {
  // The bounds come from CmdToWire, so 0x3A maps back to _DeviceRead while 0 or 0x41 gives
  // _UNKNOWN.
  if (wire < CmdToWire(kFirstWire) || wire > CmdToWire(kLastWire)) return TSerialInterfaceCmd_ID::_UNKNOWN;
  return static_cast<TSerialInterfaceCmd_ID>(wire - kFourWayCmdOffset);
}

std::string CmdToLogName(TSerialInterfaceCmd_ID cmd) {
  const auto index = static_cast<std::size_t>(cmd);
  // The size check covers values cast from bytes past the last enumerator; reserved values still
  // get names such as "cmd_Reserved_3".
  if (cmd == TSerialInterfaceCmd_ID::_UNKNOWN || index >= kCmdNames.size()) return "UNKNOWN";
  return std::string("cmd_") + kCmdNames[index];
}

std::string FourWayAckToText(std::uint8_t ack, TUniInterfaceMode mode) {
  // Only the device (D) errors take the prefix: ack 6 in imC2 reads "C2:Command Failed", while ack
  // 2 reads "I:Invalid Command" in any mode.
  const std::string device = ModePrefix(mode);
  switch (static_cast<TAckErrorCode>(ack)) {
  case TAckErrorCode::ACK_OK: return "OK";
  case TAckErrorCode::ACK_I_UNKNOWN_ERROR: return "I:Unknown Error";
  case TAckErrorCode::ACK_I_INVALID_CMD: return "I:Invalid Command";
  case TAckErrorCode::ACK_I_INVALID_CRC: return "I:CRC Error";
  case TAckErrorCode::ACK_I_VERIFY_ERROR: return "I:Verify Error";
  case TAckErrorCode::ACK_D_INVALID_COMMAND: return device + "Invalid Command";
  case TAckErrorCode::ACK_D_COMMAND_FAILED: return device + "Command Failed";
  case TAckErrorCode::ACK_D_UNKNOWN_ERROR: return device + "Unknown Error";
  case TAckErrorCode::ACK_I_INVALID_CHANNEL: return "I:Invalid ESC Channel";
  case TAckErrorCode::ACK_I_INVALID_PARAM: return "I:Invalid Parameter";
  case TAckErrorCode::ACK_I_INVALID_PACKAGE: return "I:Invalid Package";
  case TAckErrorCode::ACK_RESERVED_4: return "?4";
  case TAckErrorCode::ACK_RESERVED_5: return "?5";
  case TAckErrorCode::ACK_RESERVED_6: return "?6";
  case TAckErrorCode::ACK_RESERVED_7: return "?7";
  case TAckErrorCode::ACK_D_GENERAL_ERROR: return device + "General Error";
  case TAckErrorCode::ACK_ERROR_COM_READ: return "COM Read Error";
  case TAckErrorCode::ACK_ERROR_COM_WRITE: return "COM Write Error";
  case TAckErrorCode::ACK_ERROR_COM_ECHO: return "COM Echo Error";
  case TAckErrorCode::ACK_ERROR_COM_TIMEOUT: return "COM Timeout Error";
  case TAckErrorCode::ACK_ERROR_COM_CRC: return "Local CRC Error";
  }
  return "Unknown ACK";
}

// Each byte is XORed into the high half and shifted out bit by bit, XORing 0x1021 whenever the top
// bit leaves: the single byte 0x01 gives 0x1021. Passing an earlier result as crc continues it
// over a later piece.
std::uint16_t FourWayCRC16(const std::uint8_t* data, std::size_t count, std::uint16_t crc) {
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

std::uint16_t FourWayCRC16(const TBytes& data) { return FourWayCRC16(data.data(), data.size()); }

TBytes FourWayRequestFrame(std::uint8_t cmd, std::uint16_t address, const TBytes& param) {
  // An empty parameter travels as one zero byte, so a request never announces length 0 for no
  // data; 256 bytes give length byte 0 and a 263-byte frame.
  const TBytes body = param.empty() ? TBytes{0x00} : param;
  TBytes frame = {kFourWayLocalEscape, cmd, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
                  static_cast<std::uint8_t>(body.size() & 0xFF)};
  AppendBytes(frame, body);
  PutFrameCrc(frame);
  return frame;
}

// Unlike a request, an empty parameter stays empty here, and the acknowledge sits between
// parameter and CRC, so the CRC covers it.
TBytes FourWayAnswerFrame(std::uint8_t cmd, std::uint16_t address, const TBytes& param, std::uint8_t ack) {
  TBytes frame = {kFourWayRemoteEscape, cmd, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
                  static_cast<std::uint8_t>(param.size() & 0xFF)};
  AppendBytes(frame, param);
  frame.push_back(ack);
  PutFrameCrc(frame);
  return frame;
}

std::size_t FourWayAnswerParamLength(std::uint8_t lengthByte, std::uint8_t cmd) {
  // The two read commands are 0x3A and 0x3D on the wire; for any other command a zero length means
  // no parameter bytes.
  if (lengthByte != 0) return lengthByte;
  return cmd == CmdToWire(TSerialInterfaceCmd_ID::_DeviceRead) || cmd == CmdToWire(TSerialInterfaceCmd_ID::_DeviceReadEEprom)
             ? 256
             : 0;
}

std::size_t FourWayRequestSize(const std::uint8_t* data, std::size_t count) {
  // Only the length byte is read, not the escape byte: length 3 gives 5 + 3 + 2 = 10 bytes, length
  // 0 gives 263.
  if (count < 5) return 0;
  const std::size_t param = data[4] == 0 ? 256 : data[4];
  return 5 + param + 2;
}

TFourWayRequest ParseFourWayRequest(const TBytes& frame) {
  TFourWayRequest r;
  const std::size_t size = FourWayRequestSize(frame.data(), frame.size());
  // An incomplete frame returns the defaults with CrcOk false; bytes past size are ignored.
  if (size == 0 || frame.size() < size) return r;
  r.Cmd = frame[1];
  r.Address = static_cast<std::uint16_t>(frame[2] << 8 | frame[3]);
  r.Param.assign(frame.begin() + 5, frame.begin() + static_cast<std::ptrdiff_t>(size - 2));
  const auto crc = static_cast<std::uint16_t>(frame[size - 2] << 8 | frame[size - 1]);
  r.CrcOk = FourWayCRC16(frame.data(), size - 2) == crc;
  return r;
}

const TBytes& FourWayProbeFrame() {
  // Command 0xFF lies outside 0x2E..0x40, so it is no command's wire byte; the frame is 2F FF 00
  // 00 01 00 and its CRC.
  static const TBytes frame = FourWayRequestFrame(0xFF, 0, {0x00});
  return frame;
}

const TBytes& FourWayProbeAnswer() {
  // Built like the probe, with acknowledge 2 (ACK_I_INVALID_CMD) after the one zero parameter
  // byte.
  static const TBytes answer = FourWayAnswerFrame(0xFF, 0, {0x00}, static_cast<std::uint8_t>(TAckErrorCode::ACK_I_INVALID_CMD));
  return answer;
}

std::string InterfaceVersionText(std::uint16_t version) {
  return FormatMsg("%d.%d.%d.%d", (version / 100) / 10, (version / 100) % 10, (version % 100) / 10, version % 10);
}

} // namespace vornix
