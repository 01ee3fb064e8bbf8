/*
 * Serves log show and log convert for .tlg logs. show prints the log tree as indented text, or as
 * JSON lines with level, text and coloured pieces. convert writes the tree to an RTF or text file
 * chosen by the extension given to -o. Both load through Load, which reports unreadable and
 * corrupted files on the error stream, so the callers only turn the status into an exit code.
 */
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/format.h"
#include "base/text.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "log/log_export.h"
#include "log/tlg_file.h"

namespace vornix::cli {

namespace {

constexpr const char* kLogUsage = "usage: vornix log show FILE.tlg | vornix log convert FILE.tlg -o OUT.rtf|OUT.txt";

nlohmann::json TreeToJson(const TLogTree& tree) {
  nlohmann::json lines = nlohmann::json::array();
  // Gives one entry per node, in ForEach's order, with its depth; pieces appear only when the node
  // has coloured pieces.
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
  TFileReadError error;
  TTlgStatus status = LoadTlgFile(path, tree, &error);
  if (status == TTlgStatus::tlgUnreadable) ReportReadError(context, path, error);
  else if (status == TTlgStatus::tlgCorrupted) context.Err << kLogCorruptedMsg << "\n";
  return status;
}

struct TConvertArgs {
  std::string Out;
};

TOptionRows ConvertOptions(TConvertArgs& a) {
  return {{{"-o", "--out"},
           "OUT.rtf|OUT.txt",
           "convert: the file to write, Rich Text or plain text by its extension",
           TextValue(a.Out)}};
}

int Show(TCliContext& context, const std::vector<std::string>& args) {
  // Only "show FILE" is accepted: show takes no options.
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
    context.Json.Put(doc);
  } else {
    context.Out << LogTreeToIndentedText(tree);
  }
  // The exit code still marks a corrupted file as failed.
  return status == TTlgStatus::tlgOk ? kExitOk : kExitFailed;
}

int Convert(TCliContext& context, const std::vector<std::string>& args) {
  TConvertArgs a;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseCommandArgs(args, 1, ConvertOptions(a), positional, error)) {
    context.Err << "vornix: log convert: " << TerminalSafeText(error) << "\n";
    return kExitUsage;
  }
  auto kind = LogFileKindOf(a.Out);
  // kind is checked for a value before it is dereferenced below. An extension other than RTF or
  // text is a usage error.
  if (positional.size() != 1 || a.Out.empty() || (kind != TLogFileKind::lfRtf && kind != TLogFileKind::lfText)) {
    context.Err << kLogUsage << "\n";
    return kExitUsage;
  }
  TLogTree tree;
  // Unlike show, convert does not convert a corrupted file at all.
  if (Load(context, positional[0], tree) != TTlgStatus::tlgOk) return kExitFailed;
  ConfirmOverwrite(a.Out);
  if (!SaveLogTree(tree, a.Out, *kind)) {
    ReportWriteError(context, a.Out);
    return kExitFailed;
  }
  return kExitOk;
}

} // namespace

TOptionRows LogCommandOptions() {
  static TConvertArgs unused;
  return ConvertOptions(unused);
}

// args[0] picks the subcommand, and each subcommand is handed the full list, args[0] included.
int RunLogCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  if (!args.empty() && args[0] == "show") return Show(context, args);
  if (!args.empty() && args[0] == "convert") return Convert(context, args);
  context.Err << kLogUsage << "\n";
  return kExitUsage;
}

} // namespace vornix::cli
