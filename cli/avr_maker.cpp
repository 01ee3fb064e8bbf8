/*
 * Serves the avr boards, files and make sub-commands. boards prints the board table; files lists
 * the firmware files found for a board and an interface kind; make flashes one of those files
 * through the interface maker. Board, kind and the --file rules are checked before any folder is
 * listed, and files and make share one JSON document, which make extends with port, baud and file.
 */
#include "cli/avr_maker.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/format.h"
#include "base/text.h"
#include "channels/serial_port.h"
#include "cli/cli_options.h"
#include "cli/json_report.h"
#include "manager/arduino_boards.h"
#include "manager/interface_maker.h"

namespace vornix::cli {

namespace {

constexpr const char* kMakerUsage = "avr boards | avr files|make --board B --kind 4way|1wire [--file NAME] [-p PORT] [-b N]";

int Usage(TCliContext& context, const std::string& problem) {
  context.Err << "vornix: avr: " << problem << " (" << kMakerUsage << ")\n";
  return kExitUsage;
}

// Any value other than the two STK500 protocols prints as "none".
const char* ProtocolText(TArduinoProtocol protocol) {
  switch (protocol) {
  case apStk500v1: return "v1";
  case apStk500v2: return "v2";
  default: return "none";
  }
}

// Under --json the rows are gathered and put once, after the loop, as "boards". In text mode each
// board becomes a fixed-width line that starts with its row number, the same number --board
// accepts.
int ListBoards(TCliContext& context) {
  nlohmann::json rows = nlohmann::json::array();
  const auto boards = ArduinoBoards();
  for (std::size_t i = 0; i < boards.size(); ++i) {
    const TArduinoBoard& b = boards[i];
    if (context.Options.Json) {
      rows.push_back({{"row", i},
                      {"name", b.Name},
                      {"short", b.ShortName},
                      {"mcu", b.Mcu},
                      {"mhz", b.ClockMHz},
                      {"baud", b.Baud},
                      {"protocol", ProtocolText(b.Protocol)}});
    } else {
      context.Out << FormatMsg("%2d  %-44s %-15s %-11s %2d MHz %6d  %s\n", i, b.Name, b.ShortName, b.Mcu, b.ClockMHz, b.Baud,
                               ProtocolText(b.Protocol));
    }
  }
  if (context.Options.Json) context.Json.Put({{"boards", rows}});
  return kExitOk;
}

} // namespace

int RunAvrMaker(TCliContext& context, const TAvrMakerArgs& args) {
  if (args.Action == "boards") {
    if (!args.Board.empty() || !args.Kind.empty() || !args.File.empty()) return Usage(context, "boards takes no options");
    return ListBoards(context);
  }
  if (args.Board.empty()) return Usage(context, "which board? --board B");
  // A negative result means the text matched neither a row nor a board name.
  const int row = FindArduinoBoard(args.Board);
  if (row < 0) return Usage(context, "unknown board \"" + args.Board + "\"; vornix avr boards lists them");
  TInterfaceFirmwareKind kind;
  if (!InterfaceFirmwareKindFromName(args.Kind, kind)) return Usage(context, "which kind? --kind 4way or 1wire");
  if (args.Action == "files" && !args.File.empty()) return Usage(context, "files takes no --file");
  const TArduinoBoard& board = ArduinoBoards()[static_cast<std::size_t>(row)];

  // Only file names, never full paths, reach the listing and the JSON document.
  const std::vector<std::string> files = ListArduinoFirmwareFiles(ArduinoFirmwareFolder(kind), board, kind);
  nlohmann::json names = nlohmann::json::array();
  for (const auto& path : files) names.push_back(std::filesystem::path(path).filename().string());
  nlohmann::json doc = {{"board", board.Name}, {"row", row}, {"kind", InterfaceFirmwareKindName(kind)}, {"files", names}};
  if (args.Action == "files") {
    if (context.Options.Json) context.Json.Put(doc);
    else
      for (const auto& name : names) context.Out << TerminalSafeLine(name.get<std::string>()) << "\n";
    return kExitOk;
  }

  TMakeInterfaceRequest request;
  request.Board = row;
  request.Kind = kind;
  // Without --file the first listed file is used; an empty list leaves File empty, and the maker
  // is still called.
  if (!files.empty()) request.File = files.front();
  if (!args.File.empty()) {
    // Listings on Linux keep the letter case; the names are matched without it.
    request.File.clear();
    // If several names differ only in letter case, the last match wins.
    for (const auto& path : files)
      if (SameText(std::filesystem::path(path).filename().string(), args.File)) request.File = path;
    if (request.File.empty()) {
      context.Err << "vornix: avr: "
                  << TerminalSafeText(FormatMsg("\"%s\" is not among the files for \"%s\"", args.File, board.Name)) << "\n";
      return kExitFailed;
    }
  }
  // -b overrides the board's baud only when positive; the value is kept as text for the request
  // and parsed back into a number for the JSON document.
  request.BaudText = std::to_string(context.Options.Baud > 0 ? context.Options.Baud : board.Baud);
  TInterfaceMaker maker;
  // A port is selected only when -p was given.
  if (!context.Options.Port.empty()) maker.ComPort().SelectPortByName(context.Options.Port);
  doc["port"] = context.Options.Port;
  doc["baud"] = std::stoi(request.BaudText);
  doc["file"] = request.File.empty() ? std::string() : std::filesystem::path(request.File).filename().string();
  context.Json.Learn("board", board.Name);
  const bool ok = maker.MakeInterface(request);
  if (ok) {
    if (context.Options.Json) {
      doc["ok"] = true;
      context.Json.Put(doc);
    } else {
      context.Out << TerminalSafeLine(FormatMsg("\"Arduino %s\" at %s flashed with %s", board.Name, context.Options.Port,
                                                doc["file"].get<std::string>()))
                  << "\n";
    }
    return kExitOk;
  }
  // A declined confirmation gives the usage exit code, as in the avr flash action; every other
  // failure exits with the failure code and prints nothing here.
  if (maker.Declined()) {
    context.Err << "vornix: avr: not flashed\n";
    return kExitUsage;
  }
  return kExitFailed;
}

} // namespace vornix::cli
