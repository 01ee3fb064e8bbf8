/*
 * Defines the parameter table for the alternating-speed motor test and runs the test through the
 * TMotorRun base. Each table row pairs a key and its allowed range with a getter and a setter on
 * TAltSpeedParams, and the motor ticks become 0/1 values. Run, inside Execute, restores the stored
 * motor values, counts down and ramps the ticked motors. It then switches them between two
 * throttle values LoopCount times.
 */
#include "manager/alt_speed_test.h"

#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

const std::vector<TParamField<TAltSpeedParams>>& AltSpeedParamFields() {
  using P = TAltSpeedParams;
// Each expansion gives a row keyed Motor1 to Motor8, with range 0 to 1, that maps Motors[n - 1] to
// 0 or 1.
#define VORNIX_MOTOR(n)                                                                                                  \
  {{"Motor" #n, 0, 1, true}, [](const P& p) { return int(p.Motors[n - 1]); }, [](P& p, int v) { p.Motors[n - 1] = v != 0; }}
  static const std::vector<TParamField<P>> fields = {
      {{"WaitBeforeStart", 0, 100}, [](const P& p) { return p.WaitBeforeStart; }, [](P& p, int v) { p.WaitBeforeStart = v; }},
      {{"RampToTHR", 800, 2200}, [](const P& p) { return p.RampToTHR; }, [](P& p, int v) { p.RampToTHR = v; }},
      {{"WaitAtRamp", 0, 10000}, [](const P& p) { return p.WaitAtRamp; }, [](P& p, int v) { p.WaitAtRamp = v; }},
      {{"Step1ToTHR", 800, 2200}, [](const P& p) { return p.Step1ToTHR; }, [](P& p, int v) { p.Step1ToTHR = v; }},
      {{"Step1SettleTime", 1, 100000}, [](const P& p) { return p.Step1SettleTime; }, [](P& p, int v) { p.Step1SettleTime = v; }},
      {{"Step2ToTHR", 800, 2200}, [](const P& p) { return p.Step2ToTHR; }, [](P& p, int v) { p.Step2ToTHR = v; }},
      {{"Step2SettleTime", 1, 100000}, [](const P& p) { return p.Step2SettleTime; }, [](P& p, int v) { p.Step2SettleTime = v; }},
      {{"LoopCount", 1, 10000}, [](const P& p) { return p.LoopCount; }, [](P& p, int v) { p.LoopCount = v; }},
      VORNIX_MOTOR(1), VORNIX_MOTOR(2), VORNIX_MOTOR(3), VORNIX_MOTOR(4),
      VORNIX_MOTOR(5), VORNIX_MOTOR(6), VORNIX_MOTOR(7), VORNIX_MOTOR(8),
  };
#undef VORNIX_MOTOR
  return fields;
}

bool TAltSpeedTest::SetMotorsTo(const TAltSpeedParams& params, int value) {
  // Only ticked outputs get the new value; the others keep what the client holds, and one Send
  // carries them all. A failed send ends Run with Failed.
  for (int n = 1; n <= 8; ++n)
    if (params.Motors[n - 1]) Fc().SetMotor(static_cast<std::uint8_t>(n), static_cast<std::uint16_t>(value));
  return Send();
}

TMotorRunEnd TAltSpeedTest::Run(const TAltSpeedParams& p) {
  return Execute([&] {
    LogLine("Run Test:");
    // The outputs not chosen go out as they were at the start, whatever the
    // client held from before (a fresh link holds zeros).
    Fc().SetMotors(StoredMotors());
    // WaitBeforeStart 0 skips the countdown, and a countdown that returns false ends the run as
    // Stopped.
    if (p.WaitBeforeStart > 0 && !Countdown(p.WaitBeforeStart)) return TMotorRunEnd::Stopped;
    // WaitAtRamp 0 skips the ramp.
    if (!StopRequested() && p.WaitAtRamp >= 1) {
      if (!SetMotorsTo(p, p.RampToTHR)) return TMotorRunEnd::Failed;
      WaitMs(p.WaitAtRamp);
    }
    // Example: LoopCount 5 with both settle times at 250 ms gives about 2.5 s of stepping. A stop
    // request is checked only before each pass, so a pass already begun completes both steps.
    for (int loop = 0; loop < p.LoopCount && !StopRequested(); ++loop) {
      if (!SetMotorsTo(p, p.Step1ToTHR)) return TMotorRunEnd::Failed;
      WaitMs(p.Step1SettleTime);
      if (!SetMotorsTo(p, p.Step2ToTHR)) return TMotorRunEnd::Failed;
      WaitMs(p.Step2SettleTime);
    }
    // The run ends as Done only when no stop was requested, even if every pass ran.
    return StopRequested() ? TMotorRunEnd::Stopped : TMotorRunEnd::Done;
  });
}

} // namespace vornix
