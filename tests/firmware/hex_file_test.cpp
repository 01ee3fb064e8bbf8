#include <gtest/gtest.h>

#include "base/silent_abort.h"
#include "firmware/hex_file.h"
#include "firmware/tools/hex_writer.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;

TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

// The two ways to an image: through the record list, and straight from the
// text for what needs no records.
TBytes ThroughRecords(const TBytes& text) { return HexRecordsToBinary(ReadHexFileRecords(text)); }
const std::pair<const char*, TBytes (*)(const TBytes&)> kImageReaders[] = {{"ThroughRecords", ThroughRecords},
                                                                           {"HexTextToBinary", HexTextToBinary}};

// The image both ways, which must agree.
TBytes ImageOf(const std::string& hex) {
  const TBytes image = ThroughRecords(Text(hex));
  EXPECT_EQ(HexTextToBinary(Text(hex)), image) << hex;
  return image;
}

// A failing text: each way shows the boxes and ends with the silent abort.
void ExpectBoxesBothWays(const std::string& hex, const std::vector<std::string>& boxes) {
  for (const auto& [name, reader] : kImageReaders) {
    SCOPED_TRACE(name);
    TScriptedInteraction ui;
    for (const auto& box : boxes) ui.ExpectMessage(TMessageKind::mkError, box);
    EXPECT_THROW(reader(Text(hex)), ESilentAbort);
    ui.Verify();
  }
}

TEST(HexRecords, ChecksumIsTheTwosComplementOfTheByteSum) {
  const auto records = ParseHexFileRecords(Text(":0300300002337A1E\n:00000001FF\n"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].RECLEN, 3);
  EXPECT_EQ(records[0].LOADOFFSET, 0x0030);
  EXPECT_EQ(records[0].RECTYP, rtDATA);
  EXPECT_EQ(records[0].data[2], 0x7A);
  EXPECT_EQ(records[0].CHKSUM, 0x1E);
  EXPECT_EQ(records[1].CHKSUM, 0xFF);
}

TEST(HexRecords, TinyTextsGiveNothingAndNoMessage) {
  TScriptedInteraction ui; // any box fails the test
  for (const std::string text : {":", ":0", ":00"}) {
    EXPECT_TRUE(ReadHexFileRecords(Text(text)).empty()) << text;
    EXPECT_TRUE(ImageOf(text).empty());
  }
}

TEST(HexRecords, ByteOrderMarkCommentsAndLineEndsAreSkipped) {
  TScriptedInteraction ui;
  const std::string text = "\xEF\xBB\xBF:0200000400FFFB\r\n; a comment\r\n\r\n:0100000041BE\n  junk :00000001FF trailing";
  const auto records = ReadHexFileRecords(Text(text));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].data[0], 0x41);
  // Lower case digits read the same.
  EXPECT_EQ(ReadHexFileRecords(Text(":0100000041be\n:00000001ff\n")).size(), 2u);
}

TEST(HexRecords, TypesAboveFiveAreKeptAndIgnored) {
  TScriptedInteraction ui;
  const auto records = ReadHexFileRecords(Text(":0100000941B5\n:0100000042BD\n:00000001FF\n"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].RECTYP, 9);
  EXPECT_EQ(HexRecordsToBinary(records), TBytes{0x42});
  EXPECT_EQ(HexTextToBinary(Text(":0100000941B5\n:0100000042BD\n:00000001FF\n")), TBytes{0x42});
}

struct TReadFailure {
  const char* Name;
  std::string Text;
  std::vector<std::string> Boxes; // as the user sees them, escapes unexpanded
};

class HexReadFailures : public testing::TestWithParam<TReadFailure> {};

TEST_P(HexReadFailures, ShowTheirBoxesAndAbortSilently) { ExpectBoxesBothWays(GetParam().Text, GetParam().Boxes); }

const std::string kReadError = "Hex File Read Error.\\n\\n";

INSTANTIATE_TEST_SUITE_P(Cases, HexReadFailures,
                         testing::Values(TReadFailure{"LeadingBlankLine",
                                                      "\n:00000001FF\n",
                                                      {kReadError +
                                                       "Missing RECORD_MARK at file start error.\\n\\nOperation aborted"}},
                                         TReadFailure{"WrongChecksumOnEndRecord",
                                                      ":0100000041BE\n:00000001FE\n",
                                                      {kReadError + "Checksum error.\\n\\nOperation aborted"}},
                                         TReadFailure{"WrongDataChecksum",
                                                      ":0100000041BF\n:00000001FF\n",
                                                      {kReadError + "Checksum error.\\n\\nOperation aborted"}},
                                         // A stray character used to read as 0xFF and pass whenever the checksum agreed.
                                         TReadFailure{"NonHexDigit",
                                                      ":01000000G0BF\n:00000001FF\n",
                                                      {kReadError + "Invalid hex digit error.\\n\\nOperation aborted"}},
                                         TReadFailure{"MissingEndRecord",
                                                      ":0100000041BE\n",
                                                      {"Missing End Record.\\n\\nOperation aborted",
                                                       "Hex File Read Error.\\n\\nOperation aborted\\n\\nOperation aborted"}},
                                         TReadFailure{"CutOffRecord",
                                                      ":0100000041BE\n:0100",
                                                      {"Unexpected end of file error.\\n\\nOperation aborted",
                                                       "Hex File Read Error.\\n\\nOperation aborted\\n\\nOperation aborted"}},
                                         // The text is read whole before its addresses are looked at, so its
                                         // own failure wins over the descending address before it.
                                         TReadFailure{"ChecksumAfterDescendingAddress",
                                                      ":020000040801F1\n:020000040800F2\n:0100000041BF\n:00000001FF\n",
                                                      {kReadError + "Checksum error.\\n\\nOperation aborted"}},
                                         TReadFailure{"CutOffAfterHugeSpan",
                                                      ":0100000041BE\n:02000004FF00FB\n:0100000042BD\n",
                                                      {"Missing End Record.\\n\\nOperation aborted",
                                                       "Hex File Read Error.\\n\\nOperation aborted\\n\\nOperation aborted"}}),
                         [](const auto& info) { return info.param.Name; });

TEST(HexImage, FlashBaseMakesTheOrigin) {
  TScriptedInteraction ui;
  EXPECT_EQ(ImageOf(":020000040800F2\n:020000001122CB\n:00000001FF\n"), (TBytes{0x11, 0x22}));
  // The same data without the extended address starts at address 0.
  const TBytes image = ImageOf(":020000001122CB\n:00000001FF\n");
  EXPECT_EQ(image, (TBytes{0x11, 0x22}));
  const TBytes low = ImageOf(":022000001122AB\n:00000001FF\n");
  ASSERT_EQ(low.size(), 0x2002u);
  EXPECT_EQ(low[0x1FFF], 0xFF);
  EXPECT_EQ(low[0x2000], 0x11);
}

TEST(HexImage, GapsAreFilledAndLaterRecordsWin) {
  TScriptedInteraction ui;
  std::string hex = WriteIntelHex({{0x08000000, TBytes(4, 0x01)}, {0x08000014, TBytes(2, 0x02)}, {0x08000002, TBytes{0x09}}});
  const TBytes image = ImageOf(hex);
  ASSERT_EQ(image.size(), 0x16u);
  EXPECT_EQ(image[2], 0x09);
  EXPECT_EQ(TBytes(image.begin() + 4, image.begin() + 20), TBytes(16, 0xFF));
  EXPECT_EQ(image[0x14], 0x02);
}

TEST(HexImage, EmptyDataRecordStillReachesAndFixesTheOrigin) {
  TScriptedInteraction ui;
  // RECLEN 0 at offset 0x10 after the flash base: origin there, image up to 0x10.
  EXPECT_EQ(ImageOf(":020000040800F2\n:00001000F0\n:00000001FF\n"), TBytes(0x10, 0xFF));
  EXPECT_TRUE(ImageOf(":00000001FF\n").empty());
}

TEST(HexImage, DescendingLinearAddressFailsLowerSegmentAddressIsAccepted) {
  ExpectBoxesBothWays(":020000040801F1\n:0100000041BE\n:020000040800F2\n:0100000042BD\n:00000001FF\n",
                      {"Unsupported descending Extended Linear Address Record (RECTYP = $04)\\n\\nOperation aborted"});
  TScriptedInteraction ui;
  // Segment 0x1000 then 0x0000: the span is measured with the higher base,
  // the bytes are copied with the lower one.
  const TBytes image = ImageOf(":020000021000EC\n:0100000041BE\n:020000020000FC\n:0100010042BC\n:00000001FF\n");
  ASSERT_EQ(image.size(), 0x10002u);
  EXPECT_EQ(image[0x10000], 0x41);
  EXPECT_EQ(image[1], 0x42);
}

// Start addresses (types 03 and 05) say where execution begins; they hold no
// flash bytes, wherever they stand, and an extended address before any data
// only sets the base.
TEST(HexImage, StartAddressRecordsNeverLandInTheImage) {
  TScriptedInteraction ui;
  struct TCase {
    const char* What;
    const char* Hex;
    TBytes Image;
  };
  const TBytes vector{0x0C, 0x94, 0x5C, 0x00}; // an Arduino image's reset vector
  const TCase cases[] = {
      {"segment start before data", ":0400000300001234B3\n:040000000C945C0000\n:00000001FF\n", vector},
      {"segment start after data", ":040000000C945C0000\n:0400000300001234B3\n:00000001FF\n", vector},
      {"linear start before data", ":0400000508000131BD\n:040000000C945C0000\n:00000001FF\n", vector},
      {"linear start after data", ":040000000C945C0000\n:0400000508000131BD\n:00000001FF\n", vector},
      {"zero start addresses", ":0400000300000000F9\n:040000000C945C0000\n:0400000500000000F7\n:00000001FF\n", vector},
      {"extended address, start, then data", ":020000040800F2\n:0400000508000131BD\n:040000000C945C0000\n:00000001FF\n",
       vector},
      {"a start record alone", ":0400000508000131BD\n:00000001FF\n", {}},
      {"data at an offset after a start", ":0400000300001234B3\n:020010001122BB\n:00000001FF\n",
       [] {
         TBytes image(0x12, 0xFF);
         image[0x10] = 0x11;
         image[0x11] = 0x22;
         return image;
       }()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ImageOf(c.Hex), c.Image);
  }
}

TEST(HexImage, HugeSpanIsRefusedBeforeAllocation) {
  // One byte at 0 and one at 0xFF000000: the span would be nearly 4 GiB.
  ExpectBoxesBothWays(
      ":0100000041BE\n:02000004FF00FB\n:0100000042BD\n:00000001FF\n",
      {"Hex file image too large: it spans 4278190081 bytes, at most 16777216 are supported.\\n\\nOperation aborted"});
  EXPECT_THROW(BuildHexImage(ParseHexFileRecords(Text(":0100000041BE\n:020000040100F9\n:0100000042BD\n:00000001FF\n"))),
               EHexFileError);
}

TEST(HexImage, DataThatCannotBePlacedIsAnError) {
  // Flash origin, then a segment base below it: its bytes would land past the image.
  ExpectBoxesBothWays(":020000040800F2\n:0100000041BE\n:020000021000EC\n:0100000042BD\n:00000001FF\n",
                      {"Hex data at address $00010000 lies outside the image.\\n\\nOperation aborted"});
}

TEST(HexFile, MissingFileRaisesTheOpenError) {
  test::TTempDir dir;
  EXPECT_THROW(LoadHexFileBinary(dir.File("none.hex")), std::runtime_error);
  test::WriteFileText(dir.File("a.hex"), ":020000040800F2\n:020000001122CB\n:00000001FF\n");
  EXPECT_EQ(LoadHexFileBinary(dir.File("a.hex")), (TBytes{0x11, 0x22}));
  test::WriteFileText(dir.File("b.hex"), ":00000001FF\n");
  EXPECT_TRUE(LoadHexFileBinary(dir.File("b.hex")).empty());
}

} // namespace
} // namespace vornix
