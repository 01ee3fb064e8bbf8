/*
 * Runs the avr command. It parses the command's options and hands boards, files and make to
 * RunAvrMaker. Otherwise it talks to a board's STK500 v1 or v2 bootloader over a serial port, to
 * print the board's identity, to write an image from address 0, or to read the flash back and
 * compare it. Every argument check runs before the image is loaded and the port is opened, so a
 * usage error never touches a device. After a successful connect, one JSON document with port,
 * protocol, signature, MCU, flash and page sizes and bootloader text goes to every outcome, and
 * every return from there disconnects first.
 */
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/file_read.h"
#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "cli/avr_maker.h"
#include "cli/commands.h"
#include "core/mcu_catalogue.h"
#include "firmware/hex_file.h"
#include "protocols/avr_programmer.h"
#include "protocols/stk500v1.h"
#include "protocols/stk500v2.h"

namespace vornix::cli {

namespace {

constexpr const char* kAvrUsage = "avr info|flash|verify --protocol v1|v2 -p PORT [-b N] [--mcu NAME] [IMAGE] | avr boards | "
                                  "avr files|make --board B --kind 4way|1wire [--file NAME]";
// The rate of the boards' bootloaders unless -b says otherwise.
constexpr int kDefaultAvrBaud = 115200;
// The board as the signature check names it; the command line knows only the MCU.
constexpr const char* kBoardName = "board";

// Binary images for the largest AVR parts fit well below this.
constexpr TFileLimit kAvrImageLimit{1u << 20, "flash image"};

// Action stays empty until a positional word sets it; the Maker fields are legal only for boards,
// files and make, which RunAvrCommand enforces in both directions.
struct TAvrArgs {
  std::string Action;
  std::string Protocol; // "v1" or "v2"
  std::string Mcu;
  std::string Image;
  TAvrMakerArgs Maker;
};

// Each row binds to a field of a, so parsing with these rows fills a directly.
TOptionRows AvrOptions(TAvrArgs& a) {
  return {
      {{"--protocol"}, "v1|v2", "the board's bootloader: STK500 version 1 or 2", ChoiceValue({"v1", "v2"}, a.Protocol)},
      {{"--mcu"},
       "NAME",
       "the AVR part the board must carry, as ATmega328P or m328p; a board with another is left alone",
       TextValue(a.Mcu)},
      {{"--board"}, "B", "files, make: the board, by its row in avr boards or its name", TextValue(a.Maker.Board)},
      {{"--kind"}, "4way|1wire", "files, make: the interface firmware", ChoiceValue({"4way", "1wire"}, a.Maker.Kind)},
      {{"--file"}, "NAME", "make: one of the files avr files lists (default: the first)", TextValue(a.Maker.File)},
  };
}

int Usage(TCliContext& context, const std::string& problem) {
  context.Err << "vornix: avr: " << problem << " (" << kAvrUsage << ")\n";
  return kExitUsage;
}

// The image to write from address 0 on: an Intel HEX file (".hex") or a flat
// binary image.
bool LoadImage(const std::string& path, TBytes& image, std::string& error) {
  // The extension test ignores letter case, so "FW.HEX" is read as Intel HEX; any other extension
  // is read as raw bytes capped at kAvrImageLimit.
  if (LowerCase(std::filesystem::path(path).extension().string()) == ".hex") {
    // A file that cannot be read raises; a broken one is shown and ends the action.
    image = LoadHexFileBinary(path);
  } else {
    TFileReadError readError;
    auto bytes = ReadFileBytes(path, kAvrImageLimit, &readError);
    if (!bytes) {
      error = FileReadErrorText(path, readError);
      return false;
    }
    image = std::move(*bytes);
  }
  // An empty image would let verify pass without comparing a single byte, so it is refused for
  // flash and verify alike.
  if (image.empty()) {
    error = "\"" + path + "\" holds no image";
    return false;
  }
  return true;
}

// Six upper-case hex digits; for example 0x12AB3C prints as "12AB3C".
std::string SignatureText(std::uint32_t signature) { return FormatMsg("%.6X", signature); }

// The text depends on the concrete programmer type: v1 gives its software version, v2 its
// programmer signature bytes as text, and any other type an empty string.
std::string BootloaderText(const TAvrProgrammer& programmer) {
  if (auto v1 = dynamic_cast<const TStk500v1*>(&programmer)) return v1->SoftwareVersion();
  if (auto v2 = dynamic_cast<const TStk500v2*>(&programmer)) return BytesToText(v2->ProgSignature());
  return {};
}

// Ends a run: the result as text or JSON, the reason of a failure on stderr.
int Finish(TCliContext& context, bool ok, const std::string& message, nlohmann::json doc = nlohmann::json::object()) {
  // Under --json, ok and message are added to the caller's doc, so a failure still produces the
  // full document; in text mode only a success is printed to Out.
  if (context.Options.Json) {
    doc["ok"] = ok;
    doc["message"] = message;
    context.Json.Put(doc);
  } else if (ok) {
    context.Out << message << "\n";
  }
  // Failures reach Err in both modes; escapes are expanded first because messages carry literal
  // "\n" sequences, so "Failed to connect Device!\n(...)" prints as two lines.
  if (!ok) context.Err << "vornix: avr: " << TerminalSafeText(ExpandEscapes(message)) << "\n";
  return ok ? kExitOk : kExitFailed;
}

} // namespace

TOptionRows AvrCommandOptions() {
  // A static object keeps the references held by the rows valid after the return; its values are
  // never used.
  static TAvrArgs unused;
  return AvrOptions(unused);
}

// vornix avr info|flash|verify --protocol v1|v2 -p PORT [-b N] [--mcu NAME] [IMAGE]
int RunAvrCommand(TCliContext& context) {
  TAvrArgs a;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseCommandArgs(context.Options.Args, 0, AvrOptions(a), positional, error)) return Usage(context, error);
  // boards, files and make take exactly one positional word and none of --protocol or --mcu; only
  // the maker fields travel on.
  if (!positional.empty() && (positional[0] == "boards" || positional[0] == "files" || positional[0] == "make")) {
    if (positional.size() > 1) return Usage(context, "unknown argument \"" + positional[1] + "\"");
    if (!a.Protocol.empty() || !a.Mcu.empty()) return Usage(context, positional[0] + " takes no --protocol or --mcu");
    a.Maker.Action = positional[0];
    return RunAvrMaker(context, a.Maker);
  }
  // The reverse check: maker options together with info, flash, verify or no action at all are a
  // usage error.
  if (!a.Maker.Board.empty() || !a.Maker.Kind.empty() || !a.Maker.File.empty())
    return Usage(context, "--board, --kind and --file belong to files and make");
  if (!positional.empty()) {
    if (positional[0] != "info" && positional[0] != "flash" && positional[0] != "verify")
      return Usage(context, "unknown argument \"" + positional[0] + "\"");
    a.Action = positional[0];
  }
  // The image is the second word, so "flash fw.hex" gives Action flash and Image fw.hex; a third
  // word is rejected.
  if (positional.size() > 1) a.Image = positional[1];
  if (positional.size() > 2) return Usage(context, "unknown argument \"" + positional[2] + "\"");
  // The checks run in this order, so the first missing piece is named: action, then protocol, then
  // port, then the image rules.
  if (a.Action.empty()) return Usage(context, "info, flash, verify, boards, files or make?");
  if (a.Protocol.empty()) return Usage(context, "which protocol? --protocol v1 or v2");
  if (context.Options.Port.empty()) return Usage(context, "which port? -p PORT");
  if (a.Action == "info" && !a.Image.empty()) return Usage(context, "info takes no image");
  if (a.Action != "info" && a.Image.empty()) return Usage(context, a.Action + " needs an image");
  // A name counts as an AVR part only when its catalogue ID has 0x1E above the low 16 bits; any
  // other name is rejected before the port is opened.
  if (!a.Mcu.empty() && (McuIdByName(a.Mcu) >> 16) != 0x1E) return Usage(context, "unknown AVR MCU \"" + a.Mcu + "\"");

  TBytes image;
  // A bad file fails through Finish with the failure exit code, not the usage code, and no contact
  // with the board is made.
  if (!a.Image.empty() && !LoadImage(a.Image, image, error)) return Finish(context, false, error);

  TSerialPort port;
  const std::string portName = context.Options.Port;
  port.SelectPortByName(portName);
  // -b takes effect only when positive; 0 or a negative value falls back to kDefaultAvrBaud.
  port.SetBaudrate(context.Options.Baud > 0 ? context.Options.Baud : kDefaultAvrBaud);
  // "v1" maps to 0 and "v2" to 1; the parser allows no other value.
  auto programmer = CreateAvrProgrammer(a.Protocol == "v1" ? 0 : 1, &port);

  if (!programmer->Connect()) {
    // An empty LastError would leave empty quotes in the message, so "no answer" stands in its
    // place.
    const std::string reason = programmer->LastError().empty() ? std::string("no answer") : programmer->LastError();
    return Finish(context, false, FormatMsg("Failed to connect Device!\\n(\"%s\" error)", reason));
  }
  nlohmann::json doc;
  doc["port"] = portName;
  doc["protocol"] = a.Protocol;
  doc["signature"] = SignatureText(programmer->AVRSignatureConnected());
  doc["mcu"] = programmer->AVRDeviceName();
  doc["flash"] = programmer->FlashSize();
  doc["page"] = programmer->FlashPageSize();
  doc["bootloader"] = BootloaderText(*programmer);

  int code = kExitOk;
  // With --mcu, a board carrying another part ends the run as a failure that still reports doc;
  // without --mcu no check is made.
  if (!a.Mcu.empty() && !CheckAvrBoardSignature(*programmer, kBoardName, a.Mcu)) {
    code = Finish(context, false, "the board carries another MCU: nothing done", doc);
  } else if (a.Action == "info") {
    if (context.Options.Json) {
      context.Json.Put(doc);
    } else {
      context.Out << "Port:       " << TerminalSafeLine(portName) << "\n"
                  << "Protocol:   STK500 " << doc["protocol"].get<std::string>() << "\n"
                  << "Signature:  " << doc["signature"].get<std::string>() << "\n"
                  << "MCU:        " << programmer->AVRDeviceName() << "\n"
                  << "Flash:      " << programmer->FlashSize() << " bytes in pages of " << programmer->FlashPageSize() << "\n"
                  << "Bootloader: " << TerminalSafeLine(BootloaderText(*programmer)) << "\n";
    }
  } else if (a.Action == "flash") {
    // The question shows only the file name, not its folder.
    const std::string file = std::filesystem::path(a.Image).filename().string();
    if (!AskYesNo(FormatMsg("Flash the board at %s with:\\n\\n%s?", portName, file))) {
      programmer->Disconnect();
      context.Err << "vornix: avr: not flashed\n";
      // A declined confirmation exits with the usage code, as the help's exit-code list states;
      // this path skips the shared disconnect at the end, so it disconnects itself.
      return kExitUsage;
    }
    const bool ok = programmer->WriteFlash(image, 0, true);
    code = Finish(context, ok,
                  ok ? FormatMsg("%d bytes written and verified", image.size())
                     : FormatMsg("Failed to write Flash!\\n(\"%s\" error)", programmer->LastError()),
                  doc);
  } else {
    TBytes readBack;
    // Reads exactly as many bytes as the image holds, starting at address 0.
    bool ok = programmer->ReadFlash(readBack, 0, static_cast<std::uint32_t>(image.size()));
    std::string message = ok ? FormatMsg("%d bytes verified", image.size())
                             : FormatMsg("Failed to read Flash!\\n(\"%s\" error)", programmer->LastError());
    // The loop stops at the first difference, and a short read-back fails at the first missing
    // index: a 100-byte image with 96 bytes read back fails at "$0060".
    for (std::size_t i = 0; ok && i < image.size(); ++i)
      if (i >= readBack.size() || readBack[i] != image[i]) {
        message = FormatMsg("Verify failed at $%.4x", i);
        ok = false;
      }
    code = Finish(context, ok, message, doc);
  }
  programmer->Disconnect();
  return code;
}

} // namespace vornix::cli
