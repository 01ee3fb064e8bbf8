#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/format.h"
#include "base/silent_abort.h"
#include "base/user_interaction.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "log/log_export.h"
#include "log/tlg_file.h"

namespace vornix::cli {

namespace {

constexpr const char* kLogUsage = "usage: vornix log show FILE.tlg | vornix log convert FILE.tlg -o OUT.rtf|OUT.txt";

nlohmann::json TreeToJson(const TLogTree& tree) {
  nlohmann::json lines = nlohmann::json::array();
  tree.ForEach([&](const TLogNode& node, int level) {
    nlohmann::json line = {{"level", level}, {"text", node.Text}};
    if (node.Pieces) {
      nlohmann::json pieces = nlohmann::json::array();
      for (const auto& p : *node.Pieces) pieces.push_back({{"colour", p.Col}, {"text", p.Str}});
      line["pieces"] = std::move(pieces);
    }
    lines.push_back(std::move(line));
  });
  return lines;
}

// Loads the file; reports an unreadable or corrupted one on err.
TTlgStatus Load(TCliContext& context, const std::string& path, TLogTree& tree) {
  TTlgStatus status = LoadTlgFile(path, tree);
  if (status == TTlgStatus::tlgUnreadable) context.Err << "vornix: cannot read " << path << "\n";
  else if (status == TTlgStatus::tlgCorrupted) context.Err << kLogCorruptedMsg << "\n";
  return status;
}

int Show(TCliContext& context, const std::vector<std::string>& args) {
  if (args.size() != 2) {
    context.Err << kLogUsage << "\n";
    return kExitUsage;
  }
  TLogTree tree;
  TTlgStatus status = Load(context, args[1], tree);
  if (status == TTlgStatus::tlgUnreadable) return kExitFailed;
  // A corrupted file still shows the lines read before the fault.
  if (context.Options.Json) {
    nlohmann::json doc = {{"lines", TreeToJson(tree)}, {"corrupted", status == TTlgStatus::tlgCorrupted}};
    context.Out << JsonText(doc) << "\n";
  } else {
    context.Out << LogTreeToIndentedText(tree);
  }
  return status == TTlgStatus::tlgOk ? kExitOk : kExitFailed;
}

int Convert(TCliContext& context, const std::vector<std::string>& args) {
  std::string input, output;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "-o" || args[i] == "--out") && i + 1 < args.size()) {
      output = args[++i];
    } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
      input = args[i];
    } else {
      context.Err << kLogUsage << "\n";
      return kExitUsage;
    }
  }
  auto kind = LogFileKindOf(output);
  if (input.empty() || output.empty() || (kind != TLogFileKind::lfRtf && kind != TLogFileKind::lfText)) {
    context.Err << kLogUsage << "\n";
    return kExitUsage;
  }
  TLogTree tree;
  if (Load(context, input, tree) != TTlgStatus::tlgOk) return kExitFailed;
  std::error_code ec;
  if (std::filesystem::exists(output, ec) && !AskYesNo(FormatMsg("File %s already exists.\\nOverwrite it?", output)))
    throw ESilentAbort();
  if (!SaveLogTree(tree, output, *kind)) {
    context.Err << FormatMsg("Cannot write file %s", output) << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

} // namespace

int RunLogCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  if (!args.empty() && args[0] == "show") return Show(context, args);
  if (!args.empty() && args[0] == "convert") return Convert(context, args);
  context.Err << kLogUsage << "\n";
  return kExitUsage;
}

} // namespace vornix::cli
