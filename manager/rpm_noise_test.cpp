#include "manager/rpm_noise_test.h"

#include <algorithm>

#include "base/format.h"
#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

TTestChartData RpmNoiseChart(const TNoiseSamples& data, int motor) {
  TTestChartData chart;
  if (data.empty()) return chart;
  chart.Title = "RPM Chart";
  const auto [lo, hi] = std::minmax_element(data.begin(), data.end(), [](auto& a, auto& b) { return a.RPM < b.RPM; });
  if (lo->RPM == hi->RPM) return chart;
  TTestChartSeries rpm{"rpm", {}};
  std::uint16_t lowestThr = data.front().THR;
  for (const auto& s : data) {
    rpm.Points.emplace_back(static_cast<double>(s.TS), s.RPM);
    lowestThr = std::min(lowestThr, s.THR);
  }
  chart.Series = {std::move(rpm)};
  chart.Footer = FormatMsg("Motor #%d / %d - %d thr", motor, lowestThr, data.back().THR);
  return chart;
}

std::string RpmNoiseCsv(const TNoiseSamples& data) {
  std::string text = "time;throttle;rpm;\n";
  for (const auto& s : data) text += FormatMsg("%d;%d;%d;\n", s.TS, s.THR, s.RPM);
  return text;
}

TMotorRunEnd TRpmNoiseTest::Run(int motor, const TRpmNoiseParams& params) {
  FTestData.clear();
  return Execute([&] { return Steps(motor, params); });
}

TMotorRunEnd TRpmNoiseTest::Steps(int motor, const TRpmNoiseParams& p) {
  if (motor < 1 || motor > MaxESCSlots) return TMotorRunEnd::NotStarted;
  LogLine(FormatMsg("Run Test #%d:", motor));
  int value = Fc().GetMotor(static_cast<std::uint8_t>(motor));
  if (p.WaitBeforeStart > 0 && !Countdown(p.WaitBeforeStart)) return TMotorRunEnd::Stopped;
  if (StopRequested()) return TMotorRunEnd::Stopped;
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
      t0 = Fc().NowMs();
    }
    const std::int64_t from = Fc().NowMs();
    while (Fc().NowMs() - from < ramp.HoldTime && !StopRequested()) {
      std::uint32_t rpm = 0;
      if (!ReadTelemetry(motor, rpm)) return TMotorRunEnd::Failed;
      FTestData.push_back({static_cast<std::uint16_t>(value), rpm, Fc().NowMs() - t0});
      if (OnIdle) OnIdle();
    }
  }
  if (!RampDown(motor, value, p.DecreaseStepTHR)) return TMotorRunEnd::Failed;
  return StopRequested() ? TMotorRunEnd::Stopped : TMotorRunEnd::Done;
}

} // namespace vornix
