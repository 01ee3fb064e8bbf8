// The files commands are given: one wording for what cannot be read, size
// caps, overwrite questions, and no folders made by commands that only read.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using test::TCliRun;
using ::testing::HasSubstr;

// The vector is taken by value, so the caller's list is left untouched. The tests pass
// dir.File("home"), a folder that does not yet exist.
std::vector<std::string> With(const std::string& home, std::vector<std::string> args) {
  args.insert(args.begin(), {"--home", home});
  return args;
}

// The inner block closes the stream before resize_file extends the empty file to size bytes.
void MakeSparseFile(const std::string& path, std::uintmax_t size) {
  { std::ofstream create(path, std::ios::binary); }
  std::filesystem::resize_file(path, size);
}

TEST(FileArguments, OneWordingForFilesThatCannotBeRead) {
  vornix::test::TTempDir dir;
  const std::string missing = dir.File("missing.bin"), folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  const std::string wav = dir.File("out.wav");
  const std::vector<std::vector<std::string>> readers = {{"settings", "decode", "FILE"},
                                                         {"log", "show", "FILE"},
                                                         {"log", "convert", "FILE", "-o", dir.File("o.txt")},
                                                         {"music", "wav", "FILE", "-o", wav}};
  for (const auto& reader : readers) {
    // Every reader gets a missing path and a folder. The whole stderr must equal the single line,
    // so nothing else may be printed.
    for (const auto& [path, reason] : {std::pair{missing, "the file does not exist."}, {folder, "it is a folder, not a file."}}) {
      auto args = reader;
      std::replace(args.begin(), args.end(), std::string("FILE"), path);
      const TCliRun r = RunVornix(With(dir.File("home"), args));
      EXPECT_EQ(r.Code, 1) << reader[0] << " " << path;
      EXPECT_EQ(r.Err, "Unable to read \"" + path + "\": " + reason + "\n") << reader[0];
    }
  }
  // Neither failed read of the tune created the output file.
  EXPECT_FALSE(std::filesystem::exists(wav));
  // A path that names nothing is no tune either.
  const TCliRun r = RunVornix(With(dir.File("home"), {"music", "wav", "tune.txt", "-o", wav}));
  EXPECT_EQ(r.Err, "Unable to read \"tune.txt\": the file does not exist.\n");
}

TEST(FileArguments, FilesLargerThanTheirKindAreRefusedUnread) {
  vornix::test::TTempDir dir;
  // Sparse: 2 GiB that cost no disk, and would cost minutes and gigabytes to read.
  const std::string image = dir.File("huge.bin");
  // 2 << 30 is 2147483648 bytes, far above the 1048576-byte cap that the message states.
  MakeSparseFile(image, std::uintmax_t{2} << 30);
  TCliRun r = RunVornix(With(dir.File("home"), {"settings", "decode", image}));
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err, "Unable to read \"" + image +
                       "\": the file is too large for a settings section or flash image (at most 1048576 bytes).\n");
  r = RunVornix(With(dir.File("home"), {"log", "show", image}));
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("the file is too large for a log file"));
  r = RunVornix(With(dir.File("home"), {"music", "wav", image, "-o", dir.File("x.wav")}));
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("the file is too large for a music script or music file"));
  // A 64 KiB flash image is what the decoder is for.
  MakeSparseFile(dir.File("image.bin"), 65536);
  r = RunVornix(With(dir.File("home"), {"settings", "decode", dir.File("image.bin")}));
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("Setup read failed")) << "the zero-filled settings page is read and refused";
}

TEST(FileArguments, ABinaryFileAsATuneIsQuotedOnlyInPart) {
  vornix::test::TTempDir dir;
  std::string binary;
  // i * 31 + 7 narrowed to char cycles through all 256 byte values every 256 steps, because 31 is
  // odd. Control bytes are included.
  for (int i = 0; i < 20000; ++i) binary += static_cast<char>(i * 31 + 7);
  vornix::test::WriteFileText(dir.File("program.bin"), binary);
  const TCliRun r = RunVornix(With(dir.File("home"), {"music", "wav", dir.File("program.bin"), "-o", dir.File("x.wav")}));
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("Error in Music script!"));
  // The bound covers the whole of stderr, so the quoted excerpt must be far shorter than the
  // 20000-byte input.
  EXPECT_LT(r.Err.size(), 1200u) << "at most a short excerpt, made terminal-safe";
}

TEST(FileArguments, MusicWavAsksBeforeReplacingAFile) {
  vornix::test::TTempDir dir;
  const std::string wav = dir.File("tune.wav");
  vornix::test::WriteFileText(wav, "keep me");
  // With no -y the question is declined: the run exits 2, and the file keeps its contents.
  TCliRun declined = RunVornix(With(dir.File("home"), {"music", "wav", "A42", "-o", wav}));
  EXPECT_EQ(declined.Code, 2);
  EXPECT_THAT(declined.Err, HasSubstr("already exists.\nOverwrite it?"));
  EXPECT_EQ(vornix::test::ReadFileText(wav), "keep me");
  // -y is a global option and goes before the command.
  TCliRun yes = RunVornix(With(dir.File("home"), {"-y", "music", "wav", "A42", "-o", wav}));
  EXPECT_EQ(yes.Code, 0) << yes.Err;
  // A written WAV file starts with "RIFF".
  EXPECT_EQ(vornix::test::ReadFileText(wav).substr(0, 4), "RIFF");
}

TEST(FileArguments, CommandsThatOnlyReadMakeNoFolders) {
  vornix::test::TTempDir dir;
  vornix::test::WriteFileText(dir.File("section.bin"), std::string(192, '\xFF'));
  const std::string home = dir.File("home");
  const std::vector<std::vector<std::string>> readers = {
      {"folders"},
      {"settings", "decode", dir.File("section.bin")},
      {"log", "show", dir.File("none.tlg")},
      {"music", "wav", "A42", "-o", dir.File("tune.wav")},
      {"sim", "echo", "--for", "0"},
  };
  // Exit codes are ignored here; only the absence of home is checked. Even a failing "log show" of
  // a missing file must create nothing.
  for (const auto& args : readers) {
    RunVornix(With(home, args));
    EXPECT_FALSE(std::filesystem::exists(home)) << args[0];
  }
  // A command that keeps settings makes its folders.
  EXPECT_EQ(RunVornix(With(home, {"ports"})).Code, 0);
  EXPECT_TRUE(std::filesystem::is_directory(home + "/Settings"));
}

} // namespace
} // namespace vornix::cli
