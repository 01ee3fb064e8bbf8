#pragma once

#include <string>
#include <vector>

namespace vornix {

inline constexpr const char* kFirmwareContainerName = "Vornix32Hex.dll";

// Every folder the program uses, each with a trailing '/'.
struct TAppFolders {
  std::string ProgramFolder; // the program file's folder
  std::string DataFolder;    // the files that come with the program: the container, manuals, interfaces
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

// Where the files that come with the program are looked for, in this order:
// beside the program (a build folder, portable use), then the data folder of
// the installed layout (share/vornixsuite32 beside the program's bin folder).
std::vector<std::string> ShippedFileFolders(const std::string& programFolder);
// Where the modules the program loads itself are looked for: beside the
// program, then the installed layout's private library folder.
std::vector<std::string> ModuleFolders(const std::string& programFolder);
// The path of name in the first of folders that holds it; empty when none does.
std::string FindInFolders(const std::vector<std::string>& folders, const std::string& name);

// The data folder is the first shipped-file folder that holds the firmware
// container, or the program folder when none does.
//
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
