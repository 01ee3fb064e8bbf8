#include <QCoreApplication>
#include <iostream>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
  // The channels and the simulated devices use Qt's event machinery.
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  return vornix::cli::RunCli(args, std::cout, std::cerr);
}
