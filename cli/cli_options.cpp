#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace vornix::cli {

namespace {

bool ParseInt(const std::string& text, int& value) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

} // namespace

std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error) {
  TCliOptions o;
  bool commandArgsOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    if (commandArgsOnly || a.empty() || a[0] != '-' || a == "-") {
      if (o.Command.empty() && !commandArgsOnly) o.Command = a;
      else o.Args.push_back(a);
      continue;
    }
    if (a == "--") {
      commandArgsOnly = true;
    } else if (a == "-h" || a == "--help") {
      o.ShowHelp = true;
    } else if (a == "--version") {
      o.ShowVersion = true;
    } else if (a == "-i" || a == "--interface") {
      if (!value(o.Interface)) return std::nullopt;
      if (o.Interface != "4way" && o.Interface != "usbcom" && o.Interface != "fc") {
        error = "unknown interface \"" + o.Interface + "\" (4way, usbcom or fc)";
        return std::nullopt;
      }
    } else if (a == "-p" || a == "--port") {
      if (!value(o.Port)) return std::nullopt;
    } else if (a == "-b" || a == "--baud") {
      std::string text;
      if (!value(text)) return std::nullopt;
      if (!ParseInt(text, o.Baud) || o.Baud <= 0) {
        error = "baud rate must be a positive number: \"" + text + "\"";
        return std::nullopt;
      }
    } else if (a == "--esc") {
      if (!value(o.EscList)) return std::nullopt;
      if (!ParseEscList(o.EscList, error)) return std::nullopt;
    } else if (a == "--json") {
      o.Json = true;
    } else if (a == "-y" || a == "--yes") {
      o.Yes = true;
    } else if (a.size() >= 2 && a[0] == '-' && a[1] == 'v' && a.find_first_not_of('v', 1) == std::string::npos) {
      o.Verbosity = std::min(4, o.Verbosity + static_cast<int>(a.size() - 1));
    } else if (a == "--home") {
      if (!value(o.Home)) return std::nullopt;
    } else if (o.Command.empty()) {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      // The command's own option: it reads its arguments itself.
      o.Args.push_back(a);
    }
  }
  return o;
}

std::optional<std::vector<int>> ParseEscList(const std::string& text, std::string& error) {
  std::vector<int> slots;
  if (SameText(text, "all")) return slots;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string part = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    int from = 0, to = 0;
    std::size_t dash = part.find('-');
    bool ok = dash == std::string::npos ? ParseInt(part, from) && (to = from, true)
                                        : ParseInt(part.substr(0, dash), from) && ParseInt(part.substr(dash + 1), to);
    if (!ok || from < 1 || to > 8 || from > to) {
      error = "ESC list \"" + text + "\": use slot numbers 1..8 as 1, 1,3, 2-4 or all";
      return std::nullopt;
    }
    for (int s = from; s <= to; ++s)
      if (std::find(slots.begin(), slots.end(), s) == slots.end()) slots.push_back(s);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::sort(slots.begin(), slots.end());
  return slots;
}

} // namespace vornix::cli
