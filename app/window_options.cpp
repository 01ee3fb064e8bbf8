#include "app/window_options.h"

#include <algorithm>
#include <charconv>

#include "base/product.h"

namespace vornix {

namespace {

// The toolkit's own options, as it takes them with one dash or two, and
// whether the next argument is their value.
struct TToolkitOption {
  const char* Name;
  bool TakesValue;
};
constexpr TToolkitOption kToolkitOptions[] = {
    {"platform", true}, {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},     {"qmljsdebugger", true},
    {"qwindowgeometry", true}, {"geometry", true},    {"qwindowicon", true},   {"icon", true},       {"qwindowtitle", true},
    {"title", true},    {"session", true},            {"display", true},       {"style", true},      {"stylesheet", true},
    {"name", true},     {"visual", true},             {"ncols", true},         {"fn", true},         {"font", true},
    {"bg", true},       {"background", true},         {"fg", true},            {"foreground", true}, {"btn", true},
    {"button", true},   {"im", true},                 {"inputstyle", true},    {"reverse", false},   {"widgetcount", false},
    {"nograb", false},  {"dograb", false},            {"sync", false},         {"cmap", false},      {"testability", false},
};

// The toolkit option an argument names ("-style", "--style", "-style=fusion"); null for none.
const TToolkitOption* FindToolkitOption(const std::string& arg, bool& valueAttached) {
  std::string name = arg.substr(arg.rfind("--", 0) == 0 ? 2 : 1);
  valueAttached = name.find('=') != std::string::npos;
  name = name.substr(0, name.find('='));
  const auto found = std::find_if(std::begin(kToolkitOptions), std::end(kToolkitOptions),
                                  [&](const TToolkitOption& o) { return name == o.Name; });
  return found == std::end(kToolkitOptions) ? nullptr : found;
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
      bool valueAttached = false;
      const TToolkitOption* toolkit = FindToolkitOption(a, valueAttached);
      if (!toolkit) {
        error = "unknown option " + a;
        return std::nullopt;
      }
      o.ToolkitArgs.push_back(a);
      if (toolkit->TakesValue && !valueAttached && i + 1 < args.size()) o.ToolkitArgs.push_back(args[++i]);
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
