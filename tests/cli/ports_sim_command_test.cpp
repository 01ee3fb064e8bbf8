/*
 * Runs vornix ports, which must list the simulated sim:echo port with its description in both JSON
 * and text, and vornix sim, which serves a device on a pseudo-terminal and refuses unknown devices
 * and bad options with exit 2.
 */
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;

TEST(PortsCommand, ListsTheSimulatedPortsBesideTheSerialPorts) {
  vornix::test::TTempDir dir;
  auto r = RunVornix({"--home", dir.Path(), "--json", "ports"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto doc = nlohmann::json::parse(r.Out);
  bool echo = false;
  for (const auto& p : doc["ports"]) {
    ASSERT_TRUE(p.contains("description"));
    // Every entry must carry a description, and the test passes only if sim:echo has its own.
    if (p["name"] == "sim:echo") echo = p["description"] == "Simulated loop-back device";
  }
  EXPECT_TRUE(echo) << r.Out;

  r = RunVornix({"--home", dir.Path(), "ports"});
  ASSERT_EQ(r.Code, 0);
  // In text, the name and description share one line.
  EXPECT_THAT(r.Out, ::testing::ContainsRegex("sim:echo +Simulated loop-back device\n"));
  EXPECT_EQ(RunVornix({"--home", dir.Path(), "ports", "--bogus"}).Code, 2);
}

TEST(SimCommand, ServesOnAPseudoTerminalAndRefusesUnknownDevices) {
  vornix::test::TTempDir dir;
  // With --for 0 the run ends right after printing its terminal path.
  auto r = RunVornix({"--home", dir.Path(), "sim", "echo", "--delay", "5", "--loss", "0.5", "--for", "0"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Out, ::testing::MatchesRegex("/dev/pts/[0-9]+\n"));

  r = RunVornix({"--home", dir.Path(), "sim", "toaster", "--for", "0"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_THAT(r.Err, ::testing::HasSubstr("unknown device \"toaster\" (one of: echo, esc"));
  EXPECT_EQ(RunVornix({"--home", dir.Path(), "sim", "--for", "0"}).Code, 2);
  // A loss of 2 and a --delay with no value are both usage errors.
  EXPECT_EQ(RunVornix({"--home", dir.Path(), "sim", "echo", "--for", "0", "--loss", "2"}).Code, 2);
  EXPECT_EQ(RunVornix({"--home", dir.Path(), "sim", "echo", "--for", "0", "--delay"}).Code, 2);
}

} // namespace
} // namespace vornix::cli
