#pragma once

#include <vector>

#include "manager/motor_run.h"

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
};

// The chosen motors back and forth between two throttle values; nothing is
// recorded. Shared by the window and `vornix motors alt`.
class TAltSpeedTest final : public TMotorRun {
public:
  using TMotorRun::TMotorRun;

  // motors: output numbers 1..8; none sends the unchanged values.
  TMotorRunEnd Run(const std::vector<int>& motors, const TAltSpeedParams& params);

private:
  bool SetMotorsTo(const std::vector<int>& motors, int value);
};

} // namespace vornix
