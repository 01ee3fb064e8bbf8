#include "pages/fc_throttle_linearity.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <chrono>

#include "app/dialog_host.h"
#include "app/file_dialogs.h"
#include "app/main_form.h"
#include "app/qt_text.h"
#include "app/screenshot.h"
#include "base/app_folders.h"
#include "base/format.h"
#include "base/ini_file.h"
#include "base/user_interaction.h"
#include "pages/test_chart.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

namespace {

QSpinBox* Spin(QWidget* parent, QGridLayout* grid, const char* name, const char* label, int min, int max, int value, int step,
               const QString& hint) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(name);
  spin->setRange(min, max);
  spin->setValue(value);
  spin->setSingleStep(step);
  spin->setToolTip(hint);
  const int row = grid->rowCount();
  grid->addWidget(new QLabel(label, parent), row, 0);
  grid->addWidget(spin, row, 1);
  return spin;
}

void Today(int& y, int& m, int& d) {
  const auto today = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
  y = int(today.year());
  m = int(unsigned(today.month()));
  d = int(unsigned(today.day()));
}

} // namespace

TfraFCThrottleLinearity::TfraFCThrottleLinearity(QWidget* parent) : QFrame(parent) {
  setObjectName("Trottle_Linearity_Test");
  auto* layout = new QGridLayout(this);
  auto group = [this](const char* title) {
    auto* box = new QGroupBox(title, this);
    new QGridLayout(box);
    return box;
  };
  FGroups = {group("Start phase"), group("Test phase"), group("Apply to Motors"), group("Settings")};
  auto grid = [](QGroupBox* box) { return static_cast<QGridLayout*>(box->layout()); };
  QGroupBox* start = FGroups[0];
  sedWaitStart = Spin(start, grid(start), "sedWaitStart", "Wait before Start sec:", 0, 100, 2, 1,
                      "Enter here the wait time in seconds befor test starts.");
  sedRampToTHR = Spin(start, grid(start), "sedRampToTHR", "Ramp to THR:", 1000, 2000, 1000, 10,
                      "Enter here the throttle value for motor startup ramp. ");
  sedWaitAtRamp = Spin(start, grid(start), "sedWaitAtRamp", "Settle time ms:", 0, 10000, 1000, 100,
                       "Enter here the wait time in ms at startup active ramp before recording of values starts.\nTime span "
                       "should be appropriate to let the motor start and settle rpm at the startup ramp.");
  QGroupBox* test = FGroups[1];
  sedStepWidthTHR = Spin(test, grid(test), "sedStepWidthTHR", "Increase Step THR:", 1, 100, 1, 1,
                         "Enter here the throttle value to increase with each step.");
  sedStepSettleTime = Spin(test, grid(test), "sedStepSettleTime", "Step Settle time ms:", 1, 10000, 20, 1,
                           "Enter here the time span to settle motor rpm after each increase step.");
  sedMaxTHR = Spin(test, grid(test), "sedMaxTHR", "Max THR:", 1000, 2000, 2000, 10,
                   "Enter here the maximum throttle value to increase to.");
  sedAverageCnt = Spin(test, grid(test), "sedAverageCnt", "Average Count:", 1, 500, 1, 1,
                       "Enter here the count of values to compute average from (1 = no averaging).");
  sedDecreaseStepTHR =
      Spin(test, grid(test), "sedDecreaseStepTHR", "Decrease Step THR:", 1, 10, 5, 1,
           ToQString(FormatMsg("Enter here the throttle steps (%d..%d) to decrease after test is finished.", 1, 10)));
  QGroupBox* motors = FGroups[2];
  for (int n = 1; n <= 8; ++n) {
    auto* number = new QLabel(QString::number(n), motors);
    QFont font = number->font();
    font.setPointSize(12);
    number->setFont(font);
    auto* box = new QCheckBox(motors);
    box->setObjectName(QString("cbxMotor%1").arg(n));
    box->setToolTip(ToQString(FormatMsg("Click here to activate Motor #%d for testing.", n)));
    grid(motors)->addWidget(number, 0, n - 1, Qt::AlignHCenter);
    grid(motors)->addWidget(box, 1, n - 1, Qt::AlignHCenter);
    connect(box, &QCheckBox::clicked, this, [this, n] { cbxMotorClick(n); });
    FMotorControls[static_cast<std::size_t>(n - 1)] = box;
  }
  QGroupBox* settings = FGroups[3];
  cbxSettings = new QComboBox(settings);
  cbxSettings->setObjectName("cbxSettings");
  cbxSettings->setEditable(true);
  btnStoreSettings = new QPushButton("Store", settings);
  btnRestoreSettings = new QPushButton("Restore", settings);
  btnDeleteSettings = new QPushButton("Delete", settings);
  grid(settings)->addWidget(cbxSettings, 0, 0, 1, 3);
  grid(settings)->addWidget(btnStoreSettings, 1, 0);
  grid(settings)->addWidget(btnRestoreSettings, 1, 1);
  grid(settings)->addWidget(btnDeleteSettings, 1, 2);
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
  connect(sedWaitStart, &QSpinBox::valueChanged, this,
          [this](int v) { lblCountdown->setText(ToQString(FormatMsg("Start in %d seconds", v))); });
  lblCountdown->setText(ToQString(FormatMsg("Start in %d seconds", sedWaitStart->value())));
  auto* screenshot = MakeScreenshotButton(this, "Save a screenshot of this window");
  connect(screenshot, &QAbstractButton::clicked, this, [this] {
    if (!TestRunning()) SaveScreenshot(this, "Throttle Linearity Test");
  });

  FChart = new TfraTestChart(this);
  FChart->setObjectName("chtTestData");
  FChart->SetAxisTitles("throttle", "rpm");
  btnPrintChart = new QPushButton("Print Chart", this);
  btnExportData = new QPushButton("Export Data", this);
  btnExportData->setObjectName("btnExportData");
  btnSim = new QPushButton("Simulate", this);
  btnSim->setVisible(false);
  connect(btnPrintChart, &QPushButton::clicked, this, [this] { FChart->PrintPreview(); });
  connect(btnExportData, &QPushButton::clicked, this, [this] { btnExportDataClick(); });

  auto* left = new QVBoxLayout;
  for (QGroupBox* box : FGroups) left->addWidget(box);
  left->addWidget(lblCountdown);
  left->addWidget(btnRunTest);
  left->addWidget(screenshot);
  left->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPrintChart);
  buttons->addWidget(btnExportData);
  buttons->addWidget(btnSim);
  buttons->addStretch();
  layout->addLayout(left, 0, 0, 2, 1);
  layout->addWidget(FChart, 0, 1);
  layout->addLayout(buttons, 1, 1);
  layout->setColumnStretch(1, 1);
  resize(1000, 640);
}

TfraFCThrottleLinearity::~TfraFCThrottleLinearity() { qApp->removeEventFilter(this); }

const TTestDataArray& TfraFCThrottleLinearity::TestData() const {
  static const TTestDataArray none;
  return FTest ? FTest->TestData() : none;
}

bool TfraFCThrottleLinearity::Init(TFlightCtrlIntf& fc) {
  FCFIntf = &fc;
  const bool ok = OpenMotorRun(fc, false, FStoredMotors);
  if (ok) {
    FTest = std::make_unique<TLinearityTest>(fc, FStoredMotors);
    FTest->OnCountdown = [this](double left) {
      lblCountdown->setText(left < 0 ? QString("running...") : ToQString(FormatMsg("Start in %.1f seconds", left)));
    };
    sedRampToTHR->setValue(fc.Minthrottle());
    LoadSettingsList();
    UpdateSettingsButtons();
    InitMotorChoice();
  }
  UpdateDataButtons();
  DrawChart();
  return ok;
}

TLinearityParams TfraFCThrottleLinearity::Params() const {
  TLinearityParams p;
  p.WaitBeforeStart = sedWaitStart->value();
  p.RampToTHR = sedRampToTHR->value();
  p.WaitAtRamp = sedWaitAtRamp->value();
  p.StepWidthTHR = sedStepWidthTHR->value();
  p.StepSettleTime = sedStepSettleTime->value();
  p.MaxTHR = sedMaxTHR->value();
  p.AverageCount = sedAverageCnt->value();
  p.DecreaseStepTHR = sedDecreaseStepTHR->value();
  p.Motor = SelectedMotor();
  return p;
}

void TfraFCThrottleLinearity::SetParams(const TLinearityParams& p) {
  sedWaitStart->setValue(p.WaitBeforeStart);
  sedRampToTHR->setValue(p.RampToTHR);
  sedWaitAtRamp->setValue(p.WaitAtRamp);
  sedStepWidthTHR->setValue(p.StepWidthTHR);
  sedStepSettleTime->setValue(p.StepSettleTime);
  sedMaxTHR->setValue(p.MaxTHR);
  sedAverageCnt->setValue(p.AverageCount);
  sedDecreaseStepTHR->setValue(p.DecreaseStepTHR);
  SetMotorChoice(FCFIntf ? ActiveMotorOrNone(*FCFIntf, p.Motor) : 0);
}

// --- motor choice ---------------------------------------------------------------------

void TfraFCThrottleLinearity::InitMotorChoice() {
  int first = 0;
  for (int n = 1; n <= 8; ++n) {
    const bool active = FCFIntf && FCFIntf->IsMotorActive(static_cast<std::uint8_t>(n));
    FMotorControls[static_cast<std::size_t>(n - 1)]->setEnabled(active);
    if (active && !first) first = n;
  }
  SetMotorChoice(first);
}

void TfraFCThrottleLinearity::cbxMotorClick(int motor) { SetMotorChoice(motor); }

void TfraFCThrottleLinearity::SetMotorChoice(int motor) {
  // One motor at a time; an output that drives none is never ticked.
  for (int n = 1; n <= 8; ++n) {
    QCheckBox* box = FMotorControls[static_cast<std::size_t>(n - 1)];
    box->setChecked(n == motor && box->isEnabled());
  }
}

int TfraFCThrottleLinearity::SelectedMotor() const {
  for (int n = 1; n <= 8; ++n)
    if (FMotorControls[static_cast<std::size_t>(n - 1)]->isChecked()) return n;
  return 0;
}

// --- the run --------------------------------------------------------------------------

void TfraFCThrottleLinearity::btnRunTestClick() {
  if (!FTest) return;
  if (FTest->Running()) FTest->RequestStop();
  else RunTest();
}

void TfraFCThrottleLinearity::SetControlsEnabled(bool on) {
  for (QGroupBox* box : FGroups) box->setEnabled(on);
  btnRunTest->setText(on ? "RUN" : "STOP");
}

void TfraFCThrottleLinearity::RunTest() {
  FRunParams = Params();
  FChart->RemoveAllSeries();
  if (FCFIntf->IsArmed()) {
    FTest->Run(FRunParams);
    return;
  }
  SetControlsEnabled(false);
  UpdateDataButtons();
  // Any key or mouse button in the program ends the run.
  qApp->installEventFilter(this);
  struct TEnd {
    TfraFCThrottleLinearity* Frame;
    ~TEnd() {
      qApp->removeEventFilter(Frame);
      Frame->SetControlsEnabled(true);
      Frame->lblCountdown->setText(ToQString(FormatMsg("Start in %d seconds", Frame->sedWaitStart->value())));
      Frame->DrawChart();
      Frame->UpdateDataButtons();
      if (Frame->FCloseAfterRun)
        if (auto* host = qobject_cast<TfrmModalDlg*>(Frame->window())) QTimer::singleShot(0, host, [host] { host->CloseDialog(); });
    }
  } end{this};
  FTest->Run(FRunParams);
}

bool TfraFCThrottleLinearity::eventFilter(QObject* watched, QEvent* event) {
  if (FTest && FTest->Running()) {
    const auto type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress &&
                       (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton ||
                        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton);
    if (type == QEvent::KeyPress || mouse) {
      FTest->RequestStop();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void TfraFCThrottleLinearity::DoOnClose(bool& CanClose) {
  if (FTest && FTest->Running()) {
    // Not under the running test: the run ends at its common end and the
    // window closes after it.
    FTest->RequestStop();
    FCloseAfterRun = true;
    CanClose = false;
    return;
  }
  CanClose = true;
  if (FCFIntf && FCFIntf->InterfaceConnectedMSP()) FCFIntf->RestoreMotors(FStoredMotors);
}

// --- chart and data -------------------------------------------------------------------------

void TfraFCThrottleLinearity::DrawChart() {
  const TTestChartData chart = LinearityChart(TestData(), FRunParams);
  FChart->RemoveAllSeries();
  FChart->SetTitle(ToQString(chart.Title));
  FChart->SetFooter(ToQString(chart.Footer));
  for (const auto& series : chart.Series) {
    const int index = FChart->AddSeries(ToQString(series.Name));
    for (const auto& [x, y] : series.Points) FChart->AddPoint(index, x, y);
  }
  FChart->Rescale();
}

void TfraFCThrottleLinearity::UpdateDataButtons() {
  const bool on = !TestData().empty() && !TestRunning();
  btnPrintChart->setEnabled(on);
  btnExportData->setEnabled(on);
}

bool TfraFCThrottleLinearity::ExportCsv(const std::string& path) {
  if (WriteFileAtomically(path, LinearityCsv(TestData()))) return true;
  ShowError(FormatMsg("Unable to write \"%s\"", path));
  return false;
}

void TfraFCThrottleLinearity::btnExportDataClick() {
  int y = 0, m = 0, d = 0;
  Today(y, m, d);
  TFileDialogSpec spec;
  spec.ObjectName = "dlgExportData";
  spec.Filters = {"CSV file (*.csv)"};
  spec.DefaultExt = "csv";
  spec.InitialDir = AppFolders().BaseFolder;
  spec.FileName = TestCsvFileName("ThrottleLinearityTest", y, m, d);
  if (auto answer = AskFileName(this, spec)) ExportCsv(answer->Path);
}

// --- parameter sets -----------------------------------------------------------------------

TTestParamSets TfraFCThrottleLinearity::ParamSets() const {
  return TTestParamSets(AppFolders().SettingsFolder + kIniFileName, SpecsOf(LinearityParamFields()));
}

void TfraFCThrottleLinearity::LoadSettingsList() {
  const QString text = cbxSettings->currentText();
  cbxSettings->clear();
  for (const auto& name : ParamSets().Names()) cbxSettings->addItem(ToQString(name));
  cbxSettings->setCurrentText(text);
}

void TfraFCThrottleLinearity::UpdateSettingsButtons() {
  const QString text = cbxSettings->currentText();
  const bool listed = cbxSettings->findText(text, Qt::MatchExactly) >= 0;
  btnRestoreSettings->setEnabled(listed);
  btnDeleteSettings->setEnabled(listed);
  btnStoreSettings->setEnabled(!text.isEmpty());
}

void TfraFCThrottleLinearity::StoreSettings() {
  const std::string name = FromQString(cbxSettings->currentText());
  TTestParamSets sets = ParamSets();
  if (sets.Exists(name) && !AskYesNo(FormatMsg("\"%s\" already exists. Overwrite?", name))) return;
  std::string error;
  if (!sets.Store(name, ValuesOf(LinearityParamFields(), Params()), error)) ShowError(error);
  LoadSettingsList();
  UpdateSettingsButtons();
}

void TfraFCThrottleLinearity::RestoreSettings() {
  const std::string name = FromQString(cbxSettings->currentText());
  TParamValues values = ValuesOf(LinearityParamFields(), Params());
  if (!ParamSets().Restore(name, values)) {
    ShowError(FormatMsg("Section: \"%s\" not found.", name));
    return;
  }
  TLinearityParams p;
  ApplyValues(LinearityParamFields(), values, p);
  SetParams(p);
}

void TfraFCThrottleLinearity::DeleteSettings() {
  const std::string name = FromQString(cbxSettings->currentText());
  TTestParamSets sets = ParamSets();
  if (!sets.Exists(name) || !AskYesNo(FormatMsg("Delete \"%s\"?", name))) return;
  std::string error;
  if (!sets.Delete(name, error) && !error.empty()) ShowError(error);
  LoadSettingsList();
  UpdateSettingsButtons();
}

void ShowThrottleLinearityTest(TFlightCtrlIntf& fc) {
  TfraFCThrottleLinearity frame;
  if (!frame.Init(fc)) return;
  ShowModalDlg(MainForm(), &frame, true, {}, [&frame](QWidget*, bool& canClose) { frame.DoOnClose(canClose); });
}

} // namespace vornix
