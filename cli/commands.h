/*
 * Declares the entry point of each command. Each entry point takes the shared run context and
 * returns the command's exit code. It also declares the functions that build each command's option
 * rows and further help text, so the help shows the same rows the command parses. Each rows
 * function is built where its command parses its arguments, so a new option appears both in
 * parsing and in help from one row.
 */
#pragma once

#include "cli/cli_app.h"
#include "cli/command_options.h"

namespace vornix::cli {

int RunAvrCommand(TCliContext& context);
int RunFirmwareCommand(TCliContext& context);
int RunFoldersCommand(TCliContext& context);
int RunHexCommand(TCliContext& context);
int RunLogCommand(TCliContext& context);
int RunMusicCommand(TCliContext& context);
int RunMotorsCommand(TCliContext& context);
int RunSettingsCommand(TCliContext& context);
int RunPortsCommand(TCliContext& context);
int RunSimCommand(TCliContext& context);
int RunUpdateCommand(TCliContext& context);
int RunCompletionCommand(TCliContext& context);
int RunInfoCommand(TCliContext& context);
int RunReadCommand(TCliContext& context);
int RunWriteCommand(TCliContext& context);
int RunSetCommand(TCliContext& context);
int RunFlashCommand(TCliContext& context);
int RunVerifyCommand(TCliContext& context);
int RunRigCommand(TCliContext& context);

// The option rows of the commands, for the help (each built where the
// command parses them).
TOptionRows AvrCommandOptions();
TOptionRows HexCommandOptions();
TOptionRows LogCommandOptions();
TOptionRows MusicCommandOptions();
TOptionRows MotorsCommandOptions();
TOptionRows PortsCommandOptions();
TOptionRows SimCommandOptions();
std::string SimCommandDetails();
// The kinds of device `sim` serves ("esc", "4way", ...).
std::vector<std::string> SimDeviceKindNames();
TOptionRows ReadCommandOptions();
TOptionRows WriteCommandOptions();
std::string SetCommandDetails();
TOptionRows FlashCommandOptions();
TOptionRows VerifyCommandOptions();
TOptionRows RigCommandOptions();

} // namespace vornix::cli
