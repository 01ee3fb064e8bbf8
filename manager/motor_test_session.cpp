/*
 * Drives a flight controller's motors over MSP for the motor test page. Activate connects, checks
 * the controller and stores its motor values. Slider events only change the client's values and
 * set FRequestSetMotors. The next Poll sends those values, or otherwise reads status, motors and
 * telemetry, and any failed poll calls DeActivate. DeActivate and CalibrateESCs both return the
 * outputs to the stored values through RestoreStored. CalibrateESCs refuses to run while polling
 * is enabled or busy, so the caller must stop the poll timer first.
 */
#include "manager/motor_test_session.h"

#include "base/format.h"
#include "base/user_interaction.h"
#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

namespace {

// Outputs 1 to 4 are always shown while connected. From 5 on, an output is shown only within
// MaxValidESCNum or when it is active.
constexpr int kFirstHiddenOutput = 5;

} // namespace

TMotorTestSession::TMotorTestSession(TFlightCtrlIntf& fc) : FFc(fc) {}

// --- activation ------------------------------------------------------------------

bool TMotorTestSession::Activate() {
  // Calling this again while active changes nothing and keeps the open link.
  if (FActive) return true;
  FCycleTime = 0;
  FRequestSetMotors = false;
  if (FFc.BLEselected())
    ShowWarning("Caution: BluetoothLE interfaces may be very slow!\\nBetter use USB connection for Motor testing.");
  // A 4way link is closed before the MSP connection is made.
  if (FFc.IntfMode() == if_4way) FFc.DisconnectInterface(true);
  const bool connected = FFc.ConnectInterfaceMSP(true) && FFc.cmd_MSP_3D();
  // The motor protocol decides the stop value, DShot and 3D: without it
  // nothing is driven (a calibration would take DShot for PWM and send full
  // throttle).
  if (connected && FFc.cmd_MSP_ADVANCED_CONFIG()) {
    bool stopped = false;
    // If the stop check fails or a motor is running, nothing is shown here: FActive stays false
    // and the link is closed below.
    if (FFc.cmd_MSP_CheckMotorStopped(stopped, true) && stopped) {
      GetInitialMotorValues();
      // EnabledMotorCount also needs a disarmed controller, so an armed one lands here too.
      if (EnabledMotorCount() == 0)
        ShowWarning(FormatMsg("Initialization of Motor Test Mode failed!\\n\\nPlease check current %s rev %s support for this "
                              "application function\\nand that the output for motors are enabled!!",
                              FFc.VariantName(), FFc.FCVersionStr()));
      else FActive = true;
    }
  } else if (FFc.InterfaceConnectedMSP()) {
    ShowError(FormatMsg("Initialization of Motor Test Mode failed!\\n\\nPlease check current %s rev %s support for this "
                        "application function!",
                        FFc.VariantName(), FFc.FCVersionStr()));
  }
  // Every refusal path leaves the link closed.
  if (!FActive) FFc.DisconnectInterface(true);
  return FActive;
}

void TMotorTestSession::GetInitialMotorValues() {
  FStoredMotors = FFc.GetMotors();
  int sum = 0, count = 0;
  for (int n = 1; n <= MaxESCSlots; ++n)
    if (FFc.IsMotorActive(static_cast<std::uint8_t>(n))) {
      sum += FFc.GetMotor(static_cast<std::uint8_t>(n));
      ++count;
    }
  // Integer average of the active outputs, for example 1000, 1000 and 1001 give 3001 / 3 = 1000.
  // With no active output the average is 0.
  FInitialMotorAvgValue = count ? sum / count : 0;
}

void TMotorTestSession::DeActivate() {
  // Polling is switched off first. The stored values are written back only when active, since only
  // then were they read.
  FPollEnabled = false;
  if (FActive) RestoreStored();
  FActive = false;
  FRequestSetMotors = false;
  FTelemetryRead = false;
  FFc.DisconnectInterface(true);
}

bool TMotorTestSession::RestoreStored() {
  // The client tells the person itself when the stop is not confirmed.
  const bool restored = FFc.RestoreMotors(FStoredMotors);
  if (OnMotorValuesChanged) OnMotorValuesChanged();
  return restored;
}

// --- columns -----------------------------------------------------------------------

bool TMotorTestSession::MotorShown(int n) const {
  if (n < 1 || n > MaxESCSlots) return false;
  // Without a link, every output in range is shown.
  if (!FFc.InterfaceConnectedMSP()) return true;
  // For example, with MaxValidESCNum 4 an inactive output 6 is hidden, while an inactive output 3
  // stays shown.
  return n < kFirstHiddenOutput || n <= FFc.MaxValidESCNum() || FFc.IsMotorActive(static_cast<std::uint8_t>(n));
}

bool TMotorTestSession::MotorEnabled(int n) const {
  return MotorShown(n) && FFc.IsMotorActive(static_cast<std::uint8_t>(n)) && !FFc.IsArmed();
}

bool TMotorTestSession::MasterEnabled() const { return !FFc.IsArmed() && EnabledMotorCount() > 0; }

int TMotorTestSession::EnabledMotorCount() const {
  int count = 0;
  for (int n = 1; n <= MaxESCSlots; ++n)
    if (MotorEnabled(n)) ++count;
  return count;
}

// --- slider events --------------------------------------------------------------------

void TMotorTestSession::MasterChanged(int value) {
  if (!FActive) return;
  FFc.SetMotorsAllActive(static_cast<std::uint16_t>(value));
  FRequestSetMotors = true;
}

void TMotorTestSession::MotorsChanged(const TFC_MOTOR& columns) {
  if (!FActive) return;
  // Everything starts at Mincommand, then each active output takes its own column value.
  FFc.SetMotorsAllActive(FFc.Mincommand());
  for (int n = 1; n <= MaxESCSlots; ++n)
    if (FFc.IsMotorActive(static_cast<std::uint8_t>(n))) FFc.SetMotor(static_cast<std::uint8_t>(n), columns[n]);
  FRequestSetMotors = true;
}

// --- polling ---------------------------------------------------------------------------

TMotorTestSession::TPoll TMotorTestSession::Poll() {
  // A timer tick that arrives during a running poll is skipped rather than nested.
  if (!FActive || FPollIsBusy) return TPoll::Skipped;
  FPollIsBusy = true;
  // Logging is suspended unless the log detail level is 4. The end lambda undoes this, shows com
  // errors again and clears the busy flag, on both the normal and the exception path.
  const bool quiet = LogDetailLevel() != 4;
  if (quiet) SuspendLog();
  FFc.SetHideComErrors(true);
  auto end = [&] {
    FFc.SetHideComErrors(false);
    if (quiet) ResumeLog();
    FPollIsBusy = false;
  };
  bool ok = false;
  try {
    ok = PollSteps();
  } catch (...) {
    end();
    DeActivate();
    throw;
  }
  end();
  if (!ok) {
    LogRedLine("Motor test: the flight controller failed a poll, motor control ended");
    DeActivate();
    return TPoll::Failed;
  }
  if (OnMotorValuesChanged) OnMotorValuesChanged();
  return TPoll::Done;
}

bool TMotorTestSession::PollSteps() {
  // Cleared on each poll, so TelemetryRead reflects only this poll.
  FTelemetryRead = false;
  // A pending send uses the whole poll: the values go out and the motors are read back. Status and
  // telemetry wait for the next poll.
  if (FRequestSetMotors) {
    FRequestSetMotors = false;
    return FFc.cmd_MSP_SET_MOTOR() && FFc.cmd_MSP_MOTOR();
  }
  // An armed controller counts as a failed poll, so Poll ends motor control.
  if (!FFc.cmd_MSP_STATUS() || FFc.IsArmed() || !FFc.cmd_MSP_MOTOR()) return false;
  // Telemetry the controller offers must come: a fault there is a fault of
  // the link that drives the motors.
  if (FFc.useDshotTelemetry() && FFc.ApiVersion() > 141) {
    if (!FFc.cmd_MSP_MOTOR_TELEMETRY()) return false;
    FTelemetryRead = true;
  } else if (FFc.useESCSensor()) {
    if (!FFc.cmd_MSP_ESC_SENSOR_DATA()) return false;
    FTelemetryRead = true;
  }
  return true;
}

// --- status and buttons ------------------------------------------------------------------

TMotorTestSession::TStatus TMotorTestSession::Status() {
  // A disconnected controller returns early and leaves the cycle time untouched.
  if (!FFc.InterfaceConnectedMSP()) return {"FC disconnected", TStatusKind::Disconnected};
  TStatus status;
  if (FFc.IsArmed()) status = {"ARMED - Controls disabled", TStatusKind::Armed};
  else if (FActive) status = {"Controls enabled", TStatusKind::Enabled};
  else status = {"Controls disabled", TStatusKind::Disabled};
  if (FFc.IsFeature3D()) status.Text = "3D mode - " + status.Text;
  const int cycle = FFc.CycleTime();
  // The first sample is taken as is, then each new one is averaged with the old value. For example
  // 1000, then 1200 gives 1100, then 1300 gives 1200.
  FCycleTime = FCycleTime == 0 ? cycle : (FCycleTime + cycle) / 2;
  return status;
}

TMotorTestSession::TButtons TMotorTestSession::Buttons() const {
  TButtons buttons;
  if (!FActive) return buttons;
  const bool mode3D = FFc.IsFeature3D();
  buttons.AltSpeed = true;
  // Linearity and Noise need DShot with telemetry. Calibrate needs a non-DShot output. Both are
  // off in 3D mode.
  buttons.Linearity = buttons.Noise = !mode3D && FFc.IsDShot() && FFc.useDshotTelemetry();
  buttons.Calibrate = !mode3D && !FFc.IsDShot();
  if (!buttons.Calibrate) buttons.CalibrateCaption = "(DSHOT/3D)";
  return buttons;
}

// --- calibration ---------------------------------------------------------------------------

bool TMotorTestSession::SetMotorsTo(const std::vector<int>& motors, int value) {
  // Refused while the timer may poll, so calibration commands never interleave with polls.
  if (FPollEnabled || FPollIsBusy || !FActive) return false;
  TFC_MOTOR values = FStoredMotors;
  for (int n : motors) {
    // One out-of-range output refuses the whole request before anything is set or sent.
    if (n < 1 || n > MaxESCSlots) return false;
    values[n] = static_cast<std::uint16_t>(value);
  }
  FFc.SetMotors(values);
  // The values are sent, then the motors are read back. The page is told either way, even on
  // failure.
  const bool ok = FFc.cmd_MSP_SET_MOTOR() && FFc.cmd_MSP_MOTOR();
  if (OnMotorValuesChanged) OnMotorValuesChanged();
  return ok;
}

bool TMotorTestSession::CalibrationRounds(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    // Each round is 100 ms. The 80 high rounds take 8 s and the 100 low rounds take 10 s, together
    // the 180 progress steps.
    FFc.SleepMs(kCalibrationRoundMs);
    AddProgress();
    if (ProgressAborted()) return false;
  }
  return true;
}

bool TMotorTestSession::CalibrateESCs() {
  // Full throttle on a DShot output is full throttle, not a calibration.
  if (!FActive || FFc.IsFeature3D() || FFc.IsDShot()) return false;
  // The calibration starts from the stored values, whatever the sliders held.
  RestoreStored();
  std::vector<int> motors;
  for (int n = 1; n <= MaxESCSlots; ++n)
    if (FFc.IsMotorActive(static_cast<std::uint8_t>(n))) motors.push_back(n);
  if (motors.empty()) return false;
  int low = FFc.Mincommand(), high = FFc.Maxthrottle();
  // The chooser may narrow the outputs and change low and high, so the list is checked for
  // emptiness again.
  if (OnChooseCalibration && !OnChooseCalibration(motors, low, high)) return false;
  if (motors.empty()) return false;
  if (!AskOkCancel("Power OFF ESCs, Click OK to continue...")) return false;
  bool done = false;
  try {
    // High throttle is set before the person powers the ESCs on.
    if (SetMotorsTo(motors, high) && AskOkCancel("Power ON ESCs, Click OK to continue...")) {
      ShowProgress(kCalibrationSteps, true, true);
      SetProgressText("Calibrating Max Trottle...");
      if (OnCalibrationPhase) OnCalibrationPhase(TCalibrationPhase::High);
      if (CalibrationRounds(kCalibrationHighRounds) && SetMotorsTo(motors, low)) {
        SetProgressText("Calibrating Min Trottle...");
        if (OnCalibrationPhase) OnCalibrationPhase(TCalibrationPhase::Low);
        if (CalibrationRounds(kCalibrationLowRounds)) {
          SetProgressText("Calibration done.");
          FFc.SleepMs(kCalibrationDoneMs);
          done = true;
        }
      }
      CloseProgress();
    }
  } catch (...) {
    // On an exception the progress window is closed and the outputs restored before rethrowing.
    CloseProgress();
    RestoreStored();
    throw;
  }
  // However it ended: the outputs back at once, confirmed, and the next
  // poll sends the same.
  RestoreStored();
  // The stored values are also queued, so the next poll sends them again.
  FFc.SetMotors(FStoredMotors);
  FRequestSetMotors = true;
  return done;
}

} // namespace vornix
