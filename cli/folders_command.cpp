/*
 * Prints the program's folders as name: path lines, or as one JSON object with the same names.
 * Most come straight from AppFolders; screenshots, firmware and logs are asked of the settings
 * store, which can hold the user's own choices.
 */
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/app_folders.h"
#include "base/main_ini_file.h"
#include "base/platform.h"
#include "cli/commands.h"

namespace vornix::cli {

int RunFoldersCommand(TCliContext& context) {
  if (!context.Options.Args.empty()) {
    context.Err << "vornix: folders takes no arguments\n";
    return kExitUsage;
  }
  const TAppFolders& f = AppFolders();
  // The settings file may hold the user's own choices for some of them. It
  // is only read: showing the folders creates nothing.
  TMainIniFile store(f.SettingsFileName, f, Platform().BluetoothLESupported, Platform().StylesEnabled);
  store.AutoSave = false;
  // The array order is the text order. The JSON keys come out sorted, as nlohmann::json keeps
  // objects in a std::map.
  const std::pair<const char*, std::string> rows[] = {
      {"program", f.ProgramFolder},         {"data", f.DataFolder},       {"settings", f.SettingsFolder},
      {"settingsFile", f.SettingsFileName}, {"music", f.MusicFolder},     {"screenshots", store.ScreenshotDir()},
      {"firmware", store.FlashVornixDir()}, {"manuals", f.ManualsFolder}, {"interfaces", f.InterfacesFolder},
      {"logs", store.SaveLogDir()},
  };
  if (context.Options.Json) {
    nlohmann::json doc;
    for (const auto& [name, path] : rows) doc[name] = path;
    context.Json.Put(doc);
  } else {
    for (const auto& [name, path] : rows) context.Out << name << ": " << path << "\n";
  }
  return kExitOk;
}

} // namespace vornix::cli
