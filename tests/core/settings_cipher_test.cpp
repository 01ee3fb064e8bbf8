/*
 * Tests the settings cipher. It covers the block primitive in its variants T and X, and the
 * EncipherSettings and DecipherSettings pair, which interleaves filler bytes from an injectable
 * byte source. Known answers fix single blocks and whole sections at several base addresses. Round
 * trips over sizes, bases and both keys check how much the data grows and that it comes back
 * intact. A base address below 0x7C00 must show an error message and throw ESilentAbort.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/silent_abort.h"
#include "core/cipher_keys.h"
#include "core/settings_cipher.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

// Formats the two-word block as two groups of eight hex digits, lowest byte first in each group;
// the 17 characters and the terminator fit in text.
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
  // Deciphering with the same key, variant and address must undo the encipherment.
  DecipherBlock(tea, zero, TCipherVariant::T, 0);
  DecipherBlock(xtea, zero, TCipherVariant::X, 0);
  // ORing all four words gives zero only if every word came back as zero.
  EXPECT_EQ(tea[0] | tea[1] | xtea[0] | xtea[1], 0u);
}

// Whole sections enciphered by a separate implementation: key bytes 00..0F,
// the 18 bytes "VORNIX-KAT-VECTOR!" with the filler bytes A5 5A in front of
// every six. A block address that advanced wrongly, or a filler placed
// elsewhere, gives other bytes in both directions.
TEST(SettingsCipher, SectionsMatchKnownAnswersFromOutsideTheEncoder) {
  const TCipherKey key{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
  const std::string text = "VORNIX-KAT-VECTOR!";
  const TBytes data(text.begin(), text.end());
  struct TCase {
    TCipherVariant Variant;
    std::uint32_t Base;
    const char* Enciphered;
  };
  const TCase cases[] = {
      {TCipherVariant::X, 0x7C00, "cddd79fb60d63ce1902065a6be9fc137b54f0c1bdc94d1ec"},
      {TCipherVariant::X, 0xF800, "6d1413ede80a2460682565693d6d7b9378471fcbfa842fa4"},
      {TCipherVariant::X, 0xFFF8, "58754b34e8786edc1364fb9d4b4458803f9c99c2155e16c2"}, // the address wraps
      {TCipherVariant::T, 0x7C00, "6473a173457596996d16737de47e1575ab63a2cb261ee960"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Enciphered);
    // The filler source alternates between A5 on the first call and 5A on the second, so each
    // group of six data bytes gets the pair in the order the expected bytes were made with.
    bool second = false;
    // The 18 data bytes are three groups of six, and each grows to eight, so the result is 24
    // bytes, shown as 48 hex digits.
    const TBytes enciphered = EncipherSettings(data, c.Variant, key, c.Base, [&second] {
      second = !second;
      return static_cast<std::uint8_t>(second ? 0xA5 : 0x5A);
    });
    std::string hex;
    for (std::uint8_t b : enciphered) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    EXPECT_EQ(hex, c.Enciphered);
    TBytes known;
    // Parses the expected hex back into bytes two digits at a time. The decipher direction is then
    // checked against the outside bytes rather than the encoder's own output.
    for (std::size_t i = 0; i + 1 < std::string(c.Enciphered).size(); i += 2)
      known.push_back(static_cast<std::uint8_t>(std::stoi(std::string(c.Enciphered).substr(i, 2), nullptr, 16)));
    EXPECT_EQ(DecipherSettings(known, c.Variant, key, c.Base), data);
  }
}

TEST(SettingsCipher, AddressTermChangesOnlyVariantX) {
  const TCipherKey key{1, 2, 3, 4};
  std::uint32_t a[2] = {5, 6}, b[2] = {5, 6}, c[2] = {5, 6}, d[2] = {5, 6};
  // Bases 0x7C00 and 0x7C08 differ by one 8-byte block. The X outputs must differ while the T
  // outputs stay equal.
  EncipherBlock(a, key, TCipherVariant::X, 0x7C00);
  EncipherBlock(b, key, TCipherVariant::X, 0x7C08);
  EncipherBlock(c, key, TCipherVariant::T, 0x7C00);
  EncipherBlock(d, key, TCipherVariant::T, 0x7C08);
  EXPECT_NE(Hex(a), Hex(b));
  EXPECT_EQ(Hex(c), Hex(d));
}

TEST(SettingsCipher, FillerBytesGrowTheDataByAThirdAndDecipheringRestoresIt) {
  std::uint8_t counter = 0;
  // A counting source gives repeatable filler bytes that vary from call to call, without the
  // clock.
  const TRandomByteSource source = [&counter] { return counter++; };
  for (const TCipherVariant variant : {TCipherVariant::X, TCipherVariant::T}) {
    for (const std::uint32_t base : {0x7C00u, 0xF800u, 0xFFF8u}) {
      for (const std::size_t size : {8u, 10u, 144u, 192u, 768u}) {
        TBytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        const TBytes sealed = EncipherSettings(data, variant, CipherKey(variant, false), base, source);
        // Each full group of six becomes eight bytes and the remainder is kept as is. Traced: 10
        // bytes give 1 × 8 + 4 = 12, and 192 bytes give 256.
        EXPECT_EQ(sealed.size(), size / 6 * 8 + size % 6) << size;
        EXPECT_EQ(DecipherSettings(sealed, variant, CipherKey(variant, false), base), data) << size << " " << base;
        // Deciphering with the other key of the same variant must not restore the data.
        EXPECT_NE(DecipherSettings(sealed, variant, CipherKey(variant, true), base), data);
      }
    }
  }
}

TEST(SettingsCipher, ShortInputAndLowBaseAddress) {
  // Seven bytes, less than one block, give an empty result without an error.
  EXPECT_TRUE(EncipherSettings(TBytes(7, 1), TCipherVariant::X, CipherKey(TCipherVariant::X, false), 0x7C00).empty());
  test::TScriptedInteraction user;
  // Each of the two refused calls below must show one error message before it throws.
  user.ExpectMessage(TMessageKind::mkError, "Address\\n\\nOperation aborted")
      .ExpectMessage(TMessageKind::mkError, "Address\\n\\nOperation aborted");
  // 0x7BF8 is one block below 0x7C00. A lower base is refused when enciphering with X and when
  // deciphering with T.
  EXPECT_THROW(EncipherSettings(TBytes(16, 1), TCipherVariant::X, CipherKey(TCipherVariant::X, false), 0x7BF8), ESilentAbort);
  EXPECT_THROW(DecipherSettings(TBytes(16, 1), TCipherVariant::T, CipherKey(TCipherVariant::T, false), 0), ESilentAbort);
}

TEST(SettingsCipher, InjectedRandomSourceMakesEnciphermentRepeatable) {
  const TBytes data(192, 0x42);
  // With a constant filler source, two runs give identical bytes.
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
