// Our flat image against srec_cat's for generated files of several shapes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "base/file_read.h"
#include "firmware/hex_file.h"
#include "firmware/tools/hex_writer.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

struct TShape {
  const char* Name;
  std::vector<std::pair<std::uint32_t, std::size_t>> Runs; // address, length
  THexWriteOptions Options;
};

TBytes RandomBytes(std::size_t n, std::mt19937& rng) {
  TBytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

class HexAgainstSrecCat : public testing::TestWithParam<TShape> {};

TEST_P(HexAgainstSrecCat, FlatImageIsByteForByteTheSame) {
  ASSERT_EQ(std::system("command -v srec_cat >/dev/null 2>&1"), 0) << "srec_cat (package srecord) is needed";
  const TShape& shape = GetParam();
  std::mt19937 rng(1234);
  std::vector<THexSegment> segments;
  for (const auto& [address, length] : shape.Runs) segments.push_back({address, RandomBytes(length, rng)});
  const std::string text = WriteIntelHex(segments, shape.Options);

  test::TTempDir dir;
  test::WriteFileText(dir.File("in.hex"), text);
  const TBytes ours = BuildHexImage(ParseHexFileRecords(TBytes(text.begin(), text.end())));
  ASSERT_FALSE(ours.empty());
  EXPECT_TRUE(ParseHexImage(TBytes(text.begin(), text.end())) == ours);
  const std::uint32_t origin = (shape.Runs.front().first >> 16) == 0x0800 ? kHexFlashBase : 0;
  const std::string command = "srec_cat " + dir.File("in.hex") + " -Intel -offset -" + std::to_string(origin) + " -fill 0xFF 0 " +
                              std::to_string(ours.size()) + " -o " + dir.File("out.bin") + " -Binary";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto theirs = ReadFileBytes(dir.File("out.bin"));
  ASSERT_TRUE(theirs);
  EXPECT_EQ(ours.size(), theirs->size());
  EXPECT_TRUE(ours == *theirs);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HexAgainstSrecCat,
                         testing::Values(
                             // A firmware image: code and settings page after the flash base, CR LF.
                             TShape{"FlashImageWithGap", {{0x08002000, 3000}, {0x08007C00, 1024}}, {16, false, "\r\n"}},
                             // Data across a 64 KiB page boundary, long records, LF only.
                             TShape{"AcrossLinearPages", {{0x0800FF00, 600}, {0x08012345, 77}}, {32, false, "\n"}},
                             // Extended segment addresses with gaps, from address 0.
                             TShape{"SegmentAddresses", {{0x00100, 50}, {0x10010, 300}, {0x2FFF0, 40}}, {16, true, "\r\n"}},
                             // Linear addresses below the flash base: the image starts at 0.
                             TShape{"LinearFromZero", {{0x0000, 5}, {0x1FFF0, 100}}, {24, false, "\n"}}),
                         [](const auto& info) { return info.param.Name; });

} // namespace
} // namespace vornix
