#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocols/flight_ctrl_types.h"

namespace vornix {

class TFlightCtrlIntf;

// Motor control of a flight controller in MSP mode, as the motor test page
// and the command line drive it: activation with its checks, the values the
// sliders send, one poll step, the stop that puts every output back to what
// it was at activation and confirms it, and the throttle calibration of PWM
// ESCs. The page keeps only the controls and the timers.
class TMotorTestSession {
public:
  static constexpr int kMaster = 9;
  static constexpr int kCalibrationSteps = 180;
  static constexpr int kCalibrationHighRounds = 80;
  static constexpr int kCalibrationLowRounds = 100;
  static constexpr int kCalibrationRoundMs = 100;
  static constexpr int kCalibrationDoneMs = 500;

  enum class TPoll { Skipped, Done, Failed };
  enum class TStatusKind { Armed, Enabled, Disabled, Disconnected };
  struct TStatus {
    std::string Text;
    TStatusKind Kind = TStatusKind::Disconnected;
  };
  struct TButtons {
    bool Calibrate = false, AltSpeed = false, Linearity = false, Noise = false;
    std::string CalibrateCaption = "Calibrate ESCs";
  };
  enum class TCalibrationPhase { High, Low };

  explicit TMotorTestSession(TFlightCtrlIntf& fc);

  TFlightCtrlIntf& Fc() const { return FFc; }
  bool Active() const { return FActive; }
  const TFC_MOTOR& StoredMotors() const { return FStoredMotors; }
  int InitialMotorAvgValue() const { return FInitialMotorAvgValue; }

  // Connects in MSP mode and checks that the controller may be driven: not
  // armed, no motor running, the motor protocol known. Refusals are shown;
  // a page that did not become active leaves the link closed.
  bool Activate();
  // Every output back to its value at activation, confirmed (or the person
  // told that motors may still run), then the link closed.
  void DeActivate();

  // The columns of the page: an output is shown when it is one of the first
  // four or drives a motor, so whatever the master moves can be seen.
  bool MotorShown(int n) const;
  bool MotorEnabled(int n) const;
  bool MasterEnabled() const;
  int EnabledMotorCount() const;

  // The slider events: nothing is sent here, the next poll sends it.
  void MasterChanged(int value);
  // Every active output from its column; the others at the lowest command.
  void MotorsChanged(const TFC_MOTOR& columns);
  bool RequestSetMotors() const { return FRequestSetMotors; }

  void SetPollEnabled(bool on) { FPollEnabled = on; }
  bool PollEnabled() const { return FPollEnabled; }
  bool PollIsBusy() const { return FPollIsBusy; }
  // One poll: sends waiting values or reads status, motors and telemetry.
  // A failure (no answer, a bad one, an armed controller) ends motor control
  // with DeActivate before it returns.
  TPoll Poll();
  // The last poll read telemetry.
  bool TelemetryRead() const { return FTelemetryRead; }

  // The status line; updates the smoothed cycle time.
  TStatus Status();
  int CycleTime() const { return FCycleTime; }
  TButtons Buttons() const;

  // The listed outputs to a value, the others as stored; refused while
  // polling or when not active.
  bool SetMotorsTo(const std::vector<int>& motors, int value);
  // The throttle calibration of PWM ESCs, from a high to a low value. Abort
  // or Cancel at any point puts the outputs back at once, confirmed. The
  // phases are told as they start.
  bool CalibrateESCs();
  // Offered the active outputs and the controller's lowest and highest
  // commands; the person narrows them. False (or no output left) calls the
  // calibration off. Without a chooser all active outputs get the
  // controller's values.
  std::function<bool(std::vector<int>& motors, int& low, int& high)> OnChooseCalibration;
  std::function<void(TCalibrationPhase)> OnCalibrationPhase;
  // The controller's values changed under the page (sliders follow).
  std::function<void()> OnMotorValuesChanged;

private:
  void GetInitialMotorValues();
  bool PollSteps();
  bool RestoreStored();
  // Waits rounds of kCalibrationRoundMs, one progress step each; false when
  // aborted.
  bool CalibrationRounds(int rounds);

  TFlightCtrlIntf& FFc;
  bool FActive = false;
  TFC_MOTOR FStoredMotors{};
  int FInitialMotorAvgValue = 0;
  int FCycleTime = 0;
  bool FPollEnabled = false;
  bool FPollIsBusy = false;
  bool FRequestSetMotors = false;
  bool FTelemetryRead = false;
};

} // namespace vornix
