/*
 * Maps the application's settings to fixed sections and keys of a TIniFile, with a default for
 * each getter, and keeps one process-wide store. The constructor loads the file. Setters only
 * change the store, except the window-geometry writers, which save at once; the destructor saves
 * remaining changes when AutoSave is set. Bluetooth LE and style settings are read and written
 * only when the platform flags passed at construction allow it. OpenSettingsStore creates or
 * replaces the store for a settings file, MainIniFile returns it, and CloseSettingsStore destroys
 * it.
 */
#include "base/main_ini_file.h"

#include <algorithm>
#include <filesystem>

#include "base/platform.h"
#include "base/product.h"
#include "base/text.h"

namespace vornix {

namespace {

// These are section names as they appear in the file; renaming one leaves the values stored under
// the old name unread.
constexpr const char* kCreation = "Creation";
constexpr const char* kFolders = "Folders";
constexpr const char* kStyle = "Style";
constexpr const char* kGeneral = "General";
constexpr const char* kLog = "Log";
constexpr const char* kUpdate = "UpdateChecking";
constexpr const char* kInterface = "Interface";
constexpr const char* kBle = "BLE_Interface";
constexpr const char* kMerge = "MergeSettings";
constexpr const char* kMusic = "MusicEditor";

// Only three interface kinds store a port; for the others ComPort gives "..." and SetComPort does
// nothing.
const char* ComPortKey(TESCInterfaceType kind) {
  switch (kind) {
  case _K_Vornix32_Zyk_4wif_Intf: return "4wif_ComPort";
  case _L_Vornix32_Zyk_Com_Intf: return "Zykif_ComPort";
  case _M_Vornix32_Zyk_CF_Intf: return "FC-4wif_ComPort";
  default: return nullptr;
  }
}

// Only two kinds have a Bluetooth LE switch; for the rest BLEenabled is false and SetBLEenabled
// does nothing.
const char* BleEnabledKey(TESCInterfaceType kind) {
  switch (kind) {
  case _K_Vornix32_Zyk_4wif_Intf: return "4wif_BLEenabled";
  case _M_Vornix32_Zyk_CF_Intf: return "FC-4wif_BLEenabled";
  default: return nullptr;
  }
}

// A function-local static, created at the first call. Resetting it destroys the store, whose
// destructor saves when AutoSave is set and something changed.
std::unique_ptr<TMainIniFile>& Store() {
  static std::unique_ptr<TMainIniFile> store;
  return store;
}

} // namespace

TMainIniFile::TMainIniFile(std::string fileName, TAppFolders folders, bool bluetoothLESupported, bool stylesEnabled)
    : TIniFile(std::move(fileName)), FFolders(std::move(folders)), FBluetoothLESupported(bluetoothLESupported),
      FStylesEnabled(stylesEnabled), FStartTime(Now()) {
  // If an existing file cannot be read, the store starts empty and Save refuses, so neither the
  // destructor nor the geometry writers overwrite that file.
  Load();
}

TMainIniFile::~TMainIniFile() {
  if (AutoSave && Modified()) Save();
}

// Records the product version and the current time; OpenSettingsStore writes these into a newly
// created file.
void TMainIniFile::WriteIniVersion() {
  WriteString(kCreation, "Version", ProductVersionText());
  WriteString(kCreation, "Date", DateTimeToText(Now()));
}

// An absent or empty key gives the default; either way the result ends with a path delimiter.
std::string TMainIniFile::ReadFolder(const char* key, const std::string& def) const {
  std::string dir = ReadString(kFolders, key, "");
  return IncludeTrailingPathDelimiter(dir.empty() ? def : dir);
}

void TMainIniFile::WriteFolder(const char* key, const std::string& dir, const std::string& def) {
  // Choosing the default again removes the key, so the default can move with
  // the installation and an earlier choice does not come back.
  if (dir.empty() || SameFolder(dir, def)) DeleteKey(kFolders, key);
  else WriteString(kFolders, key, IncludeTrailingPathDelimiter(dir));
}

std::string TMainIniFile::FlashVornixDir() const { return ReadFolder("Vornix32HexFiles", FFolders.ExternalFirmwareFolder); }
void TMainIniFile::SetFlashVornixDir(const std::string& dir) {
  WriteFolder("Vornix32HexFiles", dir, FFolders.ExternalFirmwareFolder);
}
std::string TMainIniFile::SaveLogDir() const { return ReadFolder("LogFiles", FFolders.BaseFolder); }
void TMainIniFile::SetSaveLogDir(const std::string& dir) { WriteFolder("LogFiles", dir, FFolders.BaseFolder); }
std::string TMainIniFile::ScreenshotDir() const { return ReadFolder("ScreenShots", FFolders.ScreenshotFolder); }
void TMainIniFile::SetScreenshotDir(const std::string& dir) { WriteFolder("ScreenShots", dir, FFolders.ScreenshotFolder); }

// With styles disabled the list stays empty. Otherwise the names are sorted and the one matching
// systemStyle without case moves to the front, while the rest keep their order. For example,
// {"Sys","B","A"} with "sys" becomes {"Sys","A","B"} once SortStrings orders A before B.
void TMainIniFile::RegisterStyles(std::vector<std::string> names, const std::string& systemStyle) {
  FStyleNames.clear();
  if (!FStylesEnabled) return;
  SortStrings(names);
  auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, systemStyle); });
  if (it != names.end()) std::rotate(names.begin(), it, it + 1);
  FStyleNames = std::move(names);
}

// An index outside the list gives an empty string.
std::string TMainIniFile::GetStyleName(int idx) const {
  return (idx >= 0 && idx < GetStyleNameCount()) ? FStyleNames[static_cast<std::size_t>(idx)] : std::string();
}

// An empty result means keep the active style. This happens when styles are off, when nothing is
// stored, or when the stored name matches activeStyle without case.
std::string TMainIniFile::ReadStyle(const std::string& activeStyle) const {
  if (!FStylesEnabled) return {};
  std::string name = ReadString(kStyle, "CurrentStyleName", activeStyle);
  return SameText(name, activeStyle) ? std::string() : name;
}

void TMainIniFile::WriteStyle(const std::string& activeStyle) {
  if (FStylesEnabled) WriteString(kStyle, "CurrentStyleName", activeStyle);
}

void TMainIniFile::ReadFormStateSizePos(TFormGeometry& form) const {
  // A maximised window reads no geometry; the caller's values stay in form.
  if (ReadInteger(form.Name, "WindowState", 0) == static_cast<int>(TWindowState::wsMaximized)) {
    form.State = TWindowState::wsMaximized;
    return;
  }
  ReadFormSizePos(form);
}

void TMainIniFile::WriteFormStateSizePos(const TFormGeometry& form) {
  // A maximised or minimised window keeps its last normal place in the file.
  switch (form.State) {
  case TWindowState::wsMaximized: WriteInteger(form.Name, "WindowState", 2); break;
  // A minimised window is stored as not maximised and keeps the geometry written while it was
  // normal.
  case TWindowState::wsMinimized: WriteInteger(form.Name, "WindowState", 0); break;
  case TWindowState::wsNormal:
    WriteInteger(form.Name, "Top", form.Top);
    WriteInteger(form.Name, "Left", form.Left);
    WriteInteger(form.Name, "Width", form.Width);
    WriteInteger(form.Name, "Height", form.Height);
    WriteInteger(form.Name, "WindowState", 0);
    break;
  }
  // Geometry is saved at once, unlike the other settings.
  Save();
}

void TMainIniFile::ReadFormPos(TFormGeometry& form) const {
  form.Top = ReadInteger(form.Name, "Top", form.Top);
  form.Left = ReadInteger(form.Name, "Left", form.Left);
}

void TMainIniFile::WriteFormPos(const TFormGeometry& form) {
  WriteInteger(form.Name, "Top", form.Top);
  WriteInteger(form.Name, "Left", form.Left);
  Save();
}

void TMainIniFile::ReadFormSize(TFormGeometry& form) const {
  form.Width = ReadInteger(form.Name, "Width", form.Width);
  form.Height = ReadInteger(form.Name, "Height", form.Height);
}

void TMainIniFile::WriteFormSize(const TFormGeometry& form) {
  WriteInteger(form.Name, "Width", form.Width);
  WriteInteger(form.Name, "Height", form.Height);
  Save();
}

void TMainIniFile::ReadFormSizePos(TFormGeometry& form) const {
  ReadFormPos(form);
  ReadFormSize(form);
}

void TMainIniFile::WriteFormSizePos(const TFormGeometry& form) {
  WriteInteger(form.Name, "Top", form.Top);
  WriteInteger(form.Name, "Left", form.Left);
  // WriteFormSize saves, so position and size go out in one save.
  WriteFormSize(form);
}

// Each getter names its default here; an absent key, or a value that does not parse, gives that
// default.
bool TMainIniFile::ExpertMode() const { return ReadBool(kGeneral, "ExpertMode", false); }
void TMainIniFile::SetExpertMode(bool v) { WriteBool(kGeneral, "ExpertMode", v); }
bool TMainIniFile::ShowSuccessMsg() const { return ReadBool(kGeneral, "ShowSuccessMsg", true); }
void TMainIniFile::SetShowSuccessMsg(bool v) { WriteBool(kGeneral, "ShowSuccessMsg", v); }

bool TMainIniFile::LogOn() const { return ReadBool(kLog, "LogOn", false); }
void TMainIniFile::SetLogOn(bool v) { WriteBool(kLog, "LogOn", v); }
bool TMainIniFile::LogStayOnTop() const { return ReadBool(kLog, "LogStayOnTop", false); }
void TMainIniFile::SetLogStayOnTop(bool v) { WriteBool(kLog, "LogStayOnTop", v); }

int TMainIniFile::AutoCheckForUpdates() const { return ReadInteger(kUpdate, "AutoCheckForUpdates", 1); }
void TMainIniFile::SetAutoCheckForUpdates(int days) { WriteInteger(kUpdate, "AutoCheckForUpdates", days); }
// Without a stored value, the last check lies 1.0 before this store was made, so it always falls
// before the start.
TDateTime TMainIniFile::LastTimeCheckedUpdate() const { return ReadFloat(kUpdate, "LastTimeCheckedUpdate", FStartTime - 1.0); }
void TMainIniFile::SetLastTimeCheckedUpdate(TDateTime v) { WriteFloat(kUpdate, "LastTimeCheckedUpdate", v); }
int TMainIniFile::LastVersionChecked() const { return ReadInteger(kUpdate, "LastVersionChecked", 0); }
void TMainIniFile::SetLastVersionChecked(int v) { WriteInteger(kUpdate, "LastVersionChecked", v); }

TESCInterfaceType TMainIniFile::InterfaceType() const {
  int v = ReadInteger(kInterface, "InterfaceType", _M_Vornix32_Zyk_CF_Intf);
  // Only the last three kinds are accepted; any other stored number, such as 3, reads as
  // _M_Vornix32_Zyk_CF_Intf.
  if (v < _K_Vornix32_Zyk_4wif_Intf || v > _M_Vornix32_Zyk_CF_Intf) v = _M_Vornix32_Zyk_CF_Intf;
  return static_cast<TESCInterfaceType>(v);
}
void TMainIniFile::SetInterfaceType(TESCInterfaceType v) { WriteInteger(kInterface, "InterfaceType", v); }
bool TMainIniFile::AutoPortScan() const { return ReadBool(kInterface, "AutoPortScan", true); }
void TMainIniFile::SetAutoPortScan(bool v) { WriteBool(kInterface, "AutoPortScan", v); }
bool TMainIniFile::TestPortOnEnum() const { return ReadBool(kInterface, "TestPortOnEnum", true); }
void TMainIniFile::SetTestPortOnEnum(bool v) { WriteBool(kInterface, "TestPortOnEnum", v); }
bool TMainIniFile::UseHidDevices() const { return ReadBool(kInterface, "UseHidDevices", true); }
void TMainIniFile::SetUseHidDevices(bool v) { WriteBool(kInterface, "UseHidDevices", v); }
int TMainIniFile::ConnectDeviceRetry4wif() const { return ReadInteger(kInterface, "4wifConnectDeviceRetry", 5); }
void TMainIniFile::SetConnectDeviceRetry4wif(int v) { WriteInteger(kInterface, "4wifConnectDeviceRetry", v); }
bool TMainIniFile::RebootF7FCOnDisconnect() const { return ReadBool(kInterface, "RebootF7FCOnDisconnect", true); }
void TMainIniFile::SetRebootF7FCOnDisconnect(bool v) { WriteBool(kInterface, "RebootF7FCOnDisconnect", v); }
int TMainIniFile::ExtendedWaitTimeOnFCconnect() const { return ReadInteger(kInterface, "ExtendedWaitTimeOnFCconnect", 5000); }
void TMainIniFile::SetExtendedWaitTimeOnFCconnect(int ms) { WriteInteger(kInterface, "ExtendedWaitTimeOnFCconnect", ms); }
bool TMainIniFile::FCAutoSetDTR_RTS() const { return ReadBool(kInterface, "FC-4wifFCAutoSetDTR_RTS", true); }
void TMainIniFile::SetFCAutoSetDTR_RTS(bool v) { WriteBool(kInterface, "FC-4wifFCAutoSetDTR_RTS", v); }

std::string TMainIniFile::ComPort(TESCInterfaceType kind) const {
  const char* key = ComPortKey(kind);
  // Also gives "..." when no port was ever stored for the kind.
  return key ? ReadString(kInterface, key, "...") : "...";
}
void TMainIniFile::SetComPort(TESCInterfaceType kind, const std::string& port) {
  if (const char* key = ComPortKey(kind)) WriteString(kInterface, key, port);
}
int TMainIniFile::FCBaudrate() const { return ReadInteger(kInterface, "FC-4wif_Baudrate", 115200); }
void TMainIniFile::SetFCBaudrate(int v) { WriteInteger(kInterface, "FC-4wif_Baudrate", v); }

bool TMainIniFile::DontShowBLEFlashWarning() const {
  // Without Bluetooth LE support, the getters here give false or the caller's default and the
  // setters write nothing, so stored values are left as they are.
  return FBluetoothLESupported && ReadBool(kBle, "DontShowBLEFlashWarning", false);
}
void TMainIniFile::SetDontShowBLEFlashWarning(bool v) {
  if (FBluetoothLESupported) WriteBool(kBle, "DontShowBLEFlashWarning", v);
}
bool TMainIniFile::BLEenabled(TESCInterfaceType kind) const {
  const char* key = BleEnabledKey(kind);
  return FBluetoothLESupported && key && ReadBool(kBle, key, false);
}
void TMainIniFile::SetBLEenabled(TESCInterfaceType kind, bool v) {
  const char* key = BleEnabledKey(kind);
  if (FBluetoothLESupported && key) WriteBool(kBle, key, v);
}
int TMainIniFile::BLEScanTime(int channelDefault) const {
  return FBluetoothLESupported ? ReadInteger(kBle, "BLEScanTime", channelDefault) : channelDefault;
}
void TMainIniFile::SetBLEScanTime(int v) {
  if (FBluetoothLESupported) WriteInteger(kBle, "BLEScanTime", v);
}
// The key comes from the caller; with no stored value, channelDefault is used.
int TMainIniFile::BLEMtu(const std::string& key, int channelDefault) const {
  return FBluetoothLESupported ? ReadInteger(kBle, key, channelDefault) : channelDefault;
}
void TMainIniFile::SetBLEMtu(const std::string& key, int v) {
  if (FBluetoothLESupported) WriteInteger(kBle, key, v);
}

bool TMainIniFile::MergeMotorDir() const { return ReadBool(kMerge, "MergeMotorDir", false); }
void TMainIniFile::SetMergeMotorDir(bool v) { WriteBool(kMerge, "MergeMotorDir", v); }
bool TMainIniFile::MergeThrottle() const { return ReadBool(kMerge, "MergeThrottle", true); }
void TMainIniFile::SetMergeThrottle(bool v) { WriteBool(kMerge, "MergeThrottle", v); }
bool TMainIniFile::MergeLED() const { return ReadBool(kMerge, "MergeLED", false); }
void TMainIniFile::SetMergeLED(bool v) { WriteBool(kMerge, "MergeLED", v); }
bool TMainIniFile::MergeCurrentSenseCalibration() const { return ReadBool(kMerge, "MergeCurrentSenseCalibration", false); }
void TMainIniFile::SetMergeCurrentSenseCalibration(bool v) { WriteBool(kMerge, "MergeCurrentSenseCalibration", v); }
bool TMainIniFile::MergeMusic() const { return ReadBool(kMerge, "MergeMusic", false); }
void TMainIniFile::SetMergeMusic(bool v) { WriteBool(kMerge, "MergeMusic", v); }

bool TMainIniFile::ShowNumeratorInMusicScript() const { return ReadBool(kMusic, "ShowNumeratorInMusicScript", true); }
void TMainIniFile::SetShowNumeratorInMusicScript(bool v) { WriteBool(kMusic, "ShowNumeratorInMusicScript", v); }
bool TMainIniFile::ShowSpacesInMusicScript() const { return ReadBool(kMusic, "ShowSpacesInMusicScript", true); }
void TMainIniFile::SetShowSpacesInMusicScript(bool v) { WriteBool(kMusic, "ShowSpacesInMusicScript", v); }
bool TMainIniFile::PlaybackMinusOneOctave() const { return ReadBool(kMusic, "PlaybackMinusOneOctave", true); }
void TMainIniFile::SetPlaybackMinusOneOctave(bool v) { WriteBool(kMusic, "PlaybackMinusOneOctave", v); }

// Returns whether the settings file exists afterwards, so false means it could not be created.
bool OpenSettingsStore(const TAppFolders& folders) {
  auto& store = Store();
  // Another settings file (another --home of an in-process run) is another
  // store: the one open is saved and closed, not used for it.
  if (store && store->FileName() != folders.SettingsFileName) store.reset();
  if (!store) {
    const auto& platform = Platform();
    store =
        std::make_unique<TMainIniFile>(folders.SettingsFileName, folders, platform.BluetoothLESupported, platform.StylesEnabled);
    std::error_code ec;
    // A file that does not exist yet is created at once with the version stamp. An error from
    // exists counts as absent and throws nothing.
    if (!std::filesystem::exists(folders.SettingsFileName, ec)) {
      store->WriteIniVersion();
      store->Save();
    }
  }
  std::error_code ec;
  return std::filesystem::exists(store->FileName(), ec);
}

// Destroys the store, saving it when AutoSave is set and something changed; MainIniFile gives null
// until the next OpenSettingsStore.
void CloseSettingsStore() { Store().reset(); }

// Null while no store is open.
TMainIniFile* MainIniFile() { return Store().get(); }

} // namespace vornix
