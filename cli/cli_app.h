#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace vornix::cli {

// What a command gets: the parsed options and the two streams.
struct TCliContext {
  const TCliOptions& Options;
  std::ostream& Out;
  std::ostream& Err;
};

struct TCliCommand {
  const char* Name;
  const char* Usage;   // arguments, shown in the help
  const char* Summary; // one line
  std::function<int(TCliContext&)> Run;
};

// Every command the program knows, in the order the help lists them.
const std::vector<TCliCommand>& CliCommands();

// Runs one command line (without the program name); returns the exit code.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string HelpText();

} // namespace vornix::cli
