#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "manager/motor_run.h"
#include "manager/test_chart_data.h"
#include "manager/test_param_sets.h"

namespace vornix {

struct TRpmNoiseRamp {
  bool Active = true;
  int THR = 1000;
  int HoldTime = 2000; // ms
};

struct TRpmNoiseParams {
  static constexpr int kRamps = 5;
  int WaitBeforeStart = 2;   // s
  int WaitAtFirstRamp = 500; // ms
  int DecreaseStepTHR = 5;
  bool ChartYMinZero = false;
  int Motor = 0; // 1..8, 0: none
  std::array<TRpmNoiseRamp, kRamps> Ramps{{{true, 1200, 2000}, {true, 1400, 2000}, {true, 1600, 2000}, {true, 1800, 2000}, {true, 2000, 2000}}};
};

// The keys of a parameter set, with the ranges of the controls.
const std::vector<TParamField<TRpmNoiseParams>>& RpmNoiseParamFields();

struct TNoiseSample {
  std::uint16_t THR = 0;
  std::uint32_t RPM = 0;
  std::int64_t TS = 0; // ms since recording started
  bool operator==(const TNoiseSample&) const = default;
};
using TNoiseSamples = std::vector<TNoiseSample>;

TTestChartData RpmNoiseChart(const TNoiseSamples& data, int motor);
std::string RpmNoiseCsv(const TNoiseSamples& data);

// One motor held at up to five throttle levels, the telemetry RPM recorded
// as fast as the controller answers; shared by the window and `vornix motors
// noise`.
class TRpmNoiseTest final : public TMotorRun {
public:
  using TMotorRun::TMotorRun;

  TMotorRunEnd Run(const TRpmNoiseParams& params);
  const TNoiseSamples& TestData() const { return FTestData; }

private:
  TMotorRunEnd Steps(int motor, const TRpmNoiseParams& params);

  TNoiseSamples FTestData;
};

} // namespace vornix
