#include <nlohmann/json.hpp>
#include <ostream>

#include "base/app_folders.h"
#include "base/main_ini_file.h"
#include "cli/commands.h"
#include "firmware/server_settings.h"
#include "firmware/update_check.h"

namespace vornix::cli {

int RunUpdateCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  if (args.size() != 1 || args[0] != "check") {
    context.Err << "vornix: update: use \"update check\"\n";
    return kExitUsage;
  }
  // The time of the check is kept in the store of this run's folders, and
  // written when the command ends.
  CloseSettingsStore();
  OpenSettingsStore(AppFolders());
  struct TCloseStore {
    ~TCloseStore() { CloseSettingsStore(); }
  } closeStore;
  const TStatusCheckResult result = RunStatusCheck(LoadServerSettings());
  const bool ok = PresentStatusCheck(ucInteractive, result);
  // The message says what the answer means; its token is for --json only.
  if (context.Options.Json)
    context.Json.Put(
        {{"ok", ok}, {"token", result.Token}, {"text", result.Text}, {"url", result.Url}, {"elapsedMs", result.ServerTime}});
  return ok ? kExitOk : kExitFailed;
}

} // namespace vornix::cli
