#include "manager/alt_speed_test.h"

#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

bool TAltSpeedTest::SetMotorsTo(const std::vector<int>& motors, int value) {
  for (int n : motors) Fc().SetMotor(static_cast<std::uint8_t>(n), static_cast<std::uint16_t>(value));
  return Send();
}

TMotorRunEnd TAltSpeedTest::Run(const std::vector<int>& motors, const TAltSpeedParams& p) {
  return Execute([&] {
    LogLine("Run Test:");
    // The outputs not chosen go out as they were at the start, whatever the
    // client held from before (a fresh link holds zeros).
    Fc().SetMotors(StoredMotors());
    if (p.WaitBeforeStart > 0 && !Countdown(p.WaitBeforeStart)) return TMotorRunEnd::Stopped;
    if (!StopRequested() && p.WaitAtRamp >= 1) {
      if (!SetMotorsTo(motors, p.RampToTHR)) return TMotorRunEnd::Failed;
      WaitMs(p.WaitAtRamp);
    }
    for (int loop = 0; loop < p.LoopCount && !StopRequested(); ++loop) {
      if (!SetMotorsTo(motors, p.Step1ToTHR)) return TMotorRunEnd::Failed;
      WaitMs(p.Step1SettleTime);
      if (!SetMotorsTo(motors, p.Step2ToTHR)) return TMotorRunEnd::Failed;
      WaitMs(p.Step2SettleTime);
    }
    return StopRequested() ? TMotorRunEnd::Stopped : TMotorRunEnd::Done;
  });
}

} // namespace vornix
