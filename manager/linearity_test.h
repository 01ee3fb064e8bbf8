#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manager/motor_run.h"
#include "manager/test_chart_data.h"
#include "manager/test_param_sets.h"

namespace vornix {

struct TLinearityParams {
  int WaitBeforeStart = 2; // s
  int RampToTHR = 1000;
  int WaitAtRamp = 1000; // ms
  int StepWidthTHR = 1;
  int StepSettleTime = 20; // ms
  int MaxTHR = 2000;
  int AverageCount = 1;
  int DecreaseStepTHR = 5;
  int Motor = 0; // 1..8, 0: none
};

// The keys of a parameter set, with the ranges of the controls.
const std::vector<TParamField<TLinearityParams>>& LinearityParamFields();

struct TTestDataRec {
  std::uint16_t THR = 0;
  std::uint32_t RPM = 0;
  bool operator==(const TTestDataRec&) const = default;
};
using TTestDataArray = std::vector<TTestDataRec>;

// One record per run of equal throttle values, the mean RPM rounded to the
// nearest (halves to even); fewer than two records give none.
TTestDataArray AggregateRawData(const TTestDataArray& raw);
// "Throttle" is the straight line from the lowest to the highest RPM; no
// series when every RPM is the same.
TTestChartData LinearityChart(const TTestDataArray& data, const TLinearityParams& params);
std::string LinearityCsv(const TTestDataArray& data);

// One motor up a staircase of throttle values with the telemetry RPM at
// each step, then down again; the window and `vornix motors linearity` run
// it alike.
class TLinearityTest final : public TMotorRun {
public:
  using TMotorRun::TMotorRun;

  // Without a motor it runs nothing but the common end.
  TMotorRunEnd Run(const TLinearityParams& params);
  const TTestDataArray& RawData() const { return FDataRaw; }
  const TTestDataArray& TestData() const { return FTestData; }

private:
  TMotorRunEnd Steps(int motor, const TLinearityParams& params);

  TTestDataArray FDataRaw;
  TTestDataArray FTestData;
};

} // namespace vornix
