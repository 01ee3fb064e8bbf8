// The window program as it is started: its own folder with the firmware
// container beside it, a home folder from --home, and --quit-after so it
// ends without a person.
#include <gmock/gmock.h>

#include <filesystem>

#include "base/ini_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::ProgramPath;
using test::TChildProcess;

constexpr int kHangMs = 60000;

TEST(WindowProgram, StartsOffscreenWithItsFilesAndQuits) {
  ASSERT_TRUE(std::filesystem::exists(ProgramPath("Vornix32Hex.dll"))) << "the build puts the container beside the programs";
  test::TTempDir dir;
  const std::string home = dir.File("home");
  TChildProcess window;
  ASSERT_TRUE(window.Start(ProgramPath("VornixSuite32"), {"--home", home, "--quit-after", "200"}, {"QT_QPA_PLATFORM=offscreen"}));
  ASSERT_TRUE(window.Wait(kHangMs)) << "did not quit by itself";
  EXPECT_EQ(window.TermSignal(), 0);
  EXPECT_EQ(window.ExitCode(), 0) << window.Err();
  // The settings went to the home given, and the main window was shown and
  // closed: its place is in the file.
  TIniFile settings(home + "/Settings/VornixSuite32.ini");
  ASSERT_TRUE(settings.Load());
  EXPECT_EQ(settings.ReadString("Creation", "Version", ""), "32.8.1.2");
  EXPECT_EQ(settings.ReadInteger("frmVornixSuiteMain", "WindowState", -1), 0);
}

// The start is measured by the first paint the program reports when asked
// (bench_window_start).
TEST(WindowProgram, ReportsItsFirstPaintWhenAsked) {
  test::TTempDir dir;
  TChildProcess window;
  ASSERT_TRUE(window.Start(ProgramPath("VornixSuite32"), {"--home", dir.File("home"), "--quit-after", "500"},
                           {"QT_QPA_PLATFORM=offscreen", "VORNIX_REPORT_FIRST_PAINT=1"}));
  ASSERT_TRUE(window.Wait(kHangMs));
  EXPECT_EQ(window.ExitCode(), 0) << window.Err();
  EXPECT_THAT(window.Err(), ::testing::ContainsRegex("VornixSuite32: first paint [0-9]+ ms after the start of main"));
}

TEST(WindowProgram, WithoutItsContainerItEndsWithAFailure) {
  test::TTempDir dir;
  // The program alone in a folder of its own.
  std::filesystem::create_directory(dir.File("bin"));
  std::filesystem::copy_file(ProgramPath("VornixSuite32"), dir.File("bin/VornixSuite32"));
  std::filesystem::permissions(dir.File("bin/VornixSuite32"), std::filesystem::perms::owner_all);
  TChildProcess window;
  ASSERT_TRUE(window.Start(dir.File("bin/VornixSuite32"), {"--home", dir.File("home"), "--quit-after", "200"},
                           {"QT_QPA_PLATFORM=offscreen"}));
  ASSERT_TRUE(window.Wait(kHangMs)) << "its message boxes waited for a person";
  EXPECT_EQ(window.ExitCode(), 1);
}

// Its own options and the toolkit's pass; a bad value or any other option is
// a usage error, told before a window opens.
TEST(WindowProgram, HelpAndUsageErrors) {
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    const char* Out;
    const char* Err;
  };
  const TCase cases[] = {
      {{"--help"}, 0, "Usage: VornixSuite32 [--home DIR] [--quit-after MS]", ""},
      {{"-style", "fusion", "--platform=offscreen", "-reverse", "-h"}, 0, "Usage: VornixSuite32", ""},
      {{"--quit-after", "soon"}, 2, "", "--quit-after takes a whole number of milliseconds"},
      // A window that opened after all would close at once.
      {{"--frob", "--quit-after", "0"}, 2, "", "VornixSuite32: unknown option --frob"},
      {{"--quit-afte", "200", "--quit-after", "0"}, 2, "", "unknown option --quit-afte"},
  };
  test::TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    std::vector<std::string> args = {"--home", dir.File("home")};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    TChildProcess window;
    ASSERT_TRUE(window.Start(ProgramPath("VornixSuite32"), args, {"QT_QPA_PLATFORM=offscreen"}));
    ASSERT_TRUE(window.Wait(kHangMs));
    EXPECT_EQ(window.ExitCode(), c.Code) << window.Err();
    EXPECT_THAT(window.Out(), ::testing::HasSubstr(c.Out));
    EXPECT_THAT(window.Err(), ::testing::HasSubstr(c.Err));
  }
}

} // namespace
} // namespace vornix
