// The bash completion script, made from the same tables that parse the
// command line and write its help: a command, a sub-command, an option or a
// value the parser would refuse is never offered, and a new one is offered
// without anyone editing the script.
#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>

#include "cli/commands.h"

namespace vornix::cli {

namespace {

bool IsWord(const std::string& text) {
  return !text.empty() && text[0] >= 'a' && text[0] <= 'z' &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0, at;
  while ((at = text.find(separator, start)) != std::string::npos) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string Joined(const std::vector<std::string>& words, const std::string& separator) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : separator) + w;
  return text;
}

std::string Quoted(const std::vector<std::string>& words) { return "'" + Joined(words, " ") + "'"; }

// The words a command takes first: its own list, or the first words of the
// alternatives its usage names ("show FILE | convert FILE -o OUT" gives show
// and convert, "info|flash|verify --protocol ..." the three).
std::vector<std::string> FirstWords(const TCliCommand& command) {
  if (command.Words) return command.Words();
  std::vector<std::string> words;
  for (const std::string& alternative : Split(command.Usage, " | "))
    for (const std::string& word : Split(alternative.substr(0, alternative.find(' ')), "|"))
      if (IsWord(word)) words.push_back(word);
  return words;
}

// The values an option takes when it takes one of a list: the list its value
// spells ("1|2"), or what its parser answers a value no list holds ("takes
// one of: a, b, c").
std::vector<std::string> Choices(const TOptionRow& row) {
  if (row.Value.find('|') != std::string::npos &&
      std::none_of(row.Value.begin(), row.Value.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); }))
    return Split(row.Value, "|");
  std::string error;
  if (row.Value.empty() || !row.Apply || row.Apply("\x1b", error)) return {};
  const std::string mark = "one of: ";
  const std::size_t at = error.find(mark);
  if (at == std::string::npos) return {};
  std::vector<std::string> choices;
  for (const std::string& item : Split(error.substr(at + mark.size()), ", ")) {
    // A choice may be explained after it: "1F06 (STM32F031x6)".
    const std::string choice = item.substr(0, item.find_first_of(std::string(" ") + kNoBreak));
    if (!choice.empty()) choices.push_back(choice);
  }
  return choices;
}

// What the shell offers as an option's value, as the body of a case branch.
std::string ValueCompletion(const TOptionRow& row) {
  const std::vector<std::string> choices = Choices(row);
  if (!choices.empty()) return "COMPREPLY=($(compgen -W " + Quoted(choices) + " -- \"$cur\"))";
  const std::string& v = row.Value;
  if (v.find("DIR") != std::string::npos) return "COMPREPLY=($(compgen -d -- \"$cur\"))";
  if (v == "PORT") return "COMPREPLY=($(compgen -W \"$ports\" -- \"$cur\") $(compgen -f -- \"$cur\"))";
  const std::size_t dot = v.find('.');
  const bool extension = dot != std::string::npos && dot + 1 < v.size() && std::islower(static_cast<unsigned char>(v[dot + 1]));
  if (extension || v.find("FILE") != std::string::npos || v.find("IMAGE") != std::string::npos ||
      v.find("OUT") != std::string::npos)
    return "COMPREPLY=($(compgen -f -- \"$cur\"))";
  // A number, a list of slots, a name: nothing to offer.
  return "COMPREPLY=()";
}

std::vector<std::string> Names(const TOptionRows& rows) {
  std::vector<std::string> names;
  for (const TOptionRow& row : rows) names.insert(names.end(), row.Names.begin(), row.Names.end());
  return names;
}

// A row's kinds ("esc, stk500v1"); empty for a row of every kind.
std::vector<std::string> Kinds(const TOptionRow& row) {
  return row.Scope.empty() ? std::vector<std::string>{} : Split(row.Scope, ", ");
}

std::string BashCompletionScript() {
  TCliOptions unused;
  const TOptionRows global = GlobalOptionRows(unused);

  // Each option that takes a value, with what to offer for it: once by its
  // name, or once for each kind of a command that serves several. The same
  // name in two commands takes the same kind of value.
  std::set<std::string> seen;
  std::string valueCases, kindValueCases, valued;
  auto addValues = [&](const TOptionRows& rows) {
    for (const TOptionRow& row : rows) {
      if (row.Value.empty()) continue;
      std::vector<std::string> patterns;
      for (const std::string& name : row.Names) {
        valued += name + " ";
        if (Kinds(row).empty()) {
          if (seen.insert(name).second) patterns.push_back(name);
        } else {
          for (const std::string& kind : Kinds(row)) patterns.push_back(kind + ":" + name);
        }
      }
      if (patterns.empty()) continue;
      (Kinds(row).empty() ? valueCases : kindValueCases) +=
          "    " + Joined(patterns, "|") + ") " + ValueCompletion(row) + "; return ;;\n";
    }
  };
  addValues(global);

  std::vector<std::string> commands;
  std::string commandCases;
  for (const TCliCommand& c : CliCommands()) {
    const TOptionRows rows = c.Options ? c.Options() : TOptionRows{};
    addValues(rows);
    std::vector<std::string> every;
    std::vector<std::pair<std::string, std::vector<std::string>>> ofKind;
    for (const TOptionRow& row : rows) {
      if (Kinds(row).empty()) every.insert(every.end(), row.Names.begin(), row.Names.end());
      for (const std::string& kind : Kinds(row)) {
        auto it = std::find_if(ofKind.begin(), ofKind.end(), [&kind](const auto& k) { return k.first == kind; });
        if (it == ofKind.end()) it = ofKind.insert(ofKind.end(), {kind, {}});
        it->second.insert(it->second.end(), row.Names.begin(), row.Names.end());
      }
    }
    commands.push_back(c.Name);
    commandCases += std::string("    ") + c.Name + ") words=" + Quoted(FirstWords(c)) + " opts=" + Quoted(every);
    if (!ofKind.empty()) {
      commandCases += "\n      case $first in\n";
      for (const auto& [kind, names] : ofKind) commandCases += "        " + kind + ") opts+=\" \"" + Quoted(names) + " ;;\n";
      commandCases += "      esac\n     ";
    }
    commandCases += " ;;\n";
  }

  std::string ports = "hid";
  for (const auto& kind : SimDeviceKindNames()) ports += " sim:" + kind;

  return "# bash completion for vornix: made by \"vornix completion bash\" from the tables that parse\n"
         "# its command line, so it offers what the program takes.\n"
         "_vornix() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local global=" +
         Quoted(Names(global)) + " commands=" + Quoted(commands) + " ports='" + ports +
         "'\n"
         "  local valued=' " +
         valued +
         "'\n"
         "  # The command and its first word; an option's value is neither.\n"
         "  local i w command= first=\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    w=${COMP_WORDS[i]}\n"
         "    if [[ $w == -* ]]; then\n"
         "      [[ $valued == *\" $w \"* ]] && ((i++))\n"
         "    elif [[ -z $command ]]; then command=$w\n"
         "    elif [[ -z $first ]]; then first=$w\n"
         "    fi\n"
         "  done\n"
         "  case $first:$prev in\n" +
         kindValueCases +
         "  esac\n"
         "  case $prev in\n" +
         valueCases +
         "  esac\n"
         "  if [[ -z $command ]]; then\n"
         "    if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$global\" -- \"$cur\"))\n"
         "    else COMPREPLY=($(compgen -W \"$commands help\" -- \"$cur\")); fi\n"
         "    return\n"
         "  fi\n"
         "  local words= opts=\n"
         "  case $command in\n" +
         commandCases +
         "    help) words=$commands ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$opts $global\" -- \"$cur\"))\n"
         "  elif [[ -z $first && -n $words ]]; then COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "  else COMPREPLY=($(compgen -f -- \"$cur\")); fi\n"
         "}\n"
         "complete -o filenames -F _vornix vornix\n";
}

} // namespace

int RunCompletionCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  if (args.size() != 1 || args[0] != "bash") {
    context.Err << "vornix: completion: use \"completion bash\"\n";
    return kExitUsage;
  }
  context.Out << BashCompletionScript();
  return kExitOk;
}

} // namespace vornix::cli
