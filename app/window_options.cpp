#include "app/window_options.h"

#include <charconv>
#include <string_view>

#include "base/product.h"

namespace vornix {

namespace {

// The toolkit's own options, taken with one dash or two; those of the first
// list take the next argument as their value unless it is attached by "=".
constexpr std::string_view kToolkitValueOptions =
    " platform platformpluginpath platformtheme plugin qmljsdebugger qwindowgeometry geometry qwindowicon icon qwindowtitle"
    " title session display style stylesheet name visual ncols fn font bg background fg foreground btn button im inputstyle ";
constexpr std::string_view kToolkitFlags = " reverse widgetcount nograb dograb sync cmap testability ";

// Whether an argument is a toolkit option ("-style", "--style", "-style=fusion"),
// and whether its value is the next argument.
bool IsToolkitOption(const std::string& arg, bool& valueFollows) {
  std::string name = arg.substr(arg.rfind("--", 0) == 0 ? 2 : 1);
  const bool attached = name.find('=') != std::string::npos;
  name = name.substr(0, name.find('='));
  if (name.empty() || name.find(' ') != std::string::npos) return false;
  name = " " + name + " ";
  const bool takesValue = kToolkitValueOptions.find(name) != std::string_view::npos;
  valueFollows = takesValue && !attached;
  return takesValue || kToolkitFlags.find(name) != std::string_view::npos;
}

} // namespace

std::optional<TWindowOptions> ParseWindowOptions(const std::vector<std::string>& args, std::string& error) {
  TWindowOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--home" || a == "--quit-after";
    if (i == 0 || a.size() < 2 || a[0] != '-') {
      o.ToolkitArgs.push_back(a);
      continue;
    }
    if (!(takesValue || a == "-h" || a == "--help")) {
      // Only the toolkit's options pass; a mistyped one of ours would be
      // ignored without a word.
      bool valueFollows = false;
      if (!IsToolkitOption(a, valueFollows)) {
        error = "unknown option " + a;
        return std::nullopt;
      }
      o.ToolkitArgs.push_back(a);
      if (valueFollows && i + 1 < args.size()) o.ToolkitArgs.push_back(args[++i]);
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
         " [--home DIR] [--quit-after MS] [toolkit options such as -platform NAME, -style NAME]\n"
         "  --home DIR        base folder for settings and data (also VORNIX_HOME)\n"
         "  --quit-after MS   close every window and end the program MS milliseconds after the start,\n"
         "                    0..86400000 (for tests and unattended start checks)\n"
         "  -h, --help        this text\n";
}

} // namespace vornix
