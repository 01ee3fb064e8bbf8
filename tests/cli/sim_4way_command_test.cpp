/*
 * Runs the 4way simulator with every option it takes and with --for 0, so each run returns instead
 * of serving until killed. It then checks the banner, the ports listing, the help text and the
 * refusal of bad values.
 */
#include <gmock/gmock.h>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using ::testing::HasSubstr;

TEST(Sim4wayCommand, ServesTheBoardWithItsOptionsAndRefusesBadOnes) {
  vornix::test::TTempDir dir;
  auto r =
      RunVornix({"--home",  dir.Path(),    "sim",           "4way",  "--escs",        "6",       "--profile", "fc",     "--wires",
                 "1",       "--mcu",       "4706",          "--rev", "101",           "--empty", "2,5",       "--8bit", "3",
                 "--fault", "garble-byte", "--fault-after", "4",     "--fault-count", "2",       "--for",     "0"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Out, ::testing::MatchesRegex("/dev/pts/[0-9]+\n"));
  // Standard output carries only the pseudo-terminal path; the description with the ESC count goes
  // to standard error.
  EXPECT_THAT(r.Err, HasSubstr("Simulated 4-way interface board (6 ESCs) on /dev/pts/"));

  r = RunVornix({"--home", dir.Path(), "ports"});
  ASSERT_EQ(r.Code, 0);
  // The listing shows the board with 4 ESCs, not the 6 of the run above.
  EXPECT_THAT(r.Out, ::testing::ContainsRegex("sim:4way +Simulated 4-way interface board \\(4 ESCs\\)\n"));

  r = RunVornix({"--help"});
  for (const char* option : {"--escs N", "--profile", "--wires 1|2", "--mcu ID", "--rev N", "--empty LIST", "--8bit LIST",
                             "--fault NAME", "--fault-after N", "--fault-count N"})
    EXPECT_THAT(r.Out, HasSubstr(option));

  // Each entry must exit with 2: the out-of-range counts 0 and 9, unknown names, a non-number in a
  // list, a negative fault-after, a zero fault count, an option given without its value, and
  // --unplug-after, which the 4way does not take.
  const std::vector<std::vector<std::string>> bad = {
      {"--escs", "0"},     {"--escs", "9"},         {"--profile", "toaster"}, {"--wires", "3"},
      {"--mcu", "F330"},   {"--rev", "49"},         {"--empty", "9"},         {"--8bit", "1,x"},
      {"--fault", "fire"}, {"--fault-after", "-1"}, {"--fault-count", "0"},   {"--unplug-after", "3"},
      {"--escs"},
  };
  for (const auto& options : bad) {
    // With --for 0 an option taken by mistake ends the run instead of serving until killed.
    std::vector<std::string> args = {"--home", dir.Path(), "sim", "4way", "--for", "0"};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(RunVornix(args).Code, 2) << options[0];
  }
  r = RunVornix({"--home", dir.Path(), "sim", "4way", "--for", "0", "--fault", "fire"});
  EXPECT_THAT(r.Err, HasSubstr("--fault takes one of: drop-byte, garble-byte"));
  r = RunVornix({"--home", dir.Path(), "sim", "esc", "--for", "0", "--escs", "2"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_THAT(r.Err, HasSubstr("--escs is for the 4way, fc devices only"));
}

} // namespace
} // namespace vornix::cli
