#pragma once

#include <string>

namespace vornix {

// What the program learns about the machine at start.
struct TPlatformInfo {
  // The operating system's name and version, as the log header prints it.
  std::string WindowsRelease;
  bool BluetoothLESupported = false;
  // Never true on the systems this build runs on; kept so callers read alike.
  bool RunningUnderWine = false;
  std::string WineVersion;
  bool StylesEnabled = true;
  // The processor architecture is 64-bit.
  bool Is64BitWindows = false;
};

TPlatformInfo DetectPlatform();
// The process-wide values, detected on first use.
const TPlatformInfo& Platform();

// The release name of a Windows 10 build ("1809" for 17763), empty for other
// builds and versions; and whether that Windows offers Bluetooth LE GATT.
std::string WindowsReleaseName(int majorVersion, int build);
bool WindowsSupportsBluetoothLE(int majorVersion, int build);

// Full path of the running program file, and its folder with a trailing '/'.
std::string ProgramFile();
std::string ProgramFolder();

// Asks the desktop to open a file or web address with its associated program.
// The path is handed over as one argument: it can never become a command.
bool OpenDocument(const std::string& path);

} // namespace vornix
