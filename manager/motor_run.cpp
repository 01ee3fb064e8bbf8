#include "manager/motor_run.h"

#include <algorithm>

#include "base/interrupt.h"
#include "base/user_interaction.h"
#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

namespace {

// Waits are cut into slices, so a stop is seen soon.
constexpr int kWaitSliceMs = 10;

} // namespace

bool OpenMotorRun(TFlightCtrlIntf& fc, bool allow3D, TFC_MOTOR& stored) {
  if (!fc.InterfaceConnectedMSP()) return false;
  bool stopped = false;
  if (!fc.cmd_MSP_CheckMotorStopped(stopped, true) || !stopped) return false;
  if (fc.IsFeature3D() && !allow3D) return false;
  if (!AskWarningYesNo(kSeriousWarningText)) return false;
  stored = fc.GetMotors();
  return true;
}

int ActiveMotorOrNone(const TFlightCtrlIntf& fc, int motor) {
  return motor >= 1 && motor <= MaxESCSlots && fc.IsMotorActive(static_cast<std::uint8_t>(motor)) ? motor : 0;
}

TMotorRun::TMotorRun(TFlightCtrlIntf& fc, const TFC_MOTOR& stored) : FFc(fc), FStored(stored) {}

// A request to end the program is a stop like the person's: the run goes on
// to its common end and keeps what it measured (its reads are not cut short
// meanwhile, see Execute).
bool TMotorRun::StopRequested() const { return FStopRequest || InterruptSignal() != 0; }

bool TMotorRun::WaitMs(int ms) {
  const std::int64_t end = FFc.NowMs() + ms;
  for (;;) {
    if (StopRequested()) return false;
    const std::int64_t left = end - FFc.NowMs();
    if (left <= 0) return true;
    FFc.SleepMs(static_cast<int>(std::min<std::int64_t>(left, kWaitSliceMs)));
    if (OnIdle) OnIdle();
  }
}

bool TMotorRun::Countdown(int seconds) {
  const std::int64_t end = FFc.NowMs() + std::int64_t{seconds} * 1000;
  bool done = true;
  for (;;) {
    const std::int64_t left = end - FFc.NowMs();
    if (left <= 0) break;
    if (OnCountdown) OnCountdown(static_cast<double>(left) / 1000.0);
    if (!WaitMs(static_cast<int>(std::min<std::int64_t>(left, 100)))) {
      done = false;
      break;
    }
  }
  if (OnCountdown) OnCountdown(-1);
  return done;
}

bool TMotorRun::Send() {
  if (FFc.cmd_MSP_SET_MOTOR()) return true;
  // The client has already tried to stop; the outputs go back to where they
  // were and that is confirmed while the line is still there, and only then
  // is the link given up.
  FFc.RestoreMotors(FStored);
  FFc.DisconnectInterface(false);
  return false;
}

bool TMotorRun::SetTestMotor(int motor, int value) {
  FFc.SetMotor(static_cast<std::uint8_t>(motor), static_cast<std::uint16_t>(value));
  return Send();
}

bool TMotorRun::RampDown(int motor, int value, int step) {
  // Signed, so a low stored value cannot wrap the count around.
  const int stored = motor >= 1 && motor <= MaxESCSlots ? FStored[motor] : 0;
  while (!StopRequested() && value > stored) {
    if (!SetTestMotor(motor, value)) return false;
    WaitMs(1);
    value -= step;
  }
  return true;
}

bool TMotorRun::ReadTelemetry(int motor, std::uint32_t& rpm) {
  if (!FFc.cmd_MSP_MOTOR_TELEMETRY()) return false;
  // A reply for fewer motors leaves the test motor's RPM from an earlier
  // reply: nothing of it is kept.
  if (FFc.MotorCount() < motor) {
    LogRedLine("Telemetry reply does not cover the test motor");
    return false;
  }
  rpm = FFc.GetESCTlmData()[motor].RPM;
  return true;
}

TMotorRunEnd TMotorRun::Execute(const std::function<TMotorRunEnd()>& body) {
  FStopRequest = false;
  if (FFc.IsArmed()) return TMotorRunEnd::NotStarted;
  FRunning = true;
  TMotorRunEnd how = TMotorRunEnd::Failed;
  try {
    // A signal would otherwise abandon the run inside a read, losing what it
    // measured; every command here ends within its own time-out anyway.
    TInterruptHold hold;
    if (FFc.cmd_MSP_MOTOR()) how = body();
  } catch (...) {
    End();
    throw;
  }
  End();
  return how;
}

void TMotorRun::End() {
  FRunning = false;
  // The client confirms the stop, or tells the person motors may still run
  // when the link is already gone.
  FFc.RestoreMotors(FStored);
  FStopRequest = false;
}

} // namespace vornix
