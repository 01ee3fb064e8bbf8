#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/json_report.h"

namespace vornix::cli {

class TConsoleInteraction;

// What a command gets: the parsed options, the two streams, the document
// that --json prints at the end of the run, and the console that asks the
// questions (null when none is installed).
struct TCliContext {
  const TCliOptions& Options;
  std::ostream& Out;
  std::ostream& Err;
  TJsonReport& Json;
  TConsoleInteraction* Console = nullptr;
};

struct TCliCommand {
  const char* Name;
  const char* Usage;   // arguments, shown in the help
  const char* Summary; // one line
  std::function<int(TCliContext&)> Run;
  // The command's own options, from the table it parses them with.
  std::function<TOptionRows()> Options = {};
  // More help lines: the kinds a command serves and the like.
  std::function<std::string()> Details = {};
  // Offline commands that only read files leave no folders behind; the
  // others get the data folders made first.
  bool CreatesFolders = true;
  // Takes -p: the simulated ports are there for it.
  bool TakesPort = false;
  // The words that may follow the command, for the shell's completion; empty:
  // the first words of the usage's alternatives ("info FILE | bin FILE").
  std::function<std::vector<std::string>()> Words = {};
  // Sub-commands (the first argument) that talk to a device: they take -p and
  // get the folders made, as the device commands do.
  std::vector<std::string> DeviceSubcommands = {};
};

// Every command the program knows, in the order the help lists them.
const std::vector<TCliCommand>& CliCommands();

// Runs one command line (without the program name); returns the exit code.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Every command with its options, then the options of every command.
std::string HelpText();
// One command: its usage, its options and the shared ones.
std::string CommandHelpText(const TCliCommand& command);

} // namespace vornix::cli
