// What a person starts from the main window: buttons, lists, menu entries,
// the option boxes, page changes, the update check and closing.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <charconv>
#include <optional>

#include "app/dialog_host.h"
#include "app/event_pump.h"
#include "app/form_geometry.h"
#include "app/log_form.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/screenshot.h"
#include "app/user_action.h"
#include "app/window_controls.h"
#include "base/app_folders.h"
#include "base/date_time.h"
#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/platform.h"
#include "base/product.h"
#include "base/silent_abort.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "firmware/server_settings.h"
#include "log/message_log.h"
#include "manager/vornix_interface_manager.h"
#include "pages/cf_motor_test.h"
#include "pages/esc_combos.h"
#include "pages/esc_flash.h"
#include "pages/make_interfaces.h"

namespace vornix {

namespace {

// The update check waits this long after the first show. A wait after connecting an FC below
// kMinFCWaitMs is raised to it, and 0 stands for the automatic kAutoFCWaitMs named in the prompt.
constexpr int kUpdateCheckDelayMs = 1000;
constexpr int kMinFCWaitMs = 260;
constexpr int kAutoFCWaitMs = 5000;

// Reads the whole trimmed text as a decimal integer: " 42 " gives 42 and "-7" gives -7, while "",
// "4x" or a value beyond long's range give none, because from_chars must succeed and consume every
// character.
std::optional<long> ToInteger(const std::string& text) {
  const std::string t = Trim(text);
  long value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

// Asks for a number until accept() takes the answer; false when the person
// cancels. accept() sees the number (none for a text that is not one) and
// may change what the next round proposes.
bool AskInteger(const std::string& caption, const std::string& prompt, long preset,
                const std::function<bool(std::optional<long>, long& preset)>& accept, long& result) {
  // Each round proposes preset, which accept() may have changed in the round before; a cancelled
  // prompt ends the loop with false and leaves result untouched.
  for (;;) {
    std::string value = std::to_string(preset);
    if (!InputText(caption, prompt, value)) return false;
    const std::optional<long> n = ToInteger(value);
    // accept() must refuse an empty n, because result takes *n as soon as it says yes.
    if (accept(n, preset)) {
      result = *n;
      return true;
    }
  }
}

} // namespace

// The controls go off before anything else runs. reenable keeps the step that was shown when this
// action began and puts it back on leaving.
void TfrmVornixSuiteMain::RunHardwareAction(const std::function<void()>& action) {
  RunUserAction([&] {
    EnableControls(false);
    // Its destructor runs however the lambda is left, including an abort thrown by StopMotorTest
    // or by action, so the controls are enabled again in every such case.
    struct TReenable {
      TfrmVornixSuiteMain* W;
      std::string OuterStep;
      ~TReenable() {
        // What was clicked or typed since the operation last let the window
        // run goes now, before the controls take input again.
        PumpEvents();
        W->ShowStep(OuterStep);
        W->EnableControls(true);
      }
    } reenable{this, FStep};
    // Motor control is ended first: when the motor page stays active, StopMotorTest throws and
    // action never runs.
    StopMotorTest();
    action();
  });
}

void TfrmVornixSuiteMain::StopMotorTest() {
  if (!FMotorPage || !FMotorPage->Active()) return;
  // ExitFrame asks the motor page to leave motor control, and Active() is read back right after to
  // see whether it did.
  FMotorPage->ExitFrame();
  // Still active: its poll runs and the stop follows it; the operation
  // waits for another click.
  if (FMotorPage->Active()) throw ESilentAbort();
}

// --- buttons ---------------------------------------------------------------------

void TfrmVornixSuiteMain::ConnectClick() {
  // One button serves both directions; which one runs depends on the manager's current connection,
  // not on the button text.
  if (Fifm->InterfaceConnected()) {
    ShowStep("Disconnecting...");
    Fifm->DoBtnDisconnect();
  } else {
    ShowStep("Connecting...");
    Fifm->DoBtnConnect();
  }
}

void TfrmVornixSuiteMain::ReadSetupClick() {
  ShowStep("Reading setup...");
  Fifm->DoBtnReadSetup();
}

void TfrmVornixSuiteMain::WriteSetupClick() {
  ShowStep("Writing setup...");
  Fifm->WriteSetupAll(true);
}

void TfrmVornixSuiteMain::FlashClick() {
  ShowStep("Flashing...");
  Fifm->DoFlashVornix();
}

void TfrmVornixSuiteMain::VerifyClick() {
  ShowStep("Verifying...");
  Fifm->DoVerifyVornix();
}

void TfrmVornixSuiteMain::CheckClick() {
  ShowStep("Checking ESCs...");
  TVornixInterfaceManager& m = *Fifm;
  // A failed connect ends the check with nothing else done. Without multi ESC support, the single
  // ESC's setup is simply read.
  if (!m.DoConnectInterface(true)) return;
  if (!m.InterfaceMultiESCEnabled()) {
    m.DoBtnReadSetup();
    return;
  }
  // On the flash page every slot from 1 to the manager's maximum is checked directly; elsewhere
  // the manager's button handler chooses the slots.
  if (IsPage(pgFlash)) m.CheckMultiESC(1, m.GetMaxESCNumToCheck(), false);
  else m.DoBtnCheckMultiESC(true);
}

void TfrmVornixSuiteMain::ESCButtonMouseDown(int number, bool right, bool shift) {
  // Slot clicks do nothing on the flash page. Elsewhere motor control ends first, and the button
  // side and Shift state are passed on to the manager.
  if (IsPage(pgFlash)) return;
  StopMotorTest();
  Fifm->DoBtnESC_MouseDown(number, right, shift);
}

// --- port and baud lists ---------------------------------------------------------

void TfrmVornixSuiteMain::PortsDropDown() {
  // While this is set, the delayed port selection posted by DoOnUpdateInterfaceConnectionState
  // leaves the open list alone.
  cbxComPortsDroppingDown = true;
  // Opening the list only looks; testing every port would keep the person
  // waiting. The option comes back also when an abort ends the look, or it
  // would be stored switched off.
  struct TPortTestRestored {
    TVornixInterfaceManager& M;
    bool Test;
    ~TPortTestRestored() { M.SetTestPortOnEnum(Test); }
  } restored{*Fifm, Fifm->TestPortOnEnum()};
  // Enumeration runs without port tests; the destructor of restored puts the person's setting back
  // after the enumeration and the list refresh.
  Fifm->SetTestPortOnEnum(false);
  Fifm->EnumComPorts(true, false);
  DoOnAfterEnumComports();
}

void TfrmVornixSuiteMain::PortsCloseUp() {
  cbxComPortsDroppingDown = false;
  StopMotorTest();
  // While an interface is connected, the choice is ignored and the port stays as it is.
  if (Fifm->InterfaceConnected()) return;
  const int index = cbxComPorts->currentIndex();
  // A listed entry is taken by index; a negative index means text typed into the box, which is
  // passed on as a port name.
  if (index >= 0) {
    Fifm->SetPortIndex(index);
  } else {
    Fifm->SetPort(FromQString(cbxComPorts->currentText()));
    Fifm->SetPort(Fifm->Port());
  }
  // The list and the connection row are then rebuilt from what the manager now holds.
  DoOnAfterEnumComports();
  DoOnUpdateInterfaceConnectionState();
}

void TfrmVornixSuiteMain::BaudSelected(int index) {
  StopMotorTest();
  const QVariant rate = cbxBaudrate->itemData(index);
  // Entries without data, such as the single "[HID]" entry that UpdateCaption adds, change no
  // rate.
  if (rate.isValid()) Fifm->SetBaudrate(rate.toInt());
}

// --- menus -------------------------------------------------------------------------

void TfrmVornixSuiteMain::InterfaceKindClick(int kind) {
  Fifm->SetESCInterfacetype(static_cast<TESCInterfaceType>(kind));
  // A refused change (an open connection kept) leaves the old kind checked.
  DoOnESCInterfacetypeChange();
}

void TfrmVornixSuiteMain::ExpertModeClick(bool on) {
  FExpertMode = on;
  // The menu entry is checked here as well, so a call that does not come from the entry keeps it
  // in step.
  actExpertMode->setChecked(on);
  FMotorPage->SetExpertMode(on);
  pgcMain->setTabVisible(pgExpertTools, false);
  // The baud list is rebuilt because GetBaudrateList takes FExpertMode.
  FillBaudList();
  Fifm->UpdateInterfaceConnectionState();
}

void TfrmVornixSuiteMain::UpdateIntervalClick() {
  long days = 0;
  // The first proposal is at least 1, even when checks are off. Cancel stores 0 (off), an entered
  // 0 is also off, and a larger entry is capped: 99999 days are stored as 36500.
  const bool ok = AskInteger(
      "Interval for update checks", "Enter number of days (\"Cancel\" = off):", std::max(FAutoCheckForUpdates, 1),
      [](std::optional<long> n, long&) { return n && *n >= 0; }, days);
  FAutoCheckForUpdates = ok ? static_cast<int>(std::min<long>(days, 36500)) : 0;
  // The menu check shows whether any interval is set.
  actAutoCheckUpdates->setChecked(FAutoCheckForUpdates > 0);
}

void TfrmVornixSuiteMain::WaitTimeClick() {
  const long current = Fifm->ExtendedWaitTimeOnFCconnect();
  // A stored wait from 1 to 259 ms is proposed as 260; 0 and larger values are proposed as they
  // are.
  const long preset = current > 0 && current < kMinFCWaitMs ? kMinFCWaitMs : current;
  long ms = 0;
  const bool ok = AskInteger(
      "Timespan for waiting after connect FC",
      FormatMsg("Enter ms (min. %d ms / %d = automatic %d ms):", kMinFCWaitMs, 0, kAutoFCWaitMs), preset,
      [preset](std::optional<long> n, long& next) {
        // A text that is no number, or a negative number, makes the next round propose the first
        // preset again.
        if (!n || *n < 0) {
          next = preset;
          return false;
        }
        // An entry from 1 to 259 is refused and the next round proposes 260, so typing 100 reopens
        // the box showing 260. Both 0 and values of 260 or more are accepted.
        if (*n > 0 && *n < kMinFCWaitMs) {
          next = kMinFCWaitMs;
          return false;
        }
        return true;
      },
      ms);
  // Accepted waits are capped at 600000 ms before they reach the manager.
  if (ok) Fifm->SetExtendedWaitTimeOnFCconnect(static_cast<std::int32_t>(std::min<long>(ms, 600000)));
}

void TfrmVornixSuiteMain::RetriesClick() {
  long count = 0;
  // Only 1 to 10 is accepted; any other entry reopens the box with the current retry count.
  if (AskInteger(
          "Number of retries when connecting ESC", "Range is 1 to 10 (Default = 5):", Fifm->ConnectDeviceRetry(),
          [](std::optional<long> n, long&) { return n && *n >= 1 && *n <= 10; }, count))
    Fifm->SetConnectDeviceRetry(static_cast<int>(count));
}

void TfrmVornixSuiteMain::BLEScanTimeClick() {
  long ms = 0;
  // Any non-negative value is accepted and capped at 1000000 ms; a negative or non-numeric entry
  // reopens the box with the current scan time.
  if (AskInteger(
          "Timespan for scanning appropriate Bluetooth LE devices",
          "Enter number of ms \\n(\"0\" = Scan 2000 ms or until first device found):", Fifm->BluetoothLEScanTime(),
          [](std::optional<long> n, long&) { return n && *n >= 0; }, ms))
    Fifm->SetBluetoothLEScanTime(static_cast<int>(std::min<long>(ms, 1000000)));
}

void TfrmVornixSuiteMain::BLEMtuClick() {
  long size = 0;
  // The caption names the current port; only sizes from 20 to 256 are accepted.
  if (AskInteger(
          FormatMsg("MTU for Bluetooth LE device \"%s\"", Fifm->Port()), "Range is 20 to 256 (Default = 20):",
          Fifm->BluetoothLE_MTU(), [](std::optional<long> n, long&) { return n && *n >= 20 && *n <= 256; }, size))
    Fifm->SetBluetoothLE_MTU(static_cast<int>(size));
}

void TfrmVornixSuiteMain::BLEEnableClick(bool on) {
  Fifm->SetBluetoothLEenabled(on);
  // The check shows what the manager kept, not what was clicked, so a refused change shows the old
  // state.
  actBLEEnable->setChecked(Fifm->BluetoothLEenabled());
  // The port list is rebuilt from the manager after the change.
  DoOnAfterEnumComports();
}

void TfrmVornixSuiteMain::AboutClick() {
  // The frame has no parent: it exists only for the modal display and is deleted as soon as
  // ShowModalDlg returns.
  auto* about = new QFrame;
  about->setObjectName("About");
  auto* layout = new QVBoxLayout(about);
  auto* title = new QLabel(QString::fromStdString(ProductName()));
  QFont big = title->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  title->setFont(big);
  layout->addWidget(title);
  layout->addWidget(new QLabel("Version " + QString::fromStdString(ProductVersionText())));
  layout->addWidget(new QLabel("Configures and flashes Vornix_32 ESCs."));
  auto* ok = new QPushButton("OK");
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  // OK ends the modal display by setting the frame's modal result to mrOk.
  connect(ok, &QPushButton::clicked, about, [about] { SetFrameModalResult(about, mrOk); });
  layout->addWidget(ok, 0, Qt::AlignRight);
  // The frame is at least 300 pixels wide, otherwise as large as its contents ask.
  about->resize(about->sizeHint().expandedTo(QSize(300, 0)));
  ShowModalDlg(this, about, false);
  delete about;
}

void TfrmVornixSuiteMain::OpenManual(const std::string& fileName) {
  const std::string path = AppFolders().ManualsFolder + fileName;
  // A file that OpenDocument cannot open is reported with its full path.
  if (!OpenDocument(path)) ShowError("File " + path + " does not exist.");
}

void TfrmVornixSuiteMain::HistoryClick() { OpenManual(ProductName() + "History.pdf"); }

void TfrmVornixSuiteMain::ManualClick() { OpenManual("Vornix_32 manual ARM Rev32.x.pdf"); }

void TfrmVornixSuiteMain::CheckForUpdateClick() {
  std::int64_t serverTime = 0;
  // serverTime starts at 0 and goes to the manager as the interactive check leaves it.
  CheckSeverAndUpdate(ucInteractive, serverTime);
  Fifm->SetLastServerTime(serverTime);
}

void TfrmVornixSuiteMain::EnableLogClick(bool on) {
  if (on) {
    // The person cannot close it from its own window: "Enable log" does.
    TfrmLogForm* log = OpenLogWindow(true, false);
    // The new log window takes the current Stay on top check.
    log->SetStayOnTop(FLogStayOnTop->isChecked());
  } else {
    CloseLogWindow();
  }
  // The Enable log check and the Stay on top entry follow on, even when the call does not come
  // from the menu.
  FEnableLog->setChecked(on);
  FLogStayOnTop->setEnabled(on);
}

void TfrmVornixSuiteMain::LogStayOnTopClick(bool on) {
  // Without an open log window, the choice lives only in the menu check.
  if (TfrmLogForm* log = LogForm()) log->SetStayOnTop(on);
}

void TfrmVornixSuiteMain::SaveScreenshotClick() {
  // The name handed over is the product name followed by the current tab's text.
  SaveScreenshot(this, ProductName() + pgcMain->tabText(pgcMain->currentIndex()).toStdString());
}

void TfrmVornixSuiteMain::StylesMenuClick(const QString& name) {
  // Not from inside the menu that is being re-styled.
  QTimer::singleShot(0, this, [this, name] {
    RunUserAction([this, name] {
      // Menu texts carry '&' accelerator marks, which must not reach the style name.
      const QString style = QString(name).remove('&');
      LogBlueLine("New style: " + FromQString(style));
      bool ok = true;
      // A style is set only when it differs from the current one. setStyle returns null for a name
      // it does not know, which counts as failed.
      if (style.compare(QApplication::style()->name(), Qt::CaseInsensitive) != 0) {
        ok = QApplication::setStyle(style) != nullptr;
        if (ok) {
          // The pages and the button colours take the new palette, and the setup page is rebuilt
          // last.
          FSetupPage->ApplyStyleToControls();
          FFlashPage->ApplyStyleToControls();
          ApplyButtonColours();
          FSetupPage->UpdateWorkspace();
        }
      }
      if (mnuStyles)
        for (QAction* a : mnuStyles->actions())
          a->setChecked(a->text().compare(QApplication::style()->name(), Qt::CaseInsensitive) == 0);
      LogOKFailed(ok);
    });
  });
}

// --- pages -------------------------------------------------------------------------

void TfrmVornixSuiteMain::SetCurrentPage(int index) {
  // The flag is raised around setCurrentIndex so that PageChanged ignores the signal it sends. It
  // is then restored to its earlier value rather than set to false, which keeps an enclosing
  // ShowPage's guard in place.
  const bool changing = FTabChanging;
  FTabChanging = true;
  pgcMain->setCurrentIndex(index);
  FTabChanging = changing;
  // The index is read back from the control rather than taken from the request.
  FPageIndexCurrent = pgcMain->currentIndex();
}

void TfrmVornixSuiteMain::PageChanged(int index) {
  // Page changes that SetCurrentPage or ShowPage make themselves are not handled a second time.
  if (FTabChanging) return;
  // Entering a page runs as a hardware action: the controls are off and motor control has ended
  // before the page is set up.
  RunHardwareAction([this, index] { ShowPage(index); });
}

void TfrmVornixSuiteMain::ShowPage(int index) {
  // The flag drops to false on every way out of ShowPage, whether by return or by throw.
  struct TChanging {
    bool& Flag;
    ~TChanging() { Flag = false; }
  } changing{FTabChanging};
  FTabChanging = true;
  TVornixInterfaceManager& m = *Fifm;
  // The motor page and the interface-building page need the interface closed. The tab goes back
  // first, and then the person may choose to disconnect.
  if ((index == pgMotors || index == pgMakeInterfaces) && m.InterfaceConnected()) {
    SetCurrentPage(FPageIndexCurrent);
    if (!AskOkCancel("Found active interface connection, close connection?")) return;
    m.DoBtnDisconnect();
    // If the disconnect did not take, the old page stays.
    if (m.InterfaceConnected()) return;
    // The disconnect has ended; the page is entered as a fresh change.
    QTimer::singleShot(0, this, [this, index] { pgcMain->setCurrentIndex(index); });
    return;
  }
  FPageIndexCurrent = index;
  // The motor page is initialised with the manager each time it is entered.
  if (index == pgMotors) FMotorPage->Init(Fifm.get());
  const bool setup = index == pgSetup, table = index == pgTable, flash = index == pgFlash;
  // The setup file menu and the success-message option apply only to the setup and table pages.
  mnuESCSetup->setEnabled(setup || table);
  actShowSuccessMsg->setEnabled(setup || table);
  if (flash) FFlashPage->Init(&m);
  // The list shows friendly names; the page takes the port by its name.
  if (index == pgMakeInterfaces) FMakeInterfacesPage->Init(m.Port(), m.TestPortOnEnum());
  if (setup || table || flash) {
    // Slot pages show the selected master, or else the first target, as the current ESC.
    m.SetCurrentESCNum(m.GetESCSelectedMasterOrFirstTarget(), true);
    m.UpdateMultiESCInfo();
  }
  FitWindowToPage(true);
  // A result message left over from the previous page is cleared before the connection state is
  // shown again.
  m.SetLastResultMsg("");
  m.UpdateInterfaceConnectionState();
  UpdateGroupCaption();
  DoOnUpdateCopyPasteBtnVisibility();
}

// --- update check ------------------------------------------------------------------

void TfrmVornixSuiteMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show triggers the check; showing the window again after a hide does not.
  if (!FIsAutoCheckUpdateTriggert) TriggerCheckUpdates();
}

void TfrmVornixSuiteMain::TriggerCheckUpdates() {
  // The flag is set before the tests below, so a show while checks are off does not try again
  // either.
  FIsAutoCheckUpdateTriggert = true;
  if (FAutoCheckForUpdates <= 0) return;
  // There is no check while less than the interval has passed since the stored time of the last
  // check.
  if (Now() - FStore.LastTimeCheckedUpdate() < FAutoCheckForUpdates) return;
  // One second later, the check starts in the background unless closing has begun.
  QTimer::singleShot(kUpdateCheckDelayMs, this, [this] {
    if (FClosing) return;
    FUpdateCheck = std::make_unique<TBackgroundUpdateCheck>();
    // self becomes null if the window is destroyed before the answer arrives.
    QPointer<TfrmVornixSuiteMain> self(this);
    FUpdateCheck->Start(LoadServerSettings(), [self](const TStatusCheckResult& result) {
      // From the check's thread: the answer is shown on the main thread.
      QMetaObject::invokeMethod(
          qApp,
          [self, result] {
            // Not inside an operation that lets the window run while it waits.
            AfterUserActions([self, result] {
              // The answer is dropped once the window is gone or closing has begun.
              if (self && !self->FClosing) RunUserAction([&] { PresentStatusCheck(ucAutomatic, result); });
            });
          },
          Qt::QueuedConnection);
    });
  });
}

// --- closing -----------------------------------------------------------------------

void TfrmVornixSuiteMain::closeEvent(QCloseEvent* event) {
  // Never under a running operation: the window closes once it has ended.
  if (UserActionRunning()) {
    event->ignore();
    // The QPointer keeps a window that was destroyed meanwhile from being closed again.
    AfterUserActions([window = QPointer<TfrmVornixSuiteMain>(this)] {
      if (window) window->close();
    });
    return;
  }
  if (Fifm->InterfaceConnected()) {
    // The question is asked inside a user action like any other prompt; any answer but OK keeps
    // the window open.
    bool close = false;
    RunUserAction([&] { close = AskOkCancel("Found active interface connection, close application anyway?"); });
    if (!close) {
      event->ignore();
      return;
    }
  }
  // From here on the close goes through: the pending update check and the timer are stopped, and
  // the controls stay off.
  FClosing = true;
  if (FUpdateCheck) FUpdateCheck->Cancel();
  FTickTimer->stop();
  EnableControls(false);
  RunUserAction([this] {
    // Motor control ends before the interface is disconnected.
    StopMotorTest();
    Fifm->DoDisconnectInterface();
  });
  // Settings are written after the disconnect, followed by the window options, the log window's
  // close and the window's geometry.
  Fifm->WriteIniSettings();
  WriteWindowOptions();
  if (LogForm()) CloseLogWindow();
  WriteFormStateSizePos(FStore, *this);
  event->accept();
}

} // namespace vornix
