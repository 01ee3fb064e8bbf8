/*
 * Works out every folder the program uses from the program folder and a snapshot of the
 * environment, and keeps the result as one process-wide copy. ResolveAppFolders first finds the
 * data folder by looking for the firmware container. It then picks the base for user data from the
 * home override, a writable portable Settings folder or the XDG locations, and derives the
 * subfolders from it. CreateDataFolders makes the user folders, and SetAppFolders stores what
 * AppFolders returns.
 */
#include "base/app_folders.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "base/product.h"
#include "base/text.h"

namespace vornix {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool IsWritableFolder(const std::string& path) {
  std::error_code ec;
  // Creating files needs search permission as well as write permission, so a folder that cannot be
  // entered does not count; an error from is_directory gives false.
  return fs::is_directory(path, ec) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

TAppFolders& Current() {
  // A function-local static is built on first use, so it does not depend on the order in which
  // globals are initialised.
  static TAppFolders folders;
  return folders;
}

} // namespace

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  // An empty path stays empty instead of becoming "/", the root.
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

bool SameFolder(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return SameText(IncludeTrailingPathDelimiter(a), IncludeTrailingPathDelimiter(b));
#else
  return IncludeTrailingPathDelimiter(a) == IncludeTrailingPathDelimiter(b);
#endif
}

namespace {

// The program's own folder, then the folder an install puts beside its bin/.
std::vector<std::string> BesideThenInstalled(const std::string& programFolder, const char* fromBin) {
  const std::string beside = IncludeTrailingPathDelimiter(programFolder);
  // lexically_normal folds ".." parts without touching the disk, so the installed folder need not
  // exist.
  return {beside, IncludeTrailingPathDelimiter((fs::path(beside) / fromBin).lexically_normal().string())};
}

} // namespace

std::vector<std::string> ShippedFileFolders(const std::string& programFolder) {
  return BesideThenInstalled(programFolder, VORNIX_INSTALLED_DATA_DIR);
}

std::vector<std::string> ModuleFolders(const std::string& programFolder) {
  return BesideThenInstalled(programFolder, VORNIX_INSTALLED_MODULE_DIR);
}

std::string FindInFolders(const std::vector<std::string>& folders, const std::string& name) {
  for (const std::string& folder : folders) {
    std::error_code ec;
    // The folders end in '/', so the name is simply appended. The error-code overload makes an
    // inaccessible folder count as not holding the name instead of throwing.
    if (fs::exists(folder + name, ec)) return folder + name;
  }
  return {};
}

TFolderEnvironment FolderEnvironment() { return {Env("VORNIX_HOME"), Env("XDG_CONFIG_HOME"), Env("XDG_DATA_HOME"), Env("HOME")}; }

TAppFolders ResolveAppFolders(const std::string& programFolder, const TFolderEnvironment& env) {
  TAppFolders f;
  f.ProgramFolder = IncludeTrailingPathDelimiter(programFolder);
  const std::string container = FindInFolders(ShippedFileFolders(f.ProgramFolder), kFirmwareContainerName);
  // Keeps everything up to and including the last '/': "/usr/share/x/Vornix32Hex.dll" gives
  // "/usr/share/x/".
  f.DataFolder = container.empty() ? f.ProgramFolder : container.substr(0, container.rfind('/') + 1);
  f.ManualsFolder = f.DataFolder + "Manuals/";
  f.InterfacesFolder = f.DataFolder + "Interfaces/";
  f.Arduino4wifFolder = f.InterfacesFolder + "Arduino4w-if/";
  f.Arduino1WireFolder = f.InterfacesFolder + "Arduino1Wire/";

  const std::string product = ProductName();
  std::string dataBase;
  if (!env.HomeOverride.empty()) {
    dataBase = IncludeTrailingPathDelimiter(fs::absolute(env.HomeOverride).lexically_normal().string());
    f.SettingsFolder = dataBase + "Settings/";
  } else if (IsWritableFolder(f.ProgramFolder + "Settings")) {
    dataBase = f.ProgramFolder;
    f.SettingsFolder = dataBase + "Settings/";
  } else {
    // Unlike the two branches above, settings and data go to separate trees. With HOME=/home/u and
    // no XDG variables, settings go to /home/u/.config/<product>/ and data to
    // /home/u/.local/share/<product>/.
    std::string home = env.UserHome.empty() ? "/tmp" : env.UserHome;
    std::string config = env.XdgConfigHome.empty() ? home + "/.config" : env.XdgConfigHome;
    std::string data = env.XdgDataHome.empty() ? home + "/.local/share" : env.XdgDataHome;
    dataBase = IncludeTrailingPathDelimiter(data) + product + "/";
    f.SettingsFolder = IncludeTrailingPathDelimiter(config) + product + "/";
  }
  f.BaseFolder = dataBase;
  f.MusicFolder = dataBase + "Music/";
  f.ScreenshotFolder = dataBase + "ScreenShots/";
  f.ExternalFirmwareFolder = dataBase + "Vornix32_HexFiles/";
  f.SettingsFileName = f.SettingsFolder + product + ".ini";
  return f;
}

bool CreateDataFolders(const TAppFolders& folders, std::string* failedFolder) {
  for (const std::string* dir :
       {&folders.SettingsFolder, &folders.MusicFolder, &folders.ScreenshotFolder, &folders.ExternalFirmwareFolder}) {
    std::error_code ec;
    // The result is judged by is_directory, not by create_directories: a folder that already
    // existed passes, and a file of that name fails.
    fs::create_directories(*dir, ec);
    if (!fs::is_directory(*dir, ec)) {
      if (failedFolder) *failedFolder = *dir;
      return false;
    }
  }
  return true;
}

const TAppFolders& AppFolders() { return Current(); }

void SetAppFolders(const TAppFolders& folders) { Current() = folders; }

} // namespace vornix
