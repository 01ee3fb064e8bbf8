/*
 * Implements a reusable test frame: a left column of setting groups and run controls, plus an
 * optional chart with print and export buttons. A caller first adds its groups and spin boxes,
 * then calls FinishLayout, then InitRun. RunWithControls wraps each run: it locks the groups,
 * installs an application-wide event filter so any key or left or right click stops the run, and
 * restores everything when the run body returns. Named parameter sets are stored and restored from
 * an ini file in the settings folder through ParamSets().
 */
#include "pages/motor_run_frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <chrono>

#include "app/dialog_host.h"
#include "app/file_dialogs.h"
#include "app/qt_text.h"
#include "app/screenshot.h"
#include "base/app_folders.h"
#include "base/format.h"
#include "base/ini_file.h"
#include "base/user_interaction.h"
#include "pages/test_chart.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

TfraMotorRunFrame::TfraMotorRunFrame(const char* name, TMotorChoice choice, bool chart, QWidget* parent)
    : QFrame(parent), FChoice(choice), FLeft(new QVBoxLayout) {
  setObjectName(name);
  auto* layout = new QGridLayout(this);
  // The left column spans both grid rows, beside the chart and its button row.
  layout->addLayout(FLeft, 0, 0, 2, 1);
  // Without a chart, FChart and the chart buttons stay null; DrawChart and UpdateDataButtons check
  // FChart before using them.
  if (!chart) return;
  FChart = new TfraTestChart(this);
  FChart->setObjectName("chtTestData");
  btnPrintChart = new QPushButton("Print Chart", this);
  btnExportData = new QPushButton("Export Data", this);
  btnExportData->setObjectName("btnExportData");
  auto* btnSim = new QPushButton("Simulate", this);
  btnSim->setVisible(false);
  connect(btnPrintChart, &QPushButton::clicked, this, [this] { FChart->PrintPreview(); });
  connect(btnExportData, &QPushButton::clicked, this, [this] { btnExportDataClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPrintChart);
  buttons->addWidget(btnExportData);
  buttons->addWidget(btnSim);
  buttons->addStretch();
  layout->addWidget(FChart, 0, 1);
  layout->addLayout(buttons, 1, 1);
  layout->setColumnStretch(1, 1);
  resize(1000, 640);
}

// Removes the application-wide filter in case the frame is destroyed while it is still installed.
TfraMotorRunFrame::~TfraMotorRunFrame() { qApp->removeEventFilter(this); }

QGroupBox* TfraMotorRunFrame::AddGroup(const char* title) {
  auto* box = new QGroupBox(title, this);
  new QGridLayout(box);
  // Every group is recorded, so SetControlsEnabled can lock and unlock them together during a run.
  FGroups.push_back(box);
  FLeft->addWidget(box);
  return box;
}

QSpinBox* TfraMotorRunFrame::AddSpin(QGroupBox* group, const char* name, const QString& label, int min, int max, int value,
                                     int step, const QString& hint) {
  auto* grid = static_cast<QGridLayout*>(group->layout());
  auto* spin = new QSpinBox(group);
  spin->setObjectName(name);
  spin->setRange(min, max);
  spin->setValue(value);
  spin->setSingleStep(step);
  spin->setToolTip(hint);
  // Each spin box goes into a new grid row. An empty label leaves column 0 of that row empty.
  const int row = grid->rowCount();
  if (!label.isEmpty()) grid->addWidget(new QLabel(label, group), row, 0);
  grid->addWidget(spin, row, 1);
  return spin;
}

// sedWaitStart must already exist when this is called, because it is connected and read here.
void TfraMotorRunFrame::FinishLayout(const QString& motorHint) {
  QGroupBox* motors = AddGroup("Apply to Motors");
  auto* grid = static_cast<QGridLayout*>(motors->layout());
  for (int n = 1; n <= 8; ++n) {
    auto* number = new QLabel(QString::number(n), motors);
    QFont font = number->font();
    font.setPointSize(12);
    number->setFont(font);
    auto* box = new QCheckBox(motors);
    box->setObjectName(QString("cbxMotor%1").arg(n));
    // motorHint is expected to contain %1, which is filled with the motor number.
    box->setToolTip(motorHint.arg(n));
    grid->addWidget(number, 0, n - 1, Qt::AlignHCenter);
    grid->addWidget(box, 1, n - 1, Qt::AlignHCenter);
    // In one-motor mode a click makes that box the only ticked one. For example, clicking box 3
    // while box 1 is ticked leaves only 3 ticked. Clicking an already ticked box keeps it ticked.
    if (FChoice == TMotorChoice::One)
      connect(box, &QCheckBox::clicked, this, [this, n] {
        std::array<bool, 8> one{};
        one[static_cast<std::size_t>(n - 1)] = true;
        SetMotorChoice(one);
      });
    FMotorControls[static_cast<std::size_t>(n - 1)] = box;
  }
  QGroupBox* settings = AddGroup("Settings");
  auto* sgrid = static_cast<QGridLayout*>(settings->layout());
  cbxSettings = new QComboBox(settings);
  cbxSettings->setObjectName("cbxSettings");
  // Editable, so a new set name can be typed and then stored.
  cbxSettings->setEditable(true);
  btnStoreSettings = new QPushButton("Store", settings);
  btnRestoreSettings = new QPushButton("Restore", settings);
  btnDeleteSettings = new QPushButton("Delete", settings);
  sgrid->addWidget(cbxSettings, 0, 0, 1, 3);
  sgrid->addWidget(btnStoreSettings, 1, 0);
  sgrid->addWidget(btnRestoreSettings, 1, 1);
  sgrid->addWidget(btnDeleteSettings, 1, 2);
  connect(cbxSettings, &QComboBox::currentTextChanged, this, [this] { UpdateSettingsButtons(); });
  connect(btnStoreSettings, &QPushButton::clicked, this, [this] { StoreSettings(); });
  connect(btnRestoreSettings, &QPushButton::clicked, this, [this] { RestoreSettings(); });
  connect(btnDeleteSettings, &QPushButton::clicked, this, [this] { DeleteSettings(); });

  lblCountdown = new QLabel(this);
  lblCountdown->setObjectName("lblCountdown");
  btnRunTest = new QPushButton("RUN", this);
  btnRunTest->setObjectName("btnRunTest");
  btnRunTest->setToolTip("Use this switch to start and stop a test\n\nAlso any key press will abort a runnig test");
  connect(btnRunTest, &QPushButton::clicked, this, [this] { btnRunTestClick(); });
  // Keeps the countdown label showing the wait time while the run is idle.
  connect(sedWaitStart, &QSpinBox::valueChanged, this, [this] { ShowStartIn(); });
  ShowStartIn();
  auto* screenshot = MakeScreenshotButton(this, "Save a screenshot of this window");
  connect(screenshot, &QAbstractButton::clicked, this, [this] {
    // Screenshots are ignored while a test is running.
    if (!TestRunning()) SaveScreenshot(this, FromQString(objectName()));
  });
  FLeft->addWidget(lblCountdown);
  FLeft->addWidget(btnRunTest);
  FLeft->addWidget(screenshot);
  FLeft->addStretch();
}

void TfraMotorRunFrame::ShowStartIn() { lblCountdown->setText(ToQString(FormatMsg("Start in %d seconds", sedWaitStart->value()))); }

bool TfraMotorRunFrame::TestRunning() const { return Run() && Run()->Running(); }

bool TfraMotorRunFrame::InitRun(TFlightCtrlIntf& fc, bool allow3D) {
  FCFIntf = &fc;
  // FStoredMotors is passed to OpenMotorRun; DoOnClose hands it back to RestoreMotors.
  const bool ok = OpenMotorRun(fc, allow3D, FStoredMotors);
  if (ok) {
    // Each motor box is enabled only if the controller reports that motor as active.
    for (int n = 1; n <= 8; ++n) FMotorControls[static_cast<std::size_t>(n - 1)]->setEnabled(fc.IsMotorActive(static_cast<std::uint8_t>(n)));
    LoadSettingsList();
  }
  // The data buttons and the chart are refreshed even when opening the run fails.
  UpdateDataButtons();
  DrawChart();
  return ok;
}

// --- motor choice ------------------------------------------------------------------------

int TfraMotorRunFrame::SelectedMotor() const {
  // Returns the lowest ticked motor number, or 0 when none is ticked.
  for (int n = 1; n <= 8; ++n)
    if (FMotorControls[static_cast<std::size_t>(n - 1)]->isChecked()) return n;
  return 0;
}

std::array<bool, 8> TfraMotorRunFrame::TickedMotors() const {
  std::array<bool, 8> ticked{};
  for (std::size_t i = 0; i < 8; ++i) ticked[i] = FMotorControls[i]->isChecked();
  return ticked;
}

void TfraMotorRunFrame::SetMotorChoice(const std::array<bool, 8>& ticked) {
  bool one = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // Disabled motors are never ticked. In one-motor mode only the first request is kept: ticking
    // {1, 3} leaves only 1 ticked.
    const bool on = ticked[i] && FMotorControls[i]->isEnabled() && !(FChoice == TMotorChoice::One && one);
    FMotorControls[i]->setChecked(on);
    one = one || on;
  }
}

// --- the run ----------------------------------------------------------------------------------

void TfraMotorRunFrame::SetControlsEnabled(bool on) {
  for (QGroupBox* box : FGroups) box->setEnabled(on);
  btnRunTest->setText(on ? "RUN" : "STOP");
}

void TfraMotorRunFrame::RunWithControls(TMotorRun& run, const std::function<void()>& body) {
  // A negative time left means the countdown is over. For example, 2.5 shows "Start in 2.5
  // seconds".
  run.OnCountdown = [this](double left) {
    lblCountdown->setText(left < 0 ? QString("running...") : ToQString(FormatMsg("Start in %.1f seconds", left)));
  };
  if (FChart) FChart->RemoveAllSeries();
  SetControlsEnabled(false);
  UpdateDataButtons();
  // Any key or mouse button in the program ends the run.
  qApp->installEventFilter(this);
  // TEnd's destructor runs however body() exits. It removes the filter first, then unlocks the
  // controls and redraws.
  struct TEnd {
    TfraMotorRunFrame* Frame;
    ~TEnd() {
      qApp->removeEventFilter(Frame);
      Frame->SetControlsEnabled(true);
      Frame->ShowStartIn();
      Frame->DrawChart();
      Frame->UpdateDataButtons();
      if (Frame->FCloseAfterRun)
        if (auto* host = qobject_cast<TfrmModalDlg*>(Frame->window())) QTimer::singleShot(0, host, [host] { host->CloseDialog(); });
    }
  } end{this};
  body();
}

bool TfraMotorRunFrame::eventFilter(QObject* watched, QEvent* event) {
  if (TestRunning()) {
    const auto type = event->type();
    // Only left and right button presses count; other buttons pass through as usual.
    const bool mouse = type == QEvent::MouseButtonPress && (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ||
                                                            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton);
    if (type == QEvent::KeyPress || mouse) {
      Run()->RequestStop();
      // The key or click that stops the run is swallowed and never reaches its target.
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void TfraMotorRunFrame::DoOnClose(bool& CanClose) {
  if (TestRunning()) {
    // Not under the running test: the run ends at its common end and the
    // window closes after it.
    Run()->RequestStop();
    FCloseAfterRun = true;
    CanClose = false;
    return;
  }
  CanClose = true;
  // Motor settings are written back only while the MSP connection is up.
  if (FCFIntf && FCFIntf->InterfaceConnectedMSP()) FCFIntf->RestoreMotors(FStoredMotors);
}

// --- chart and data -----------------------------------------------------------------------------

void TfraMotorRunFrame::DrawChart() {
  if (!FChart) return;
  const TTestChartData chart = ChartData();
  FChart->RemoveAllSeries();
  FChart->SetTitle(ToQString(chart.Title));
  FChart->SetFooter(ToQString(chart.Footer));
  for (const auto& series : chart.Series) {
    const int index = FChart->AddSeries(ToQString(series.Name));
    for (const auto& [x, y] : series.Points) FChart->AddPoint(index, x, y);
  }
  FChart->Rescale();
  // Called after the series are added and rescaled, so it sees the finished chart.
  ChartDrawn();
}

void TfraMotorRunFrame::UpdateDataButtons() {
  if (!FChart) return;
  // The buttons are on only when there is data to use and no test is running.
  const bool on = HasTestData() && !TestRunning();
  btnPrintChart->setEnabled(on);
  btnExportData->setEnabled(on);
}

bool TfraMotorRunFrame::ExportCsv(const std::string& path) {
  // Reports the failure to the user and returns false, so callers need not show the error again.
  if (WriteFileAtomically(path, CsvText())) return true;
  ShowError(FormatMsg("Unable to write \"%s\"", path));
  return false;
}

void TfraMotorRunFrame::btnExportDataClick() {
  // system_clock days are counted in UTC, so the date in the suggested file name is the UTC date.
  const auto today = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  TFileDialogSpec spec;
  spec.ObjectName = "dlgExportData";
  spec.Filters = {"CSV file (*.csv)"};
  spec.DefaultExt = "csv";
  spec.InitialDir = AppFolders().BaseFolder;
  spec.FileName = TestCsvFileName(CsvTestName(), int(today.year()), int(unsigned(today.month())), int(unsigned(today.day())));
  if (auto answer = AskFileName(this, spec)) ExportCsv(answer->Path);
}

// --- parameter sets ---------------------------------------------------------------------------------

TTestParamSets TfraMotorRunFrame::ParamSets() const { return TTestParamSets(AppFolders().SettingsFolder + FIniFileName, Specs()); }

void TfraMotorRunFrame::LoadSettingsList() {
  // The typed text is saved before clearing and put back afterwards, so refilling the list does
  // not lose it.
  const QString text = cbxSettings->currentText();
  cbxSettings->clear();
  for (const auto& name : ParamSets().Names()) cbxSettings->addItem(ToQString(name));
  cbxSettings->setCurrentText(text);
  UpdateSettingsButtons();
}

void TfraMotorRunFrame::UpdateSettingsButtons() {
  const QString text = cbxSettings->currentText();
  // Restore and Delete need an exact match with a listed name; Store needs only text that is not
  // empty.
  const bool listed = cbxSettings->findText(text, Qt::MatchExactly) >= 0;
  btnRestoreSettings->setEnabled(listed);
  btnDeleteSettings->setEnabled(listed);
  btnStoreSettings->setEnabled(!text.isEmpty());
}

void TfraMotorRunFrame::StoreSettings() {
  const std::string name = FromQString(cbxSettings->currentText());
  TTestParamSets sets = ParamSets();
  // Storing over an existing name asks first; answering no stores nothing.
  if (sets.Exists(name) && !AskYesNo(FormatMsg("\"%s\" already exists. Overwrite?", name))) return;
  std::string error;
  if (!sets.Store(name, Values(), error)) ShowError(error);
  LoadSettingsList();
}

void TfraMotorRunFrame::RestoreSettings() {
  const std::string name = FromQString(cbxSettings->currentText());
  // Starts from the current values, which Restore fills in from the named set.
  TParamValues values = Values();
  if (!ParamSets().Restore(name, values)) {
    ShowError(FormatMsg("Section: \"%s\" not found.", name));
    return;
  }
  SetValues(values);
}

void TfraMotorRunFrame::DeleteSettings() {
  const std::string name = FromQString(cbxSettings->currentText());
  TTestParamSets sets = ParamSets();
  if (!sets.Exists(name) || !AskYesNo(FormatMsg("Delete \"%s\"?", name))) return;
  std::string error;
  // A failed delete shows an error only when it came with a message.
  if (!sets.Delete(name, error) && !error.empty()) ShowError(error);
  LoadSettingsList();
}

} // namespace vornix
