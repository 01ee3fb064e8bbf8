// The measured motor tests' runs against the simulated flight controller on
// a virtual clock: what the test motor is sent, what is recorded, and that
// every way a run ends leaves the outputs at their values from the start.
#include <gmock/gmock.h>

#include <cmath>

#include "manager/alt_speed_test.h"
#include "manager/linearity_test.h"
#include "manager/rpm_noise_test.h"
#include "tests/protocols/fc_link.h"

namespace vornix {
namespace {

using test::MakeSimFc;
using test::TFcLink;
using test::TScriptedInteraction;

// Every test starts the simulated controller through Start, builds one run object over Link->Fc
// and Stored, and then checks the MSP_SET_MOTOR commands recorded in Sim's journal.
class MotorRun : public ::testing::Test {
protected:
  void Start(std::vector<std::pair<std::string, std::string>> options = {}) {
    // "lag-ms" 0 is put in front of the caller's options, so the simulated controller answers
    // without delay unless a caller passes its own value.
    options.insert(options.begin(), {"lag-ms", "0"});
    Sim = MakeSimFc(options);
    Link = std::make_unique<TFcLink>(Sim);
    ASSERT_TRUE(Link->Fc->ConnectInterfaceMSP(true));
    // OpenMotorRun must ask the serious-warning question, which is answered yes here; Verify fails
    // the test if the question was never asked.
    User.ExpectQuestion(TQuestionKind::qkWarningYesNo, kSeriousWarningText, true);
    // Stored receives the motor values from the start of the session, which every way a run ends
    // is checked against.
    ASSERT_TRUE(OpenMotorRun(*Link->Fc, false, Stored));
    User.Verify();
    // Clearing the journal after setup lets Sent see only the commands a run sends.
    Sim->ClearJournal();
  }
  // Motor n's value in every MSP_SET_MOTOR the controller heard.
  std::vector<int> Sent(int n) const {
    std::vector<int> values;
    for (const auto& r : Sim->Journal())
      if (r.Opcode == MSP_SET_MOTOR) values.push_back(GetMSPdata_u16(r.Data, static_cast<std::size_t>(2 * (n - 1))));
    return values;
  }
  void ExpectStored() const {
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Stored[n]) << n;
  }
  // The linear model of the simulated controller, DShot from 1000 to 2000.
  static std::uint32_t ModelRpm(int value) {
    // The model is a straight line from kIdleRpm at 1000 to kMaxRpm at 2000, so 1500 gives idle
    // plus half the span.
    return static_cast<std::uint32_t>(TSimFlightCtrl::kIdleRpm +
                                      (value - 1000) / 1000.0 * (TSimFlightCtrl::kMaxRpm - TSimFlightCtrl::kIdleRpm));
  }

  TScriptedInteraction User;
  std::shared_ptr<TSimFlightCtrl> Sim;
  std::unique_ptr<TFcLink> Link;
  // Value-initialised, so Stored is all zeros until OpenMotorRun fills it.
  TFC_MOTOR Stored{};
};

// The stairs are 1000, 1100 and 1200, because 1300 would pass MaxTHR 1250. The descent then goes
// down in steps of 5.
TLinearityParams ShortLinearity() {
  TLinearityParams p;
  p.WaitBeforeStart = 0;
  p.RampToTHR = 1000;
  p.WaitAtRamp = 100;
  p.StepWidthTHR = 100;
  p.MaxTHR = 1250;
  p.DecreaseStepTHR = 5;
  p.Motor = 1;
  return p;
}

TEST_F(MotorRun, LinearityClimbsTheStairsAndComesDownInSmallSteps) {
  Start();
  ASSERT_EQ(Stored[1], 1000);
  TLinearityTest run(*Link->Fc, Stored);
  EXPECT_EQ(run.Run(ShortLinearity()), TMotorRunEnd::Done);
  // The ramp target and the first stair are both 1000, hence two 1000s. The descent starts by
  // repeating 1200, runs down to 1005, and ends with the stored 1000.
  std::vector<int> expected = {1000, 1000, 1100, 1200};
  for (int v = 1200; v > 1000; v -= 5) expected.push_back(v);
  expected.push_back(1000);
  EXPECT_EQ(Sent(1), expected);
  // The other outputs stay where they were all along.
  for (int v : Sent(2)) EXPECT_EQ(v, 1000);
  ExpectStored();
  // One test record is kept per stair: 1000, 1100 and 1200.
  ASSERT_EQ(run.TestData().size(), 3u);
  EXPECT_EQ(run.TestData()[2].THR, 1200);
}

TEST_F(MotorRun, AKeyInTheCountdownSendsOnlyTheStoredValues) {
  Start();
  TLinearityTest run(*Link->Fc, Stored);
  std::vector<double> shown;
  run.OnCountdown = [&](double left) { shown.push_back(left); };
  // A stop requested at the first idle callback falls inside the two-second countdown, so the
  // motors are only sent their stored values.
  run.OnIdle = [&] { run.RequestStop(); };
  TLinearityParams p = ShortLinearity();
  p.WaitBeforeStart = 2;
  EXPECT_EQ(run.Run(p), TMotorRunEnd::Stopped);
  EXPECT_EQ(Sent(1), std::vector<int>{1000});
  EXPECT_EQ(Sent(2), std::vector<int>{1000});
  ASSERT_FALSE(shown.empty());
  EXPECT_DOUBLE_EQ(shown.front(), 2.0);
  // The last countdown callback passes -1.
  EXPECT_EQ(shown.back(), -1);
  EXPECT_TRUE(run.RawData().empty());
}

TEST_F(MotorRun, AnArmedControllerRunsNothing) {
  Start();
  Sim->SetArmed(true);
  // The status is re-read after each change of arming, so the next Run sees the new state.
  ASSERT_TRUE(Link->Fc->cmd_MSP_STATUS());
  TLinearityTest run(*Link->Fc, Stored);
  EXPECT_EQ(run.Run(ShortLinearity()), TMotorRunEnd::NotStarted);
  EXPECT_TRUE(Sent(1).empty());
  Sim->SetArmed(false);
  ASSERT_TRUE(Link->Fc->cmd_MSP_STATUS());
  EXPECT_EQ(run.Run(ShortLinearity()), TMotorRunEnd::Done);
}

TEST_F(MotorRun, LinearDataOfANoiseFreeModelMatchTheModelAndTheIdealLine) {
  Start();
  TLinearityTest run(*Link->Fc, Stored);
  TLinearityParams p = ShortLinearity();
  p.RampToTHR = 1100;
  p.MaxTHR = 2000;
  p.AverageCount = 3;
  p.Motor = 2;
  ASSERT_EQ(run.Run(p), TMotorRunEnd::Done);
  // The ten stairs from 1100 to 2000, averaged over 3 samples each, give 30 raw records and 10
  // test records.
  EXPECT_EQ(run.RawData().size(), 30u);
  ASSERT_EQ(run.TestData().size(), 10u);
  for (const auto& r : run.TestData()) EXPECT_EQ(r.RPM, ModelRpm(r.THR)) << r.THR;
  const TTestChartData chart = LinearityChart(run.TestData(), p);
  ASSERT_EQ(chart.Series.size(), 2u);
  for (std::size_t j = 0; j < 10; ++j) {
    EXPECT_EQ(chart.Series[0].Points[j].first, chart.Series[1].Points[j].first);
    // The rpm series and the ideal line share their throttle values, and on a noise-free model
    // they differ by less than one rpm.
    EXPECT_NEAR(chart.Series[0].Points[j].second, chart.Series[1].Points[j].second, 1.0) << j;
  }
  EXPECT_EQ(chart.Footer, "Motor #2 / 1100 - 2000 thr / step: 100 @20 ms / avg: 3 ");
}

TEST_F(MotorRun, NoiseSamplesSpreadAsTheSeededNoise) {
  // With a fixed seed, the simulated rpm noise is the same in every run.
  Start({{"rpm-noise", "300"}, {"seed", "7"}});
  TRpmNoiseTest run(*Link->Fc, Stored);
  TRpmNoiseParams p;
  p.WaitBeforeStart = 0;
  p.Motor = 1;
  for (auto& ramp : p.Ramps) ramp.Active = false;
  // Only the third ramp is active, and it holds throttle 1500.
  p.Ramps[2] = {true, 1500, 3000};
  ASSERT_EQ(run.Run(p), TMotorRunEnd::Done);
  const auto& data = run.TestData();
  ASSERT_GT(data.size(), 100u);
  double sum = 0, squares = 0;
  for (const auto& s : data) sum += s.RPM;
  const double mean = sum / static_cast<double>(data.size());
  for (const auto& s : data) squares += (s.RPM - mean) * (s.RPM - mean);
  EXPECT_NEAR(mean, ModelRpm(1500), 60);
  // The sample standard deviation, with n-1 in the denominator, must land within 45 of the
  // configured noise of 300.
  EXPECT_NEAR(std::sqrt(squares / static_cast<double>(data.size() - 1)), 300, 45);
  // Time stamps count from the end of the settle wait and rise.
  EXPECT_LT(data.front().TS, 20);
  EXPECT_GE(data.back().TS, 2900);
  for (std::size_t i = 1; i < data.size(); ++i) EXPECT_GE(data[i].TS, data[i - 1].TS);
  ExpectStored();
}

TEST_F(MotorRun, NoiseWithEveryRampOffRecordsNothing) {
  Start();
  TRpmNoiseTest run(*Link->Fc, Stored);
  TRpmNoiseParams p;
  p.WaitBeforeStart = 0;
  p.Motor = 1;
  for (auto& ramp : p.Ramps) ramp.Active = false;
  EXPECT_EQ(run.Run(p), TMotorRunEnd::Done);
  EXPECT_TRUE(run.TestData().empty());
  // With no active ramp, only the restore to the stored 1000 is sent.
  EXPECT_EQ(Sent(1), std::vector<int>{1000});
}

TEST_F(MotorRun, AlternateSpeedSwingsTheChosenMotorsThenRestores) {
  Start();
  TAltSpeedTest run(*Link->Fc, Stored);
  TAltSpeedParams p;
  p.WaitBeforeStart = 0;
  p.WaitAtRamp = 0;
  p.Step1ToTHR = 1100;
  p.Step2ToTHR = 1400;
  p.LoopCount = 5;
  p.Motors[0] = p.Motors[2] = true;
  EXPECT_EQ(run.Run(p), TMotorRunEnd::Done);
  std::vector<int> expected;
  // Five loops of 1100 then 1400, followed by the restore to 1000, make 11 commands. Unselected
  // motor 2 gets 1000 in each of those 11 commands.
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {1100, 1400});
  expected.push_back(1000);
  EXPECT_EQ(Sent(1), expected);
  EXPECT_EQ(Sent(3), expected);
  EXPECT_EQ(Sent(2), std::vector<int>(11, 1000));
  ExpectStored();
}

// --- faults -------------------------------------------------------------------------------

enum class TKind { Linearity, Noise, Alt };

// One scripted failure of the link, injected once the test motor first turns.
struct TFaultCase {
  const char* Name;
  TSimFcFault Fault;
  int After; // requests after the fault is armed in a wait
  int Count; // 0: every one from then on
  bool Unplug;
  bool LinkLost; // the stop cannot be confirmed: the warning is expected
};

// The hook installs callbacks on the run before Run starts. The return after the switch is reached
// only for a kind outside the enum.
TMotorRunEnd RunKind(TKind kind, TFlightCtrlIntf& fc, const TFC_MOTOR& stored, const std::function<void(TMotorRun&)>& hook) {
  switch (kind) {
  case TKind::Linearity: {
    TLinearityTest run(fc, stored);
    hook(run);
    TLinearityParams p = ShortLinearity();
    p.MaxTHR = 1600;
    return run.Run(p);
  }
  case TKind::Noise: {
    TRpmNoiseTest run(fc, stored);
    hook(run);
    TRpmNoiseParams p;
    p.WaitBeforeStart = 0;
    p.Motor = 1;
    // A hold time of 100 on every ramp keeps each noise run short.
    for (auto& r : p.Ramps) r.HoldTime = 100;
    return run.Run(p);
  }
  case TKind::Alt: {
    TAltSpeedTest run(fc, stored);
    hook(run);
    TAltSpeedParams p;
    p.WaitBeforeStart = 0;
    p.Step1ToTHR = 1300;
    p.Step2ToTHR = 1500;
    p.Motors[0] = p.Motors[1] = true;
    return run.Run(p);
  }
  }
  return TMotorRunEnd::Failed;
}

TEST_F(MotorRun, EveryFaultEndsAtTheStoredValuesOrWithTheWarning) {
  const TFaultCase cases[] = {
      {"reply missing once", TSimFcFault::Silence, 0, 1, false, false},
      {"next but one missing", TSimFcFault::Silence, 1, 1, false, false},
      {"error reply", TSimFcFault::ErrorReply, 0, 1, false, false},
      {"bad checksum", TSimFcFault::BadChecksum, 1, 1, false, false},
      {"silence from then on", TSimFcFault::Silence, 0, 0, false, true},
      {"unplugged", TSimFcFault::None, 0, 0, true, true},
  };
  // Three test kinds times six cases give 18 runs, each on a freshly started simulator and link.
  for (TKind kind : {TKind::Linearity, TKind::Noise, TKind::Alt}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "test " << static_cast<int>(kind) << ": " << c.Name);
      Start();
      if (c.Unplug) User.ExpectMessage(TMessageKind::mkError, "USB/Com port \"sim:fc-under-test\" removed from System!");
      if (c.LinkLost) User.ExpectMessage(TMessageKind::mkWarning, kMotorsMayRunText);
      bool armed = false;
      const TMotorRunEnd how = RunKind(kind, *Link->Fc, Stored, [&](TMotorRun& run) {
        run.OnIdle = [&] {
          // Once a motor turns, the fault strikes.
          if (armed || Sim->MotorValue(1) <= 1000) return;
          armed = true;
          if (c.Unplug) Link->Line->Unplugged = true;
          else Sim->SetFault(c.Fault, c.After, c.Count);
        };
      });
      // If motor 1 never rose above 1000, no fault was injected and the case would test nothing.
      EXPECT_TRUE(armed);
      EXPECT_EQ(how, TMotorRunEnd::Failed);
      User.Verify();
      // Unplugged, the controller keeps what it was given last; a silent one
      // still heard the restore.
      if (c.Unplug) EXPECT_TRUE(Sim->AnyMotorRunning());
      else ExpectStored();
      // The link is released before the next Start builds a new simulator and link.
      Link.reset();
    }
  }
}

TEST_F(MotorRun, ATelemetryReplyWithoutTheTestMotorKeepsNoSample) {
  // The simulator reports telemetry for two ESCs only, so motor 3's rpm is never present and no
  // sample can be kept.
  Start({{"telemetry-escs", "2"}});
  TLinearityTest run(*Link->Fc, Stored);
  TLinearityParams p = ShortLinearity();
  p.Motor = 3;
  EXPECT_EQ(run.Run(p), TMotorRunEnd::Failed);
  EXPECT_TRUE(run.RawData().empty());
  ExpectStored();
}

TEST_F(MotorRun, ADroppedTelemetryReplyEndsTheRunStopped) {
  // Every third telemetry reply is dropped: two samples are recorded, then the run fails and still
  // restores the stored values.
  Start({{"drop-every", "3"}});
  TRpmNoiseTest run(*Link->Fc, Stored);
  TRpmNoiseParams p;
  p.WaitBeforeStart = 0;
  p.Motor = 1;
  EXPECT_EQ(run.Run(p), TMotorRunEnd::Failed);
  EXPECT_EQ(run.TestData().size(), 2u);
  ExpectStored();
}

} // namespace
} // namespace vornix

namespace vornix {
namespace {

TEST(MotorTestTables, AggregationRoundsHalvesToEvenPerRunOfEqualThrottle) {
  struct TCase {
    TTestDataArray Raw, Expected;
  };
  // Records are averaged per run of consecutive equal throttle, and halves round to even: 20 and
  // 31 give 25.5, which becomes 26. The two values near 4e9 would overflow a 32-bit sum, and their
  // mean of 4000000000.5 rounds to 4000000000.
  const TCase cases[] = {
      {{}, {}},
      {{{1000, 5}}, {}}, // one record is no data
      {{{1000, 1}, {1000, 2}}, {{1000, 2}}},                          // 1.5 -> 2
      {{{1000, 2}, {1000, 3}}, {{1000, 2}}},                          // 2.5 -> 2
      {{{1000, 1}, {1000, 1}, {1000, 2}}, {{1000, 1}}},               // 1.33 -> 1
      {{{1000, 4000000000u}, {1000, 4000000001u}}, {{1000, 4000000000u}}}, // no overflow
      {{{1000, 10}, {1100, 20}, {1100, 31}, {1000, 7}}, {{1000, 10}, {1100, 26}, {1000, 7}}},
  };
  for (const auto& c : cases) EXPECT_EQ(AggregateRawData(c.Raw), c.Expected) << c.Raw.size();
}

TEST(MotorTestTables, ChartsOfEmptyFlatAndRisingData) {
  TLinearityParams p;
  p.Motor = 3;
  EXPECT_EQ(LinearityChart({}, p).Title, "");
  const TTestChartData flat = LinearityChart({{1000, 500}, {1100, 500}}, p);
  EXPECT_EQ(flat.Title, "Throttle Linearity Chart");
  EXPECT_TRUE(flat.Series.empty());
  EXPECT_EQ(flat.Footer, "");
  const TTestChartData rising = LinearityChart({{1000, 100}, {1100, 400}, {1200, 400}}, p);
  ASSERT_EQ(rising.Series.size(), 2u);
  EXPECT_EQ(rising.Series[0].Name, "Throttle");
  // The Throttle series is the ideal line from the first rpm to the last: 100 to 400 over three
  // points puts 250 in the middle.
  EXPECT_EQ(rising.Series[0].Points, (std::vector<std::pair<double, double>>{{1000, 100}, {1100, 250}, {1200, 400}}));
  EXPECT_EQ(rising.Series[1].Name, "rpm");
  EXPECT_EQ(rising.Footer, "Motor #3 / 1000 - 1200 thr / step: 1 @20 ms / avg: 1 ");

  EXPECT_TRUE(RpmNoiseChart({}, 1).Title.empty());
  const TTestChartData noiseFlat = RpmNoiseChart({{1200, 9, 0}, {1200, 9, 5}}, 1);
  EXPECT_EQ(noiseFlat.Title, "RPM Chart");
  EXPECT_TRUE(noiseFlat.Series.empty());
  const TTestChartData noise = RpmNoiseChart({{1400, 9, 0}, {1200, 10, 5}, {1600, 11, 9}}, 2);
  ASSERT_EQ(noise.Series.size(), 1u);
  // The noise chart plots rpm against the time stamp, and the footer spans the lowest to the
  // highest throttle, 1200 to 1600.
  EXPECT_EQ(noise.Series[0].Points, (std::vector<std::pair<double, double>>{{0, 9}, {5, 10}, {9, 11}}));
  EXPECT_EQ(noise.Footer, "Motor #2 / 1200 - 1600 thr");
}

TEST(MotorTestTables, CsvBytesAndNames) {
  // Each CSV line ends with a semicolon, including the header line.
  EXPECT_EQ(LinearityCsv({{1000, 0}, {1100, 4420}}), "throttle;rpm;\n1000;0;\n1100;4420;\n");
  EXPECT_EQ(RpmNoiseCsv({{1200, 7040, 0}, {1200, 7051, 3}}), "time;throttle;rpm;\n0;1200;7040;\n3;1200;7051;\n");
  // The date is written as the year's last two digits followed by a two-digit month and a
  // two-digit day.
  EXPECT_EQ(TestCsvFileName("ThrottleLinearityTest", 2026, 3, 7), "Vornix ThrottleLinearityTest_260307.csv");
  EXPECT_EQ(TestCsvFileName("RpmNoiseTest", 2031, 12, 31), "Vornix RpmNoiseTest_311231.csv");
}

} // namespace
} // namespace vornix

#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

TEST(MotorTestParamSets, StoreRestoreDeleteRoundTrip) {
  test::TTempDir dir;
  const std::string file = dir.File("ThrottleLinearityTest.ini");
  TTestParamSets sets(file, SpecsOf(LinearityParamFields()));
  TLinearityParams p;
  p.MaxTHR = 1500;
  p.Motor = 2;
  std::string error;
  ASSERT_TRUE(sets.Store("fast", ValuesOf(LinearityParamFields(), p), error)) << error;
  EXPECT_EQ(sets.Names(), std::vector<std::string>{"fast"});
  // The set is stored as an ini section named after it, with one key=value line per field.
  EXPECT_NE(test::ReadFileText(file).find("[fast]"), std::string::npos);
  EXPECT_NE(test::ReadFileText(file).find("MaxTHR=1500"), std::string::npos);
  TParamValues values = ValuesOf(LinearityParamFields(), TLinearityParams{});
  ASSERT_TRUE(sets.Restore("fast", values));
  TLinearityParams back;
  ApplyValues(LinearityParamFields(), values, back);
  EXPECT_EQ(back.MaxTHR, 1500);
  EXPECT_EQ(back.Motor, 2);
  // Restoring an unknown set name returns false.
  EXPECT_FALSE(sets.Restore("slow", values));
  ASSERT_TRUE(sets.Delete("fast", error));
  EXPECT_TRUE(sets.Names().empty());
}

TEST(MotorTestParamSets, TheNoiseTestsKeysHaveNoUnderscoreBeforeTheHoldTime) {
  const TParamValues values = ValuesOf(RpmNoiseParamFields(), TRpmNoiseParams{});
  for (const char* key : {"RampActivate_3", "RampToTHR_3", "RampHoldTime3", "ChartYMinZero", "WaitAtFirstRamp"})
    EXPECT_EQ(values.count(key), 1u) << key;
  // The noise test's hold-time keys have no underscore before the index, unlike RampActivate_ and
  // RampToTHR_.
  EXPECT_EQ(values.count("RampHoldTime_3"), 0u);
  EXPECT_EQ(values.at("RampToTHR_5"), 2000);
  // The noise test has no per-motor keys, while the alternate-speed test keeps one key per motor
  // up to Motor8.
  EXPECT_EQ(values.count("Motor8"), 0u);
  EXPECT_EQ(ValuesOf(AltSpeedParamFields(), TAltSpeedParams{}).count("Motor8"), 1u);
}

TEST(MotorTestParamSets, NamesThatWouldBreakTheFileAreRefused) {
  test::TTempDir dir;
  TTestParamSets sets(dir.File("RpmNoiseTest.ini"), SpecsOf(RpmNoiseParamFields()));
  std::string error;
  // Empty names, brackets, '=', control characters and a leading space are all refused, both by
  // ValidName and by Store.
  for (const char* name : {"", "a]b", "[x", "k=v", "line\nbreak", "tab\there", " padded"}) {
    EXPECT_FALSE(TTestParamSets::ValidName(name)) << name;
    EXPECT_FALSE(sets.Store(name, {}, error)) << name;
  }
  // A double quote and inner spaces are accepted in a name.
  EXPECT_TRUE(TTestParamSets::ValidName("Hover 5\" props"));
}

TEST(MotorTestParamSets, AHostileFileGivesOnlyStrictValuesWithinTheRanges) {
  test::TTempDir dir;
  const std::string file = dir.File("ThrottleLinearityTest.ini");
  test::WriteFileText(file, "[evil]\nWaitBeforeStart=-5\nRampToTHR=99999999999999999999999\nWaitAtRamp=0x10\n"
                         "StepWidthTHR=12abc\nMaxTHR=4294967295\nAverageCount= 3 \nDecreaseStepTHR=\nMotor=200\n");
  TTestParamSets sets(file, SpecsOf(LinearityParamFields()));
  // Values starts as the defaults, so a field that cannot be parsed keeps its current value rather
  // than becoming zero.
  TParamValues values = ValuesOf(LinearityParamFields(), TLinearityParams{});
  ASSERT_TRUE(sets.Restore("evil", values));
  TLinearityParams p;
  ApplyValues(LinearityParamFields(), values, p);
  EXPECT_EQ(p.WaitBeforeStart, 0);    // clamped up
  EXPECT_EQ(p.RampToTHR, 2000);       // clamped down, no overflow
  EXPECT_EQ(p.WaitAtRamp, 1000);      // not decimal: the current value
  EXPECT_EQ(p.StepWidthTHR, 1);       // trailing garbage: the current value
  EXPECT_EQ(p.MaxTHR, 2000);          // no wrap to -1
  EXPECT_EQ(p.AverageCount, 3);
  EXPECT_EQ(p.DecreaseStepTHR, 5);
  // 200 is clamped to 8, the top of 0..8. Whether motor 8 is an active output is checked
  // separately, by ActiveMotorOrNone.
  EXPECT_EQ(p.Motor, 8);              // within 0..8; the caller checks it is active
}

TEST_F(MotorRun, AStoredMotorThatIsNoActiveOutputSelectsNone) {
  Start({{"escs", "4"}});
  EXPECT_EQ(ActiveMotorOrNone(*Link->Fc, 4), 4);
  // With four ESCs, any motor outside 1..4 gives 0, including 5, 8 and values outside the table
  // such as -1 and 300.
  for (int motor : {0, 5, 8, 9, -1, 300}) EXPECT_EQ(ActiveMotorOrNone(*Link->Fc, motor), 0) << motor;
}

} // namespace
} // namespace vornix
