/*
 * Checks MSP framing from both ends. Requests are compared byte for byte. Replies in the short and
 * the long form are fed one byte at a time through TMspFrameParser, which must give back each as
 * exactly one frame. Stray bytes and a bad checksum are still reported, and the field readers
 * return a caller's default once a read would pass the end of the data.
 */
#include <gmock/gmock.h>

#include "protocols/msp_frames.h"
#include "tests/protocols/fc_link.h"

namespace vornix {
namespace {

using test::Hex;
using ::testing::ElementsAreArray;

TEST(MspFrames, RequestsAsTheyGoOnTheWire) {
  // Each checksum is the XOR of the size, the opcode and the payload: 0x00^0x01 = 0x01 here, and
  // 0x01^0x44^0x00 = 0x45 for the reboot below.
  EXPECT_THAT(MspRequestFrame(MSP_API_VERSION), ElementsAreArray(Hex({0x24, 0x4D, 0x3C, 0x00, 0x01, 0x01})));
  EXPECT_THAT(MspRequestFrame(MSP_REBOOT, {0}), ElementsAreArray(Hex({0x24, 0x4D, 0x3C, 0x01, 0x44, 0x00, 0x45})));
  EXPECT_THAT(MspRequestFrame(MSP_SET_PASSTHROUGH), ElementsAreArray(Hex({0x24, 0x4D, 0x3C, 0x00, 0xF5, 0xF5})));
  TBytes motors;
  // Each value goes low byte first, so 1000 (0x03E8) becomes E8 03. Eight equal pairs XOR to zero,
  // which leaves 0x10^0xD6 = 0xC6 as the checksum.
  for (int i = 0; i < 8; ++i) PutMSPdata_u16(motors, 1000);
  TBytes expected = Hex({0x24, 0x4D, 0x3C, 0x10, 0xD6});
  for (int i = 0; i < 8; ++i) AppendBytes(expected, Hex({0xE8, 0x03}));
  expected.push_back(0xC6);
  EXPECT_THAT(MspRequestFrame(MSP_SET_MOTOR, motors), ElementsAreArray(expected));
}

TEST(MspFrames, RepliesInBothFormsReadBackByTheParser) {
  // The reply uses the same checksum rule: 0x03^0x01^0x00^0x01^0x2B = 0x28.
  EXPECT_THAT(MspReplyFrame(MSP_API_VERSION, {0, 1, 43}),
              ElementsAreArray(Hex({0x24, 0x4D, 0x3E, 0x03, 0x01, 0x00, 0x01, 0x2B, 0x28})));
  // The sizes straddle 255, where the size byte stops holding the length. 4100 also needs both
  // bytes of the 16-bit length.
  for (std::size_t size : {0u, 1u, 254u, 255u, 300u, 4100u}) {
    SCOPED_TRACE(size);
    TBytes payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    const TBytes frame = MspReplyFrame(MSP_DATAFLASH_READ, payload);
    // The long form: size 255, opcode, 16-bit length, payload, checksum.
    if (size >= 255) {
      EXPECT_EQ(frame[3], 255);
      EXPECT_EQ(GetMSPdata_u16(frame, 5), size);
      EXPECT_EQ(frame.size(), size + 8);
    } else {
      EXPECT_EQ(frame[3], size);
      EXPECT_EQ(frame.size(), size + 6);
    }
    TMspFrameParser parser;
    int frames = 0;
    // The parser takes single bytes, so one frame spread over many feeds must still end in exactly
    // one Frame result.
    for (std::uint8_t b : frame)
      if (parser.Feed(b) == TMspFrameParser::TFeed::Frame) ++frames;
    ASSERT_EQ(frames, 1);
    EXPECT_TRUE(parser.Frame().ChecksumOk);
    EXPECT_EQ(parser.Frame().Direction, kMspReply);
    EXPECT_EQ(parser.Frame().Opcode, MSP_DATAFLASH_READ);
    EXPECT_EQ(parser.Frame().Data, payload);
  }
}

TEST(MspFrames, ParserHandsBackStrayBytesAndFlagsABadChecksum) {
  TMspFrameParser parser;
  // Bytes outside a frame come back as Stray one at a time, and the parser stays ready for a frame
  // header.
  EXPECT_EQ(parser.Feed('#'), TMspFrameParser::TFeed::Stray);
  EXPECT_EQ(parser.Feed('\r'), TMspFrameParser::TFeed::Stray);
  TBytes frame = MspRequestFrame(MSP_STATUS);
  // Flipping one bit of the checksum still yields a complete frame, flagged by ChecksumOk rather
  // than dropped. The parser is idle again afterwards.
  frame.back() ^= 1;
  TMspFrameParser::TFeed last = TMspFrameParser::TFeed::Busy;
  for (std::uint8_t b : frame) last = parser.Feed(b);
  EXPECT_EQ(last, TMspFrameParser::TFeed::Frame);
  EXPECT_FALSE(parser.Frame().ChecksumOk);
  EXPECT_TRUE(parser.Idle());
}

// Reads are little-endian. A u32 at offset 2 needs bytes 2..5, and only 2..4 exist, so the default
// 0 comes back instead of a partial value.
TEST(MspFrames, FieldReadsGiveTheDefaultPastTheEnd) {
  const TBytes data = Hex({0x01, 0x02, 0x03, 0x04, 0x05});
  EXPECT_EQ(GetMSPdata_u8(data, 4), 0x05);
  EXPECT_EQ(GetMSPdata_u8(data, 5, 9), 9);
  EXPECT_EQ(GetMSPdata_u16(data, 3), 0x0504);
  EXPECT_EQ(GetMSPdata_u16(data, 4, 7), 7);
  EXPECT_EQ(GetMSPdata_u32(data, 1), 0x05040302u);
  EXPECT_EQ(GetMSPdata_u32(data, 2), 0u);
  EXPECT_EQ(GetMSPdata_u32({}, 0, 3), 3u);
}

} // namespace
} // namespace vornix
