// vornix music get|set against the simulated flight controller with four
// ESCs, in process on a line with a virtual clock: each run connects and
// reads the ESCs afresh.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "channels/channel_registry.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_flight_ctrl.h"
#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using nlohmann::json;
using test::RunVornix;
using test::TCliRun;
using ::testing::HasSubstr;

class MusicDeviceCommands : public ::testing::Test {
protected:
  MusicDeviceCommands() {
    std::filesystem::create_directories(Home.File("Settings"));
    vornix::test::WriteFileText(Home.File("Settings/VornixSuite32.ini"), "[Interface]\nExtendedWaitTimeOnFCconnect=0\n");
    RegisterSimLine("sim:fc",
                    std::make_shared<TSimLine>(std::make_shared<TSimFlightCtrl>(TSimFcConfig{.Escs = 4}), TSimFaults{}, true),
                    true);
  }
  ~MusicDeviceCommands() override { UnregisterSimPort("sim:fc"); }

  TCliRun Vornix(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", Home.Path(), "-i", "fc", "-p", "sim:fc"});
    return RunVornix(args);
  }
  // Each ESC's tune as get --json tells it, by slot.
  std::map<int, json> Tunes() {
    const TCliRun r = Vornix({"music", "get", "--json"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    std::map<int, json> tunes;
    const json doc = json::parse(r.Out);
    for (json e : doc["escs"]) {
      const int slot = e["slot"];
      e.erase("slot");
      tunes[slot] = e;
    }
    return tunes;
  }

  vornix::test::TTempDir Home;
};

TEST_F(MusicDeviceCommands, SetWritesTheTuneToTheEscsAndGetReadsItBack) {
  const json silent = {{"script", ""}, {"length", 15}, {"interval", 15}, {"on", false}};
  EXPECT_EQ(Tunes(), (std::map<int, json>{{1, silent}, {2, silent}, {3, silent}, {4, silent}}));

  // Music that was off comes on, at the length asked for.
  const TCliRun set = Vornix({"music", "set", "E5 1/8 G5 1/8 A54", "--length", "6", "--json"});
  ASSERT_EQ(set.Code, 0) << set.Err;
  const json written = json::parse(set.Out);
  EXPECT_EQ(written["ok"], true);
  ASSERT_EQ(written["escs"].size(), 4u);
  for (const auto& e : written["escs"]) EXPECT_EQ(e["message"], "Write OK.") << e;
  const json tune = {{"script", "E5 1/8 G5 1/8 A5 1/4"}, {"length", 6}, {"interval", 0}, {"on", true}};
  EXPECT_EQ(Tunes(), (std::map<int, json>{{1, tune}, {2, tune}, {3, tune}, {4, tune}}));

  // One ESC switched off keeps its new tune; another gets a gap and keeps
  // its length.
  ASSERT_EQ(Vornix({"--esc", "2", "music", "set", "A4 1/4", "--off"}).Code, 0);
  ASSERT_EQ(Vornix({"--esc", "3", "music", "set", "C5 1/2", "--interval", "5"}).Code, 0);
  const TCliRun get = Vornix({"music", "get"});
  ASSERT_EQ(get.Code, 0) << get.Err;
  EXPECT_EQ(get.Out, "ESC#1 (length 6, interval 0): E5 1/8 G5 1/8 A5 1/4\n"
                     "ESC#2 (music off): A4 1/4\n"
                     "ESC#3 (length 6, interval 5): C5 1/2\n"
                     "ESC#4 (length 6, interval 0): E5 1/8 G5 1/8 A5 1/4\n");

  // The same tune again has nothing to write.
  const TCliRun again = Vornix({"--esc", "3", "music", "set", "C5 1/2"});
  EXPECT_EQ(again.Code, 0) << again.Err;
  EXPECT_EQ(again.Out, "ESC#3: Nothing to write. ESC already updated.\n");
}

TEST_F(MusicDeviceCommands, AScriptThatDoesNotReadWritesNothing) {
  const TCliRun bad = Vornix({"music", "set", "A4 1/2 H4 1/4"});
  EXPECT_EQ(bad.Code, 1);
  EXPECT_THAT(bad.Err, HasSubstr("Error in Music script!\n\"A42H44\"\nWrong Note \"H\" at index 4"));
  EXPECT_EQ(bad.Out, "");
  EXPECT_EQ(Tunes()[1]["script"], "");

  const std::vector<std::vector<std::string>> usage = {
      {"music", "set"},
      {"music", "set", "A42", "B42"},
      {"music", "set", "A42", "--off", "--length", "3"},
      {"music", "set", "A42", "--length", "15", "--interval", "15"},
      {"music", "set", "A42", "--length", "16"},
      {"music", "set", "A42", "--wave", "sine"},
      {"music", "get", "A42"},
  };
  for (const auto& args : usage) EXPECT_EQ(Vornix(args).Code, 2) << ::testing::PrintToString(args);
}

} // namespace
} // namespace vornix::cli
