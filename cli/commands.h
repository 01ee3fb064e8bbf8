#pragma once

#include "cli/cli_app.h"
#include "cli/command_options.h"

namespace vornix::cli {

int RunFoldersCommand(TCliContext& context);
int RunLogCommand(TCliContext& context);
int RunMusicCommand(TCliContext& context);
int RunSettingsCommand(TCliContext& context);
int RunPortsCommand(TCliContext& context);
int RunSimCommand(TCliContext& context);

// The option rows of the commands, for the help (each built where the
// command parses them).
TOptionRows LogCommandOptions();
TOptionRows MusicCommandOptions();
TOptionRows PortsCommandOptions();
TOptionRows SimCommandOptions();
std::string SimCommandDetails();

} // namespace vornix::cli
