/*
 * Checks the lookups over Mcu32Table, the 32-bit part of the catalogue: index and name by
 * identifier, per-part flags, and page size and maker. It also covers the identifier format test,
 * the maker codes, and the search for a part name inside a byte buffer.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/mcu_info.h"

namespace vornix {
namespace {

TEST(Mcu32Table, FactsPerRow) {
  std::set<std::string> big, t2;
  for (const TMCUInfo& row : Mcu32Table) {
    EXPECT_EQ(row.ID & 0xFF, 6) << row.DeviceName;
    // The index found for a row's identifier must be that row's own position, so no two rows share
    // an identifier.
    EXPECT_EQ(FindMcu32Index(row.ID), &row - Mcu32Table.data());
    EXPECT_EQ(Mcu32Name(row.ID), row.DeviceName);
    if (Mcu32Is_64k(row.ID)) big.insert(std::string(row.DeviceName));
    if (Mcu32UsesT2(row.ID)) t2.insert(std::string(row.DeviceName));
  }
  EXPECT_EQ(big, (std::set<std::string>{"STM32G071x6", "STM32L431x6", "AT32F413", "AT32F415"}));
  EXPECT_EQ(t2, (std::set<std::string>{"MM32SPIN05"}));
  EXPECT_TRUE(Mcu32SplitWrite(0x3306));
  EXPECT_FALSE(Mcu32SplitWrite(0x4706));
  EXPECT_EQ(Mcu32PageSize(0x2B06), 2048);
  EXPECT_EQ(Mcu32Manufacturer(0x2F06), _CK);
}

// Identifier 0 is a quiet miss everywhere; a non-zero identifier with no row only raises
// EInternalError through FindMcu32Index, while the OrNone form returns -1.
TEST(Mcu32Table, IdentifierZeroHasNoRowAndUnknownIsAnInternalError) {
  EXPECT_EQ(FindMcu32Index(0), -1);
  EXPECT_EQ(Mcu32Name(0), "");
  EXPECT_EQ(Mcu32FlashSize(0), 0);
  EXPECT_FALSE(Mcu32Is_64k(0));
  EXPECT_EQ(FindMcu32IndexOrNone(0x4806), -1);
  try {
    FindMcu32Index(0x4806);
    FAIL() << "no error raised";
  } catch (const EInternalError& e) {
    EXPECT_STREQ(e.what(), "Internal Error: MCU $4806 is not registered!");
  }
}

// Only identifiers whose low byte is 6 and whose high byte lies in the accepted range count, e.g.
// 0x48 and 0x8F pass, 0x90 and 0x00 fail. Maker codes match case-sensitively, and "" gives
// _NO_MANUF.
TEST(Mcu32Table, CodeShapeAndMakerCodes) {
  EXPECT_TRUE(IsVornix32McuId(0x4806));
  EXPECT_TRUE(IsVornix32McuId(0x8F06));
  EXPECT_FALSE(IsVornix32McuId(0x9006));
  EXPECT_FALSE(IsVornix32McuId(0x0006));
  EXPECT_FALSE(IsVornix32McuId(0x9007));
  EXPECT_FALSE(IsVornix32McuId(0x3307));
  EXPECT_EQ(ManufacturerFromCode("GD"), _GD);
  EXPECT_EQ(ManufacturerFromCode("CK"), _CK);
  EXPECT_EQ(ManufacturerFromCode("gd"), _NO_MANUF);
  EXPECT_EQ(ManufacturerFromCode(""), _NO_MANUF);
  EXPECT_EQ(ManufacturerCode(_MM), "MM");
}

// A name matches only if '#' follows it directly; the bare name and a longer name both miss. Index
// 2 is the row that sits at catalogue index 123.
TEST(Mcu32Table, TagNameSearchNeedsTheClosingHash) {
  const std::string tag = "STM32F051x6#\xFF";
  const std::string bare = "STM32F051x6";
  const std::string other = "STM32F051x6X#";
  auto span = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  EXPECT_EQ(FindMcu32IndexByTagName(span(tag)), 2);
  EXPECT_EQ(FindMcu32IndexByTagName(span(bare)), -1);
  EXPECT_EQ(FindMcu32IndexByTagName(span(other)), -1);
}

} // namespace
} // namespace vornix
