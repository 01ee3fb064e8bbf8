// vornix motors against the simulated flight controller in process: the
// measured tests write what the window would, a declined warning drives
// nothing, and a signal mid-run leaves the motors at their values from the
// start before the run ends.
#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "channels/channel_registry.h"
#include "sim/sim_catalog.h"
#include "manager/linearity_test.h"
#include "sim/sim_channel.h"
#include "tests/cli/cli_devices.h"
#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using test::TSignalAt;
using ::testing::HasSubstr;

// The run registers its line on this port, and TearDown unregisters it.
constexpr const char* kPort = "sim:fc-motors";

// Each test gets a temporary home whose settings turn off the extended wait on FC connect, plus a
// fresh simulated flight controller.
class MotorsCommand : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(Home.File("Settings"));
    vornix::test::WriteFileText(Home.File("Settings/VornixSuite32.ini"), "[Interface]\nExtendedWaitTimeOnFCconnect=0\n");
    TSimFcConfig config;
    config.LagMs = 0;
    Fc = std::make_shared<TSimFlightCtrl>(config);
  }
  void TearDown() override { UnregisterSimPort(kPort); }
  // Registers a new line on every call, so a test can pass a wrapping device (such as TSignalAt)
  // that sits in front of Fc.
  test::TCliRun Run(std::vector<std::string> args, TSimDevicePtr device = nullptr) {
    RegisterSimLine(kPort, std::make_shared<TSimLine>(device ? device : Fc, TSimFaults{}, true), true);
    // The global options and "motors" go in front, so callers pass only the test name and its
    // options.
    args.insert(args.begin(), {"--home", Home.Path(), "-i", "fc", "-p", kPort, "motors"});
    return RunVornix(args);
  }
  // Reads Fc's journal in order and keeps the first u16 of each MSP_SET_MOTOR payload, which is
  // the value for motor 1.
  std::vector<int> SentToMotor1() const {
    std::vector<int> values;
    for (const auto& r : Fc->Journal())
      if (r.Opcode == MSP_SET_MOTOR) values.push_back(GetMSPdata_u16(r.Data, 0));
    return values;
  }
  // Every run, whether it completes, is declined or is interrupted, must leave all four motors at
  // 1000 and none running.
  void ExpectStill() const {
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(Fc->MotorValue(n), 1000) << n;
    EXPECT_FALSE(Fc->AnyMotorRunning());
  }

  vornix::test::TTempDir Home;
  std::shared_ptr<TSimFlightCtrl> Fc;
};

// Ramp to 1100, then steps of 100 up to 1400 on motor 2: samples at 1100, 1200, 1300 and 1400,
// which is the four entries checked below.
const std::vector<std::string> kShortLinearity = {"--param", "WaitBeforeStart=0", "--param", "RampToTHR=1100", "--param",
                                                  "StepWidthTHR=100",  "--param", "MaxTHR=1400", "--motor", "2"};

TEST_F(MotorsCommand, LinearityWritesTheWindowsCsvAndTheJsonData) {
  std::vector<std::string> args = {"-y", "--json", "linearity", "--csv", Home.File("lin.csv")};
  args.insert(args.end(), kShortLinearity.begin(), kShortLinearity.end());
  const test::TCliRun r = Run(args);
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto doc = nlohmann::json::parse(r.Out);
  EXPECT_EQ(doc["test"], "linearity");
  EXPECT_EQ(doc["motor"], 2);
  ASSERT_EQ(doc["data"].size(), 4u);
  TTestDataArray data;
  for (const auto& d : doc["data"]) data.push_back({d["throttle"].get<std::uint16_t>(), d["rpm"].get<std::uint32_t>()});
  EXPECT_EQ(data.front().THR, 1100);
  EXPECT_EQ(data.back().THR, 1400);
  EXPECT_EQ(vornix::test::ReadFileText(Home.File("lin.csv")), LinearityCsv(data));
  // rfind at position 0 is a prefix test: the header comes first, then the row at 1100.
  EXPECT_EQ(vornix::test::ReadFileText(Home.File("lin.csv")).rfind("throttle;rpm;\n1100;", 0), 0u);
  ExpectStill();
}

TEST_F(MotorsCommand, AStoredSetIsTheStartAndParamsGoOverIt) {
  // Only ramp 1 is active, and Motor=3 comes from the stored set.
  vornix::test::WriteFileText(Home.File("Settings/RpmNoiseTest.ini"),
                              "[short]\nWaitBeforeStart=0\nWaitAtFirstRamp=0\nRampActivate_1=1\nRampHoldTime1=50\n"
                              "RampActivate_2=0\nRampActivate_3=0\nRampActivate_4=0\nRampActivate_5=0\nMotor=3\n");
  // The --param overrides the set's ramp target, so every sample is taken at 1300.
  const test::TCliRun r = Run({"-y", "--json", "noise", "--set", "short", "--param", "RampToTHR_1=1300"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto doc = nlohmann::json::parse(r.Out);
  EXPECT_EQ(doc["test"], "noise");
  EXPECT_EQ(doc["motor"], 3);
  ASSERT_FALSE(doc["data"].empty());
  for (const auto& d : doc["data"]) {
    EXPECT_EQ(d["throttle"], 1300);
    EXPECT_TRUE(d.contains("time"));
  }
  ExpectStill();
}

TEST_F(MotorsCommand, WithoutYesOrATerminalTheWarningIsDeclined) {
  // Without -y and with no terminal, the warning is answered No and the run exits 2; any motor
  // command sent must hold 1000.
  const test::TCliRun r = Run({"alt", "--motors", "1,2"});
  EXPECT_EQ(r.Code, 2);
  for (int v : SentToMotor1()) EXPECT_EQ(v, 1000);
  ExpectStill();
  // The document says why and what answers it.
  const test::TCliRun json = Run({"--json", "alt", "--motors", "1,2"});
  EXPECT_EQ(json.Code, 2);
  const nlohmann::json doc = nlohmann::json::parse(json.Out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << json.Out;
  EXPECT_THAT(doc.value("error", ""), HasSubstr("S E R I O U S   W A R N I N G"));
  EXPECT_THAT(doc.value("error", ""), ::testing::EndsWith("-> No (no terminal to ask; --yes answers Yes)"));
}

TEST_F(MotorsCommand, UsageErrors) {
  // Each argument list is refused with code 2 before any MSP_SET_MOTOR reaches the controller.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"spin"}, {"linearity", "--param", "MaxRPM=3"}, {"linearity", "--param", "MaxTHR=fast"}, {}, {"alt", "--motors", "9"}, {"stop", "--motor", "1"}}) {
    const test::TCliRun r = Run(args);
    EXPECT_EQ(r.Code, 2) << r.Err;
    EXPECT_TRUE(SentToMotor1().empty());
  }
}

TEST_F(MotorsCommand, ASignalMidRunEndsAtTheStoredValuesAndExitsTwo) {
  const struct {
    int Signal;
    std::uint8_t Opcode; // the signal comes while the controller answers the count-th of these
    int Count;
    const char* Kept; // what was measured before, printed
  } cases[] = {
      {SIGINT, MSP_SET_MOTOR, 4, "throttle;rpm;\n"},
      {SIGTERM, MSP_SET_MOTOR, 4, "throttle;rpm;\n"},
      {SIGHUP, MSP_SET_MOTOR, 4, "throttle;rpm;\n"},
      // Inside the second step's read: the first step's sample and the
      // second's, whose read ends as usual.
      {SIGINT, MSP_MOTOR_TELEMETRY, 2, "throttle;rpm;\n1100;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Signal << " at " << int{c.Opcode} << " #" << c.Count);
    // A fresh Fc for each case, so the journal and motor state from an earlier case do not carry
    // over.
    SetUp();
    // Wraps Fc and raises the signal while the controller answers the Count-th request with this
    // opcode.
    auto device = std::make_shared<TSignalAt>(Fc, c.Opcode, c.Signal, c.Count);
    std::vector<std::string> args = {"-y", "linearity"};
    args.insert(args.end(), kShortLinearity.begin(), kShortLinearity.end());
    const test::TCliRun r = Run(args, device);
    EXPECT_EQ(r.Code, 2);
    EXPECT_THAT(r.Err, HasSubstr("vornix: interrupted by SIG"));
    EXPECT_THAT(r.Out, HasSubstr(c.Kept));
    // The run clears the signal it caught, so the next case starts without one pending.
    EXPECT_EQ(InterruptSignal(), 0);
    const std::vector<int> sent = SentToMotor1();
    ASSERT_GE(sent.size(), 4u);
    ExpectStill();
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(Fc->MotorRpm(n, 1000000), 0u);
  }
}

TEST_F(MotorsCommand, StopPutsEveryActiveOutputAtItsStopValue) {
  TSimFcConfig config;
  // The controller starts with its motors running, so stop has something to do.
  config.State = TSimFcState::MotorsRunning;
  for (const char* profile : {"btfl", "btfl-3d"}) {
    SCOPED_TRACE(profile);
    config.Profile = profile;
    Fc = std::make_shared<TSimFlightCtrl>(config);
    const test::TCliRun r = Run({"stop"});
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_FALSE(Fc->AnyMotorRunning());
    // The btfl profile stops at 1000; btfl-3d is expected at 1500.
    EXPECT_EQ(Fc->MotorValue(1), std::string(profile) == "btfl" ? 1000 : 1500);
  }
}

} // namespace
} // namespace vornix::cli
