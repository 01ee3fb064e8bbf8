#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_options.h"

namespace vornix::cli {

enum TExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// The options every command shares, wherever they stand on the line.
struct TCliOptions {
  std::string Interface; // "4way", "usbcom", "fc" or empty for the saved kind
  std::string Port;
  // Every -i and -p in order (a rig takes several; the others the last).
  std::vector<std::string> Interfaces, Ports;
  int Baud = 0;
  std::string EscList;
  bool Json = false;
  bool Yes = false;
  int Verbosity = 0; // message log detail 1..4 on stderr, 0 = off
  std::string Home;
  bool ShowHelp = false;
  bool ShowVersion = false;
  std::string Command;
  std::vector<std::string> Args; // what follows the command, global options taken out
};

// The options every command shares, bound to o: parsed and shown in the help
// from this one table.
TOptionRows GlobalOptionRows(TCliOptions& o);

// Parses the command line (without the program name). On a usage error
// returns nothing and sets error.
std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error);

// "1", "1,3", "2-4", "all" -> slot numbers 1..8 ("all" -> empty = every ESC found).
std::optional<std::vector<int>> ParseEscList(const std::string& text, std::string& error);

} // namespace vornix::cli
