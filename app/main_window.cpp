// The main window's creation: pages, bottom rows, menus, the manager and its
// callbacks, and the options kept in the settings store.
#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/event_pump.h"
#include "app/file_dialogs.h"
#include "app/form_geometry.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/main_window_services.h"
#include "app/qt_interaction.h"
#include "app/qt_text.h"
#include "app/shape.h"
#include "app/user_action.h"
#include "app/window_controls.h"
#include "base/date_time.h"
#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/platform.h"
#include "base/product.h"
#include "core/vornix_const.h"
#include "manager/vornix_interface_manager.h"
#include "pages/cf_motor_test.h"
#include "pages/confirm_flash.h"
#include "pages/esc_combos.h"
#include "pages/esc_flash.h"
#include "pages/esc_table.h"
#include "pages/flash_assistant.h"
#include "pages/make_interfaces.h"
#include "pages/music_editor_all.h"

namespace vornix {

namespace {

// The manager's idle work (port polling, keep-alive) runs this often.
constexpr int kTickMs = 50;

// The interface kinds in menu order; FKindActions[i] holds the menu action for kKinds[i].
constexpr TESCInterfaceType kKinds[] = {_K_Vornix32_Zyk_4wif_Intf, _L_Vornix32_Zyk_Com_Intf, _M_Vornix32_Zyk_CF_Intf};

// A page that only holds a centred, wrapped notice; its label is named after the page with
// "Placeholder" appended.
QWidget* Placeholder(const QString& name, const QString& what) {
  auto* page = new QWidget;
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  auto* label = new QLabel(what + " will be available in a later version of " + QString::fromStdString(ProductName()) + ".");
  label->setObjectName(name + "Placeholder");
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
  return page;
}

// The tooltip is set only when a hint is given; auto-default is switched off for every button made
// here.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint = nullptr) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  if (hint) SetPlainToolTip(*b, hint);
  b->setAutoDefault(false);
  return b;
}

} // namespace

// Order matters: SetMainForm comes first so boxes raised during start-up centre over this window,
// the manager exists before the callbacks, pages and menus that use it, and the menus exist before
// ReadWindowOptions sets their checks.
TfrmVornixSuiteMain::TfrmVornixSuiteMain(TMainIniFile& store, std::unique_ptr<TVornixInterfaceManager> manager, QWidget* parent)
    : QMainWindow(parent), FStore(store), Fifm(std::move(manager)) {
  setObjectName("frmVornixSuiteMain");
  setWindowTitle(QString::fromStdString(ProductTitle()));
  SetMainForm(this);

  // A default for the update-check setting; ReadWindowOptions overwrites it with the stored value.
  FAutoCheckForUpdates = 1;
  // Without a manager from the caller, one is built from the link clients and services that work
  // through the settings store.
  if (!Fifm)
    Fifm = std::make_unique<TVornixInterfaceManager>(CreateLinkClients(), std::make_shared<TWindowManagerServices>(store));
  InstallManagerCallbacks();
  SetProgressFollower([this](const TProgressState* state) { FollowProgress(state); });

  auto* central = new QWidget(this);
  central->setObjectName("pnlMainArea");
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(4, 4, 4, 2);
  column->setSpacing(3);
  // BuildPages creates pgcMain, so it must run before the tab widget is added to the column.
  BuildPages();
  column->addWidget(pgcMain, 1);
  BuildBottomRows(central);
  column->addWidget(pnlButtons);
  column->addWidget(pnlConnection);
  column->addWidget(pnlStatus);
  setCentralWidget(central);
  // Needs Fifm, since each interface-kind action is enabled by whether the manager has a link for
  // it.
  BuildMenus();

  // Reads FLogStayOnTop, FEnableLog and actAutoCheckUpdates, which BuildMenus creates; with
  // logging stored as on, this also opens the log.
  ReadWindowOptions();

  FSetupPage->Init(Fifm.get());
  FTablePage->Init(Fifm.get());
  Fifm->UpdateInterfaceConnectionState();
  // The window is first fitted to its page, then any stored size and position from the settings
  // store is applied.
  FitWindowToPage(true);
  ReadFormStateSizePos(FStore, *this);

  SetCurrentPage(pgSetup);
  // Applies the expert mode read by ReadWindowOptions, which only stored it in FExpertMode.
  ExpertModeClick(FExpertMode);
  // The sync and option checks below come from the manager's ini settings, so they must follow
  // this read; setChecked does not emit triggered, so the setters are not called back.
  Fifm->ReadIniSettings();
  FSyncActions[0]->setChecked(Fifm->MergeMotorDir());
  FSyncActions[1]->setChecked(Fifm->MergeThrottle());
  FSyncActions[2]->setChecked(Fifm->MergeLED());
  FSyncActions[3]->setChecked(Fifm->MergeCurrentSenseCalibration());
  FSyncActions[4]->setChecked(Fifm->MergeMusic());
  actShowSuccessMsg->setChecked(Fifm->ShowSuccessMsg());
  actRebootF7->setChecked(Fifm->RebootF7FCOnDisconnect());
  actBLEEnable->setChecked(Fifm->BluetoothLEenabled());
  ApplyButtonColours();
  DoOnESCInterfacetypeChange();
  // Asked again after the interface type has been applied, so the connection state matches the
  // chosen kind.
  Fifm->UpdateInterfaceConnectionState();

  FTickTimer = new QTimer(this);
  FTickTimer->setObjectName("tmrManagerTick");
  FTickTimer->setInterval(kTickMs);
  connect(FTickTimer, &QTimer::timeout, this, [this] {
    // Never inside an action: the manager's operations let the loop run
    // while they wait, and the tick must not start an exchange of its own.
    if (UserActionRunning() || !isEnabled()) return;
    // The tick runs as a user action, with a TBackgroundWork object alive for the length of
    // Fifm->Tick.
    RunUserAction([this] {
      TBackgroundWork background;
      Fifm->Tick();
    });
  });
  FTickTimer->start();
}

// On the first paint only, firstPainted is emitted and the rest of the start-up is queued.
bool TfrmVornixSuiteMain::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // FPainted keeps this to one run; later paints pass straight through.
  if (event->type() == QEvent::Paint && !FPainted) {
    FPainted = true;
    emit firstPainted();
    // Once the frame is on the screen, and never inside an operation.
    QTimer::singleShot(0, this, [window = QPointer<TfrmVornixSuiteMain>(this)] {
      AfterUserActions([window] {
        if (window && !window->FClosing) window->FinishStart();
      });
    });
  }
  return handled;
}

// Firmware setup runs as a hardware action; FStarted is set after it returns.
void TfrmVornixSuiteMain::FinishStart() {
  RunHardwareAction([this] { Fifm->InitFirmware(); });
  FStarted = true;
}

// Teardown order: the progress follower and tick timer go first so nothing calls back in, then the
// update check, then the manager's window callbacks are cleared and the pages drop their manager
// pointer before the manager itself is destroyed.
TfrmVornixSuiteMain::~TfrmVornixSuiteMain() {
  SetProgressFollower({});
  if (FTickTimer) FTickTimer->stop();
  FUpdateCheck.reset();
  if (Fifm) {
    // The manager outlives nothing it reports to.
    Fifm->OnDeviceDataFlow = nullptr;
    Fifm->OnInterfaceConnectionLost = nullptr;
    Fifm->OnUpdateInterfaceConnectionState = nullptr;
    Fifm->OnSetupToControls = nullptr;
    Fifm->OnUpdateCopyPasteBtnVisibility = nullptr;
    Fifm->OnUpdateMultiESCInfo = nullptr;
    Fifm->OnUpdateMultiESCButtonVisibility = nullptr;
    Fifm->OnESCInterfacetypeChange = nullptr;
    Fifm->OnUpdateInterfacePanelVisiblity = nullptr;
    Fifm->OnUpdateLastResultMsg = nullptr;
    Fifm->OnUpdateControlsDisable = nullptr;
    Fifm->OnEnableControls = nullptr;
    Fifm->OnBeforeEnumComports = nullptr;
    Fifm->OnAfterEnumComports = nullptr;
    Fifm->OnShowMusicEditor = nullptr;
  }
  // The pages hold the manager's pointer; they are given null here because Fifm is destroyed two
  // lines below.
  if (FSetupPage) FSetupPage->Init(nullptr);
  if (FTablePage) FTablePage->Init(nullptr);
  if (FFlashPage) FFlashPage->Init(nullptr);
  Fifm.reset();
  // Clears the main-window registration only if it still names this window.
  if (MainForm() == this) SetMainForm(nullptr);
}

// Connects the manager's reports to this window's handlers; each lambda captures this, which is
// why the destructor clears the window callbacks before this window goes.
void TfrmVornixSuiteMain::InstallManagerCallbacks() {
  TVornixInterfaceManager& m = *Fifm;
  m.OnUpdateMultiESCInfo = [this] { DoOnUpdateMultiESCInfo(); };
  m.OnUpdateInterfaceConnectionState = [this] { DoOnUpdateInterfaceConnectionState(); };
  // A lost connection is shown as data flow with both flags false.
  m.OnInterfaceConnectionLost = [this](void*) { DoOnDeviceDataFlow(false, false); };
  m.OnDeviceDataFlow = [this](bool write, bool on) { DoOnDeviceDataFlow(write, on); };
  m.OnUpdateMultiESCButtonVisibility = [this] { DoOnUpdateMultiESCButtonVisibility(); };
  m.OnUpdateCopyPasteBtnVisibility = [this] { DoOnUpdateCopyPasteBtnVisibility(); };
  m.OnESCInterfacetypeChange = [this] { DoOnESCInterfacetypeChange(); };
  m.OnSetupToControls = [this] { DoOnSetupToControls(); };
  m.OnUpdateInterfacePanelVisiblity = [this] { DoOnUpdateInterfacePanelVisibility(); };
  m.OnUpdateLastResultMsg = [this](const std::string& text) { DoOnUpdateLastResultMsg(text); };
  m.OnUpdateControlsDisable = [this](bool disable) { DoOnUpdateControlsDisable(disable); };
  // The manager's report before ports are listed is given an empty handler.
  m.OnBeforeEnumComports = [] {};
  m.OnAfterEnumComports = [this] { DoOnAfterEnumComports(); };
  m.OnEnableControls = [this](bool enable) { EnableControls(enable); };
  m.OnOpenFileDialog = [this](const TFileDialogRequest& request) { return AskFile(request, false); };
  m.OnSaveFileDialog = [this](const TFileDialogRequest& request) { return AskFile(request, true); };
  m.OnShowMusicEditor = [this](TMusicEditorRequest& request) { return ShowMusicEditor(request, this); };
  // The flash assistant and flash confirmation requests capture nothing; their request fields are
  // passed straight to the dialog functions.
  m.OnShowFlashAssistant = [](const TFlashAssistantRequest& r) {
    return ShowFlashAssistant(r.McuId, r.Settings, r.ESCNum, r.PreferredRev, r.Title);
  };
  m.OnShowConfirmFlash = [](const TConfirmFlashRequest& r) {
    return ShowConfirmFlash(r.SevereWarning, r.Warning, r.Question, r.FlashTo, r.FlashToDetail);
  };
}

// Tabs are added in a fixed order (setup, overview, flash, motors, make interfaces, expert tools);
// pgSetup and pgExpertTools are used as tab indexes, so they must match this order.
void TfrmVornixSuiteMain::BuildPages() {
  pgcMain = new QTabWidget;
  pgcMain->setObjectName("pgcMain");
  FSetupPage = new TfraESCCombos;
  // The setup scroll area is not widget-resizable and aligns top-left, so the setup page keeps its
  // own size inside the tab.
  FSetupScroll = new QScrollArea;
  FSetupScroll->setObjectName("tbsESCSetup");
  FSetupScroll->setWidget(FSetupPage);
  FSetupScroll->setFrameShape(QFrame::NoFrame);
  FSetupScroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pgcMain->addTab(FSetupScroll, "ESC Setup");
  // The overview grows with its rows; its tab scrolls rather than making
  // every page as tall.
  FTablePage = new TfraESCTable;
  auto* tableScroll = new QScrollArea;
  tableScroll->setObjectName("tbsESCTable");
  tableScroll->setWidget(FTablePage);
  tableScroll->setWidgetResizable(true);
  tableScroll->setFrameShape(QFrame::NoFrame);
  pgcMain->addTab(tableScroll, "ESC overview");
  // The flash and make-interfaces pages go into the tab widget directly, without a scroll area.
  FFlashPage = new TfraESCFlash;
  pgcMain->addTab(FFlashPage, "ESC Flash");
  FMotorPage = new TfraCFMotorTest;
  auto* motors = new QScrollArea;
  motors->setObjectName("tbsCFMotors");
  motors->setWidget(FMotorPage);
  motors->setWidgetResizable(true);
  motors->setFrameShape(QFrame::NoFrame);
  pgcMain->addTab(motors, "Motors");
  FMakeInterfacesPage = new TfraMakeInterfaces;
  FMakeInterfacesPage->setObjectName("tbsMakeInterfaces");
  pgcMain->addTab(FMakeInterfacesPage, "Make interfaces");
  // The expert tools tab is a placeholder notice and starts hidden.
  pgcMain->addTab(Placeholder("tbsExpertTools", "Expert tools"), "Expert tools");
  pgcMain->setTabVisible(pgExpertTools, false);
  connect(pgcMain, &QTabWidget::currentChanged, this, [this](int index) { PageChanged(index); });
}

// Builds the three rows under the tabs: the action buttons, the connection row and the status
// line.
void TfrmVornixSuiteMain::BuildBottomRows(QWidget* central) {
  pnlButtons = new QWidget(central);
  pnlButtons->setObjectName("pnlButtons");
  auto* buttons = new QHBoxLayout(pnlButtons);
  buttons->setContentsMargins(0, 0, 0, 0);
  btnReadSetup = MakeButton(pnlButtons, "btnReadSetup", "Read Setup", "Get/Load Setup values from ESC.");
  btnWriteSetup = MakeButton(pnlButtons, "btnWriteSetup", "Write Setup", "Write/save the current setup values to ESC.");
  btnFlash = MakeButton(pnlButtons, "btnFlash", "Flash Vornix",
                        "Flash current ESC with Vornix Hex file either choosen from build-in ressources or from file system...");
  btnVerify = MakeButton(pnlButtons, "btnVerify", "Verify Vornix");
  // Equal stretch gives the four action buttons equal widths.
  for (QPushButton* b : {btnReadSetup, btnWriteSetup, btnFlash, btnVerify}) buttons->addWidget(b, 1);
  // Calls that talk to the device go through RunHardwareAction; list handling, copy and paste go
  // through RunUserAction.
  connect(btnReadSetup, &QPushButton::clicked, this, [this] { RunHardwareAction([this] { ReadSetupClick(); }); });
  connect(btnWriteSetup, &QPushButton::clicked, this, [this] { RunHardwareAction([this] { WriteSetupClick(); }); });
  connect(btnFlash, &QPushButton::clicked, this, [this] { RunHardwareAction([this] { FlashClick(); }); });
  connect(btnVerify, &QPushButton::clicked, this, [this] { RunHardwareAction([this] { VerifyClick(); }); });

  pnlConnection = new QWidget(central);
  pnlConnection->setObjectName("pnlConnection");
  auto* row = new QHBoxLayout(pnlConnection);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  lblPort = new QLabel("Port:", pnlConnection);
  lblPort->setObjectName("lblPort");
  shpWrite = new TShape(TShape::stCircle, pnlConnection);
  shpWrite->setObjectName("shpWrite");
  shpRead = new TShape(TShape::stCircle, pnlConnection);
  shpRead->setObjectName("shpRead");
  // The write and read indicators are 12-pixel circles, hidden until data flow shows them.
  for (TShape* s : {shpWrite, shpRead}) {
    s->setFixedSize(12, 12);
    s->hide();
  }
  cbxComPorts = new TDropDownComboBox(pnlConnection);
  cbxComPorts->setObjectName("cbxComPorts");
  // The port box is sized to hold at least 18 characters of text plus an icon.
  cbxComPorts->setMinimumContentsLength(18);
  cbxComPorts->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  SetPlainToolTip(*cbxComPorts, "Choose available serial port here");
  connect(cbxComPorts, &TDropDownComboBox::dropDown, this, [this] { RunUserAction([this] { PortsDropDown(); }); });
  connect(cbxComPorts, &TDropDownComboBox::closeUp, this, [this] { RunUserAction([this] { PortsCloseUp(); }); });
  // A port picked without the list, by the wheel on the closed box, takes as
  // one picked in it; the list reports its pick when it has closed.
  connect(cbxComPorts, QOverload<int>::of(&QComboBox::activated), this, [this] {
    // When cbxComPortsDroppingDown is set, the pick is left to the closeUp connection, so
    // PortsCloseUp runs once per pick.
    if (!cbxComPortsDroppingDown) RunUserAction([this] { PortsCloseUp(); });
  });
  lblBaud = new QLabel("Baud:", pnlConnection);
  lblBaud->setObjectName("lblBaud");
  cbxBaudrate = new TDropDownComboBox(pnlConnection);
  cbxBaudrate->setObjectName("cbxBaudrate");
  SetPlainToolTip(*cbxBaudrate, "Choose appropriate baud rate here");
  connect(cbxBaudrate, QOverload<int>::of(&QComboBox::activated), this,
          [this](int index) { RunUserAction([this, index] { BaudSelected(index); }); });
  btnConnect = MakeButton(pnlConnection, "btnConnect", "Connect", "Connect or disconnect Interface/Traget/ESC here");
  connect(btnConnect, &QPushButton::clicked, this, [this] { RunHardwareAction([this] { ConnectClick(); }); });

  grbMultipleESC = new QGroupBox("Multiple ESC", pnlConnection);
  grbMultipleESC->setObjectName("grbMultipleESC");
  auto* group = new QHBoxLayout(grbMultipleESC);
  group->setContentsMargins(4, 2, 4, 2);
  group->setSpacing(2);
  // Eight numbered buttons; button n is stored at FESCButtons[n - 1].
  for (int n = 1; n <= 8; ++n) {
    auto* b = new TESCButton(n, grbMultipleESC);
    b->setFixedSize(26, 22);
    FESCButtons[static_cast<std::size_t>(n - 1)] = b;
    group->addWidget(b);
    connect(b, &TESCButton::mouseDown, this, [this](int number, bool right, bool shift) {
      // Button number, mouse side and shift state are copied into the action.
      RunUserAction([=, this] { ESCButtonMouseDown(number, right, shift); });
    });
  }
  btnCopy = MakeButton(grbMultipleESC, "btnCopy", "Copy");
  btnPaste = MakeButton(grbMultipleESC, "btnPaste", "Paste");
  group->addWidget(btnCopy);
  group->addWidget(btnPaste);
  // Copy and paste call the manager directly, as user actions rather than hardware actions.
  connect(btnCopy, &QPushButton::clicked, this, [this] { RunUserAction([this] { Fifm->CopyVornix(); }); });
  connect(btnPaste, &QPushButton::clicked, this, [this] { RunUserAction([this] { Fifm->PasteVornix(); }); });
  btnCheck = MakeButton(pnlConnection, "btnCheck", "Check");
  connect(btnCheck, &QPushButton::clicked, this, [this] { RunHardwareAction([this] { CheckClick(); }); });

  row->addWidget(lblPort);
  row->addWidget(shpWrite);
  row->addWidget(shpRead);
  row->addWidget(cbxComPorts, 1);
  row->addWidget(lblBaud);
  row->addWidget(cbxBaudrate);
  row->addWidget(btnConnect);
  row->addWidget(grbMultipleESC);
  row->addWidget(btnCheck);

  pnlStatus = new QWidget(central);
  pnlStatus->setObjectName("pnlStatus");
  auto* status = new QHBoxLayout(pnlStatus);
  status->setContentsMargins(2, 0, 2, 0);
  lblStatusBar = new QLabel(pnlStatus);
  lblStatusBar->setObjectName("lblStatusBar");
  lblStatusBar->setTextFormat(Qt::PlainText);
  lblStatusBar->setMinimumWidth(50);
  // An ignored horizontal size policy keeps long status texts from widening the window; they are
  // cut at the label's width.
  lblStatusBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  pgbInfo = new QProgressBar(pnlStatus);
  pgbInfo->setObjectName("pgbInfo");
  pgbInfo->setFixedWidth(120);
  pgbInfo->setMaximumHeight(14);
  pgbInfo->setTextVisible(false);
  // The progress bar starts hidden.
  pgbInfo->hide();
  status->addWidget(lblStatusBar, 1);
  status->addWidget(pgbInfo);
}

// Builds the menu bar: setup files, interface kind, options, help, info, a screenshot action and,
// when allowed, styles.
void TfrmVornixSuiteMain::BuildMenus() {
  QMenuBar* bar = menuBar();
  const QString product = QString::fromStdString(ProductName());

  mnuESCSetup = bar->addMenu("ESC setup");
  mnuESCSetup->setObjectName("mnuESCSetup");
  actSaveSetup = mnuESCSetup->addAction("Save Setup to ini file");
  actSaveSetup->setObjectName("actSaveSetup");
  actReadSetupFile = mnuESCSetup->addAction("Read Setup from ini file");
  actReadSetupFile->setObjectName("actReadSetupFile");
  actSaveMultiSetup = mnuESCSetup->addAction("Save MultipleESC Setup to ini file");
  actSaveMultiSetup->setObjectName("actSaveMultiSetup");
  actReadMultiSetup = mnuESCSetup->addAction("Read MultipleESC Setup from ini file");
  actReadMultiSetup->setObjectName("actReadMultiSetup");
  using TFileOperation = bool (TVornixInterfaceManager::*)();
  const std::pair<QAction*, TFileOperation> files[] = {
      {actSaveSetup, &TVornixInterfaceManager::DoSaveSetupToIniFile},
      {actReadSetupFile, &TVornixInterfaceManager::DoReadSetupFromIniFile},
      {actSaveMultiSetup, &TVornixInterfaceManager::DoSaveMultipleESCSetupToIniFile},
      {actReadMultiSetup, &TVornixInterfaceManager::DoReadMultipleESCSetupFromIniFile}};
  for (const auto& [action, operation] : files)
    connect(action, &QAction::triggered, this,
            [this, operation] { RunHardwareAction([this, operation] { (Fifm.get()->*operation)(); }); });
  mnuESCSetup->addSeparator();
  QAction* quit = mnuESCSetup->addAction("Quit");
  quit->setObjectName("actQuit");
  // Quit goes through the normal close of the window.
  connect(quit, &QAction::triggered, this, [this] { close(); });

  mnuInterface = bar->addMenu("Select Vornix_32 Interface");
  mnuInterface->setObjectName("mnuInterface");
  // The group makes the interface kinds exclusive: checking one unchecks the others.
  auto* kinds = new QActionGroup(mnuInterface);
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    const TESCInterfaceType kind = kKinds[i];
    QAction* a = mnuInterface->addAction(QString("%1 %2").arg(InterfaceCaption(kind), InterfaceName(kind)));
    a->setObjectName(QString("actInterface%1").arg(static_cast<int>(kind)));
    a->setCheckable(true);
    // Each action's data holds its kind as an int.
    a->setData(static_cast<int>(kind));
    // A kind the manager has no link for is listed but disabled.
    a->setEnabled(Fifm->HasLinkFor(kind));
    kinds->addAction(a);
    FKindActions[i] = a;
    connect(a, &QAction::triggered, this, [this, kind] { RunHardwareAction([this, kind] { InterfaceKindClick(kind); }); });
  }

  BuildOptionsMenu();

  QMenu* help = bar->addMenu("?");
  help->setObjectName("mnuHelp");
  QAction* about = help->addAction("About...");
  about->setObjectName("actAbout");
  connect(about, &QAction::triggered, this, [this] { RunUserAction([this] { AboutClick(); }); });
  QAction* history = help->addAction(QString("Show %1 history (local pdf)").arg(product));
  history->setObjectName("actHistory");
  connect(history, &QAction::triggered, this, [this] { RunUserAction([this] { HistoryClick(); }); });
  QAction* update = help->addAction(QString("Check for %1 update").arg(product));
  update->setObjectName("actCheckForUpdate");
  connect(update, &QAction::triggered, this, [this] { RunUserAction([this] { CheckForUpdateClick(); }); });

  QMenu* info = bar->addMenu("Vornix_32 info");
  info->setObjectName("mnuVornixInfo");
  QAction* manual = info->addAction("\"Operation manual for Vornix_32 ARM Rev32.x\" (pdf)");
  manual->setObjectName("actManual");
  connect(manual, &QAction::triggered, this, [this] { RunUserAction([this] { ManualClick(); }); });

  // The screenshot action sits on the menu bar itself, not in a menu.
  QAction* shot = bar->addAction("Save Screenshot");
  shot->setObjectName("actSaveScreenshot");
  connect(shot, &QAction::triggered, this, [this] { RunUserAction([this] { SaveScreenshotClick(); }); });

  // Styles come last, so their menu ends the bar when it is built.
  BuildStylesMenu();
}

// Every option action is built by the add helper; the ones opened by a caption ending in "..." are
// not checkable.
void TfrmVornixSuiteMain::BuildOptionsMenu() {
  const QString product = QString::fromStdString(ProductName());
  mnuOptions = menuBar()->addMenu("Options");
  mnuOptions->setObjectName("mnuOptions");
  auto add = [this](const QString& caption, const char* name, bool checkable) {
    QAction* a = mnuOptions->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
  };
  actAutoCheckUpdates = add(QString("Daily check for %1 updates").arg(product), "actAutoCheckUpdates", true);
  connect(actAutoCheckUpdates, &QAction::triggered, this, [this] { RunUserAction([this] { UpdateIntervalClick(); }); });
  actShowSuccessMsg = add("Show Success Infos", "actShowSuccessMsg", true);
  connect(actShowSuccessMsg, &QAction::triggered, this,
          [this](bool on) { RunUserAction([this, on] { Fifm->SetShowSuccessMsg(on); }); });
  FEnableLog = add("Enable log", "actEnableLog", true);
  // Logging is switched on or off through EnableLogClick, which ReadWindowOptions also calls at
  // start-up.
  connect(FEnableLog, &QAction::triggered, this, [this](bool on) { RunUserAction([&] { EnableLogClick(on); }); });
  FLogStayOnTop = add("Log stay on top", "actLogStayOnTop", true);
  // Log stay-on-top starts disabled; its check is set from the store by ReadWindowOptions.
  FLogStayOnTop->setEnabled(false);
  connect(FLogStayOnTop, &QAction::triggered, this, [this](bool on) { RunUserAction([&] { LogStayOnTopClick(on); }); });
  actExpertMode = add("Expert Mode", "actExpertMode", true);
  connect(actExpertMode, &QAction::triggered, this, [this](bool on) { RunUserAction([this, on] { ExpertModeClick(on); }); });
  mnuOptions->addSeparator();

  // Captions, names and setters are parallel arrays read by the same index, so each needs as many
  // entries as FSyncActions; their order matches the FSyncActions[0..4] checks in the constructor.
  const char* syncCaptions[] = {"Sync motor direction to Multiple ESC", "Sync Min/Center/Max throttle to Multiple ESC",
                                "Sync LED settings to Multiple ESC", "Sync Current Sense Calibration to Multiple ESC",
                                "Sync Startup Music to Multiple ESC"};
  const char* syncNames[] = {"actSyncMotorDir", "actSyncThrottle", "actSyncLED", "actSyncCurrentSense", "actSyncMusic"};
  using TSetter = void (TVornixInterfaceManager::*)(bool);
  const TSetter setters[] = {&TVornixInterfaceManager::SetMergeMotorDir, &TVornixInterfaceManager::SetMergeThrottle,
                             &TVornixInterfaceManager::SetMergeLED, &TVornixInterfaceManager::SetMergeCurrentSenseCalibration,
                             &TVornixInterfaceManager::SetMergeMusic};
  for (std::size_t i = 0; i < FSyncActions.size(); ++i) {
    FSyncActions[i] = add(syncCaptions[i], syncNames[i], true);
    const TSetter set = setters[i];
    connect(FSyncActions[i], &QAction::triggered, this,
            [this, set](bool on) { RunUserAction([this, set, on] { (Fifm.get()->*set)(on); }); });
  }
  mnuOptions->addSeparator();
  actRebootF7 = add("Reboot F7 FC on disconnect", "actRebootF7", true);
  connect(actRebootF7, &QAction::triggered, this,
          [this](bool on) { RunUserAction([this, on] { Fifm->SetRebootF7FCOnDisconnect(on); }); });
  actWaitTime = add("Extended wait time on FC connect ...", "actWaitTime", false);
  connect(actWaitTime, &QAction::triggered, this, [this] { RunUserAction([this] { WaitTimeClick(); }); });
  actRetries = add("Connect ESC Retries ...", "actRetries", false);
  connect(actRetries, &QAction::triggered, this, [this] { RunUserAction([this] { RetriesClick(); }); });
  mnuOptions->addSeparator();
  actBLEEnable = add("Enable BluetoothLE", "actBLEEnable", true);
  // Switching BluetoothLE is the only option run as a hardware action.
  connect(actBLEEnable, &QAction::triggered, this, [this](bool on) { RunHardwareAction([this, on] { BLEEnableClick(on); }); });
  actBLEScanTime = add("BluetoothLE Scan Time ...", "actBLEScanTime", false);
  connect(actBLEScanTime, &QAction::triggered, this, [this] { RunUserAction([this] { BLEScanTimeClick(); }); });
  actBLEMtu = add("BluetoothLE MTU ...", "actBLEMtu", false);
  connect(actBLEMtu, &QAction::triggered, this, [this] { RunUserAction([this] { BLEMtuClick(); }); });
}

// The styles menu exists only when the platform allows styles and the store names at least one;
// the entry equal, ignoring case, to the running style starts checked.
void TfrmVornixSuiteMain::BuildStylesMenu() {
  if (!Platform().StylesEnabled || FStore.GetStyleNameCount() == 0) return;
  mnuStyles = menuBar()->addMenu("Styles");
  mnuStyles->setObjectName("mnuStyles");
  auto* group = new QActionGroup(mnuStyles);
  const QString active = QApplication::style()->name();
  for (int i = 0; i < FStore.GetStyleNameCount(); ++i) {
    const QString name = QString::fromStdString(FStore.GetStyleName(i));
    QAction* a = mnuStyles->addAction(name);
    a->setCheckable(true);
    a->setChecked(name.compare(active, Qt::CaseInsensitive) == 0);
    group->addAction(a);
    // A style pick calls StylesMenuClick directly, outside any user action.
    connect(a, &QAction::triggered, this, [this, name] { StylesMenuClick(name); });
  }
}

// Copies stored options into fields and menu checks; expert mode is only stored here, and the
// constructor applies it later.
void TfrmVornixSuiteMain::ReadWindowOptions() {
  FExpertMode = FStore.ExpertMode();
  FLogStayOnTop->setChecked(FStore.LogStayOnTop());
  FAutoCheckForUpdates = FStore.AutoCheckForUpdates();
  // The update-check setting is kept as a number; any value above zero shows as checked.
  actAutoCheckUpdates->setChecked(FAutoCheckForUpdates > 0);
  if (FStore.LogOn()) {
    FEnableLog->setChecked(true);
    EnableLogClick(true);
  }
}

// Stores the options ReadWindowOptions reads, taking the log options from their menu checks; the
// style is written only when styles are enabled.
void TfrmVornixSuiteMain::WriteWindowOptions() {
  FStore.SetExpertMode(FExpertMode);
  FStore.SetLogStayOnTop(FLogStayOnTop->isChecked());
  FStore.SetLogOn(FEnableLog->isChecked());
  FStore.SetAutoCheckForUpdates(FAutoCheckForUpdates);
  if (Platform().StylesEnabled) FStore.WriteStyle(QApplication::style()->name().toStdString());
}

// Turns the manager's file request into a dialog spec. The filter string alternates captions and
// patterns, and only the captions are kept: "Hex (*.hex)|*.hex|All (*.*)|*.*" splits into four
// parts, and indexes 0 and 2 give "Hex (*.hex)" and "All (*.*)".
std::string TfrmVornixSuiteMain::AskFile(const TFileDialogRequest& request, bool save) {
  TFileDialogSpec spec;
  spec.Save = save;
  spec.ObjectName = save ? "dlgSaveFile" : "dlgOpenFile";
  // "Caption (*.ext)|*.ext|...": the captions name the filters.
  const QStringList parts = QString::fromStdString(request.Filter).split('|');
  for (int i = 0; i < parts.size(); i += 2) spec.Filters.push_back(parts[i].toStdString());
  spec.DefaultExt = request.DefaultExt;
  spec.InitialDir = request.InitialDir;
  spec.FileName = request.FileName;
  const auto answer = AskFileName(this, spec);
  // A cancelled dialog yields an empty path.
  return answer ? answer->Path : std::string();
}

// The text currently shown in the status line.
QString TfrmVornixSuiteMain::StatusText() const { return lblStatusBar->text(); }

} // namespace vornix
