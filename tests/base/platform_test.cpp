/*
 * Checks that Windows build numbers map to release names only under major version 10, and that
 * Bluetooth LE support starts at build 16299 there and also holds for version 11, even at build 0.
 */
#include <gtest/gtest.h>

#include "base/platform.h"

namespace vornix {
namespace {

TEST(Platform, WindowsReleaseNamesAndBluetoothSupport) {
  EXPECT_EQ(WindowsReleaseName(10, 17763), "1809");
  EXPECT_EQ(WindowsReleaseName(10, 19044), "21H2");
  EXPECT_EQ(WindowsReleaseName(10, 12345), "");
  EXPECT_EQ(WindowsReleaseName(6, 17763), "");
  EXPECT_TRUE(WindowsSupportsBluetoothLE(10, 16299));
  EXPECT_FALSE(WindowsSupportsBluetoothLE(10, 16298));
  EXPECT_TRUE(WindowsSupportsBluetoothLE(11, 0));
}

} // namespace
} // namespace vornix
