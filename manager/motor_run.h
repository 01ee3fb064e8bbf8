#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "protocols/flight_ctrl_types.h"

namespace vornix {

class TFlightCtrlIntf;

// Asked before any measured motor test opens; No is the default.
inline constexpr const char* kSeriousWarningText =
    "                 ! S E R I O U S   W A R N I N G !\\n\\nThe following test, will cause the motors to spin up fast\\n"
    "      and may lead to severe damage and/or injury!!!\\n\\nIt is also still beta state and may contain bugs.\\n"
    "                    Use it on your own risk.\\n\\n                    Do you wnat to proceed?\\n\\nOnly click "
    "\"Yes\", if removed all propellers and agree to\\n\\n                 \"USAGE ON YOUR OWN RISK!\".\\n";

// The checks before a measured motor test opens: an MSP link, every motor
// still and the controller disarmed (refusals are shown), no 3D mode unless
// allowed, and Yes to the warning. stored gets the motor values then.
bool OpenMotorRun(TFlightCtrlIntf& fc, bool allow3D, TFC_MOTOR& stored);

// A motor from a parameter set or the command line, when it is an active
// output; else 0 (none).
int ActiveMotorOrNone(const TFlightCtrlIntf& fc, int motor);

// How a measured motor run ended.
enum class TMotorRunEnd {
  NotStarted, // the controller is armed, or no motor was chosen
  Done,
  Stopped, // a stop request (button, key, mouse, signal, window closed)
  Failed,  // a motor or telemetry command failed
};

// What every measured motor run shares: the stop request, the countdown and
// the waits on the controller's clock, sending motor values, and the common
// end that puts every output back to its value at the start. A failed motor
// command restores and confirms before the link is given up, so a motor is
// never left spinning on a line that is still open.
class TMotorRun {
public:
  TMotorRun(TFlightCtrlIntf& fc, const TFC_MOTOR& stored);
  virtual ~TMotorRun() = default;
  TMotorRun(const TMotorRun&) = delete;
  TMotorRun& operator=(const TMotorRun&) = delete;

  TFlightCtrlIntf& Fc() const { return FFc; }
  const TFC_MOTOR& StoredMotors() const { return FStored; }
  bool Running() const { return FRunning; }
  void RequestStop() { FStopRequest = true; }
  // A stop was asked for, by the caller or by a signal.
  bool StopRequested() const;

  // Called during every wait, after each slice: the window shows its events
  // there, a test presses a key.
  std::function<void()> OnIdle;
  // The seconds left of the countdown, then -1 once it is over.
  std::function<void(double)> OnCountdown;

protected:
  // false when a stop came first.
  bool Countdown(int seconds);
  bool WaitMs(int ms);
  // The outputs as set on the client go out; a failure ends the run.
  bool Send();
  bool SetTestMotor(int motor, int value);
  // Ramp-down from value in steps to the test motor's stored value, the
  // stored value itself never sent from here.
  bool RampDown(int motor, int value, int step);
  bool ReadTelemetry(int motor, std::uint32_t& rpm);
  // An armed controller runs nothing. Otherwise body runs once the
  // controller's motor values were read, and every way out of it (an abort
  // too) ends with every output back at its stored value, confirmed, or the
  // warning that motors may still run when the link is gone.
  TMotorRunEnd Execute(const std::function<TMotorRunEnd()>& body);

private:
  void End();

  TFlightCtrlIntf& FFc;
  TFC_MOTOR FStored;
  bool FRunning = false;
  bool FStopRequest = false;
};

} // namespace vornix
