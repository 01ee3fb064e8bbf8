#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

  TFileReadError error;
  EXPECT_FALSE(ReadFileBytes(dir.File("missing.bin"), kAnyFileLimit, &error));
  EXPECT_EQ(FileReadErrorText("missing.bin", error), "Unable to read \"missing.bin\": the file does not exist.");
  // A folder opens as a stream on Linux; it is said to be one.
  EXPECT_FALSE(ReadFileBytes(dir.Path(), kAnyFileLimit, &error));
  EXPECT_EQ(FileReadErrorText("d", error), "Unable to read \"d\": it is a folder, not a file.");
  if (geteuid() != 0) {
    chmod(dir.File("data.bin").c_str(), 0);
    EXPECT_FALSE(ReadFileBytes(dir.File("data.bin"), kAnyFileLimit, &error));
    EXPECT_EQ(FileReadErrorText("x", error), "Unable to read \"x\": Permission denied.");
  }
}

TEST(ReadFileBytes, LargerThanTheLimitIsRefusedWithoutReadingIt) {
  test::TTempDir dir;
  const TFileLimit limit{1000, "test kind"};
  test::WriteFileText(dir.File("exact.bin"), std::string(1000, 'x'));
  ASSERT_TRUE(ReadFileBytes(dir.File("exact.bin"), limit));

  // A sparse file of 4 GiB: reading it would take long and take the memory.
  { std::ofstream big(dir.File("big.bin"), std::ios::binary); }
  std::filesystem::resize_file(dir.File("big.bin"), std::uintmax_t{4} << 30);
  TFileReadError error;
  EXPECT_FALSE(ReadFileBytes(dir.File("big.bin"), limit, &error));
  EXPECT_EQ(error.Kind, TFileReadError::frTooLarge);
  EXPECT_EQ(FileReadErrorText("big.bin", error),
            "Unable to read \"big.bin\": the file is too large for a test kind (at most 1000 bytes).");

  // A device without a size that never ends stops at the limit.
  EXPECT_FALSE(ReadFileBytes("/dev/zero", limit, &error));
  EXPECT_EQ(error.Kind, TFileReadError::frTooLarge);
}

} // namespace
} // namespace vornix
