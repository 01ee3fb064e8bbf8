/*
 * Runs vornix music wav, which turns a tune script or a music file into a WAV file, and checks its
 * JSON report, the file it writes and its exit codes: 0 on success, 1 for a bad script or a failed
 * write, 2 for a usage error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using TRun = test::TCliRun;

// Puts every run's home under the test's temp folder.
TRun RunVornix(const vornix::test::TTempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--home", dir.Path() + "home"});
  return test::RunVornix(args);
}

TEST(MusicWavCommand, SynthesizesAScript) {
  vornix::test::TTempDir dir;
  const std::string wav = dir.File("tune.wav");
  // 1/2 + 1/8 at tempo 4 with a gap of 8/32 after each: 125 + 31 + 31 + 7 ms.
  const TRun r = RunVornix(dir, {"--json", "music", "wav", "A4 1/2 P8", "-o", wav, "--length", "4", "--interval", "8"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto doc = nlohmann::json::parse(r.Out);
  // The counts match 44.1 samples per whole millisecond, rounded down: 125 ms gives 5512, 31 ms
  // gives 1367 and 7 ms gives 308.
  EXPECT_EQ(doc["samples"], 5512 + 1367 + 1367 + 308);
  EXPECT_EQ(doc["escs"][0]["notes"], 2);
  // Length 4 and interval 8 packed as two nibbles, length high: 0x48.
  EXPECT_EQ(doc["escs"][0]["config"], 0x48);
  // A 46-byte header, then two bytes per sample.
  EXPECT_EQ(vornix::test::ReadFileText(wav).size(), 46u + 2 * (5512 + 1367 + 1367 + 308));
}

TEST(MusicWavCommand, JsonNamesAFileWhoseNameIsNoUtf8) {
  vornix::test::TTempDir dir;
  const std::string wav = dir.File("tune\xE9.wav"); // Latin-1
  const TRun r = RunVornix(dir, {"--json", "music", "wav", "A42", "-o", wav});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // The report replaces the byte that is no UTF-8 with U+FFFD, while the file on disk keeps its
  // Latin-1 name.
  EXPECT_EQ(nlohmann::json::parse(r.Out)["file"], dir.File("tune\uFFFD.wav"));
  EXPECT_TRUE(std::filesystem::exists(wav));
}

TEST(MusicWavCommand, MixesTheTunesOfAMusicFile) {
  vornix::test::TTempDir dir;
  const std::string file = dir.File("tunes.txt");
  vornix::test::WriteFileText(file, "[MUSIC#2]\r\nNOTES=A42\r\nNOTE_LENGTH=8\r\nNOTE_INTERVAL=0\r\n"
                                    "[MUSIC#5]\r\nNOTES=C71P8\r\nNOTE_LENGTH=8\r\nNOTE_INTERVAL=0\r\n");
  const TRun r = RunVornix(dir, {"--json", "music", "wav", file, "-o", dir.File("mix.wav")});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto doc = nlohmann::json::parse(r.Out);
  // Each [MUSIC#n] section gives one ESC's tune, and the mix lasts as long as the longest of them.
  EXPECT_EQ(doc["samples"], 22050 + 2734); // the longer tune
  EXPECT_EQ(doc["escs"].size(), 2u);
}

// A length or interval of a file is a nibble; a negative or text value is
// limited or ignored, never wrapped (-1 is not 15).
TEST(MusicWavCommand, ReadsTheValuesOfAMusicFileStrictly) {
  vornix::test::TTempDir dir;
  const std::string file = dir.File("tune.txt");
  vornix::test::WriteFileText(file, "[MUSIC#1]\r\nNOTES=A42\r\nNOTE_LENGTH=-1\r\nNOTE_INTERVAL=x\r\n");
  const TRun r = RunVornix(dir, {"--json", "music", "wav", file, "-o", dir.File("tune.wav")});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto doc = nlohmann::json::parse(r.Out);
  // Length -1 is limited to 0 and interval x is ignored, so both nibbles are 0.
  EXPECT_EQ(doc["escs"][0]["config"], 0x00);
  // 1/2 at the shortest tempo (0 plays as 1): 31 ms.
  EXPECT_EQ(doc["samples"], 1367);
}

TEST(MusicWavCommand, ReportsScriptAndUsageErrors) {
  vornix::test::TTempDir dir;
  const std::string wav = dir.File("bad.wav");
  TRun r = RunVornix(dir, {"music", "wav", "A4 1/2 C416", "-o", wav});
  EXPECT_EQ(r.Code, 1);
  // The message shows the script in its compact form, with A4 1/2 written as A42, and names C416
  // as the wrong length.
  EXPECT_EQ(r.Err, "Error in Music script!\n\"A42C416\"\nWrong Length \"C416\" at index 7\n");
  r = RunVornix(dir, {"music", "wav", "A4 1/2 C#", "-o", wav});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err, "Missing script characters at the end\n");
  r = RunVornix(dir, {"music", "wav", " ", "-o", wav});
  EXPECT_EQ(r.Code, 1);
  // A blank script fails before any file is created.
  EXPECT_FALSE(std::filesystem::exists(wav));
  // 1/128 at tempo 1 lasts 0 ms: nothing to synthesize is no write failure.
  r = RunVornix(dir, {"music", "wav", "P128", "--length", "1", "-o", wav});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Err, "vornix: music wav: the tune is shorter than one sample; nothing to write\n");
  EXPECT_FALSE(std::filesystem::exists(wav));

  // Each of these must exit 2 as a usage error: a missing subcommand, script or output, a second
  // script, length 16 (more than a nibble holds), a non-numeric interval, and options that wav
  // does not take.
  const std::vector<std::vector<std::string>> usage = {
      {"music"},
      {"music", "play", "A42"},
      {"music", "wav", "A42"},
      {"music", "wav", "-o", wav},
      {"music", "wav", "A42", "-o", wav, "--length", "16"},
      {"music", "wav", "A42", "-o", wav, "--interval", "x"},
      {"music", "wav", "A42", "-o", wav, "--wave", "square"},
      {"music", "wav", "A42", "B42", "-o", wav},
      {"music", "wav", "A42", "-o", wav, "--off"},
  };
  for (const auto& args : usage) EXPECT_EQ(RunVornix(dir, args).Code, 2) << args.back();
  // A folder that does not exist is a failed write (exit 1), not a usage error.
  EXPECT_EQ(RunVornix(dir, {"music", "wav", "A42", "-o", dir.File("no/such/folder.wav")}).Code, 1);
}

} // namespace
} // namespace vornix::cli
