/*
 * Turns recorded RPM samples into a chart and a CSV text, lists the parameter keys with their
 * ranges, and runs the test itself. Run clears the previous samples and passes Steps to Execute.
 * Steps holds one motor at each active ramp's throttle, polls its telemetry for as long as that
 * ramp's hold time lasts, and stores one sample per reply. Timestamps count from after the wait at
 * the first ramp. Afterwards the motor is ramped down from the last throttle it was given.
 */
#include "manager/rpm_noise_test.h"

#include <algorithm>

#include "base/format.h"
#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

TTestChartData RpmNoiseChart(const TNoiseSamples& data, int motor) {
  TTestChartData chart;
  // With no samples the chart keeps no title and no series.
  if (data.empty()) return chart;
  chart.Title = "RPM Chart";
  const auto [lo, hi] = std::minmax_element(data.begin(), data.end(), [](auto& a, auto& b) { return a.RPM < b.RPM; });
  // If every sample has the same RPM, the chart gets its title but no series.
  if (lo->RPM == hi->RPM) return chart;
  TTestChartSeries rpm{"rpm", {}};
  // The footer shows the lowest throttle seen and the last sample's throttle. For ramps of 1200 up
  // to 2000 on motor 3 it reads "Motor #3 / 1200 - 2000 thr".
  std::uint16_t lowestThr = data.front().THR;
  for (const auto& s : data) {
    // X is the sample's millisecond timestamp and Y its RPM.
    rpm.Points.emplace_back(static_cast<double>(s.TS), s.RPM);
    lowestThr = std::min(lowestThr, s.THR);
  }
  chart.Series = {std::move(rpm)};
  chart.Footer = FormatMsg("Motor #%d / %d - %d thr", motor, lowestThr, data.back().THR);
  return chart;
}

std::string RpmNoiseCsv(const TNoiseSamples& data) {
  // Fields are separated by semicolons and each line ends with one. A sample at 150 ms, throttle
  // 1200 and 8400 rpm becomes "150;1200;8400;".
  std::string text = "time;throttle;rpm;\n";
  for (const auto& s : data) text += FormatMsg("%d;%d;%d;\n", s.TS, s.THR, s.RPM);
  return text;
}

// The list is built once and returned by reference. It holds the five general fields first, then
// three fields per ramp. VORNIX_RAMP(n) reads and writes Ramps[n - 1], so ramp key 1 maps to array
// element 0.
const std::vector<TParamField<TRpmNoiseParams>>& RpmNoiseParamFields() {
  using P = TRpmNoiseParams;
  // The ramps' keys: "RampActivate_" n, "RampToTHR_" n and "RampHoldTime" n
  // without the underscore, as the files have always had them.
#define VORNIX_RAMP(n)                                                                                                   \
  {{"RampActivate_" #n, 0, 1, true}, [](const P& p) { return int(p.Ramps[n - 1].Active); },                               \
   [](P& p, int v) { p.Ramps[n - 1].Active = v != 0; }},                                                                 \
      {{"RampToTHR_" #n, 1000, 2000}, [](const P& p) { return p.Ramps[n - 1].THR; }, [](P& p, int v) { p.Ramps[n - 1].THR = v; }}, \
      {{"RampHoldTime" #n, 0, 20000}, [](const P& p) { return p.Ramps[n - 1].HoldTime; },                                 \
       [](P& p, int v) { p.Ramps[n - 1].HoldTime = v; }}
  static const std::vector<TParamField<P>> fields = {
      {{"WaitBeforeStart", 0, 100}, [](const P& p) { return p.WaitBeforeStart; }, [](P& p, int v) { p.WaitBeforeStart = v; }},
      {{"WaitAtFirstRamp", 0, 20000}, [](const P& p) { return p.WaitAtFirstRamp; }, [](P& p, int v) { p.WaitAtFirstRamp = v; }},
      {{"DecreaseStepTHR", 1, 10}, [](const P& p) { return p.DecreaseStepTHR; }, [](P& p, int v) { p.DecreaseStepTHR = v; }},
      {{"ChartYMinZero", 0, 1, true}, [](const P& p) { return int(p.ChartYMinZero); }, [](P& p, int v) { p.ChartYMinZero = v != 0; }},
      {{"Motor", 0, 8}, [](const P& p) { return p.Motor; }, [](P& p, int v) { p.Motor = v; }},
      VORNIX_RAMP(1), VORNIX_RAMP(2), VORNIX_RAMP(3), VORNIX_RAMP(4), VORNIX_RAMP(5),
  };
#undef VORNIX_RAMP
  return fields;
}

TMotorRunEnd TRpmNoiseTest::Run(const TRpmNoiseParams& params) {
  // Samples from an earlier run must not mix with this one.
  FTestData.clear();
  return Execute([&] { return Steps(params.Motor, params); });
}

TMotorRunEnd TRpmNoiseTest::Steps(int motor, const TRpmNoiseParams& p) {
  // The default Motor value 0, or any value above MaxESCSlots, ends the run before anything is
  // logged or sent.
  if (motor < 1 || motor > MaxESCSlots) return TMotorRunEnd::NotStarted;
  LogLine(FormatMsg("Run Test #%d:", motor));
  // The motor's current value is where RampDown starts if no ramp is active.
  int value = Fc().GetMotor(static_cast<std::uint8_t>(motor));
  // WaitBeforeStart is in seconds. A countdown that returns false counts as a stop.
  if (p.WaitBeforeStart > 0 && !Countdown(p.WaitBeforeStart)) return TMotorRunEnd::Stopped;
  if (StopRequested()) return TMotorRunEnd::Stopped;
  // The stored motor values are sent before the test motor is raised.
  Fc().SetMotors(StoredMotors());
  std::int64_t t0 = Fc().NowMs();
  bool first = true;
  for (const TRpmNoiseRamp& ramp : p.Ramps) {
    if (!ramp.Active) continue;
    if (StopRequested()) return TMotorRunEnd::Stopped;
    value = ramp.THR;
    if (!SetTestMotor(motor, value)) return TMotorRunEnd::Failed;
    if (first) {
      first = false;
      if (p.WaitAtFirstRamp > 0) WaitMs(p.WaitAtFirstRamp);
      // The clock restarts after the first ramp's wait, so spin-up time is not part of the
      // timestamps.
      t0 = Fc().NowMs();
    }
    const std::int64_t from = Fc().NowMs();
    // Samples come as fast as the telemetry answers, and each loop pass calls OnIdle. A failed
    // read ends the run as Failed.
    while (Fc().NowMs() - from < ramp.HoldTime && !StopRequested()) {
      std::uint32_t rpm = 0;
      if (!ReadTelemetry(motor, rpm)) return TMotorRunEnd::Failed;
      // Ramp throttles range over 1000..2000, so the uint16 cast keeps them whole.
      FTestData.push_back({static_cast<std::uint16_t>(value), rpm, Fc().NowMs() - t0});
      if (OnIdle) OnIdle();
    }
  }
  // This step is reached after the last ramp, including one whose hold ended early because of a
  // stop.
  if (!RampDown(motor, value, p.DecreaseStepTHR)) return TMotorRunEnd::Failed;
  return StopRequested() ? TMotorRunEnd::Stopped : TMotorRunEnd::Done;
}

} // namespace vornix
