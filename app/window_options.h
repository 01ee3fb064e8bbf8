#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vornix {

// The window program's own options; everything else on the line is left to
// the toolkit (-platform, -style, ...).
//   --home DIR        base folder for settings and data, as vornix --home
//                     (also VORNIX_HOME)
//   --quit-after MS   close every window and end the program MS
//                     milliseconds after the start: for tests and
//                     unattended checks that the program starts
//   -h, --help        print these options
struct TWindowOptions {
  std::string Home;
  int QuitAfterMs = -1; // -1: run until the user closes the window
  bool ShowHelp = false;
  std::vector<std::string> ToolkitArgs; // the program name and what is not ours
};

// args: the whole command line with the program name first. Nothing and an
// error for a bad value of one of ours.
std::optional<TWindowOptions> ParseWindowOptions(const std::vector<std::string>& args, std::string& error);

std::string WindowHelpText();

} // namespace vornix
