/*
 * Runs the throttle linearity test on one motor and turns its samples into averaged data, a chart
 * and CSV text. TLinearityTest::Run clears both arrays, lets the base class's Execute drive Steps,
 * and then aggregates the raw samples whatever the outcome. A stopped or failed run therefore
 * still leaves the averages of what it measured. Steps fills FDataRaw with one record per
 * telemetry read, and AggregateRawData collapses these into one record per throttle step.
 * LinearityChart and LinearityCsv read that aggregated array, while LinearityParamFields gives
 * each parameter a key and a range for parameter sets.
 */
#include "manager/linearity_test.h"

#include <algorithm>

#include "base/format.h"
#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

namespace {

// Rounds sum/count to the nearest whole number, with halves going to the even one; count must not
// be 0. For 5/2 the quotient is 2 with rest 1, an exact half on an even quotient, so the result is
// 2. For 7/2 the quotient is 3, which is odd, so the result is 4.
std::uint32_t MeanHalfToEven(std::uint64_t sum, std::uint64_t count) {
  const std::uint64_t quotient = sum / count, rest = sum % count;
  const bool up = 2 * rest > count || (2 * rest == count && (quotient & 1) != 0);
  return static_cast<std::uint32_t>(quotient + (up ? 1 : 0));
}

} // namespace

TTestDataArray AggregateRawData(const TTestDataArray& raw) {
  TTestDataArray data;
  if (raw.size() < 2) return data;
  // Only consecutive records with the same THR form one group, so a throttle value met twice apart
  // yields two records. Each group has at least one member, so the mean never divides by zero.
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t j = i;
    std::uint64_t sum = 0;
    while (j < raw.size() && raw[j].THR == raw[i].THR) sum += raw[j++].RPM;
    data.push_back({raw[i].THR, MeanHalfToEven(sum, j - i)});
    i = j;
  }
  return data;
}

TTestChartData LinearityChart(const TTestDataArray& data, const TLinearityParams& params) {
  TTestChartData chart;
  if (data.empty()) return chart;
  chart.Title = "Throttle Linearity Chart";
  // The extremes are taken over RPM, not throttle; the ideal line runs between them.
  const auto [lo, hi] = std::minmax_element(data.begin(), data.end(), [](auto& a, auto& b) { return a.RPM < b.RPM; });
  const double min = lo->RPM, max = hi->RPM;
  // Equal extremes, a single record included, leave the chart with a title but no series.
  if (min == max) return chart;
  TTestChartSeries ideal{"Throttle", {}}, rpm{"rpm", {}};
  const double span = data.size() > 1 ? static_cast<double>(data.size() - 1) : 1.0;
  for (std::size_t j = 0; j < data.size(); ++j) {
    rpm.Points.emplace_back(data[j].THR, data[j].RPM);
    // The ideal point follows the record's index, not its throttle, so the line is straight in
    // throttle only for evenly spaced steps. For example, three records with RPM extremes 1000 and
    // 3000 give span 2 and ideal values 1000, 2000 and 3000.
    ideal.Points.emplace_back(data[j].THR, min + static_cast<double>(j) * (max - min) / span);
  }
  chart.Series = {std::move(ideal), std::move(rpm)};
  // The throttle range comes from the first and last records, which Steps writes in rising
  // throttle order.
  chart.Footer = FormatMsg("Motor #%d / %d - %d thr / step: %d @%d ms / avg: %d ", params.Motor, data.front().THR, data.back().THR,
                           params.StepWidthTHR, params.StepSettleTime, params.AverageCount);
  return chart;
}

std::string LinearityCsv(const TTestDataArray& data) {
  // Fields are separated by semicolons, with a trailing separator on every line, the header
  // included.
  std::string text = "throttle;rpm;\n";
  for (const auto& r : data) text += FormatMsg("%d;%d;\n", r.THR, r.RPM);
  return text;
}

const std::vector<TParamField<TLinearityParams>>& LinearityParamFields() {
  using P = TLinearityParams;
  // The list is built once on the first call; each entry pairs a key and its allowed range with a
  // getter and a setter of the matching field.
  static const std::vector<TParamField<P>> fields = {
      {{"WaitBeforeStart", 0, 100}, [](const P& p) { return p.WaitBeforeStart; }, [](P& p, int v) { p.WaitBeforeStart = v; }},
      {{"RampToTHR", 1000, 2000}, [](const P& p) { return p.RampToTHR; }, [](P& p, int v) { p.RampToTHR = v; }},
      {{"WaitAtRamp", 0, 10000}, [](const P& p) { return p.WaitAtRamp; }, [](P& p, int v) { p.WaitAtRamp = v; }},
      {{"StepWidthTHR", 1, 100}, [](const P& p) { return p.StepWidthTHR; }, [](P& p, int v) { p.StepWidthTHR = v; }},
      {{"StepSettleTime", 1, 10000}, [](const P& p) { return p.StepSettleTime; }, [](P& p, int v) { p.StepSettleTime = v; }},
      {{"MaxTHR", 1000, 2000}, [](const P& p) { return p.MaxTHR; }, [](P& p, int v) { p.MaxTHR = v; }},
      {{"AverageCount", 1, 500}, [](const P& p) { return p.AverageCount; }, [](P& p, int v) { p.AverageCount = v; }},
      {{"DecreaseStepTHR", 1, 10}, [](const P& p) { return p.DecreaseStepTHR; }, [](P& p, int v) { p.DecreaseStepTHR = v; }},
      {{"Motor", 0, 8}, [](const P& p) { return p.Motor; }, [](P& p, int v) { p.Motor = v; }},
  };
  return fields;
}

TMotorRunEnd TLinearityTest::Run(const TLinearityParams& params) {
  FDataRaw.clear();
  FTestData.clear();
  const TMotorRunEnd how = Execute([&] { return Steps(params.Motor, params); });
  // Aggregation runs on every end, so TestData holds what was measured up to a stop or failure.
  FTestData = AggregateRawData(FDataRaw);
  return how;
}

TMotorRunEnd TLinearityTest::Steps(int motor, const TLinearityParams& p) {
  // Motor 0, the default, means none chosen and gives NotStarted without touching the controller.
  if (motor < 1 || motor > MaxESCSlots) return TMotorRunEnd::NotStarted;
  LogLine(FormatMsg("Run Test #%d:", motor));
  if (p.WaitBeforeStart > 0 && !Countdown(p.WaitBeforeStart)) return TMotorRunEnd::Stopped;
  if (StopRequested()) return TMotorRunEnd::Stopped;
  int value = p.RampToTHR;
  // The controller first gets StoredMotors(), and only then does the test motor get its ramp
  // value.
  Fc().SetMotors(StoredMotors());
  if (!SetTestMotor(motor, value)) return TMotorRunEnd::Failed;
  if (p.WaitAtRamp > 0) WaitMs(p.WaitAtRamp);
  while (!StopRequested()) {
    if (!SetTestMotor(motor, value)) return TMotorRunEnd::Failed;
    WaitMs(p.StepSettleTime);
    // Each step takes AverageCount reads; a stop between reads keeps the samples already taken for
    // that step.
    for (int n = 0; n < p.AverageCount && !StopRequested(); ++n) {
      std::uint32_t rpm = 0;
      if (!ReadTelemetry(motor, rpm)) return TMotorRunEnd::Failed;
      FDataRaw.push_back({static_cast<std::uint16_t>(value), rpm});
    }
    // With the defaults, the steps measure 1000 up to 2000 inclusive. The next value, 2001,
    // exceeds MaxTHR, so value goes back to 2000, the last measured throttle. That value is then
    // handed to RampDown together with DecreaseStepTHR.
    value += p.StepWidthTHR;
    if (value > p.MaxTHR) {
      value -= p.StepWidthTHR;
      if (!RampDown(motor, value, p.DecreaseStepTHR)) return TMotorRunEnd::Failed;
      // A stop requested during the ramp-down is reported as Stopped rather than Done.
      return StopRequested() ? TMotorRunEnd::Stopped : TMotorRunEnd::Done;
    }
  }
  // The loop is left here only when a stop is requested between steps.
  return TMotorRunEnd::Stopped;
}

} // namespace vornix
