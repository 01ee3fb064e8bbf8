#pragma once

#include <QFrame>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "manager/motor_test_session.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

namespace vornix {

class TVornixInterfaceManager;
class TfraMotorControl;
class TfraTestChart;

enum TTlmID { tlmRPM, tlmIVP, tlmTEMP, tlmVOLT, tlmCUR, tlmCONS };

// The motor test page: spins the motors behind a flight controller one by
// one or together while the person has ticked the risk box, shows what the
// controller and the ESCs report, and calibrates PWM ESCs. Motor control
// itself is the session's (manager/motor_test_session.h); the page holds
// the controls, the idle poll and the live RPM chart.
class TfraCFMotorTest : public QFrame {
  Q_OBJECT

public:
  // The last seconds the live chart shows.
  static constexpr double kChartSeconds = 30;
  static constexpr int kPollOffMs = 100;
  enum TMotorTest { mtAltSpeed, mtThroLinearity, mtRpmNoise };

  explicit TfraCFMotorTest(QWidget* parent = nullptr);
  ~TfraCFMotorTest() override;

  // The manager whose flight-controller client the page drives; none:
  // nothing can be started.
  void Init(TVornixInterfaceManager* manager);
  bool Activate();
  // Motor control ends: the outputs back as at activation, the link closed.
  void DeActivate();
  void ExitFrame() { DeActivate(); }
  bool Active() const { return FSession && FSession->Active(); }
  // The expert mode shows the three test buttons.
  void SetExpertMode(bool on);

  // The measured tests open their windows here; the controller is the
  // test's alone while it runs.
  std::function<void(TMotorTest)> OnStartTest;

  TMotorTestSession* Session() const { return FSession.get(); }
  TfraMotorControl* MotorControl(int n) const { return FMotorControls.at(static_cast<std::size_t>(n - 1)); }
  QCheckBox* ActivateBox() const { return cbxActivate; }
  QPushButton* CalibrateButton() const { return btnCalibrateESC; }
  QPushButton* AltSpeedButton() const { return btnAltSpeedTest; }
  QPushButton* ThroLinearityButton() const { return btnThroLinearityTest; }
  QPushButton* RpmNoiseButton() const { return btnRpmNoiseTest; }
  QTableWidget* TelemetryGrid() const { return sgdTLM; }
  const std::vector<TTlmID>& TelemetryRows() const { return FTLMRowIds; }
  QLabel* StatusLabel() const { return lblStatus; }
  QLabel* CycleTimeLabel() const { return lblCycleTimeValue; }
  TfraTestChart* RpmChart() const { return FRpmChart; }
  QTimer* IdleTimer() const { return FIdleTimer; }
  QTimer* PollOffTimer() const { return FPollOffTimer; }

private:
  void BuildControls();
  void cbxActivateClick();
  void btnCalibrateESCClick();
  void StartTest(TMotorTest test);
  // An action that needs the controller alone: run now, or 100 ms after the
  // poll that is running.
  bool WaitForPoll(std::function<void()> again);
  void AppEventsIdle();
  void StartPolling();
  void StopPolling();
  void PollFC();
  void DoMotorValueChange(TfraMotorControl* Sender, int MotorNum);
  void UpdateMotorControls();
  int EnableMotorControls();
  void MotorValuesToControls();
  void ShowTelemetry();
  void ShowStatus();
  void ShowButtons();
  void DisableAllMotorControls();
  void FollowChart();
  void ManagerControls(bool enable);

  TVornixInterfaceManager* Fifm = nullptr;
  std::unique_ptr<TMotorTestSession> FSession;
  std::array<TfraMotorControl*, 9> FMotorControls{};
  std::vector<TTlmID> FTLMRowIds;
  bool FMotorValuesUpdating = false;
  std::function<void()> FPollOffAction;
  double FChartStartMs = -1;

  QTimer* FIdleTimer = nullptr;
  QTimer* FPollOffTimer = nullptr;
  QWidget* pnlSliders = nullptr;
  QTableWidget* sgdTLM = nullptr;
  TfraTestChart* FRpmChart = nullptr;
  QPushButton* btnCalibrateESC = nullptr;
  QPushButton* btnAltSpeedTest = nullptr;
  QPushButton* btnThroLinearityTest = nullptr;
  QPushButton* btnRpmNoiseTest = nullptr;
  QCheckBox* cbxActivate = nullptr;
  QLabel* lblStatus = nullptr;
  QLabel* lblCycleTimeValue = nullptr;
};

} // namespace vornix
