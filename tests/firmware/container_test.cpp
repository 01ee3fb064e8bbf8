/*
 * Checks that a firmware container made by BuildFirmwareContainer reads back correctly, first
 * through ReadContainerIndex alone and then through TFirmwareHexFiles loading it from disk. Each
 * parameterised case starts from a good container and damages one field. It pairs the expected
 * TResult with the exact error boxes the user sees. Cases that damage only the index are
 * re-digested first, so the digest check passes and the index check is the one that fails. Two
 * more tests cover a missing file, which is only logged, and a good file whose entries load as
 * images with their settings.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/vornix.h"
#include "firmware/container_writer.h"
#include "firmware/firmware_container.h"
#include "firmware/firmware_hex_files.h"
#include "firmware/tools/demo_images.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using R = TContainerIndex::TResult;

// This box text is shared by the damaged cases; the digest failures add the abort suffix to it.
constexpr const char* kCorrupt = "Hex library seems to be corrupt, please download again!";

// Packs the demonstration images at container version 32812, the version the reader accepts, and
// every damaged case starts from this.
TBytes GoodContainer() {
  std::vector<TContainerImage> images;
  for (const auto& d : DemonstrationImages(0x3306)) images.push_back({d.ESCMode, d.FirmwareRev, d.ESCLayout, d.HexText});
  return BuildFirmwareContainer(32812, images);
}

// Writes v little-endian through an unsigned cast, so a negative value lands as two's complement:
// -1 becomes FF FF FF FF.
void PutInt32(TBytes& b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// A change to the body with a digest made afresh: only the index is wrong.
TBytes Redigested(TBytes c, const std::function<void(TBytes&)>& change) {
  // Removes the trailing 16-byte MD5 and its 4-byte length field, leaving only the body.
  c.resize(c.size() - 20);
  change(c);
  // The new digest covers the changed body, so the reader's digest check passes.
  const TBytes d = Md5Digest(c, c.size());
  c.insert(c.end(), d.begin(), d.end());
  // Appends the length field and sets it to 16, the MD5 size.
  c.resize(c.size() + 4);
  PutInt32(c, c.size() - 4, 16);
  return c;
}

// The first entry's offset field: magic, version, count, mode, revision, layout length and layout.
constexpr std::size_t kFirstOffsetField = 19 + 1 + 4 + 1 + 10;

// Describes one container case: how it is built, the result ReadContainerIndex must give, and the
// error boxes in the order they must appear.
struct TContainerCase {
  const char* Name;
  std::function<TBytes()> Make;
  R Result;
  std::vector<std::string> Boxes;
};

class ContainerFixtures : public testing::TestWithParam<TContainerCase> {};

TEST_P(ContainerFixtures, GiveTheirOutcome) {
  const TContainerCase& c = GetParam();
  const TBytes bytes = c.Make();
  EXPECT_EQ(ReadContainerIndex(bytes).Result, c.Result);

  test::TTempDir dir;
  test::WriteFileText(dir.File("Vornix32Hex.dll"), std::string(bytes.begin(), bytes.end()));
  test::TScriptedInteraction ui;
  // Each expected box is registered before loading; Verify checks them afterwards.
  for (const auto& box : c.Boxes) ui.ExpectMessage(TMessageKind::mkError, box);
  TFirmwareHexFiles list(dir.File("Vornix32Hex.dll"), dir.File("none/"));
  // Never ends the caller's action: start-up goes on.
  EXPECT_EQ(list.InitFirmware(), c.Result == R::Ok);
  // A good container yields its two images, and any failure leaves the list empty.
  EXPECT_EQ(list.Count(), c.Result == R::Ok ? 2 : 0);
  EXPECT_EQ(list.IsHexListLoaded(), c.Result == R::Ok);
  ui.Verify();
}

// The Redigested cases expect BadIndex with no box. A count of 5000 or -1 cannot fit the file, and
// in the first entry an offset of 0x100000 or a length of 0x7FFFFFFF points past the image data.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerFixtures,
    testing::Values(
        TContainerCase{"Good", GoodContainer, R::Ok, {}},
        TContainerCase{"Exactly15Bytes",
                       [] {
                         TBytes c = GoodContainer();
                         // Keeping 15 bytes leaves the magic and version but cuts off the entry
                         // count, which gives TooShort and shows no box.
                         c.resize(15);
                         return c;
                       },
                       R::TooShort,
                       {}},
        TContainerCase{"BadMagic",
                       [] {
                         TBytes c = GoodContainer();
                         // This also breaks the digest, yet BadMagic is reported, so the magic is
                         // checked first.
                         c[0] = 'X';
                         return c;
                       },
                       R::BadMagic,
                       {kCorrupt}},
        TContainerCase{"Version32811",
                       [] {
                         TBytes c = GoodContainer();
                         // The version follows the 11-byte magic; 32811 and 32814, on either side
                         // of 32812, are both refused, and the box quotes the value read.
                         PutInt32(c, 11, 32811);
                         return c;
                       },
                       R::BadVersion,
                       {"Hex library version 32811 does not match the required version!"}},
        TContainerCase{"Version32814",
                       [] {
                         TBytes c = GoodContainer();
                         PutInt32(c, 11, 32814);
                         return c;
                       },
                       R::BadVersion,
                       {"Hex library version 32814 does not match the required version!"}},
        TContainerCase{"FlippedDigestByte",
                       [] {
                         TBytes c = GoodContainer();
                         // Counting from the end, byte size-10 lies inside the digest, which spans
                         // size-20 to size-5.
                         c[c.size() - 10] ^= 0x01;
                         return c;
                       },
                       R::BadDigest,
                       {std::string(kCorrupt) + "\\n\\nOperation aborted"}},
        TContainerCase{"DigestLengthZero",
                       [] {
                         TBytes c = GoodContainer();
                         // A digest length of zero is refused like a wrong digest.
                         PutInt32(c, c.size() - 4, 0);
                         return c;
                       },
                       R::BadDigest,
                       {std::string(kCorrupt) + "\\n\\nOperation aborted"}},
        TContainerCase{"DigestLengthPastTheFile",
                       [] {
                         TBytes c = GoodContainer();
                         // This length reaches far past the end of the file.
                         PutInt32(c, c.size() - 4, 0x7FFFFFF0);
                         return c;
                       },
                       R::BadDigest,
                       {std::string(kCorrupt) + "\\n\\nOperation aborted"}},
        TContainerCase{"TruncatedIndex",
                       [] { return Redigested(GoodContainer(), [](TBytes& c) { PutInt32(c, 15, 5000); }); },
                       R::BadIndex,
                       {}},
        TContainerCase{
            "NegativeCount", [] { return Redigested(GoodContainer(), [](TBytes& c) { PutInt32(c, 15, -1); }); }, R::BadIndex, {}},
        TContainerCase{"OffsetOutOfRange",
                       [] { return Redigested(GoodContainer(), [](TBytes& c) { PutInt32(c, kFirstOffsetField, 0x100000); }); },
                       R::BadIndex,
                       {}},
        TContainerCase{
            "LengthOutOfRange",
            [] { return Redigested(GoodContainer(), [](TBytes& c) { PutInt32(c, kFirstOffsetField + 4, 0x7FFFFFFF); }); },
            R::BadIndex,
            {}}),
    [](const auto& info) { return info.param.Name; });

// A missing file makes InitFirmware fail with no box, only log lines.
TEST(Container, MissingFileIsLoggedOnly) {
  test::TTempDir dir;
  test::TLogSession log;
  test::TScriptedInteraction ui;
  TFirmwareHexFiles list(dir.File("Vornix32Hex.dll"), dir.Path());
  EXPECT_FALSE(list.InitFirmware());
  // The number before the bar is the entry's depth in the log tree.
  EXPECT_EQ(test::LogLines(log.Tree()),
            (std::vector<std::string>{"0|Vornix32Hex.dll FAILED to load",
                                      "1|Load Hex Library File Error: Unable to load \"Vornix32Hex.dll\"."}));
}

TEST(Container, EntriesLoadAsImagesWithTheirSettings) {
  test::TTempDir dir;
  const TBytes c = GoodContainer();
  test::WriteFileText(dir.File("Vornix32Hex.dll"), std::string(c.begin(), c.end()));
  test::TLogSession log;
  TFirmwareHexFiles list(dir.File("Vornix32Hex.dll"), dir.File("none/"));
  ASSERT_TRUE(list.InitFirmware());
  EXPECT_EQ(test::LogLines(log.Tree()), (std::vector<std::string>{"0|Loading Hex list: ", "1|Reading Info for: 2 files",
                                                                  "0|Vornix32Hex.dll LOADED", "1|Version:32812"}));
  // Newest first.
  EXPECT_EQ(list.GetDescription(0), "[Rev: 32.8] VX_SIM_ESC");
  EXPECT_EQ(list.GetDescription(1), "[Rev: 32.7] VX_SIM_ESC");
  const TBytes image = list.LoadVornixHexResAsBinString(0);
  // The loaded hex text becomes a 0x8000-byte binary image, which TVornix parses as a setup whose
  // revision 3280 matches "Rev: 32.8".
  ASSERT_EQ(image.size(), 0x8000u);
  TVornix settings;
  EXPECT_EQ(settings.ReadSetupFromBinString(image), _SetupReadSuccess);
  EXPECT_EQ(settings.FirmwareRev(), 3280);
  EXPECT_EQ(settings._Eep_ESC_Layout(), "VX_SIM_ESC");
  // A second load reads the container kept open.
  EXPECT_EQ(list.LoadVornixHexResAsBinString(1).size(), 0x8000u);
  // Index 2 is past both entries and gives an empty result rather than an error.
  EXPECT_TRUE(list.LoadVornixHexResAsBinString(2).empty());
}

} // namespace
} // namespace vornix
