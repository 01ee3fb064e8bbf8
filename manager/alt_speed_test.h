#pragma once

#include <array>
#include <vector>

#include "manager/motor_run.h"
#include "manager/test_param_sets.h"

namespace vornix {

struct TAltSpeedParams {
  int WaitBeforeStart = 2; // s
  int RampToTHR = 1000;
  int WaitAtRamp = 500; // ms
  int Step1ToTHR = 1000;
  int Step1SettleTime = 250; // ms
  int Step2ToTHR = 1000;
  int Step2SettleTime = 250; // ms
  int LoopCount = 5;
  std::array<bool, 8> Motors{}; // outputs 1..8 ticked
};

// The keys of a parameter set, with the ranges of the controls.
const std::vector<TParamField<TAltSpeedParams>>& AltSpeedParamFields();

// The chosen motors back and forth between two throttle values; nothing is
// recorded. Shared by the window and `vornix motors alt`.
class TAltSpeedTest final : public TMotorRun {
public:
  using TMotorRun::TMotorRun;

  // No motor ticked sends the unchanged values.
  TMotorRunEnd Run(const TAltSpeedParams& params);

private:
  bool SetMotorsTo(const TAltSpeedParams& params, int value);
};

} // namespace vornix
