#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/silent_abort.h"
#include "core/cipher_keys.h"
#include "core/settings_cipher.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

std::string Hex(const std::uint32_t v[2]) {
  // Each word as its little-endian bytes, the way the published vectors print blocks.
  char text[32];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x %02x%02x%02x%02x", v[0] & 0xFF, v[0] >> 8 & 0xFF, v[0] >> 16 & 0xFF,
                v[0] >> 24, v[1] & 0xFF, v[1] >> 8 & 0xFF, v[1] >> 16 & 0xFF, v[1] >> 24);
  return text;
}

TEST(SettingsCipher, BlockPrimitiveMatchesPublishedKnownAnswersAtAddressZero) {
  const TCipherKey zero{};
  std::uint32_t tea[2] = {0, 0}, xtea[2] = {0, 0};
  EncipherBlock(tea, zero, TCipherVariant::T, 0);
  EncipherBlock(xtea, zero, TCipherVariant::X, 0);
  EXPECT_EQ(Hex(tea), "0a3aea41 40a9ba94");
  EXPECT_EQ(Hex(xtea), "d8d4e9de d91e13f7");
  DecipherBlock(tea, zero, TCipherVariant::T, 0);
  DecipherBlock(xtea, zero, TCipherVariant::X, 0);
  EXPECT_EQ(tea[0] | tea[1] | xtea[0] | xtea[1], 0u);
}

TEST(SettingsCipher, AddressTermChangesOnlyVariantX) {
  const TCipherKey key{1, 2, 3, 4};
  std::uint32_t a[2] = {5, 6}, b[2] = {5, 6}, c[2] = {5, 6}, d[2] = {5, 6};
  EncipherBlock(a, key, TCipherVariant::X, 0x7C00);
  EncipherBlock(b, key, TCipherVariant::X, 0x7C08);
  EncipherBlock(c, key, TCipherVariant::T, 0x7C00);
  EncipherBlock(d, key, TCipherVariant::T, 0x7C08);
  EXPECT_NE(Hex(a), Hex(b));
  EXPECT_EQ(Hex(c), Hex(d));
}

TEST(SettingsCipher, FillerBytesGrowTheDataByAThirdAndDecipheringRestoresIt) {
  std::uint8_t counter = 0;
  const TRandomByteSource source = [&counter] { return counter++; };
  for (const TCipherVariant variant : {TCipherVariant::X, TCipherVariant::T}) {
    for (const std::uint32_t base : {0x7C00u, 0xF800u, 0xFFF8u}) {
      for (const std::size_t size : {8u, 10u, 144u, 192u, 768u}) {
        TBytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        const TBytes sealed = EncipherSettings(data, variant, CipherKey(variant, false), base, source);
        EXPECT_EQ(sealed.size(), size / 6 * 8 + size % 6) << size;
        EXPECT_EQ(DecipherSettings(sealed, variant, CipherKey(variant, false), base), data) << size << " " << base;
        EXPECT_NE(DecipherSettings(sealed, variant, CipherKey(variant, true), base), data);
      }
    }
  }
}

TEST(SettingsCipher, ShortInputAndLowBaseAddress) {
  EXPECT_TRUE(EncipherSettings(TBytes(7, 1), TCipherVariant::X, CipherKey(TCipherVariant::X, false), 0x7C00).empty());
  test::TScriptedInteraction user;
  user.ExpectMessage(TMessageKind::mkError, "Address\\n\\nOperation aborted")
      .ExpectMessage(TMessageKind::mkError, "Address\\n\\nOperation aborted");
  EXPECT_THROW(EncipherSettings(TBytes(16, 1), TCipherVariant::X, CipherKey(TCipherVariant::X, false), 0x7BF8), ESilentAbort);
  EXPECT_THROW(DecipherSettings(TBytes(16, 1), TCipherVariant::T, CipherKey(TCipherVariant::T, false), 0), ESilentAbort);
}

TEST(SettingsCipher, InjectedRandomSourceMakesEnciphermentRepeatable) {
  const TBytes data(192, 0x42);
  auto fixed = [] { return std::uint8_t{0x5A}; };
  const TCipherKey& key = CipherKey(TCipherVariant::X, false);
  EXPECT_EQ(EncipherSettings(data, TCipherVariant::X, key, 0x7C00, fixed),
            EncipherSettings(data, TCipherVariant::X, key, 0x7C00, fixed));
  // The clock-seeded default varies the filler bytes.
  EXPECT_NE(EncipherSettings(data, TCipherVariant::X, key, 0x7C00, fixed),
            EncipherSettings(data, TCipherVariant::X, key, 0x7C00));
}

} // namespace
} // namespace vornix
