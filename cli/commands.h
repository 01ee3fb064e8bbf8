#pragma once

#include "cli/cli_app.h"

namespace vornix::cli {

int RunAvrCommand(TCliContext& context);
int RunFirmwareCommand(TCliContext& context);
int RunFoldersCommand(TCliContext& context);
int RunHexCommand(TCliContext& context);
int RunLogCommand(TCliContext& context);
int RunMusicCommand(TCliContext& context);
int RunSettingsCommand(TCliContext& context);
int RunPortsCommand(TCliContext& context);
int RunSimCommand(TCliContext& context);
int RunUpdateCommand(TCliContext& context);

} // namespace vornix::cli
