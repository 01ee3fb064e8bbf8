/*
 * Runs the ESC bootloader simulator with its options and --for 0, then checks the path and banner
 * it prints and the fault and pacing options it accepts. It also checks the help text and ports
 * listing, and that bad values or options meant for other devices exit with 2.
 */
#include <gmock/gmock.h>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;

TEST(SimEscCommand, ServesTheEscWithItsOptionsAndRefusesBadOnes) {
  vornix::test::TTempDir dir;
  auto r = RunVornix({"--home", dir.Path(), "sim", "esc", "--mcu", "4706", "--rev", "101", "--wires", "2", "--fault",
                      "split-answer", "--for", "0"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Out, ::testing::MatchesRegex("/dev/pts/[0-9]+\n"));
  EXPECT_THAT(r.Err, ::testing::HasSubstr("Simulated ESC bootloader on /dev/pts/"));

  // The esc accepts --unplug-after together with the unplug fault, whereas the 4way refuses that
  // option.
  r = RunVornix(
      {"--home", dir.Path(), "sim", "esc", "--current-sense", "--fault", "unplug", "--unplug-after", "3", "--for", "0"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  r = RunVornix({"--home", dir.Path(), "sim", "esc", "--pace", "--fault", "slow-flash", "--for", "0"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  for (const char* option : {"--pace", "--mcu ID", "--wires 1|2", "--current-sense", "--fault NAME", "--unplug-after N"})
    EXPECT_THAT(RunVornix({"--help"}).Out, ::testing::HasSubstr(option));

  r = RunVornix({"--home", dir.Path(), "ports"});
  ASSERT_EQ(r.Code, 0);
  EXPECT_THAT(r.Out, ::testing::ContainsRegex("sim:esc +Simulated ESC bootloader\n"));

  // A bare --mcu without its value counts as bad use too.
  const std::vector<std::vector<std::string>> bad = {
      {"--mcu", "F330"}, {"--mcu"}, {"--wires", "3"}, {"--fault", "fire"}, {"--rev", "x"}, {"--unplug-after", "x"},
  };
  for (const auto& options : bad) {
    // With --for 0 an option taken by mistake ends the run instead of serving until killed.
    std::vector<std::string> args = {"--home", dir.Path(), "sim", "esc", "--for", "0"};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(RunVornix(args).Code, 2) << options[0];
  }
  // An option given to a device that does not take it is refused, and the message lists the
  // devices that do.
  r = RunVornix({"--home", dir.Path(), "sim", "echo", "--for", "0", "--mcu", "3306"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_THAT(r.Err, ::testing::HasSubstr("--mcu is for the esc, 4way, fc, stk500v1, stk500v2 devices only"));
}

} // namespace
} // namespace vornix::cli
