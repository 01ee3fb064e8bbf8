#pragma once

#include <QFrame>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "manager/motor_run.h"
#include "manager/test_chart_data.h"
#include "manager/test_param_sets.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace vornix {

class TFlightCtrlIntf;
class TfraTestChart;

// What the measured motor test windows share: the motor boxes, the
// parameter-set group, the countdown label and the RUN/STOP button, the
// stop by a key or a mouse button anywhere in the program, a close that
// waits for the run's end, and (for the tests that record) the chart with
// its print and export buttons. A window adds its parameter controls and
// its run.
class TfraMotorRunFrame : public QFrame {
  Q_OBJECT

public:
  enum class TMotorChoice { One, Several };
  ~TfraMotorRunFrame() override;

  // A close during a run asks for the stop and closes after the run's end.
  void DoOnClose(bool& CanClose);
  bool TestRunning() const;
  TfraTestChart* Chart() const { return FChart; }
  // Writes the export; a failure is told.
  bool ExportCsv(const std::string& path);

protected:
  TfraMotorRunFrame(const char* name, TMotorChoice choice, bool chart, QWidget* parent);

  // A group of the left column; its controls are disabled during a run.
  QGroupBox* AddGroup(const char* title);
  static QSpinBox* AddSpin(QGroupBox* group, const char* name, const QString& label, int min, int max, int value, int step,
                           const QString& hint);
  // After the groups: the motor boxes, the settings, the run controls.
  void FinishLayout(const QString& motorHint);

  // Checks, warning and stored values; the boxes of the active outputs.
  bool InitRun(TFlightCtrlIntf& fc, bool allow3D);
  TFlightCtrlIntf* Fc() const { return FCFIntf; }
  const TFC_MOTOR& StoredMotors() const { return FStoredMotors; }
  void SetIniFileName(const std::string& name) { FIniFileName = name; }

  int SelectedMotor() const;
  std::array<bool, 8> TickedMotors() const;
  // One motor, or several; a box of an inactive output is never ticked.
  void SetMotorChoice(const std::array<bool, 8>& ticked);
  void LoadSettingsList();

  // The run around the window: controls off, the key and mouse stop, and
  // afterwards the controls back, the chart and the data buttons.
  void RunWithControls(TMotorRun& run, const std::function<void()>& body);
  void DrawChart();

  virtual TMotorRun* Run() const = 0;
  virtual std::vector<TParamSpec> Specs() const = 0;
  virtual TParamValues Values() const = 0;
  virtual void SetValues(const TParamValues& values) = 0;
  virtual void btnRunTestClick() = 0;
  // The chart and export of a test that records; none by default.
  virtual TTestChartData ChartData() const { return {}; }
  // After the chart was drawn: a window may fix its axes.
  virtual void ChartDrawn() {}
  virtual bool HasTestData() const { return false; }
  virtual std::string CsvText() const { return {}; }
  virtual std::string CsvTestName() const { return {}; }

  bool eventFilter(QObject* watched, QEvent* event) override;

  QSpinBox* sedWaitStart = nullptr;

private:
  void StoreSettings();
  void RestoreSettings();
  void DeleteSettings();
  void UpdateSettingsButtons();
  void UpdateDataButtons();
  void btnExportDataClick();
  void SetControlsEnabled(bool on);
  void ShowStartIn();
  TTestParamSets ParamSets() const;

  TMotorChoice FChoice;
  TFlightCtrlIntf* FCFIntf = nullptr;
  TFC_MOTOR FStoredMotors{};
  std::string FIniFileName;
  bool FCloseAfterRun = false;

  QVBoxLayout* FLeft;
  std::vector<QGroupBox*> FGroups;
  std::array<QCheckBox*, 8> FMotorControls{};
  QComboBox* cbxSettings = nullptr;
  QPushButton *btnStoreSettings = nullptr, *btnRestoreSettings = nullptr, *btnDeleteSettings = nullptr;
  QLabel* lblCountdown = nullptr;
  QPushButton* btnRunTest = nullptr;
  TfraTestChart* FChart = nullptr;
  QPushButton *btnPrintChart = nullptr, *btnExportData = nullptr;
};

} // namespace vornix
