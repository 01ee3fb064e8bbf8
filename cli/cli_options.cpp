/*
 * Parses the shared command line into TCliOptions. GlobalOptionRows binds each global option to a
 * field of the given struct, and ParseCliOptions walks the arguments against those rows. The first
 * plain word becomes the command. Later words, and any option the rows do not know once a command
 * is set, go to Args for the command to read itself. ParseEscList turns a slot list into sorted,
 * unique numbers, and the --esc row also calls it to check its value.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace vornix::cli {

namespace {

// The whole text must be a decimal int. Empty text, trailing characters or an out-of-range value
// fail, while a leading '-' is taken.
bool ParseInt(const std::string& text, int& value) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

} // namespace

TOptionRows GlobalOptionRows(TCliOptions& o) {
  return {
      {{"-i", "--interface"},
       "KIND",
       "the interface kind, " + ChoiceList({"4way", "usbcom", "fc"}) + " (default: the saved kind)",
       [&o, choice = ChoiceValue({"4way", "usbcom", "fc"}, o.Interface)](const std::string& value, std::string& error) {
         if (!choice(value, error)) return false;
         o.Interfaces.push_back(value);
         return true;
       }},
      {{"-p", "--port"},
       "PORT",
       "a serial device, sim:fc, sim:4way, sim:esc, hid or ble:NAME (default: the saved port)",
       [&o](const std::string& value, std::string&) {
         o.Port = value;
         o.Ports.push_back(value);
         return true;
       }},
      {{"-b", "--baud"}, "N", "baud rate, 50..4000000", WholeValue(50, 4000000, o.Baud)},
      {{"--esc"},
       "LIST",
       "ESC slots 1..8: 1, 1,3, 2-4 or all (default: all found)",
       [&o](const std::string& value, std::string& error) {
         // Only the check is used here: the parsed slots are dropped, and the raw text is kept in
         // EscList.
         if (!ParseEscList(value, error)) {
           error = "takes slot numbers 1..8 as 1, 1,3, 2-4 or all";
           return false;
         }
         o.EscList = value;
         return true;
       }},
      {{"--json"}, "", "print one JSON document", SwitchValue(o.Json)},
      {{"-y", "--yes"}, "", "answer confirmations with yes / OK / ignore", SwitchValue(o.Yes)},
      {{"-v"},
       "",
       "message log on stderr; repeat for more detail, up to -vvvv",
       [&o](const std::string&, std::string&) {
         // Capped at 4, so five separate -v still give 4.
         o.Verbosity = std::min(4, o.Verbosity + 1);
         return true;
       }},
      {{"--home"}, "DIR", "base folder for settings and data (also VORNIX_HOME)", TextValue(o.Home)},
      {{"--version"}, "", "print the product and version", SwitchValue(o.ShowVersion)},
      {{"-h", "--help"}, "", "this text; after a command, that command's help", SwitchValue(o.ShowHelp)},
  };
}

std::optional<TCliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string& error) {
  TCliOptions o;
  // The rows capture o by reference and are used only inside this call, before o is returned.
  const TOptionRows rows = GlobalOptionRows(o);
  bool commandArgsOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is a plain word. After "--" every word goes to Args, even when no command has
    // been seen yet.
    if (commandArgsOnly || a.size() < 2 || a[0] != '-') {
      if (o.Command.empty() && !commandArgsOnly) o.Command = a;
      else o.Args.push_back(a);
      continue;
    }
    if (a == "--") {
      commandArgsOnly = true;
      continue;
    }
    // -vv .. -vvvv: several -v in one.
    if (a.size() > 2 && a[1] == 'v' && a.find_first_not_of('v', 1) == std::string::npos) {
      o.Verbosity = std::min(4, o.Verbosity + static_cast<int>(a.size() - 1));
      continue;
    }
    const TOptionRow* row = nullptr;
    for (const auto& r : rows)
      if (std::find(r.Names.begin(), r.Names.end(), a) != r.Names.end()) row = &r;
    if (!row) {
      // Before the command word there is no command an unknown option could belong to, so it is a
      // usage error.
      if (o.Command.empty()) {
        error = "unknown option " + a;
        return std::nullopt;
      }
      // The command's own option: it reads its arguments itself.
      o.Args.push_back(a);
      continue;
    }
    std::string value;
    if (!row->Value.empty()) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value: " + row->Value;
        return std::nullopt;
      }
      // The next argument is taken as the value even when it starts with '-', so "-p -y" sets the
      // port to "-y".
      value = args[++i];
    }
    std::string why;
    if (!row->Apply(value, why)) {
      // For example, "-b 10" gives: -b takes a whole number from 50 to 4000000, not "10".
      error = a + " " + why + ", not \"" + value + "\"";
      return std::nullopt;
    }
  }
  return o;
}

std::optional<std::vector<int>> ParseEscList(const std::string& text, std::string& error) {
  std::vector<int> slots;
  // "all" gives an empty list, which stands for every ESC found.
  if (SameText(text, "all")) return slots;
  std::size_t start = 0;
  // Splits on commas. An empty part, as in "1,,3" or a trailing comma, fails ParseInt and refuses
  // the whole list.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string part = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    int from = 0, to = 0;
    std::size_t dash = part.find('-');
    // For example, "2-4" gives from 2 and to 4, and "3" sets both to 3. "-2" splits at its dash
    // into an empty left part and fails.
    bool ok = dash == std::string::npos ? ParseInt(part, from) && (to = from, true)
                                        : ParseInt(part.substr(0, dash), from) && ParseInt(part.substr(dash + 1), to);
    if (!ok || from < 1 || to > 8 || from > to) {
      error = "ESC list \"" + text + "\": use slot numbers 1..8 as 1, 1,3, 2-4 or all";
      return std::nullopt;
    }
    // Overlapping parts add each slot once and the sort orders them, so "4,1-2,2" gives 1, 2, 4.
    for (int s = from; s <= to; ++s)
      if (std::find(slots.begin(), slots.end(), s) == slots.end()) slots.push_back(s);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::sort(slots.begin(), slots.end());
  return slots;
}

} // namespace vornix::cli
