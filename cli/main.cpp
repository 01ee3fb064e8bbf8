#include <iostream>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
  // No Qt application object here: the commands that need Qt load it with
  // the serial port support (qt_on_demand.cpp).
  std::vector<std::string> args(argv + 1, argv + argc);
  return vornix::cli::RunCli(args, std::cout, std::cerr);
}
