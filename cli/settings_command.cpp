#include <nlohmann/json.hpp>
#include <ostream>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/file_read.h"
#include "base/text.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "core/vornix.h"
#include "manager/setup_file.h"

namespace vornix::cli {

namespace {

// A section, or the flash image of a 32 or 64 KiB part it is cut from;
// larger parts leave room.
constexpr TFileLimit kSettingsImageLimit{1u << 20, "settings section or flash image"};

int Decode(TCliContext& context, const std::string& fileName) {
  const auto bytes = ReadInputFile(context, fileName, kSettingsImageLimit);
  if (!bytes) return kExitFailed;
  TVornix v;
  const TSetupStatus status = v.ReadSetupFromBinString(*bytes, false);
  if (status != _SetupReadSuccess && status != _SetupAlternateKey) {
    context.Err << TerminalSafeText(v.GetlastErrorMsg()) << "\n";
    return kExitFailed;
  }
  const auto values = SetupFileValues(v);
  if (context.Options.Json) {
    nlohmann::json settings = nlohmann::json::object();
    for (const auto& [key, value] : values) {
      if (const auto* text = std::get_if<std::string>(&value)) settings[key] = *text;
      else settings[key] = std::get<long>(value);
    }
    nlohmann::json doc;
    doc["mcu"] = v.MCU_Name();
    doc["firmware"] = v.FirmwareRevStr();
    doc["enciphered"] = v.IsEnciph();
    doc["prerelease"] = v.IsWrongReleaseKind();
    doc["settings"] = settings;
    context.Json.Put(doc);
  } else {
    for (const auto& [key, value] : values) {
      context.Out << key << "=";
      // Name bytes are the ESC's own: they must neither start a line of their own nor drive the terminal.
      if (const auto* text = std::get_if<std::string>(&value)) context.Out << TerminalSafeLine(*text);
      else context.Out << std::get<long>(value);
      context.Out << "\n";
    }
  }
  return kExitOk;
}

} // namespace

int RunSettingsCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  if (args.size() != 2 || args[0] != "decode") {
    context.Err << "vornix: settings: use \"settings decode FILE\"\n";
    return kExitUsage;
  }
  return Decode(context, args[1]);
}

} // namespace vornix::cli
