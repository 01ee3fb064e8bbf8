#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/app_folders.h"
#include "base/date_time.h"
#include "base/ini_file.h"
#include "base/interface_kind.h"

namespace vornix {

enum class TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// A window's place as the settings file keeps it, under a section named after the window.
struct TFormGeometry {
  std::string Name;
  int Top = 0, Left = 0, Width = 0, Height = 0;
  TWindowState State = TWindowState::wsNormal;
};

// The application settings store: the one INI file of the program, with every
// option's section, key, default and write rule in one place.
class TMainIniFile : public TIniFile {
public:
  TMainIniFile(std::string fileName, TAppFolders folders, bool bluetoothLESupported, bool stylesEnabled);
  // Saves what changed: options set during a session survive a crash of the window.
  ~TMainIniFile();

  bool AutoSave = true;

  void WriteIniVersion();

  // Folders; each returned with a trailing '/', written only when it is not the default.
  std::string FlashVornixDir() const;
  void SetFlashVornixDir(const std::string& dir);
  std::string SaveLogDir() const;
  void SetSaveLogDir(const std::string& dir);
  std::string ScreenshotDir() const;
  void SetScreenshotDir(const std::string& dir);

  // Styles. The program's styles are the window toolkit's: the window hands
  // their names in, the store keeps the list and the choice.
  void RegisterStyles(std::vector<std::string> names, const std::string& systemStyle);
  int GetStyleNameCount() const { return static_cast<int>(FStyleNames.size()); }
  std::string GetStyleName(int idx) const;
  // The style to switch to, or empty when the active one stays.
  std::string ReadStyle(const std::string& activeStyle) const;
  void WriteStyle(const std::string& activeStyle);

  // Window places.
  void ReadFormStateSizePos(TFormGeometry& form) const;
  void WriteFormStateSizePos(const TFormGeometry& form);
  void ReadFormPos(TFormGeometry& form) const;
  void WriteFormPos(const TFormGeometry& form);
  void ReadFormSize(TFormGeometry& form) const;
  void WriteFormSize(const TFormGeometry& form);
  void ReadFormSizePos(TFormGeometry& form) const;
  void WriteFormSizePos(const TFormGeometry& form);

  // "General"
  bool ExpertMode() const;
  void SetExpertMode(bool v);
  bool ShowSuccessMsg() const;
  void SetShowSuccessMsg(bool v);
  // "Log"
  bool LogOn() const;
  void SetLogOn(bool v);
  bool LogStayOnTop() const;
  void SetLogStayOnTop(bool v);
  // "UpdateChecking"
  int AutoCheckForUpdates() const;
  void SetAutoCheckForUpdates(int days);
  TDateTime LastTimeCheckedUpdate() const;
  void SetLastTimeCheckedUpdate(TDateTime v);
  int LastVersionChecked() const;
  void SetLastVersionChecked(int v);
  // "Interface"
  TESCInterfaceType InterfaceType() const;
  void SetInterfaceType(TESCInterfaceType v);
  bool AutoPortScan() const;
  void SetAutoPortScan(bool v);
  bool TestPortOnEnum() const;
  void SetTestPortOnEnum(bool v);
  bool UseHidDevices() const;
  void SetUseHidDevices(bool v);
  int ConnectDeviceRetry4wif() const;
  void SetConnectDeviceRetry4wif(int v);
  bool RebootF7FCOnDisconnect() const;
  void SetRebootF7FCOnDisconnect(bool v);
  int ExtendedWaitTimeOnFCconnect() const;
  void SetExtendedWaitTimeOnFCconnect(int ms);
  bool FCAutoSetDTR_RTS() const;
  void SetFCAutoSetDTR_RTS(bool v);
  // The saved port of an interface kind ("..." when none was saved).
  std::string ComPort(TESCInterfaceType kind) const;
  void SetComPort(TESCInterfaceType kind, const std::string& port);
  int FCBaudrate() const;
  void SetFCBaudrate(int v);
  // "BLE_Interface": only where Bluetooth LE is supported.
  bool DontShowBLEFlashWarning() const;
  void SetDontShowBLEFlashWarning(bool v);
  bool BLEenabled(TESCInterfaceType kind) const;
  void SetBLEenabled(TESCInterfaceType kind, bool v);
  int BLEScanTime(int channelDefault) const;
  void SetBLEScanTime(int v);
  int BLEMtu(const std::string& key, int channelDefault) const;
  void SetBLEMtu(const std::string& key, int v);
  // "MergeSettings"
  bool MergeMotorDir() const;
  void SetMergeMotorDir(bool v);
  bool MergeThrottle() const;
  void SetMergeThrottle(bool v);
  bool MergeLED() const;
  void SetMergeLED(bool v);
  bool MergeCurrentSenseCalibration() const;
  void SetMergeCurrentSenseCalibration(bool v);
  bool MergeMusic() const;
  void SetMergeMusic(bool v);
  // "MusicEditor"
  bool ShowNumeratorInMusicScript() const;
  void SetShowNumeratorInMusicScript(bool v);
  bool ShowSpacesInMusicScript() const;
  void SetShowSpacesInMusicScript(bool v);
  bool PlaybackMinusOneOctave() const;
  void SetPlaybackMinusOneOctave(bool v);

  const TAppFolders& Folders() const { return FFolders; }

private:
  std::string ReadFolder(const char* key, const std::string& def) const;
  void WriteFolder(const char* key, const std::string& dir, const std::string& def);

  TAppFolders FFolders;
  bool FBluetoothLESupported;
  bool FStylesEnabled;
  TDateTime FStartTime;
  std::vector<std::string> FStyleNames;
};

// The one store of the process. OpenSettingsStore creates it (file:
// settings folder + product name + ".ini") unless the store of that file is
// open already; the store of another file is saved and closed first. It
// writes a new file's creation version and date, and tells whether the file
// now exists.
bool OpenSettingsStore(const TAppFolders& folders);
void CloseSettingsStore();
TMainIniFile* MainIniFile();

} // namespace vornix
