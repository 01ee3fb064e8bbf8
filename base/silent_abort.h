#pragma once

#include <stdexcept>
#include <string>

namespace vornix {

// Ends the current user action without another message box: whoever raised it
// has already told the user. Every user-action boundary (a button, a command
// of the command line) catches it.
class ESilentAbort : public std::runtime_error {
public:
  explicit ESilentAbort(const std::string& text = "Operation aborted") : std::runtime_error(text) {}
};

} // namespace vornix
