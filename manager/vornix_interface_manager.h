#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "channels/serial_port.h"
#include "core/esc_record.h"
#include "core/music_notes.h"
#include "core/vornix.h"
#include "manager/esc_flash_workspace.h"
#include "manager/esc_setup_workspace.h"
#include "manager/flash_backup.h"
#include "manager/flash_state.h"
#include "manager/link_clients.h"
#include "manager/manager_services.h"
#include "manager/music_editor_set.h"
#include "manager/slot_selection.h"
#include "protocols/flight_ctrl_types.h"
#include "protocols/keep_alive_timer.h"

namespace vornix {

// How writing one slot ended, in the order the slots were written.
struct TSlotOpResult {
  int Slot = 0;
  bool Ok = false;
  std::string Message;
  // A flash: the backup of this ESC's earlier settings that was offered back
  // and not restored (it stays pending); empty otherwise.
  std::string BackupNotRestored;
  // A flash: the backup of the ESC's settings made before it wrote (empty: none).
  std::string BackupFile = {};
};

// What the flash or verify assistant is opened with. Its answer: an index
// of the firmware list, -2 for an image file of the person's, -1 for none.
struct TFlashAssistantRequest {
  std::string Title;
  std::uint16_t McuId = 0;
  const TVornix& Settings;
  int ESCNum = 0;
  std::string PreferredRev; // empty: no preference
};

// The confirmation before a flash; true when the person confirms.
struct TConfirmFlashRequest {
  std::string SevereWarning, Warning, Question, FlashTo, FlashToDetail;
};

// An open or save dialog: "Caption (*.ext)|*.ext" filters, the folder to
// start in and the proposed name. The answer is the chosen path, empty when
// cancelled.
struct TFileDialogRequest {
  std::string Filter, DefaultExt, InitialDir, FileName;
};

// The one object through which the window, the command line and the tests
// reach ESCs: the selected interface kind and its link client, the
// connection, the ports, the eight ESC slots with their settings, and
// reading and writing settings across the slots. Changes are reported
// through the On... callbacks; every device operation returns a Boolean and
// leaves its result text in LastResultMsg.
class TVornixInterfaceManager : public TESCSetupWorkspace, public TESCFlashWorkspace {
public:
  // Null services: the program's (TSystemManagerServices).
  explicit TVornixInterfaceManager(TLinkClients clients = CreateLinkClients(),
                                   std::shared_ptr<TManagerServices> services = nullptr);
  ~TVornixInterfaceManager() override;
  TVornixInterfaceManager(const TVornixInterfaceManager&) = delete;
  TVornixInterfaceManager& operator=(const TVornixInterfaceManager&) = delete;

  // --- events -------------------------------------------------------------
  std::function<void(bool Data_write, bool Data_on)> OnDeviceDataFlow;
  std::function<void(void* Sender)> OnInterfaceConnectionLost;
  std::function<void()> OnUpdateInterfaceConnectionState;
  std::function<void()> OnSetupToControls;
  std::function<void()> OnUpdateCopyPasteBtnVisibility;
  std::function<void()> OnUpdateMultiESCInfo;
  std::function<void()> OnUpdateMultiESCButtonVisibility;
  std::function<void()> OnESCInterfacetypeChange;
  std::function<void()> OnUpdateInterfacePanelVisiblity;
  std::function<void(const std::string& ALastResultMsg)> OnUpdateLastResultMsg;
  std::function<void(bool Disable)> OnUpdateControlsDisable;
  std::function<void(bool Enable)> OnEnableControls;
  std::function<void()> OnBeforeEnumComports;
  std::function<void()> OnAfterEnumComports;
  // Opens the music editor; true when the person confirmed the changes.
  // None installed: the editor cannot be shown.
  std::function<bool(TMusicEditorRequest&)> OnShowMusicEditor;

  // --- interface kind ------------------------------------------------------
  bool SetESCInterfacetype(TESCInterfaceType Value);
  TESCInterfaceType ESCInterfaceType() const { return FESCInterfaceType; }
  // The program has a client for the kind.
  bool HasLinkFor(TESCInterfaceType kind) const;
  // The clock the flight-controller client waits on while its port is
  // closed (a reboot): a simulated line's own.
  void SetFlightCtrlClock(std::function<std::int64_t()> now, std::function<void(int)> sleep);

  // --- connection ----------------------------------------------------------
  bool DoConnectInterface(bool ShowErrors);
  bool DoConnectDevice(bool ShowErrors, bool ForceConnect);
  bool DoFullConnect(bool ShowErrors);
  bool DoBtnConnect();
  bool DoBtnDisconnect();
  // True when no longer connected.
  bool DoDisconnectInterface();
  bool DoCheckDeviceIsPresent(bool ShowErrors);
  void DoInterfaceConnectionLost(void* Sender);
  bool InterfaceConnected() const override;
  bool DeviceConnected() const;
  bool InterfaceMultiESCEnabled() const;
  int GetMaxESCNumToCheck() const override;

  // --- facts of the connected ESC (none: 0) ---------------------------------
  TConnectionMode DeviceConnectionMode() const;
  std::uint8_t DeviceBootloaderRev() const;
  std::uint8_t DeviceBootloaderRevRaw() const;
  TFirmwareBrand GetDeviceBrand() const;
  std::uint16_t GetMCUidRaw() const;
  std::uint16_t GetDeviceIDConnected() const;
  std::int32_t GetDeviceFlashSize() const;
  std::int32_t GetDeviceFlashSizeForApp() const;
  std::int32_t GetDeviceFlashPageSize() const;
  bool BootloaderIs_64k() const;
  std::string GetDeviceMCU32Pref() const;

  // --- the link as the window names it -----------------------------------------
  // The 4-way interface's name and version text: the board's for kind 12, the
  // flight controller's 4-way server's for kind 14; empty when not known.
  std::string InterfaceName4way() const;
  std::string InterfaceVersion4wayStr() const;
  // The direct link talks through the USB HID linker.
  bool FVTLinkerMode() const;
  // The flight controller answers MSP, in passthrough or not.
  bool FlightCtrlConnected() const;
  // Who the flight controller of the last connect was; empty for the other
  // kinds and while none was identified.
  TFCIdentity FlightCtrlIdentity() const;
  // The flight-controller client the motor pages drive; null without one.
  TFlightCtrlIntf* FlightCtrlClient() const;

  // --- ports ---------------------------------------------------------------
  bool EnumComPorts(bool ShowErrors, bool TimerMode);
  bool GetComPortList(std::vector<std::string>& List) const;
  int PortCount() const;
  int PortIndex() const;
  void SetPortIndex(int index);
  std::string Port() const;
  void SetPort(const std::string& name);
  int Baudrate() const;
  void SetBaudrate(int baud);
  void SetSerialBaudrate(int baud) { SetBaudrate(baud); }
  void GetBaudrateList(std::vector<int>& List, bool Extended) const;
  void StoreInterfacePort();
  void RestoreInterfacePort();
  void DoOnEnumComPortsTimer();
  // The idle hook of the window's timer or the command line's loop: runs the
  // port polling when it is due and the keep-alive of the connected link.
  // Does nothing while an operation runs (also when that operation lets
  // pending work run meanwhile).
  void Tick();
  // The port polling runs and fires next at this time of the clock.
  bool PortTimerEnabled() const { return FComportListTimer.Enabled(); }
  std::int64_t PortTimerNextMs() const { return FComportListTimer.NextDueMs(); }
  int PortTimerInterval() const { return FComportListTimer.Interval(); }

  // --- pass-through settings -------------------------------------------------
  bool TestPortOnEnum() const { return FTestPortOnEnum; }
  void SetTestPortOnEnum(bool on);
  bool UseHidDevices() const { return FUseHidDevices; }
  void SetUseHidDevices(bool on) { FUseHidDevices = on; }
  bool AutoPortScan() const { return FAutoPortScan; }
  void SetAutoPortScan(bool on);
  bool AutoSetDTR_RTS() const { return FAutoSetDTR_RTS; }
  void SetAutoSetDTR_RTS(bool on);
  bool RebootF7FCOnDisconnect() const { return FRebootF7FCOnDisconnect; }
  void SetRebootF7FCOnDisconnect(bool on);
  std::int32_t ExtendedWaitTimeOnFCconnect() const { return FExtendedWaitTimeOnFCconnect; }
  // 0 (automatic) or 260 ms and more; 1..259 become 260.
  void SetExtendedWaitTimeOnFCconnect(std::int32_t ms);
  int ConnectDeviceRetry() const { return FConnectDeviceRetry; }
  // Below 1 becomes 1.
  void SetConnectDeviceRetry(int count);
  // How long the direct link waits for its ESC to answer, 1 s to 10 min.
  int ConnectTimeLimit() const { return FConnectTimeLimit; }
  void SetConnectTimeLimit(int ms);
  // The devices' own start times the links wait for, each 0 to 10 s: an
  // Arduino board's after the port opened, a flight controller's after a
  // reboot and after passthrough.
  int ArduinoBootloaderWaitTime() const { return FArduinoBootloaderWaitTime; }
  void SetArduinoBootloaderWaitTime(int ms);
  int FCRebootWaitTime() const { return FFCRebootWaitTime; }
  void SetFCRebootWaitTime(int ms);
  int FCPassthroughExitWaitTime() const { return FFCPassthroughExitWaitTime; }
  void SetFCPassthroughExitWaitTime(int ms);
  bool BluetoothLEenabled() const;
  void SetBluetoothLEenabled(bool Value);
  int BluetoothLEScanTime() const { return FBluetoothLEScanTime; }
  // 0: scan 2000 ms or until the first module is found.
  void SetBluetoothLEScanTime(int ms);
  int BluetoothLE_MTU() const;
  void SetBluetoothLE_MTU(int size);
  bool BLEselected() const override;
  bool ShowSuccessMsg() const { return FShowSuccessMsg; }
  void SetShowSuccessMsg(bool on) { FShowSuccessMsg = on; }
  bool DontShowBLEFlashWarning() const { return FDontShowBLEFlashWarning; }
  std::int64_t LastServerTime() const { return FLastServerTime; }
  void SetLastServerTime(std::int64_t ms) { FLastServerTime = ms; }
  bool PlaybackMinusOneOctave() const { return FPlaybackMinusOneOctave; }
  void SetPlaybackMinusOneOctave(bool on) { FPlaybackMinusOneOctave = on; }
  bool ShowSpacesInMusicScript() const { return FShowSpacesInMusicScript; }
  void SetShowSpacesInMusicScript(bool on) { FShowSpacesInMusicScript = on; }
  bool ShowNumeratorInMusicScript() const { return FShowNumeratorInMusicScript; }
  void SetShowNumeratorInMusicScript(bool on) { FShowNumeratorInMusicScript = on; }

  // --- merge options -----------------------------------------------------------
  bool MergeMotorDir() const { return FMerge.MotorDir; }
  void SetMergeMotorDir(bool on);
  bool MergeThrottle() const { return FMerge.Throttle; }
  void SetMergeThrottle(bool on);
  bool MergeLED() const { return FMerge.LED; }
  void SetMergeLED(bool on);
  bool MergeCurrentSenseCalibration() const { return FMerge.CurrentSenseCalibration; }
  void SetMergeCurrentSenseCalibration(bool on);
  bool MergeMusic() const { return FMerge.Music; }
  void SetMergeMusic(bool on);
  const TMergeOptions& MergeOptions() const { return FMerge; }
  void DoUpdateMergeSettings();

  // --- settings store ----------------------------------------------------------
  void ReadIniSettings();
  void WriteIniSettings();

  // --- state to the window -------------------------------------------------------
  void UpdateInterfaceConnectionState() override;
  void SetInterfacePanelVisiblity();
  void UpdateMultiESCButtonVisibility();
  const std::string& LastResultMsg() const { return FLastResultMsg; }
  void SetLastResultMsg(const std::string& Value);
  void SetupToControls();
  void UpdateCopyPasteBtnVisibility();
  void EnableControls(bool Enable) override;
  void DisableUpdateControls();
  void EnableUpdateControls();
  void DoDeviceDataFlow(bool Data_write, bool Data_on);
  bool InitFirmware();
  void ClearServerTimeoutList() override;
  void AddServerFirmware(const std::string& layout, TESCMode mode) override;
  // The Bluetooth LE flash warning; true means abort.
  bool AbortConfirmBLEFlashWarning() override;
  // "ESC#" and the current slot.
  std::string GetESCNumStr() const override;

  // --- slots -------------------------------------------------------------------
  void SetCurrentESCNum(int Value, bool LoadWorkSpace) override;
  int CurrentESCNum() const override { return FCurrentESCNum; }
  TVornix& VornixWork() override { return FVornixWork; }
  const TVornix& VornixStored() const override { return FVornix_stored[FCurrentESCNum]; }
  TConnectionMode CurrentConnectionMode() const override { return FESCs_stored[FCurrentESCNum].ConnectionMode; }
  const TVornix& VornixClipbrd() const { return FVornixClipbrd; }
  // A slot's settings as last read from its ESC (settings files load into them).
  TVornix& VornixStoredOf(int slot) { return FVornix_stored[slot]; }
  const TVornix& VornixStoredOf(int slot) const override { return FVornix_stored[slot]; }
  const TESCrec& ESCSlot(int slot) const override { return FESCs_stored[slot]; }
  const TESCArray& ESCSlots() const { return FESCs_stored; }
  const TBytes& LastReadSetupMem() const { return FLastReadSetupMem; }

  void SingleSelectESC(int ESCNum);
  // Adds a slot to the selection or takes it away (a script's choice of slots).
  void SetESCSelected(int ESCNum, bool on);
  void DeSelectESCAll() override;
  void SelectESCAllValid() override;
  int GetSelectedESCCount() const;
  int GetESCTargetsCount() const override;
  int GetESCSelectedMaster() const;
  int GetESCLastSelected() const;
  int GetESCFirstTargetFound() const;
  int GetESCSelectedMasterOrFirstTarget() const override;
  bool CurrentESCisMaster() const;
  int GetWrongDeviceBrandTargetsCount() const;
  bool IsUsableSlot(int slot) const;
  void DoBtnESC_MouseDown(int CurrentBtnNum, bool ButtonRight, bool IsShift);

  // --- discovery ---------------------------------------------------------------
  void ClearMultiESC(int First, int Last);
  bool CheckMultiESC(int First, int Last, bool ShowInfo);
  void DoBtnCheckMultiESC(bool ReflashFailedTargets);
  bool GenerateMultiESCInfo(std::string& aInfoMsg);
  void AnalyzeESCMasterSlaveData();
  void UpdateMultiESCInfo() override;
  void ClearESCLastResults();

  // --- reading -----------------------------------------------------------------
  bool ReadDeviceSetupSection(bool ShowError) override;
  bool ReadSetupCurrentESC(bool ShowMsg);
  void DoBtnReadSetup();
  bool ReadDeviceFlash(TBytes& FlashMem, std::uint32_t StartAddress, std::uint32_t len);
  bool ReadDeviceRam(TBytes& RamMem, std::uint32_t StartOffset, std::uint32_t len);
  bool ReadEscRuntimeStatus();

  // --- writing -----------------------------------------------------------------
  bool WriteDeviceSetupSection(const TBytes& Buff);
  bool WriteSetup(bool MergeName, bool MergeMotorDir, bool MergeThrottle, bool MergeLED, bool MergeCurrentSenseCal,
                  bool MergeMusic, bool ShowErrors);
  bool WriteSetupAll(bool MasterSlaveMode);
  // Each slot WriteSetupAll wrote (up to the first failure) with its result
  // text; kept until the next WriteSetupAll, whatever re-checks clear.
  const std::vector<TSlotOpResult>& WriteResults() const { return FWriteResults; }

  // --- clipboard and music ---------------------------------------------------------
  void CopyVornix();
  void PasteVornix();
  bool DoShowMusicEditor() override;
  // Every slot's tune copied into the music array, the editor's input.
  void LoadMusicFromSlots();
  // What the music editor opens with: the slots, the working settings, the
  // music array and the three music options.
  TMusicEditorRequest MusicEditorRequest(bool Individual);
  // Each slot takes its tune of the music array, then the selected ESCs are
  // written, each with its own settings.
  bool WriteMusicToESCs();

  // --- flash state (the flash operations build on these) -----------------------------
  // Sets TargetFlashState from the current slot's settings; true when the
  // ESC is not ready.
  bool CheckInTargetFlashState();
  TFlashState TargetFlashState() const { return FTargetFlashState; }
  // Tells what the state means; true when the person wants to flash now.
  bool CheckOnFlashStateAndAsk();
  // Flashes the current ESC with an image the person picks: 1 done, 0
  // failed, -1 aborted (by the person, a refusal, or an ESC not ready).
  virtual int FlashESC();

  // --- flashing and verifying (manager_flash.cpp, manager_verify.cpp) ----------
  // The window's dialogs for the flows; none installed: the assistant picks
  // nothing (-1), the confirmation asks OK/Cancel with the question, and the
  // file dialogs choose no file.
  std::function<int(const TFlashAssistantRequest&)> OnShowFlashAssistant;
  std::function<bool(const TConfirmFlashRequest&)> OnShowConfirmFlash;
  std::function<std::string(const TFileDialogRequest&)> OnOpenFileDialog;
  std::function<std::string(const TFileDialogRequest&)> OnSaveFileDialog;

  void DoFlashVornix();
  void DoVerifyVornix();
  bool Flash();
  bool Verify();
  int VerifyESC();
  bool FlashVornix_HexFile(const std::string& FileName);
  bool FlashVornix_BinStringVornix32(const TBytes& CodeMem, const std::string& SourceDesc);
  bool FlashVornix_BinStringVornix32_New_Prepare() override;
  bool FlashVornix_BinStringVornix32_New(const TBytes& CodeMem, bool KeepSettings) override;
  bool FlashVornix_BinStringVornix32_New_Finish(bool NoErrorsOccured) override;
  bool VerifyFlashMemoryArm_Prepare() override;
  bool VerifyFlashMemoryArm(const TBytes& MemFlashFile, bool& UserAborted) override;
  bool VerifyFlashMemoryArm_Finish(bool NoErrorsOccured, bool UserAborted) override;
  void RecordFailedRead(bool Verify) override;
  // WorkEndMs, when given, gets the clock's time the link finished, before
  // any box about a failure is shown.
  bool WriteDeviceFull(TBytes& FlashStr, bool Verify, std::int64_t* WorkEndMs = nullptr);
  bool WriteDeviceFlash(const TBytes& FlashStr, std::uint32_t StartAddress);
  bool VerifyDeviceFlash(const TBytes& FlashStr, std::uint32_t StartAddress, bool* PUserAborted, bool Verbose);
  bool PatchVornix32HexFile(TBytes& FlashStr);
  bool EraseChip(bool Verify, bool ShowProgress, bool Silent);
  bool EraseSetupPage();
  bool EraseSinglePage(std::uint32_t Address);
  bool EraseMultiplePages(int FirstPage, int LastPage);

  // A flash-page run over the selected ESCs: the image for each slot comes
  // from imageFor (empty: none for this ESC), asked after the ESC's settings
  // were read. Stops at the first ESC that fails; true when every one was
  // flashed.
  using TImageForSlot = std::function<TBytes(int ESCNum)>;
  bool FlashSelectedESCs(const TImageForSlot& imageFor, bool KeepSettings);
  // A verification run over the selected ESCs; every ESC keeps its result.
  bool VerifySelectedESCs(const TImageForSlot& imageFor);
  // The slots of the last flash or verification run with their results.
  const std::vector<TSlotOpResult>& FlashResults() const { return FFlashResults; }
  // The backup settings file of the last flash attempt (empty: none made).
  const std::string& LastFlashBackupFile() const { return FLastFlashBackupFile; }

  // --- settings files (manager_setup_files.cpp) -----------------------------------
  bool CreateSetupFileName(std::string& FileName, const TVornix& aVornix, bool IsMultiple);
  bool DoSaveSetupToIniFile();
  bool DoReadSetupFromIniFile();
  bool DoSaveMultipleESCSetupToIniFile();
  bool DoReadMultipleESCSetupFromIniFile();

protected:
  TDeviceOperations* ActiveDevice() const;
  TManagerServices& Services() const { return *FServices; }

private:
  // One ESC's flash as it goes: the result text so far and how far it came.
  struct TFlashRun {
    std::string Result;
    std::string BackupFile;                  // made for this flash
    std::optional<TFlashBackupInfo> Restore; // an earlier, interrupted flash's backup of this ESC
    bool RestoreDeclined = false;
    TVornix Before; // the ESC's settings as read just before the write
    std::int64_t StartMs = 0;
    double Seconds = 0;
    bool Started = false;  // the write may have changed the ESC
    bool Complete = false; // written, read back and equal
    bool Fail(const std::string& text) {
      Result = text;
      return false;
    }
  };
  // What the classic flow tells the person before it asks.
  struct TFlashNotes {
    std::string Layout, Mode, Revision;
  };
  bool CheckImageForTarget(const TBytes& image, const TVornix& img, TFlashRun& run, TFlashNotes* notes);
  bool FlashCheckedImage(TBytes image, const TVornix& img, TFlashRun& run);
  // The update check the person asked for, with every outcome shown.
  void CheckForUpdateNow();
  // Puts the settings the person wants back on the ESC after the flash:
  // the backup of an interrupted flash if they say so, else (keepOwn) the
  // ESC's own from before, asking first when ask.
  bool KeepPreviousSettings(TFlashRun& run, bool ask, bool keepOwn);
  std::string FlashFailureText(const TFlashRun& run, const TVornix& img);
  void RecordFlashResult(int slot, bool ok, const TFlashRun& run);
  std::string ChooseHexFile(const TVornix& s);
  // The flash or verify assistant, with the server's images for the ESC's
  // layout and mode in the firmware list first; -1 when there is none.
  int ShowFlashAssistant(const TFlashAssistantRequest& request);
  // The classic flash and verify runs: each selected ESC in turn (the one ESC
  // without multi-ESC), stopping at the first that does not succeed, then
  // the slots checked again. perEsc gives 1 done, 0 failed, -1 aborted.
  bool RunOverSelectedESCs(const char* operation, const std::function<int()>& perEsc);
  void ReadCurrentAfterRun();

  friend class TManagerOperation;
  friend class TBusyCursor;

  // Connection lost reported by a client: handled at once when idle, after
  // the running operation otherwise.
  void ClientConnectionLost(void* Sender);
  void OperationEnded();
  void ResetInterfaceData();
  void StartPortTimer(int intervalMs);
  void StopPortTimer();
  void ApplyClientSettings();
  void RaiseConnectionState();
  void UpdateCurrentSlotRecord(bool connectAttempted);
  void TellDeviceNotConnected();
  void ReadSetupAttempt(bool ShowMsg, bool& needsAttention, bool& readOk);
  void MusicToSlots(bool fixNotes);
  bool IsFlightCtrl() const { return FESCInterfaceType == _M_Vornix32_Zyk_CF_Intf && FCfIntf; }

  TVornix FVornixClipbrd;
  TVornix FVornixWork;
  std::unique_ptr<TDirectLink> FZykInterf;
  std::unique_ptr<TFlightCtrlLink> FCfIntf;
  std::unique_ptr<TFourWayLink> FUniSerialInterf;
  int FCurrentESCNum = 1;
  TESCInterfaceType FESCInterfaceType = _InterfaceInvalid;
  TESCArray FESCs_stored;
  TVornixArray FVornix_stored;
  TVornixMusicAr FVornixMusicAr;
  std::string FLastResultMsg;
  TKeepAliveTimer FComportListTimer;
  TFlashState FTargetFlashState = _FlashStateUnknown;
  bool FESCwasFlashedIncurrentIFConnection = false;
  TBytes FLastReadSetupMem;
  bool FPlaybackMinusOneOctave = true, FShowSpacesInMusicScript = true, FShowNumeratorInMusicScript = true;
  TMergeOptions FMerge;
  bool FShowSuccessMsg = true;
  bool FTestPortOnEnum = false;
  bool FAutoPortScan = false;
  bool FUseHidDevices = false;
  bool FIsComPortsEmuerating = false;
  bool FDontShowBLEFlashWarning = false;
  int FConnectDeviceRetry = 5;
  int FConnectTimeLimit = kDefaultConnectTimeLimitMs;
  int FArduinoBootloaderWaitTime = TSerialPort::kDefaultArduinoBootloaderWaitMs;
  std::int64_t FLastServerTime = 0;
  int FBluetoothLEScanTime = 0;
  // Kept here as well, so they survive a program without a flight-controller client.
  bool FRebootF7FCOnDisconnect = true;
  std::int32_t FExtendedWaitTimeOnFCconnect = 5000;
  bool FAutoSetDTR_RTS = true;
  int FFCRebootWaitTime = kDefaultFCRebootWaitMs;
  int FFCPassthroughExitWaitTime = kDefaultFCPassthroughExitWaitMs;

  std::vector<TSlotOpResult> FWriteResults;
  std::vector<TSlotOpResult> FFlashResults;
  std::string FAllFlashResults, FAllVerifyResults;
  std::string FLastFlashBackupFile;
  std::shared_ptr<TManagerServices> FServices;
  // Operations running (nested); the idle tick and a lost connection wait for 0.
  int FOperationDepth = 0;
  void* FPendingConnectionLost = nullptr;
  bool FConnectionLostPending = false;
  int FBusyCursorDepth = 0;
};

} // namespace vornix
