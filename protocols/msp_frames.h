#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace vornix {

// Opcodes of the MSP v1 commands a flight controller is asked.
enum TMspOpcode : std::uint8_t {
  MSP_API_VERSION = 1,
  MSP_FC_VARIANT = 2,
  MSP_FC_VERSION = 3,
  MSP_BOARD_INFO = 4,
  MSP_BUILD_INFO = 5,
  MSP_FEATURE_CONFIG = 36,
  MSP_REBOOT = 68,
  MSP_DATAFLASH_SUMMARY = 70,
  MSP_DATAFLASH_READ = 71,
  MSP_ADVANCED_CONFIG = 90,
  MSP_STATUS = 101,
  MSP_MOTOR = 104,
  MSP_MISC = 114,
  MSP_BOXNAMES = 116,
  MSP_BOXIDS = 119,
  MSP_MOTOR_3D_CONFIG = 124,
  MSP_RC_DEADBAND = 125,
  MSP_MOTOR_CONFIG = 131,
  MSP_ESC_SENSOR_DATA = 134,
  MSP_MOTOR_TELEMETRY = 139,
  MSP_SET_MOTOR = 214,
  MSP_SET_PASSTHROUGH = 245,
};

inline constexpr std::uint8_t kMspRequest = '<';
inline constexpr std::uint8_t kMspReply = '>';
inline constexpr std::uint8_t kMspError = '!';
inline constexpr std::uint8_t kMspUnsupported = '|';
// A size byte of 255 announces the long form: a 16-bit length follows the
// opcode, so replies of 255 bytes and more fit.
inline constexpr std::uint8_t kMspJumboSize = 255;
// A request is always in the short form.
inline constexpr std::size_t kMspMaxRequestPayload = 254;

// XOR of the bytes, continued from crc.
std::uint8_t MspChecksum(const TBytes& bytes, std::uint8_t crc = 0);

// "$M<", size, opcode, payload, checksum (XOR of size, opcode and payload).
// The payload is cut to kMspMaxRequestPayload bytes.
TBytes MspRequestFrame(std::uint8_t opcode, const TBytes& data = {});
// "$M" and the direction (">", "!" or "|"); payloads of 255 bytes and more
// go in the long form, whose checksum covers the length bytes too.
TBytes MspReplyFrame(std::uint8_t opcode, const TBytes& data, std::uint8_t direction = kMspReply);

// Little-endian values at a byte offset of a reply payload; the default when
// the value would reach past its end.
std::uint8_t GetMSPdata_u8(const TBytes& aData, std::size_t ByteIdx, std::uint8_t DefaultVal = 0);
std::uint16_t GetMSPdata_u16(const TBytes& aData, std::size_t ByteIdx, std::uint16_t DefaultVal = 0);
std::uint32_t GetMSPdata_u32(const TBytes& aData, std::size_t ByteIdx, std::uint32_t DefaultVal = 0);
void PutMSPdata_u16(TBytes& aData, std::uint16_t value);
void PutMSPdata_u32(TBytes& aData, std::uint32_t value);

// One frame as a device hears it.
struct TMspFrame {
  std::uint8_t Direction = kMspRequest;
  std::uint8_t Opcode = 0;
  TBytes Data;
  bool ChecksumOk = false;
};

// Takes a line's bytes one at a time and puts frames together (either form).
// A byte heard while no frame is under way is handed back as stray: a
// controller treats some of those as commands of their own.
class TMspFrameParser {
public:
  enum class TFeed { Busy, Frame, Stray };

  TFeed Feed(std::uint8_t b);
  // The frame completed by the last Feed that returned Frame.
  const TMspFrame& Frame() const { return FFrame; }
  bool Idle() const { return FState == TState::Idle; }
  void Reset() { FState = TState::Idle; }

private:
  enum class TState { Idle, M, Direction, Size, Opcode, LengthLow, LengthHigh, Data, Checksum };

  TState FState = TState::Idle;
  TMspFrame FFrame;
  std::size_t FSize = 0;
  std::uint8_t FCrc = 0;
};

} // namespace vornix
