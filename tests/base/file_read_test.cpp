#include <gtest/gtest.h>

#include "base/file_read.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

TEST(ReadFileBytes, WholeFileAndTheFailures) {
  test::TTempDir dir;
  // Longer than one read chunk, with every byte value.
  std::string text;
  for (int i = 0; i < 70000; ++i) text += static_cast<char>(i * 7);
  test::WriteFileText(dir.File("data.bin"), text);
  const auto data = ReadFileBytes(dir.File("data.bin"));
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), text);

  test::WriteFileText(dir.File("empty.bin"), "");
  ASSERT_TRUE(ReadFileBytes(dir.File("empty.bin")));
  EXPECT_TRUE(ReadFileBytes(dir.File("empty.bin"))->empty());

  EXPECT_FALSE(ReadFileBytes(dir.File("missing.bin")));
  // A folder opens as a stream; its read must fail, not throw.
  EXPECT_FALSE(ReadFileBytes(dir.Path()));
}

} // namespace
} // namespace vornix
