/*
 * Builds MSP v1 request and reply frames with their XOR checksum, reads and writes little-endian
 * payload values, and reassembles incoming frames byte by byte in TMspFrameParser, whose state,
 * size and running checksum persist between Feed calls.
 */
#include "protocols/msp_frames.h"

#include <algorithm>

namespace vornix {

std::uint8_t MspChecksum(const TBytes& bytes, std::uint8_t crc) {
  for (std::uint8_t b : bytes) crc ^= b;
  return crc;
}

TBytes MspRequestFrame(std::uint8_t opcode, const TBytes& data) {
  // Capping at 254 keeps the size byte below 255, which would announce the long form.
  const std::size_t size = std::min(data.size(), kMspMaxRequestPayload);
  TBytes frame = {'$', 'M', kMspRequest, static_cast<std::uint8_t>(size), opcode};
  frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
  frame.push_back(MspChecksum(TBytes(frame.begin() + 3, frame.end())));
  return frame;
}

TBytes MspReplyFrame(std::uint8_t opcode, const TBytes& data, std::uint8_t direction) {
  TBytes frame = {'$', 'M', direction};
  // Example: 300 bytes give size byte 255, opcode, length 2C 01, payload and checksum, 308 bytes
  // in all; payloads over 0xFFFF are cut to that length.
  if (data.size() >= kMspJumboSize) {
    frame.push_back(kMspJumboSize);
    frame.push_back(opcode);
    PutMSPdata_u16(frame, static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xFFFF)));
  } else {
    frame.push_back(static_cast<std::uint8_t>(data.size()));
    frame.push_back(opcode);
  }
  frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(data.size(), 0xFFFF)));
  frame.push_back(MspChecksum(TBytes(frame.begin() + 3, frame.end())));
  return frame;
}

std::uint8_t GetMSPdata_u8(const TBytes& aData, std::size_t ByteIdx, std::uint8_t DefaultVal) {
  return ByteIdx < aData.size() ? aData[ByteIdx] : DefaultVal;
}

std::uint16_t GetMSPdata_u16(const TBytes& aData, std::size_t ByteIdx, std::uint16_t DefaultVal) {
  if (ByteIdx + 2 > aData.size()) return DefaultVal;
  return static_cast<std::uint16_t>(aData[ByteIdx] | aData[ByteIdx + 1] << 8);
}

std::uint32_t GetMSPdata_u32(const TBytes& aData, std::size_t ByteIdx, std::uint32_t DefaultVal) {
  if (ByteIdx + 4 > aData.size()) return DefaultVal;
  std::uint32_t v = 0;
  // Built from the highest byte down, so bytes 01 02 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) v = v << 8 | aData[ByteIdx + static_cast<std::size_t>(i)];
  return v;
}

void PutMSPdata_u16(TBytes& aData, std::uint16_t value) {
  aData.push_back(static_cast<std::uint8_t>(value));
  aData.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutMSPdata_u32(TBytes& aData, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) aData.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

TMspFrameParser::TFeed TMspFrameParser::Feed(std::uint8_t b) {
  switch (FState) {
  case TState::Idle:
    // Only here can a byte be Stray; a mismatch later drops back to Idle and its byte is still
    // reported as Busy.
    if (b != '$') return TFeed::Stray;
    FState = TState::M;
    return TFeed::Busy;
  case TState::M: FState = b == 'M' ? TState::Direction : TState::Idle; return TFeed::Busy;
  case TState::Direction:
    if (b != kMspRequest && b != kMspReply && b != kMspError && b != kMspUnsupported) {
      FState = TState::Idle;
      return TFeed::Busy;
    }
    // The previous frame is cleared here, so Frame() must be read right after Feed returns Frame.
    FFrame = TMspFrame{};
    FFrame.Direction = b;
    FState = TState::Size;
    return TFeed::Busy;
  case TState::Size:
    FSize = b;
    // The checksum starts at the size byte and runs over every later byte except the checksum
    // itself.
    FCrc = b;
    FState = TState::Opcode;
    return TFeed::Busy;
  case TState::Opcode:
    FFrame.Opcode = b;
    FCrc ^= b;
    if (FSize == kMspJumboSize) FState = TState::LengthLow;
    else FState = FSize > 0 ? TState::Data : TState::Checksum;
    return TFeed::Busy;
  case TState::LengthLow:
    FSize = b;
    FCrc ^= b;
    FState = TState::LengthHigh;
    return TFeed::Busy;
  case TState::LengthHigh:
    // Example: low 0x2C then high 0x01 give 300; a length of 0 skips Data.
    FSize |= static_cast<std::size_t>(b) << 8;
    FCrc ^= b;
    FState = FSize > 0 ? TState::Data : TState::Checksum;
    return TFeed::Busy;
  case TState::Data:
    FFrame.Data.push_back(b);
    FCrc ^= b;
    if (FFrame.Data.size() == FSize) FState = TState::Checksum;
    return TFeed::Busy;
  case TState::Checksum:
    // A wrong checksum still completes the frame; callers check ChecksumOk.
    FFrame.ChecksumOk = b == FCrc;
    FState = TState::Idle;
    return TFeed::Frame;
  }
  return TFeed::Busy;
}

} // namespace vornix
