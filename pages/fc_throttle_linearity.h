#pragma once

#include <QFrame>
#include <array>
#include <memory>

#include "manager/linearity_test.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace vornix {

class TFlightCtrlIntf;
class TfraTestChart;

// The throttle linearity test window: one motor up a staircase of throttle
// values, its RPM against the throttle beside the ideal straight line. The
// run itself is TLinearityTest; the window adds the controls, the
// parameter sets, the chart and the export, and ends a run on the button, a
// key or a mouse button anywhere in the program.
class TfraFCThrottleLinearity : public QFrame {
  Q_OBJECT

public:
  static constexpr const char* kIniFileName = "ThrottleLinearityTest.ini";

  explicit TfraFCThrottleLinearity(QWidget* parent = nullptr);
  ~TfraFCThrottleLinearity() override;

  // The checks and the warning; false: the window does not open.
  bool Init(TFlightCtrlIntf& fc);
  // A close during a run asks for the stop and closes after the run's end.
  void DoOnClose(bool& CanClose);

  bool TestRunning() const { return FTest && FTest->Running(); }
  const TTestDataArray& TestData() const;
  TfraTestChart* Chart() const { return FChart; }
  TLinearityParams Params() const;
  void SetParams(const TLinearityParams& params);
  // Whether the export could be written, after btnExportData.
  bool ExportCsv(const std::string& path);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void btnRunTestClick();
  void RunTest();
  void DrawChart();
  void InitMotorChoice();
  void cbxMotorClick(int motor);
  int SelectedMotor() const;
  void SetMotorChoice(int motor);
  void StoreSettings();
  void RestoreSettings();
  void DeleteSettings();
  void LoadSettingsList();
  void UpdateSettingsButtons();
  void UpdateDataButtons();
  void btnExportDataClick();
  void SetControlsEnabled(bool on);
  TTestParamSets ParamSets() const;

  TFlightCtrlIntf* FCFIntf = nullptr;
  std::unique_ptr<TLinearityTest> FTest;
  TLinearityParams FRunParams;
  TFC_MOTOR FStoredMotors{};
  bool FCloseAfterRun = false;

  QSpinBox *sedWaitStart, *sedRampToTHR, *sedWaitAtRamp, *sedStepWidthTHR, *sedStepSettleTime, *sedMaxTHR, *sedAverageCnt,
      *sedDecreaseStepTHR;
  std::array<QCheckBox*, 8> FMotorControls{};
  std::array<QGroupBox*, 4> FGroups{};
  QComboBox* cbxSettings;
  QPushButton *btnStoreSettings, *btnRestoreSettings, *btnDeleteSettings;
  QLabel* lblCountdown;
  QPushButton *btnRunTest, *btnPrintChart, *btnExportData, *btnSim;
  TfraTestChart* FChart;
};

// Opens the window over the motor page when the checks pass.
void ShowThrottleLinearityTest(TFlightCtrlIntf& fc);

} // namespace vornix
