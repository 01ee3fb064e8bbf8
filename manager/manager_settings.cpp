// The interface kind, the options the manager passes on to its clients, and
// their keeping in the application settings file.
#include <algorithm>

#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/product.h"
#include "base/user_interaction.h"
#include "channels/ble_interface.h"
#include "manager/manager_scopes.h"
#include "manager/vornix_interface_manager.h"

namespace vornix {

namespace {

// Short first delay before the port scan that SetESCInterfacetype starts when auto scan is on.
constexpr int kFirstPortScanMs = 100;
constexpr int kMaxConnectDeviceRetry = 10;
// Lower bound for a nonzero extended wait: 0 or less switches the wait off, 100 becomes 260 and
// 90000 becomes 60000.
constexpr int kMinExtendedWaitMs = 260;
// Longer waits than a minute are a damaged settings file, not a slow controller.
constexpr int kMaxExtendedWaitMs = 60000;
constexpr int kMaxBLEScanTimeMs = 60000;
// ConnectTimeLimit is kept between one second and ten minutes.
constexpr int kMinConnectTimeLimitMs = 1000;
constexpr int kMaxConnectTimeLimitMs = 600000;
// A device that needs longer to start is broken, not slow.
constexpr int kMaxDeviceStartWaitMs = 10000;

const char* const kGeneral = "General";
const char* const kInterface = "Interface";
const char* const kBle = "BLE_Interface";
const char* const kMerge = "MergeSettings";
const char* const kMusic = "MusicEditor";

int ClampedExtendedWait(std::int64_t ms) {
  if (ms <= 0) return 0;
  return static_cast<int>(std::clamp<std::int64_t>(ms, kMinExtendedWaitMs, kMaxExtendedWaitMs));
}

// Shared bound for the bootloader, reboot and passthrough-exit waits: negative gives 0, 15000
// gives 10000.
int ClampedStartWait(int ms) { return std::clamp(ms, 0, kMaxDeviceStartWaitMs); }

} // namespace

// Returns true at once when the type is unchanged. If connected and the person cancels, the old
// type stays and false is returned. Otherwise the work, stored and clipboard copies are reset, and
// the port timer is started when auto scan is on; without auto scan, the stored port is restored
// at once. _InterfaceInvalid is applied but reported as false.
bool TVornixInterfaceManager::SetESCInterfacetype(TESCInterfaceType Value) {
  if (Value == FESCInterfaceType) return true;
  if (InterfaceConnected()) {
    if (!AskOkCancel("Found active interface connection, close connection?")) return false;
    DoDisconnectInterface();
  }
  FESCInterfaceType = Value;
  FVornixWork.Init();
  FVornix_stored[FCurrentESCNum].Init();
  FVornixClipbrd.Init();
  if (Value == _K_Vornix32_Zyk_4wif_Intf) FUniSerialInterf->SetInterfaceMode(imVornix32_Zyk, true, false);
  // Reads FUseHidDevices, so ReadIniSettings loads that value before it calls here.
  if (Value == _L_Vornix32_Zyk_Com_Intf) FZykInterf->SetAllowFVTLinkerMode(FUseHidDevices);
  if (FAutoPortScan) StartPortTimer(kFirstPortScanMs);
  else RestoreInterfacePort();
  UpdateInterfaceConnectionState();
  if (OnESCInterfacetypeChange) OnESCInterfacetypeChange();
  SetupToControls();
  return Value != _InterfaceInvalid;
}

// --- options passed on -------------------------------------------------------------------

void TVornixInterfaceManager::SetTestPortOnEnum(bool on) {
  FTestPortOnEnum = on;
  if (FUniSerialInterf) FUniSerialInterf->Device().SetTestPortOnEnum(on);
  if (FZykInterf) FZykInterf->Device().SetTestPortOnEnum(on);
  if (FCfIntf) FCfIntf->Device().SetTestPortOnEnum(on);
}

// Turning the option off stops a pending timer; turning it on starts nothing by itself. The next
// interface-type change or restart of the timer does that.
void TVornixInterfaceManager::SetAutoPortScan(bool on) {
  FAutoPortScan = on;
  if (!on) StopPortTimer();
}

void TVornixInterfaceManager::SetAutoSetDTR_RTS(bool on) {
  FAutoSetDTR_RTS = on;
  if (FCfIntf) FCfIntf->SetAutoSetDTR_RTS(on);
}

void TVornixInterfaceManager::SetRebootF7FCOnDisconnect(bool on) {
  FRebootF7FCOnDisconnect = on;
  if (FCfIntf) FCfIntf->SetRebootF7FCOnDisconnect(on);
}

void TVornixInterfaceManager::SetExtendedWaitTimeOnFCconnect(std::int32_t ms) {
  // The clamped value is both kept and passed on, so the setting and the controller client agree.
  FExtendedWaitTimeOnFCconnect = ClampedExtendedWait(ms);
  if (FCfIntf) FCfIntf->SetExtendedWaitTimeOnConnect(FExtendedWaitTimeOnFCconnect);
}

void TVornixInterfaceManager::SetArduinoBootloaderWaitTime(int ms) {
  FArduinoBootloaderWaitTime = ClampedStartWait(ms);
  if (FUniSerialInterf) FUniSerialInterf->SetArduinoBootloaderWaitTime(FArduinoBootloaderWaitTime);
  if (FZykInterf) FZykInterf->SetArduinoBootloaderWaitTime(FArduinoBootloaderWaitTime);
}

void TVornixInterfaceManager::SetFCRebootWaitTime(int ms) {
  FFCRebootWaitTime = ClampedStartWait(ms);
  if (FCfIntf) FCfIntf->SetRebootWaitTime(FFCRebootWaitTime);
}

void TVornixInterfaceManager::SetFCPassthroughExitWaitTime(int ms) {
  FFCPassthroughExitWaitTime = ClampedStartWait(ms);
  if (FCfIntf) FCfIntf->SetPassthroughExitWaitTime(FFCPassthroughExitWaitTime);
}

// At least 1 with no upper bound here; ReadIniSettings also caps file values at
// kMaxConnectDeviceRetry (10).
void TVornixInterfaceManager::SetConnectDeviceRetry(int count) { FConnectDeviceRetry = std::max(count, 1); }

void TVornixInterfaceManager::SetConnectTimeLimit(int ms) {
  FConnectTimeLimit = std::clamp(ms, kMinConnectTimeLimitMs, kMaxConnectTimeLimitMs);
  if (FZykInterf) FZykInterf->SetConnectTimeLimit(FConnectTimeLimit);
}

bool TVornixInterfaceManager::BluetoothLEenabled() const {
  const TDeviceOperations* d = ActiveDevice();
  return d && d->BluetoothLEenabled();
}

// Without platform support, only enabling shows an error and disabling is silent. Changes are
// ignored during an enumeration or when nothing changes. The COM interface is always set to off,
// and unknown types return before the rescan.
void TVornixInterfaceManager::SetBluetoothLEenabled(bool Value) {
  if (!Services().BluetoothLESupported()) {
    if (Value)
      ShowError(FormatMsg("%s does not support Bluetooth LE with %s.\\n%s", ProductName(), Services().OperatingSystemName(),
                          "Bluetooth LE is supported by Windows 10 version \"1709\" or later."));
    return;
  }
  if (FIsComPortsEmuerating || Value == BluetoothLEenabled()) return;
  switch (FESCInterfaceType) {
  case _K_Vornix32_Zyk_4wif_Intf: FUniSerialInterf->Device().SetBluetoothLEenabled(Value); break;
  case _M_Vornix32_Zyk_CF_Intf:
    if (FCfIntf) FCfIntf->Device().SetBluetoothLEenabled(Value);
    break;
  case _L_Vornix32_Zyk_Com_Intf: FZykInterf->Device().SetBluetoothLEenabled(false); break;
  default: return;
  }
  // While connected, the port list is left alone. Otherwise the index is set to -1, ports are
  // enumerated afresh and the stored port is restored.
  if (!InterfaceConnected()) {
    SetPortIndex(-1);
    EnumComPorts(true, false);
    RestoreInterfacePort();
  }
}

void TVornixInterfaceManager::SetBluetoothLEScanTime(int ms) {
  // Clamped to 0..60000 and also written to the settings file.
  FBluetoothLEScanTime = std::clamp(ms, 0, kMaxBLEScanTimeMs);
  // The port's scan reads it from the settings file.
  if (TMainIniFile* store = Services().SettingsStore()) store->SetBLEScanTime(FBluetoothLEScanTime);
}

int TVornixInterfaceManager::BluetoothLE_MTU() const { return SharedBLEInterface().MTUsize(); }

void TVornixInterfaceManager::SetBluetoothLE_MTU(int size) { SharedBLEInterface().SetMTUsize(size); }

bool TVornixInterfaceManager::BLEselected() const {
  const TDeviceOperations* d = ActiveDevice();
  return d && d->BLEselected();
}

// --- merge options -----------------------------------------------------------------------------

void TVornixInterfaceManager::DoUpdateMergeSettings() {
  UpdateMultiESCInfo();
  UpdateCopyPasteBtnVisibility();
}

void TVornixInterfaceManager::SetMergeMotorDir(bool on) {
  FMerge.MotorDir = on;
  DoUpdateMergeSettings();
}

void TVornixInterfaceManager::SetMergeThrottle(bool on) {
  FMerge.Throttle = on;
  DoUpdateMergeSettings();
}

void TVornixInterfaceManager::SetMergeLED(bool on) {
  FMerge.LED = on;
  DoUpdateMergeSettings();
}

void TVornixInterfaceManager::SetMergeCurrentSenseCalibration(bool on) {
  FMerge.CurrentSenseCalibration = on;
  DoUpdateMergeSettings();
}

void TVornixInterfaceManager::SetMergeMusic(bool on) {
  FMerge.Music = on;
  DoUpdateMergeSettings();
}

// --- the settings file ---------------------------------------------------------------------------

void TVornixInterfaceManager::ReadIniSettings() {
  TMainIniFile* store = Services().SettingsStore();
  if (!store) return;
  FShowSuccessMsg = store->ReadBool(kGeneral, "ShowSuccessMsg", true);
  SetAutoPortScan(store->ReadBool(kInterface, "AutoPortScan", true));
  SetTestPortOnEnum(store->ReadBool(kInterface, "TestPortOnEnum", true));
  FUseHidDevices = store->ReadBool(kInterface, "UseHidDevices", true);
  // The window offers 1..10 retries; a file may hold anything.
  SetConnectDeviceRetry(
      std::clamp(store->ReadInteger(kInterface, "4wifConnectDeviceRetry", FConnectDeviceRetry), 1, kMaxConnectDeviceRetry));
  SetConnectTimeLimit(store->ReadInteger(kInterface, "ConnectTimeLimit", FConnectTimeLimit));
  SetArduinoBootloaderWaitTime(store->ReadInteger(kInterface, "ArduinoBootloaderWaitTime", FArduinoBootloaderWaitTime));
  // The Bluetooth LE keys are read only on platforms that support it; elsewhere the clients keep
  // their state.
  if (Services().BluetoothLESupported()) {
    FDontShowBLEFlashWarning = store->ReadBool(kBle, "DontShowBLEFlashWarning", false);
    FUniSerialInterf->Device().SetBluetoothLEenabled(store->ReadBool(kBle, "4wif_BLEenabled", false));
    if (FCfIntf) FCfIntf->Device().SetBluetoothLEenabled(store->ReadBool(kBle, "FC-4wif_BLEenabled", false));
    SetBluetoothLEScanTime(store->ReadInteger(kBle, "BLEScanTime", FBluetoothLEScanTime));
  }
  // The controller options after this line are applied to FCfIntf regardless of the type chosen.
  SetESCInterfacetype(store->InterfaceType());
  SetRebootF7FCOnDisconnect(store->ReadBool(kInterface, "RebootF7FCOnDisconnect", FRebootF7FCOnDisconnect));
  SetExtendedWaitTimeOnFCconnect(store->ReadInteger(kInterface, "ExtendedWaitTimeOnFCconnect", FExtendedWaitTimeOnFCconnect));
  SetAutoSetDTR_RTS(store->ReadBool(kInterface, "FC-4wifFCAutoSetDTR_RTS", FAutoSetDTR_RTS));
  SetFCRebootWaitTime(store->ReadInteger(kInterface, "FCRebootWaitTime", FFCRebootWaitTime));
  SetFCPassthroughExitWaitTime(store->ReadInteger(kInterface, "FCPassthroughExitWaitTime", FFCPassthroughExitWaitTime));
  FMerge.MotorDir = store->ReadBool(kMerge, "MergeMotorDir", FMerge.MotorDir);
  FMerge.Throttle = store->ReadBool(kMerge, "MergeThrottle", FMerge.Throttle);
  FMerge.LED = store->ReadBool(kMerge, "MergeLED", FMerge.LED);
  FMerge.CurrentSenseCalibration = store->ReadBool(kMerge, "MergeCurrentSenseCalibration", FMerge.CurrentSenseCalibration);
  FMerge.Music = store->ReadBool(kMerge, "MergeMusic", FMerge.Music);
  FShowNumeratorInMusicScript = store->ReadBool(kMusic, "ShowNumeratorInMusicScript", FShowNumeratorInMusicScript);
  FShowSpacesInMusicScript = store->ReadBool(kMusic, "ShowSpacesInMusicScript", FShowSpacesInMusicScript);
  FPlaybackMinusOneOctave = store->ReadBool(kMusic, "PlaybackMinusOneOctave", FPlaybackMinusOneOctave);
}

// Writes what ReadIniSettings reads: the Bluetooth LE entries only where supported, and the
// controller's entry as false when there is no controller client.
void TVornixInterfaceManager::WriteIniSettings() {
  TMainIniFile* store = Services().SettingsStore();
  if (!store) return;
  store->SetInterfaceType(FESCInterfaceType);
  store->SetAutoPortScan(FAutoPortScan);
  store->SetTestPortOnEnum(FTestPortOnEnum);
  store->SetUseHidDevices(FUseHidDevices);
  store->SetConnectDeviceRetry4wif(FConnectDeviceRetry);
  store->WriteInteger(kInterface, "ConnectTimeLimit", FConnectTimeLimit);
  store->WriteInteger(kInterface, "ArduinoBootloaderWaitTime", FArduinoBootloaderWaitTime);
  store->SetRebootF7FCOnDisconnect(FRebootF7FCOnDisconnect);
  store->SetExtendedWaitTimeOnFCconnect(FExtendedWaitTimeOnFCconnect);
  store->SetFCAutoSetDTR_RTS(FAutoSetDTR_RTS);
  store->WriteInteger(kInterface, "FCRebootWaitTime", FFCRebootWaitTime);
  store->WriteInteger(kInterface, "FCPassthroughExitWaitTime", FFCPassthroughExitWaitTime);
  if (Services().BluetoothLESupported()) {
    store->SetDontShowBLEFlashWarning(FDontShowBLEFlashWarning);
    store->SetBLEenabled(_K_Vornix32_Zyk_4wif_Intf, FUniSerialInterf->Device().BluetoothLEenabled());
    store->SetBLEenabled(_M_Vornix32_Zyk_CF_Intf, FCfIntf && FCfIntf->Device().BluetoothLEenabled());
    store->SetBLEScanTime(FBluetoothLEScanTime);
  }
  store->SetShowSuccessMsg(FShowSuccessMsg);
  store->SetMergeMotorDir(FMerge.MotorDir);
  store->SetMergeThrottle(FMerge.Throttle);
  store->SetMergeLED(FMerge.LED);
  store->SetMergeCurrentSenseCalibration(FMerge.CurrentSenseCalibration);
  store->SetMergeMusic(FMerge.Music);
  store->SetShowNumeratorInMusicScript(FShowNumeratorInMusicScript);
  store->SetShowSpacesInMusicScript(FShowSpacesInMusicScript);
  store->SetPlaybackMinusOneOctave(FPlaybackMinusOneOctave);
}

} // namespace vornix
