#pragma once

#include <string>

#include "cli/cli_app.h"

namespace vornix::cli {

// What `vornix avr boards|files|make` were given.
struct TAvrMakerArgs {
  std::string Action; // "boards", "files" or "make"
  std::string Board;  // a row number or a board name
  std::string Kind;   // "4way" or "1wire"
  std::string File;   // a listed file's name
};

// The interface maker on the command line: the board table, a board's
// firmware files in the page's order, and making a board an interface with
// the page's steps, texts and question.
int RunAvrMaker(TCliContext& context, const TAvrMakerArgs& args);

} // namespace vornix::cli
