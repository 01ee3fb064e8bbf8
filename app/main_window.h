#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "firmware/update_check.h"
#include "manager/vornix_interface_manager.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QWidget;

namespace vornix {

class TDropDownComboBox;
class TESCButton;
class TMainIniFile;
class TShape;
class TfraCFMotorTest;
class TfraESCCombos;
class TfraESCFlash;
class TfraESCTable;
class TfraMakeInterfaces;
struct TProgressState;

// The program's one top-level window. It owns the interface manager, turns
// menus, buttons and lists into manager calls, and shows the manager's state
// as the manager reports it through its callbacks. It holds no protocol or
// settings logic of its own.
class TfrmVornixSuiteMain : public QMainWindow {
  Q_OBJECT

public:
  // The pages in tab order.
  enum TPage { pgSetup, pgTable, pgFlash, pgMotors, pgMakeInterfaces, pgExpertTools };

  // Without a manager the window makes the program's own; tests hand in one
  // on simulated links and their clock.
  explicit TfrmVornixSuiteMain(TMainIniFile& store, std::unique_ptr<TVornixInterfaceManager> manager = nullptr,
                               QWidget* parent = nullptr);
  ~TfrmVornixSuiteMain() override;

  TVornixInterfaceManager& Manager() const { return *Fifm; }
  QTabWidget* Pages() const { return pgcMain; }
  TfraESCCombos* SetupPage() const { return FSetupPage; }
  TfraCFMotorTest* MotorPage() const { return FMotorPage; }
  TfraESCTable* TablePage() const { return FTablePage; }
  TfraESCFlash* FlashPage() const { return FFlashPage; }
  TfraMakeInterfaces* MakeInterfacesPage() const { return FMakeInterfacesPage; }
  QAction* EnableLogAction() const { return FEnableLog; }
  QAction* LogStayOnTopAction() const { return FLogStayOnTop; }
  TESCButton* ESCButton(int n) const { return FESCButtons.at(static_cast<std::size_t>(n - 1)); }
  QString StatusText() const;
  bool ExpertMode() const { return FExpertMode; }
  int AutoCheckForUpdates() const { return FAutoCheckForUpdates; }
  // The status line as the window shows a manager's text: CR LF become ",",
  // and a text longer than 130 characters is cut to 127 and "...".
  static std::string StatusLineText(const std::string& text);
  // The start-up work left for after the window's first paint is done.
  bool Started() const { return FStarted; }

signals:
  // The window has painted itself for the first time.
  void firstPainted();

protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  // Creation.
  void BuildPages();
  void BuildBottomRows(QWidget* central);
  void BuildMenus();
  void BuildOptionsMenu();
  void BuildStylesMenu();
  void InstallManagerCallbacks();
  void ReadWindowOptions();
  void WriteWindowOptions();
  // What may wait until the window is on the screen: the firmware list.
  void FinishStart();

  // Manager callbacks.
  void DoOnUpdateInterfaceConnectionState();
  void DoOnUpdateInterfacePanelVisibility();
  void DoOnUpdateMultiESCInfo();
  void DoOnUpdateMultiESCButtonVisibility();
  void DoOnUpdateCopyPasteBtnVisibility();
  void DoOnESCInterfacetypeChange();
  void DoOnSetupToControls();
  // The overview and, while it is shown, the flash page follow the slots.
  void RefreshSlotPages();
  void DoOnDeviceDataFlow(bool Data_write, bool Data_on);
  void DoOnUpdateLastResultMsg(const std::string& text);
  // The status line: the progress display's text while one is open, else the
  // step of the operation running, else the manager's last result.
  void ShowStatus();
  void ShowStep(const std::string& step);
  void FollowProgress(const TProgressState* state);
  void DoOnUpdateControlsDisable(bool disable);
  void DoOnAfterEnumComports();
  void EnableControls(bool enable);
  void UpdateCaption();
  void UpdateGroupCaption();
  void ShowLamps(bool show);
  void FillBaudList();
  void FitWindowToPage(bool force);
  void ApplyButtonColours();

  // What a person starts. A hardware action disables the controls for its
  // duration and enables them again however it ends; input made meanwhile
  // is dropped, not handled once it has ended.
  void RunHardwareAction(const std::function<void()>& action);
  // Motor control ends, confirmed, before anything else talks to the port or
  // changes it; an operation that cannot be sure of it does not start.
  void StopMotorTest();
  void ConnectClick();
  void ReadSetupClick();
  void WriteSetupClick();
  void FlashClick();
  void VerifyClick();
  void CheckClick();
  void ESCButtonMouseDown(int number, bool right, bool shift);
  void PortsDropDown();
  void PortsCloseUp();
  void BaudSelected(int index);
  void InterfaceKindClick(int kind);
  void ExpertModeClick(bool on);
  void UpdateIntervalClick();
  void WaitTimeClick();
  void RetriesClick();
  void BLEScanTimeClick();
  void BLEMtuClick();
  void BLEEnableClick(bool on);
  void AboutClick();
  void HistoryClick();
  void ManualClick();
  void CheckForUpdateClick();
  void EnableLogClick(bool on);
  void LogStayOnTopClick(bool on);
  void SaveScreenshotClick();
  void StylesMenuClick(const QString& name);
  void PageChanged(int index);
  void ShowPage(int index);
  void SetCurrentPage(int index);
  void TriggerCheckUpdates();
  bool IsPage(TPage page) const;
  void OpenManual(const std::string& fileName);
  std::string AskFile(const TFileDialogRequest& request, bool save);

  TMainIniFile& FStore;
  std::unique_ptr<TVornixInterfaceManager> Fifm;
  bool FExpertMode = false;
  int FAutoCheckForUpdates = 1;
  bool FIsAutoCheckUpdateTriggert = false;
  bool FTabChanging = false;
  int FPageIndexCurrent = pgSetup;
  bool FUpdateControlsLocked = false;
  int FMaxESCNumToCheck = 8;
  std::string FLastResultMsg;
  std::string FStep;
  std::string FProgressText;
  bool cbxComPortsDroppingDown = false;
  bool FClosing = false;
  // The size the window was last fitted to.
  QSize FFittedSize;
  // The connection the window shows.
  bool FShownConnected = false;
  bool FPainted = false;
  bool FStarted = false;

  QTabWidget* pgcMain = nullptr;
  TfraESCCombos* FSetupPage = nullptr;
  TfraCFMotorTest* FMotorPage = nullptr;
  QScrollArea* FSetupScroll = nullptr;
  TfraESCTable* FTablePage = nullptr;
  TfraESCFlash* FFlashPage = nullptr;
  TfraMakeInterfaces* FMakeInterfacesPage = nullptr;

  QWidget* pnlButtons = nullptr;
  QPushButton* btnReadSetup = nullptr;
  QPushButton* btnWriteSetup = nullptr;
  QPushButton* btnFlash = nullptr;
  QPushButton* btnVerify = nullptr;
  QWidget* pnlConnection = nullptr;
  QLabel* lblPort = nullptr;
  TShape* shpWrite = nullptr;
  TShape* shpRead = nullptr;
  TDropDownComboBox* cbxComPorts = nullptr;
  QLabel* lblBaud = nullptr;
  TDropDownComboBox* cbxBaudrate = nullptr;
  QPushButton* btnConnect = nullptr;
  QGroupBox* grbMultipleESC = nullptr;
  std::array<TESCButton*, 8> FESCButtons{};
  QPushButton* btnCopy = nullptr;
  QPushButton* btnPaste = nullptr;
  QPushButton* btnCheck = nullptr;
  QWidget* pnlStatus = nullptr;
  QLabel* lblStatusBar = nullptr;
  QProgressBar* pgbInfo = nullptr;

  QMenu* mnuESCSetup = nullptr;
  QAction* actSaveSetup = nullptr;
  QAction* actReadSetupFile = nullptr;
  QAction* actSaveMultiSetup = nullptr;
  QAction* actReadMultiSetup = nullptr;
  QMenu* mnuInterface = nullptr;
  std::array<QAction*, 3> FKindActions{};
  QMenu* mnuOptions = nullptr;
  QAction* actAutoCheckUpdates = nullptr;
  QAction* actShowSuccessMsg = nullptr;
  QAction* FEnableLog = nullptr;
  QAction* FLogStayOnTop = nullptr;
  QAction* actExpertMode = nullptr;
  std::array<QAction*, 5> FSyncActions{};
  QAction* actRebootF7 = nullptr;
  QAction* actWaitTime = nullptr;
  QAction* actRetries = nullptr;
  QAction* actBLEEnable = nullptr;
  QAction* actBLEScanTime = nullptr;
  QAction* actBLEMtu = nullptr;
  QMenu* mnuStyles = nullptr;

  QTimer* FTickTimer = nullptr;
  std::unique_ptr<TBackgroundUpdateCheck> FUpdateCheck;
};

} // namespace vornix
