#include "app/window_options.h"

#include <charconv>

#include "base/product.h"

namespace vornix {

std::optional<TWindowOptions> ParseWindowOptions(const std::vector<std::string>& args, std::string& error) {
  TWindowOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--home" || a == "--quit-after";
    if (i == 0 || !(takesValue || a == "-h" || a == "--help")) {
      o.ToolkitArgs.push_back(a);
      continue;
    }
    if (!takesValue) {
      o.ShowHelp = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (a == "--home") {
      o.Home = value;
      continue;
    }
    int ms = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || ms < 0 || ms > 86400000) {
      error = "--quit-after takes a whole number of milliseconds from 0 to 86400000, not \"" + value + "\"";
      return std::nullopt;
    }
    o.QuitAfterMs = ms;
  }
  return o;
}

std::string WindowHelpText() {
  return "Usage: " + std::string(kProductName) +
         " [--home DIR] [--quit-after MS] [toolkit options]\n"
         "  --home DIR        base folder for settings and data (also VORNIX_HOME)\n"
         "  --quit-after MS   close every window and end the program MS milliseconds after the start,\n"
         "                    0..86400000 (for tests and unattended start checks)\n"
         "  -h, --help        this text\n";
}

} // namespace vornix
