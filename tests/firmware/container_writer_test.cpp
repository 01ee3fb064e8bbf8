/*
 * Builds a two-entry container and checks its bytes in order: the index, then the image texts
 * packed back to back, then their MD5 and its length.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "firmware/container_writer.h"

namespace vornix {
namespace {

std::int32_t Int32At(const TBytes& b, std::size_t at) {
  // Reads four bytes little-endian; the top byte is cast to uint32 so that shifting it by 24
  // cannot overflow int.
  return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

TEST(FirmwareContainerWriter, LaysOutIndexImagesAndDigest) {
  TBytes c = BuildFirmwareContainer(32812, {{2, 3280, "AB", ":00000001FF\n"}, {2, 3281, "CDE", "xy"}});
  EXPECT_EQ(std::string(c.begin(), c.begin() + 11), "Vornix32Hex");
  EXPECT_EQ(Int32At(c, 11), 32812);
  EXPECT_EQ(Int32At(c, 15), 2);
  // First entry: mode, revision, layout, offset 0, length 12.
  EXPECT_EQ(c[19], 2);
  EXPECT_EQ(Int32At(c, 20), 3280);
  EXPECT_EQ(c[24], 2);
  EXPECT_EQ(std::string(c.begin() + 25, c.begin() + 27), "AB");
  EXPECT_EQ(Int32At(c, 27), 0);
  EXPECT_EQ(Int32At(c, 31), 12);
  // Second entry starts where the first image ends.
  EXPECT_EQ(Int32At(c, 35 + 1 + 4 + 1 + 3), 12);
  const std::size_t imageStart = 35 + 1 + 4 + 1 + 3 + 8;
  EXPECT_EQ(std::string(c.begin() + imageStart, c.begin() + imageStart + 14), ":00000001FF\nxy");
  // Digest: MD5 of everything before it, then its length.
  ASSERT_EQ(c.size(), imageStart + 14 + 16 + 4);
  EXPECT_EQ(Int32At(c, c.size() - 4), 16);
  unsigned char md5[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(c.data(), imageStart + 14, md5, &len, EVP_md5(), nullptr);
  EXPECT_EQ(TBytes(md5, md5 + len), TBytes(c.end() - 20, c.end() - 4));
}

} // namespace
} // namespace vornix
