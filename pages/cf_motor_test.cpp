/*
 * Builds the motor test page and drives a TMotorTestSession, which Init makes from the manager's
 * flight-controller client. Ticking the risk box runs Activate, which turns on polling: a
 * zero-interval timer calls AppEventsIdle, and that runs PollFC through RunUserAction. Each
 * finished poll refreshes the telemetry grid, the RPM chart and which slider columns are enabled.
 * Slider moves reach the session through DoMotorValueChange, and session-side changes come back
 * through MotorValuesToControls; FMotorValuesUpdating keeps the two from feeding each other.
 * Calibration and the measured tests stop polling first, and if a poll is still busy they are
 * retried by a single-shot timer kPollOffMs later.
 */
#include "pages/cf_motor_test.h"
#include "pages/alternate_speed_test.h"
#include "pages/calibrate_esc_start.h"
#include "pages/fc_rpm_noise.h"
#include "pages/fc_throttle_linearity.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/dialog_host.h"
#include "app/event_pump.h"
#include "app/user_action.h"
#include "manager/vornix_interface_manager.h"
#include "pages/motor_control.h"
#include "pages/test_chart.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

namespace {

constexpr int kSliderAreaHeight = 270;
constexpr int kChartHeight = 180;
// The master column is the last one, so motor-only loops run n < kMasterControl while loops over
// every column run n <= kMasterControl.
constexpr int kMasterControl = TfraMotorControl::kMaster;

// The RPM row reads "RPM" only when the controller reports real RPM, otherwise "eRPM"; an id
// outside the switch gets an empty label.
QString RowLabel(TTlmID id, bool realRpm) {
  switch (id) {
  case tlmRPM: return realRpm ? "RPM" : "eRPM";
  case tlmIVP: return "IVP (%)";
  case tlmTEMP: return "Temp (C)";
  case tlmVOLT: return "Volt (V)";
  case tlmCUR: return "Amp (A)";
  case tlmCONS: return "Used (mAh)";
  }
  return {};
}

// IVP, VOLT and CUR arrive as integer hundredths and are printed with two decimals, e.g. VOLT 1680
// becomes "16.80"; RPM, TEMP and CONS are printed as they are.
QString CellText(TTlmID id, const TFC_ESC_Tlm& t) {
  auto hundredths = [](int v) { return QString::asprintf("%.2f", v / 100.0); };
  switch (id) {
  case tlmRPM: return QString::number(t.RPM);
  case tlmIVP: return hundredths(t.IVP);
  case tlmTEMP: return QString::number(t.TEMP);
  case tlmVOLT: return hundredths(t.VOLT);
  case tlmCUR: return hundredths(t.CUR);
  case tlmCONS: return QString::number(t.CONS);
  }
  return {};
}

// The item is made on first write, centred and with only ItemIsEnabled, so cells can be neither
// selected nor edited.
void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
  QTableWidgetItem* item = grid->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsEnabled);
    grid->setItem(row, column, item);
  }
  // Rewritten only when it changes: the grid repaints at every poll.
  if (item->text() != text) item->setText(text);
}

// A null colour leaves the label with the default style; otherwise the colour goes into a style
// sheet.
QLabel* Notice(const QString& text, QWidget* parent, const char* colour = nullptr) {
  auto* label = new QLabel(text, parent);
  if (colour) label->setStyleSheet(QString("color: %1;").arg(colour));
  return label;
}

} // namespace

TfraCFMotorTest::TfraCFMotorTest(QWidget* parent) : QFrame(parent) {
  setObjectName("fraCFMotorTest");
  FPollOffTimer = new QTimer(this);
  FPollOffTimer->setSingleShot(true);
  FPollOffTimer->setInterval(kPollOffMs);
  connect(FPollOffTimer, &QTimer::timeout, this, [this] {
    // The action is moved out and cleared before it runs, so it may store a fresh FPollOffAction
    // (DeActivate and WaitForPoll do) without that being wiped afterwards.
    auto again = std::move(FPollOffAction);
    FPollOffAction = nullptr;
    if (again) again();
  });
  // The controller is polled whenever the program has nothing else to do.
  FIdleTimer = new QTimer(this);
  FIdleTimer->setInterval(0);
  connect(FIdleTimer, &QTimer::timeout, this, [this] { AppEventsIdle(); });
  // The widgets must exist before UpdateMotorControls, which with no session yet shows every
  // column disabled with range 0..2000.
  BuildControls();
  UpdateMotorControls();
}

// Both timers are stopped first, so no poll or pending retry is started from the page while it is
// torn down.
TfraCFMotorTest::~TfraCFMotorTest() {
  FIdleTimer->stop();
  FPollOffTimer->stop();
}

// Top to bottom: header, slider columns, telemetry grid and RPM chart (both hidden until telemetry
// exists), buttons, risk notice with its checkbox, and the status bar.
void TfraCFMotorTest::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QLabel("Test Motors", this);
  header->setObjectName("pnlHeader");
  header->setStyleSheet("font-weight: bold; font-size: 14pt;");
  layout->addWidget(header);

  pnlSliders = new QWidget(this);
  pnlSliders->setObjectName("pnlSliders");
  pnlSliders->setMinimumHeight(kSliderAreaHeight);
  auto* sliders = new QHBoxLayout(pnlSliders);
  sliders->setContentsMargins(0, 0, 0, 0);
  sliders->setSpacing(1);
  // Each column reports slider changes with its own number, which DoMotorValueChange uses to tell
  // the master from a motor.
  for (int n = 1; n <= kMasterControl; ++n) {
    auto* column = new TfraMotorControl(pnlSliders);
    column->setObjectName(n == kMasterControl ? QString("MasterControl") : QString("MotorControl%1").arg(n));
    column->OnValueChange = [this](TfraMotorControl* sender, int motor) { DoMotorValueChange(sender, motor); };
    FMotorControls[static_cast<std::size_t>(n - 1)] = column;
    sliders->addWidget(column);
  }
  sliders->addStretch(1);
  layout->addWidget(pnlSliders, 1);

  sgdTLM = new QTableWidget(this);
  sgdTLM->setObjectName("sgdTLM");
  sgdTLM->horizontalHeader()->hide();
  sgdTLM->verticalHeader()->hide();
  sgdTLM->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sgdTLM->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sgdTLM->setSelectionMode(QAbstractItemView::NoSelection);
  sgdTLM->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgdTLM->hide();
  layout->addWidget(sgdTLM);

  FRpmChart = new TfraTestChart(this);
  FRpmChart->setObjectName("chtRPM");
  FRpmChart->SetTitle("RPM");
  FRpmChart->SetAxisTitles("s", "RPM");
  FRpmChart->setMinimumHeight(kChartHeight);
  FRpmChart->hide();
  layout->addWidget(FRpmChart, 1);

  auto* buttons = new QWidget(this);
  buttons->setObjectName("pnlButtons");
  auto* row = new QHBoxLayout(buttons);
  // Every button starts disabled; ShowButtons enables them later from the session's state, and
  // SetExpertMode shows the three test buttons.
  auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(text, buttons);
    b->setObjectName(name);
    b->setEnabled(false);
    row->addWidget(b);
    return b;
  };
  btnCalibrateESC = button("btnCalibrateESC", "Calibrate ESCs");
  btnAltSpeedTest = button("btnAltSpeedTest", "Alt Speed Test");
  btnThroLinearityTest = button("btnThroLinearityTest", "Thro Linearity Test");
  btnRpmNoiseTest = button("btnRpmNoiseTest", "RPM Noise Test");
  for (QPushButton* b : {btnAltSpeedTest, btnThroLinearityTest, btnRpmNoiseTest}) b->setVisible(false);
  connect(btnCalibrateESC, &QPushButton::clicked, this, [this] { btnCalibrateESCClick(); });
  connect(btnAltSpeedTest, &QPushButton::clicked, this, [this] { StartTest(mtAltSpeed); });
  connect(btnThroLinearityTest, &QPushButton::clicked, this, [this] { StartTest(mtThroLinearity); });
  connect(btnRpmNoiseTest, &QPushButton::clicked, this, [this] { StartTest(mtRpmNoise); });
  row->addStretch(1);
  layout->addWidget(buttons);

  auto* notice = new QWidget(this);
  notice->setObjectName("pnlNotice");
  auto* lines = new QVBoxLayout(notice);
  lines->addWidget(Notice("Motor Test Mode Notice:", notice));
  auto* first = new QHBoxLayout;
  first->addWidget(Notice("Moving the sliders will cause the motors to", notice));
  first->addWidget(Notice("spin up.", notice));
  first->addStretch(1);
  lines->addLayout(first);
  auto* second = new QHBoxLayout;
  second->addWidget(Notice("In order to prevent injury", notice));
  second->addWidget(Notice("remove ALL propellers", notice, "red"));
  second->addWidget(Notice("before using this feature.", notice));
  second->addStretch(1);
  lines->addLayout(second);
  // The checkbox is the only way to start motor control; Init enables it once a session exists on
  // the right interface type.
  cbxActivate = new QCheckBox("I understand the risks, propellors are removed - Enable motor control.", notice);
  cbxActivate->setObjectName("cbxActivate");
  cbxActivate->setEnabled(false);
  connect(cbxActivate, &QCheckBox::clicked, this, [this] { cbxActivateClick(); });
  lines->addWidget(cbxActivate);
  layout->addWidget(notice);

  auto* status = new QWidget(this);
  status->setObjectName("pnlStatus");
  auto* bar = new QHBoxLayout(status);
  lblStatus = new QLabel("no status", status);
  lblStatus->setObjectName("lblStatus");
  bar->addWidget(lblStatus, 1);
  bar->addWidget(new QLabel("Cycle time:", status));
  lblCycleTimeValue = new QLabel(status);
  lblCycleTimeValue->setObjectName("lblCycleTimeValue");
  bar->addWidget(lblCycleTimeValue);
  layout->addWidget(status);
}

// A new session is made only when there is none or the manager's flight-controller client differs
// from the one the session holds, so a repeated Init with the same client keeps the session. A
// null manager or client drops it.
void TfraCFMotorTest::Init(TVornixInterfaceManager* manager) {
  Fifm = manager;
  TFlightCtrlIntf* fc = manager ? manager->FlightCtrlClient() : nullptr;
  if (!FSession || &FSession->Fc() != fc) {
    FSession = fc ? std::make_unique<TMotorTestSession>(*fc) : nullptr;
    if (FSession) {
      FSession->OnMotorValuesChanged = [this] { MotorValuesToControls(); };
      // The session asks for the calibration choice through this callback; it gets true only when
      // the dialog ends with OK, with motors, low and high filled in.
      FSession->OnChooseCalibration = [](std::vector<int>& motors, int& low, int& high) {
        return ShowCalibrateESCStart(motors, low, high) == mrOk;
      };
    }
  }
  // Only a flight controller has motors to test.
  cbxActivate->setEnabled(FSession && manager->ESCInterfaceType() == _M_Vornix32_Zyk_CF_Intf);
  UpdateMotorControls();
  ShowStatus();
}

void TfraCFMotorTest::SetExpertMode(bool on) {
  for (QPushButton* b : {btnAltSpeedTest, btnThroLinearityTest, btnRpmNoiseTest}) b->setVisible(on);
}

void TfraCFMotorTest::ManagerControls(bool enable) {
  if (!Fifm) return;
  Fifm->EnableControls(enable);
  if (enable) Fifm->UpdateInterfaceConnectionState();
}

// --- activation ------------------------------------------------------------------

void TfraCFMotorTest::cbxActivateClick() {
  // The box is disabled while the action runs so a second click cannot start another one;
  // afterwards its tick is reset from Active(), so a failed activation shows unticked.
  const bool on = cbxActivate->isChecked();
  cbxActivate->setEnabled(false);
  RunUserAction([this, on] {
    if (on) Activate();
    else DeActivate();
  });
  cbxActivate->setChecked(Active());
  cbxActivate->setEnabled(FSession != nullptr);
}

bool TfraCFMotorTest::Activate() {
  if (!FSession) return false;
  // Already active: nothing is redone and the call counts as success.
  if (FSession->Active()) return true;
  // Cleared so that a flag left set cannot block MotorValuesToControls and slider changes below.
  FMotorValuesUpdating = false;
  bool ok = false;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ManagerControls(false);
    // TRestore's destructor restores the cursor and the manager's controls when the block ends,
    // whether activation succeeded, failed or threw.
    struct TRestore {
      TfraCFMotorTest* Page;
      ~TRestore() {
        QApplication::restoreOverrideCursor();
        Page->ManagerControls(true);
      }
    } restore{this};
    ok = FSession->Activate();
    if (ok) {
      UpdateMotorControls();
      MotorValuesToControls();
      // The master column starts at the session's initial average motor value, not at the 0 that
      // UpdateMotorControls gave it.
      MotorControl(kMasterControl)->ValueToControls(FSession->InitialMotorAvgValue());
      EnableMotorControls();
    }
  }
  ShowButtons();
  // On failure DeActivate undoes the partial state, and polling never starts.
  if (!ok) {
    DeActivate();
    return false;
  }
  // Reset so the first chart point after activation sets time zero.
  FChartStartMs = -1;
  StartPolling();
  ShowStatus();
  return true;
}

void TfraCFMotorTest::DeActivate() {
  StopPolling();
  if (FSession && FSession->PollIsBusy()) {
    // The poll that runs ends first; this comes back 100 ms later.
    FPollOffAction = [this] { RunUserAction([this] { DeActivate(); }); };
    FPollOffTimer->start();
    return;
  }
  // Reached with no poll running, so any pending retry is dropped.
  FPollOffTimer->stop();
  FPollOffAction = nullptr;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ManagerControls(false);
  // Runs after the session's DeActivate, even if it throws: columns disabled and rebuilt, box
  // unticked, status and buttons refreshed, then the cursor and manager controls restored.
  struct TRestore {
    TfraCFMotorTest* Page;
    ~TRestore() {
      Page->DisableAllMotorControls();
      Page->UpdateMotorControls();
      Page->cbxActivate->setChecked(false);
      Page->ShowStatus();
      Page->ShowButtons();
      QApplication::restoreOverrideCursor();
      Page->ManagerControls(true);
    }
  } restore{this};
  // With no session only the page's controls are reset.
  if (FSession) FSession->DeActivate();
}

// --- the columns -------------------------------------------------------------------

void TfraCFMotorTest::DisableAllMotorControls() {
  for (TfraMotorControl* column : FMotorControls) column->setEnabled(false);
}

// Rebuilds grid and chart from scratch on each call. With no link, every column is shown disabled
// with range 0..2000 and value -1, and the grid and chart are hidden. Otherwise the columns use
// Mincommand..Maxthrottle and each motor shows the controller's value.
void TfraCFMotorTest::UpdateMotorControls() {
  sgdTLM->clear();
  sgdTLM->setRowCount(0);
  sgdTLM->setColumnCount(1);
  FTLMRowIds.clear();
  FRpmChart->RemoveAllSeries();
  TFlightCtrlIntf* fc = FSession ? &FSession->Fc() : nullptr;
  if (!fc || !fc->InterfaceConnectedMSP()) {
    for (int n = 1; n <= kMasterControl; ++n) {
      TfraMotorControl* column = MotorControl(n);
      column->setVisible(true);
      column->setEnabled(false);
      column->Init(n, 0, 2000);
      column->ValueToControls(-1);
      if (n < kMasterControl) column->SetActive(false);
    }
    sgdTLM->hide();
    FRpmChart->hide();
    return;
  }
  const bool grid = fc->useDshotTelemetry() || fc->useESCSensor();
  int motorColumns = 0;
  for (int n = 1; n < kMasterControl; ++n) {
    TfraMotorControl* column = MotorControl(n);
    column->setEnabled(false);
    const bool shown = FSession->MotorShown(n);
    column->setVisible(shown);
    column->SetActive(fc->IsMotorActive(static_cast<std::uint8_t>(n)));
    if (!shown) continue;
    ++motorColumns;
    // One series per shown and active motor, in motor order; FollowChart feeds points in the same
    // order.
    if (fc->IsMotorActive(static_cast<std::uint8_t>(n))) FRpmChart->AddSeries(QString("Motor %1").arg(n));
  }
  MotorControl(kMasterControl)->SetActive(true);
  for (int n = 1; n <= kMasterControl; ++n) {
    MotorControl(n)->Init(n, fc->Mincommand(), fc->Maxthrottle());
    MotorControl(n)->ValueToControls(n == kMasterControl ? 0 : fc->GetMotor(static_cast<std::uint8_t>(n)));
  }
  if (!grid) {
    sgdTLM->hide();
    FRpmChart->hide();
    return;
  }
  // Rows follow the telemetry sources: both give six rows, DShot alone gives RPM and IVP, and the
  // ESC sensor alone gives RPM and TEMP.
  if (fc->useDshotTelemetry() && fc->useESCSensor()) FTLMRowIds = {tlmRPM, tlmIVP, tlmTEMP, tlmVOLT, tlmCUR, tlmCONS};
  else if (fc->useDshotTelemetry()) FTLMRowIds = {tlmRPM, tlmIVP};
  else FTLMRowIds = {tlmRPM, tlmTEMP};
  // One column per shown motor plus the label column last, which is twice as wide.
  sgdTLM->setColumnCount(motorColumns + 1);
  sgdTLM->setRowCount(static_cast<int>(FTLMRowIds.size()));
  const int width = MotorControl(1)->width() + 1;
  for (int c = 0; c < motorColumns; ++c) sgdTLM->setColumnWidth(c, width);
  sgdTLM->setColumnWidth(motorColumns, 2 * width);
  for (int r = 0; r < static_cast<int>(FTLMRowIds.size()); ++r)
    SetCell(sgdTLM, r, motorColumns, RowLabel(FTLMRowIds[static_cast<std::size_t>(r)], fc->useRealRPMTelemetry()));
  const int rowHeight = sgdTLM->verticalHeader()->defaultSectionSize();
  // Fits all rows without scrolling, e.g. 2 rows, section size 30 and frame width 1 give 2 * 31 +
  // 2 = 64 pixels.
  sgdTLM->setFixedHeight(sgdTLM->rowCount() * (rowHeight + 1) + 2 * sgdTLM->frameWidth());
  sgdTLM->show();
  FRpmChart->show();
}

// Which columns are enabled is decided by the session; the returned enabled-motor count is not
// used by the callers here.
int TfraCFMotorTest::EnableMotorControls() {
  if (!FSession) return 0;
  for (int n = 1; n < kMasterControl; ++n) MotorControl(n)->setEnabled(FSession->MotorEnabled(n));
  MotorControl(kMasterControl)->setEnabled(FSession->MasterEnabled());
  return FSession->EnabledMotorCount();
}

void TfraCFMotorTest::MotorValuesToControls() {
  if (!FSession || FMotorValuesUpdating) return;
  // Set while the columns are written, so any OnValueChange they fire is ignored by
  // DoMotorValueChange and nothing is sent back to the session. The master column is left as it
  // is.
  FMotorValuesUpdating = true;
  for (int n = 1; n < kMasterControl; ++n)
    MotorControl(n)->ValueToControls(FSession->Fc().GetMotor(static_cast<std::uint8_t>(n)));
  FMotorValuesUpdating = false;
}

void TfraCFMotorTest::DoMotorValueChange(TfraMotorControl*, int MotorNum) {
  // Ignored while the page itself writes values, and when there is no active session.
  if (FMotorValuesUpdating || !FSession || !FSession->Active()) return;
  FMotorValuesUpdating = true;
  if (MotorNum == kMasterControl) {
    FSession->MasterChanged(MotorControl(kMasterControl)->ValuePPM());
  } else {
    // Motor n goes to index n and index 0 stays zero; all motor columns are sent together, not
    // only the one that moved.
    TFC_MOTOR columns{};
    for (int n = 1; n < kMasterControl; ++n) columns[n] = static_cast<std::uint16_t>(MotorControl(n)->ValuePPM());
    FSession->MotorsChanged(columns);
  }
  FMotorValuesUpdating = false;
}

// --- polling -------------------------------------------------------------------------

void TfraCFMotorTest::StartPolling() {
  // Polling only starts on an active session.
  if (!FSession || !FSession->Active()) return;
  FSession->SetPollEnabled(true);
  FIdleTimer->start();
}

void TfraCFMotorTest::StopPolling() {
  if (FSession) FSession->SetPollEnabled(false);
  FIdleTimer->stop();
}

void TfraCFMotorTest::AppEventsIdle() {
  // Returns at once while a poll is still busy, so repeated idle ticks never stack polls.
  if (!FSession || !FSession->PollEnabled() || FSession->PollIsBusy()) return;
  {
    // A click made while the controller answers is kept for when it has.
    TBackgroundWork background;
    RunUserAction([this] { PollFC(); });
  }
  // However the poll ended, a page no longer active shows it.
  if (!FSession->Active() && FIdleTimer->isActive()) DeActivate();
  ShowStatus();
}

void TfraCFMotorTest::PollFC() {
  // Done shows telemetry only when it was read in this round, but updates which columns are
  // enabled every time; Failed ends motor control; Skipped does nothing.
  switch (FSession->Poll()) {
  case TMotorTestSession::TPoll::Done:
    if (FSession->TelemetryRead()) {
      ShowTelemetry();
      FollowChart();
    }
    EnableMotorControls();
    break;
  case TMotorTestSession::TPoll::Failed: DeActivate(); break;
  case TMotorTestSession::TPoll::Skipped: break;
  }
}

void TfraCFMotorTest::ShowTelemetry() {
  const TFlightCtrlIntf& fc = FSession->Fc();
  const TFC_ESC_TLM_DATA tlm = fc.GetESCTlmData();
  // The label column, the last, is never written over.
  const int motors = std::min<int>(fc.MotorCount(), sgdTLM->columnCount() - 1);
  // Cells go by motor number, motor m in column m - 1, capped by MaxESCSlots; e.g. 4 motors and 5
  // grid columns give motors = min(4, 4) = 4.
  for (int r = 0; r < static_cast<int>(FTLMRowIds.size()); ++r)
    for (int m = 1; m <= std::min(motors, MaxESCSlots); ++m)
      SetCell(sgdTLM, r, m - 1, CellText(FTLMRowIds[static_cast<std::size_t>(r)], tlm[m]));
}

void TfraCFMotorTest::FollowChart() {
  if (FRpmChart->SeriesCount() == 0) return;
  const TFlightCtrlIntf& fc = FSession->Fc();
  // Time is in seconds since the first point after activation, e.g. start 5000 ms and now 12500 ms
  // give t = 7.5; points older than t - kChartSeconds are dropped.
  const double now = static_cast<double>(fc.NowMs());
  if (FChartStartMs < 0) FChartStartMs = now;
  const double t = (now - FChartStartMs) / 1000.0;
  const TFC_ESC_TLM_DATA tlm = fc.GetESCTlmData();
  int series = 0;
  // The series index advances only for motors that got a series in UpdateMotorControls, so each
  // point lands on its own motor's line.
  for (int n = 1; n < kMasterControl && series < FRpmChart->SeriesCount(); ++n)
    if (FSession->MotorShown(n) && fc.IsMotorActive(static_cast<std::uint8_t>(n))) FRpmChart->AddPoint(series++, t, tlm[n].RPM);
  FRpmChart->DropBefore(t - kChartSeconds);
  FRpmChart->Rescale();
}

// --- status and buttons --------------------------------------------------------------

void TfraCFMotorTest::ShowStatus() {
  if (!FSession) {
    lblStatus->setText("FC disconnected");
    return;
  }
  const TMotorTestSession::TStatus status = FSession->Status();
  QString colour = palette().color(QPalette::Disabled, QPalette::WindowText).name();
  // Armed shows red and Enabled orange; any other kind uses the palette's disabled text colour.
  if (status.Kind == TMotorTestSession::TStatusKind::Armed) colour = "red";
  else if (status.Kind == TMotorTestSession::TStatusKind::Enabled) colour = "orange";
  lblStatus->setStyleSheet("color: " + colour + ";");
  lblStatus->setText(QString::fromStdString(status.Text));
  // When disconnected the cycle time keeps its last value.
  if (status.Kind != TMotorTestSession::TStatusKind::Disconnected)
    lblCycleTimeValue->setText(QString::number(FSession->CycleTime()));
}

void TfraCFMotorTest::ShowButtons() {
  // Without a session a default TButtons is used for every button's state and caption.
  const TMotorTestSession::TButtons buttons = FSession ? FSession->Buttons() : TMotorTestSession::TButtons{};
  btnCalibrateESC->setEnabled(buttons.Calibrate);
  btnCalibrateESC->setText(QString::fromStdString(buttons.CalibrateCaption));
  btnAltSpeedTest->setEnabled(buttons.AltSpeed);
  btnThroLinearityTest->setEnabled(buttons.Linearity);
  btnRpmNoiseTest->setEnabled(buttons.Noise);
}

// --- actions that need the controller alone ---------------------------------------------

bool TfraCFMotorTest::WaitForPoll(std::function<void()> again) {
  // Returns true when the caller may act now. False means the action is stored and called again by
  // the poll-off timer, so the caller must return; each call replaces any pending retry.
  StopPolling();
  if (FSession && FSession->PollIsBusy()) {
    FPollOffAction = std::move(again);
    FPollOffTimer->start();
    return false;
  }
  FPollOffTimer->stop();
  FPollOffAction = nullptr;
  return true;
}

void TfraCFMotorTest::btnCalibrateESCClick() {
  if (!WaitForPoll([this] { btnCalibrateESCClick(); })) return;
  RunUserAction([this] {
    // TResume restarts polling when the action ends, even if it throws; StartPolling does nothing
    // if calibration left the session inactive.
    struct TResume {
      TfraCFMotorTest* Page;
      ~TResume() { Page->StartPolling(); }
    } resume{this};
    FSession->CalibrateESCs();
  });
  // The columns are reloaded from the controller, since calibration may leave motor values
  // changed.
  MotorValuesToControls();
}

void TfraCFMotorTest::StartTest(TMotorTest test) {
  if (!WaitForPoll([this, test] { StartTest(test); })) return;
  RunUserAction([this, test] {
    struct TResume {
      TfraCFMotorTest* Page;
      ~TResume() { Page->StartPolling(); }
    } resume{this};
    // A set OnStartTest takes precedence over the built-in windows; any test that is neither
    // linearity nor noise opens the alternate speed test.
    if (OnStartTest) OnStartTest(test);
    else if (test == mtThroLinearity) ShowThrottleLinearityTest(FSession->Fc());
    else if (test == mtRpmNoise) ShowRpmNoiseTest(FSession->Fc());
    else ShowAlternateSpeedTest(FSession->Fc());
  });
}

} // namespace vornix
