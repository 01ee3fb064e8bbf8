/*
 * Runs the flight controller simulator with a full set of options and --for 0, then checks its
 * output and the ports listing. It also checks that bad values exit with code 2, that options
 * belonging to other devices are refused, and that the sim help names every controller option and
 * some of its profile, state and fault values.
 */
#include <gmock/gmock.h>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using ::testing::HasSubstr;

TEST(SimFcCommand, ServesTheControllerWithItsOptionsAndRefusesBadOnes) {
  vornix::test::TTempDir dir;
  auto r = RunVornix({"--home",        dir.Path(), "sim",     "fc",          "--escs",  "2",           "--variant",     "BTFL",
                      "--api",         "1.43",     "--state", "passthrough", "--fault", "error-reply", "--fault-after", "3",
                      "--fault-count", "0",        "--mcu",   "4706",        "--rev",   "101",         "--boot-ms",     "50",
                      "--for",         "0"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Out, ::testing::MatchesRegex("/dev/pts/[0-9]+\n"));
  EXPECT_THAT(r.Err, HasSubstr("Simulated flight controller (2 ESCs) on /dev/pts/"));
  // A second accepted form: a named profile with the cli state, in place of a variant and API.
  EXPECT_EQ(RunVornix({"--home", dir.Path(), "sim", "fc", "--profile", "old", "--state", "cli", "--for", "0"}).Code, 0);

  r = RunVornix({"--home", dir.Path(), "ports"});
  ASSERT_EQ(r.Code, 0);
  // The listing shows the controller with 4 ESCs, not the 2 of the run above.
  EXPECT_THAT(r.Out, ::testing::ContainsRegex("sim:fc +Simulated flight controller \\(4 ESCs\\)\n"));

  // --boot-ms 60001 is refused while 50 above was accepted, and --escs alone lacks its value.
  const std::vector<std::vector<std::string>> bad = {
      {"--escs", "9"},   {"--escs", "0"},       {"--profile", "px4"}, {"--variant", "PX4"},
      {"--api", "1.99"}, {"--state", "flying"}, {"--fault", "fire"},  {"--fault-count", "x"},
      {"--mcu", "F330"}, {"--rev", "20"},       {"--escs"},           {"--boot-ms", "60001"},
  };
  for (const auto& options : bad) {
    std::vector<std::string> args = {"--home", dir.Path(), "sim", "fc", "--for", "0"};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(RunVornix(args).Code, 2) << options[0];
  }
  // --wires is refused for fc and --state for esc, each with a message naming the devices that
  // take it.
  r = RunVornix({"--home", dir.Path(), "sim", "fc", "--for", "0", "--wires", "2"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_THAT(r.Err, HasSubstr("--wires is for the esc, 4way devices only"));
  r = RunVornix({"--home", dir.Path(), "sim", "esc", "--for", "0", "--state", "cli"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_THAT(r.Err, HasSubstr("--state is for the fc device only"));
  r = RunVornix({"--home", dir.Path(), "sim", "fc", "--for", "0", "--api", "1.99"});
  // The refusal of an unknown API names the variant and lists the API versions it has.
  EXPECT_THAT(r.Err, HasSubstr("no BTFL profile with MSP API \"1.99\" (1.46, 1.43, 1.41)"));
}

TEST(SimFcCommand, HelpNamesEveryOptionOfTheController) {
  const auto r = RunVornix({"sim", "--help"});
  ASSERT_EQ(r.Code, 0);
  for (const char* text : {"--escs N", "--profile NAME", "--variant ID", "--api X.Y", "--state NAME", "--fault NAME",
                           "--fault-after N", "--fault-count N", "--boot-ms MS", "--mcu ID", "--rev N", "btfl-1.43",
                           "motors-running", "other-reply-first", "Simulated flight controller"})
    EXPECT_THAT(r.Out, HasSubstr(text));
}

} // namespace
} // namespace vornix::cli
