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

std::string Quoted(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return "'" + text + "'";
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

std::string BashCompletionScript() {
  TCliOptions unused;
  const TOptionRows global = GlobalOptionRows(unused);
  std::vector<TOptionRows> commandRows;
  for (const TCliCommand& c : CliCommands()) commandRows.push_back(c.Options ? c.Options() : TOptionRows{});

  // Each option that takes a value, once, with what to offer for it. The
  // same name in two commands takes the same kind of value.
  std::set<std::string> seen;
  std::string valueCases, valued;
  auto addValues = [&](const TOptionRows& rows) {
    for (const TOptionRow& row : rows) {
      if (row.Value.empty()) continue;
      std::vector<std::string> fresh;
      for (const std::string& name : row.Names)
        if (seen.insert(name).second) fresh.push_back(name);
      if (fresh.empty()) continue;
      std::string pattern;
      for (const std::string& name : fresh) pattern += (pattern.empty() ? "" : "|") + name;
      valueCases += "    " + pattern + ") " + ValueCompletion(row) + "; return ;;\n";
      for (const std::string& name : fresh) valued += name + " ";
    }
  };
  addValues(global);
  for (const TOptionRows& rows : commandRows) addValues(rows);

  std::string commands, commandCases;
  for (std::size_t i = 0; i < CliCommands().size(); ++i) {
    const TCliCommand& c = CliCommands()[i];
    commands += (commands.empty() ? "" : " ") + std::string(c.Name);
    commandCases +=
        std::string("    ") + c.Name + ") words=" + Quoted(FirstWords(c)) + " opts=" + Quoted(Names(commandRows[i])) + " ;;\n";
  }

  std::string ports = "hid";
  for (const auto& kind : SimDeviceKindNames()) ports += " sim:" + kind;

  return "# bash completion for vornix: made by \"vornix completion bash\" from the tables that parse\n"
         "# its command line, so it offers what the program takes.\n"
         "_vornix() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local global=" +
         Quoted(Names(global)) + " commands='" + commands + "' ports='" + ports +
         "'\n"
         "  local valued=' " +
         valued +
         "'\n"
         "  case $prev in\n" +
         valueCases +
         "  esac\n"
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
