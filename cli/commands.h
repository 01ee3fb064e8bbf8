#pragma once

#include "cli/cli_app.h"

namespace vornix::cli {

int RunFoldersCommand(TCliContext& context);
int RunMusicCommand(TCliContext& context);

} // namespace vornix::cli
