#pragma once

#include <string>

namespace vornix {

// Every folder the program uses, each with a trailing '/'.
struct TAppFolders {
  std::string ProgramFolder; // the program file's folder: the container, manuals, interfaces
  std::string BaseFolder;    // where the user's data lives; the default log folder
  std::string ManualsFolder;
  std::string InterfacesFolder;
  std::string Arduino4wifFolder;
  std::string Arduino1WireFolder;
  std::string SettingsFolder;
  std::string MusicFolder;
  std::string ScreenshotFolder;
  std::string ExternalFirmwareFolder;
  std::string SettingsFileName; // settings folder + product name + ".ini"
};

// What the folders are worked out from; read from the environment by
// FolderEnvironment(), given directly by tests.
struct TFolderEnvironment {
  std::string HomeOverride; // VORNIX_HOME or --home
  std::string XdgConfigHome;
  std::string XdgDataHome;
  std::string UserHome;
};

TFolderEnvironment FolderEnvironment();

// The program folder serves as the base when a writable "Settings" folder
// stands beside the program (portable use); an installed program's folder is
// read-only, so the user's configuration and data folders serve instead.
// A home override puts every data folder under it.
TAppFolders ResolveAppFolders(const std::string& programFolder, const TFolderEnvironment& env);

// Creates the settings, music, screenshot and external firmware folders with
// all missing parents. Returns false and names the first folder that could
// not be made.
bool CreateDataFolders(const TAppFolders& folders, std::string* failedFolder = nullptr);

std::string IncludeTrailingPathDelimiter(const std::string& path);
// Folder names compare as the file system does: exactly where names are case
// sensitive, so "/data/Hex/" and "/data/hex/" are two folders.
bool SameFolder(const std::string& a, const std::string& b);

// The process-wide folders, set once at start (GlobalInitialisation).
const TAppFolders& AppFolders();
void SetAppFolders(const TAppFolders& folders);

} // namespace vornix
