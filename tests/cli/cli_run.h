#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"

namespace vornix::cli::test {

// One in-process run of the command line with what it printed.
struct TCliRun {
  int Code;
  std::string Out, Err;
};

inline TCliRun RunVornix(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = RunCli(args, out, err);
  return {code, out.str(), err.str()};
}

} // namespace vornix::cli::test
