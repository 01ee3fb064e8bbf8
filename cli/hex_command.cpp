/*
 * Serves two subcommands on Intel HEX files. hex info counts the records by type, finds the
 * address runs the data covers and the flat image size, and shows the layout, firmware and MCU
 * when the image holds readable settings. hex bin writes the flat image to a file. RunHexCommand
 * checks that the subcommand has the right arguments and turns a read failure thrown by the loader
 * into a failure exit.
 */
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/ini_file.h"
#include "base/silent_abort.h"
#include "base/text.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "core/vornix.h"
#include "firmware/hex_file.h"

namespace vornix::cli {

namespace {

struct TRange {
  std::uint64_t Start, End; // End exclusive
};

std::string HexAddress(std::uint64_t a) {
  char text[24];
  // At least eight upper-case hex digits follow "$", so 0x8000 prints as $00008000; the buffer
  // fits a full 64-bit value.
  std::snprintf(text, sizeof text, "$%08llX", static_cast<unsigned long long>(a));
  return text;
}

const char* RecordTypeName(std::uint8_t type) {
  static const char* const names[] = {"data",
                                      "end of file",
                                      "extended segment address",
                                      "start segment address",
                                      "extended linear address",
                                      "start linear address"};
  // The names are indexed by record type, in order up to rtSLA; any higher type counts as
  // "unknown".
  return type <= rtSLA ? names[type] : "unknown";
}

// Where the data records put their bytes, merged into contiguous runs.
std::vector<TRange> DataRanges(const THexFileRecords& records, std::uint64_t& dataBytes) {
  std::vector<TRange> ranges;
  std::uint64_t base = 0;
  dataBytes = 0;
  for (const auto& r : records) {
    // The two data bytes form a big-endian 16-bit value. A segment record shifts it by 4 (times
    // 16) and a linear one by 16, so linear 08 00 gives a base of 0x08000000.
    if (r.RECTYP == rtESA) base = (static_cast<std::uint64_t>(r.data[0]) * 256 + r.data[1]) << 4;
    else if (r.RECTYP == rtELA) base = (static_cast<std::uint64_t>(r.data[0]) * 256 + r.data[1]) << 16;
    else if (r.RECTYP == rtDATA && r.RECLEN > 0) {
      const std::uint64_t start = base + r.LOADOFFSET, end = start + r.RECLEN;
      dataBytes += r.RECLEN;
      // A record merges only with the run just before it: records at 0x100 and 0x110 of 16 bytes
      // each make one run 0x100-0x120. A record that fills an earlier gap starts a new run, so the
      // runs stay in file order. dataBytes counts every record, overlaps included.
      if (!ranges.empty() && ranges.back().End == start) ranges.back().End = end;
      else ranges.push_back({start, end});
    }
  }
  return ranges;
}

int Info(TCliContext& context, const std::string& fileName) {
  const THexFileRecords records = LoadHexFileRecords(fileName);
  // A file with no records gives an empty image without conversion, and then no settings are
  // looked for.
  const TBytes image = records.empty() ? TBytes{} : HexRecordsToBinary(records);
  std::uint64_t dataBytes = 0;
  const auto ranges = DataRanges(records, dataBytes);
  std::map<std::string, int> types;
  // types is a std::map, so the record types print and serialise in alphabetical order.
  for (const auto& r : records) ++types[RecordTypeName(r.RECTYP)];
  // The origin is kHexFlashBase when the first run starts in the same 64 KiB block as it, else 0.
  const std::uint64_t origin = !ranges.empty() && (ranges.front().Start >> 16) == (kHexFlashBase >> 16) ? kHexFlashBase : 0;
  TVornix settings;
  const bool hasSettings = !image.empty() && settings.ReadSetupFromBinString(image, false) == _SetupReadSuccess;

  if (context.Options.Json) {
    nlohmann::json doc;
    doc["file"] = fileName;
    doc["records"] = records.size();
    doc["types"] = types;
    doc["origin"] = origin;
    doc["size"] = image.size();
    doc["dataBytes"] = dataBytes;
    doc["ranges"] = nlohmann::json::array();
    for (const auto& r : ranges) doc["ranges"].push_back({{"start", r.Start}, {"end", r.End}});
    if (hasSettings)
      doc["settings"] = {
          {"layout", settings._Eep_ESC_Layout()}, {"firmware", settings.FirmwareRevStr()}, {"mcu", settings.MCU_Name()}};
    context.Json.Put(doc);
    return kExitOk;
  }
  context.Out << "File: " << TerminalSafeLine(fileName) << "\n";
  context.Out << "Records: " << records.size();
  std::string sep = " (";
  for (const auto& [name, count] : types) {
    context.Out << sep << name << " " << count;
    sep = ", ";
  }
  // The bracket opened above is closed only when some record was counted.
  context.Out << (types.empty() ? "" : ")") << "\n";
  context.Out << "Origin: " << HexAddress(origin) << "\n";
  context.Out << "Image size: " << image.size() << " bytes\n";
  context.Out << "Data bytes: " << dataBytes << "\n";
  // The text shows the last address of each run, End - 1; the JSON shows End itself.
  for (const auto& r : ranges) context.Out << "Range: " << HexAddress(r.Start) << "-" << HexAddress(r.End - 1) << "\n";
  if (hasSettings)
    context.Out << "Settings: layout " << TerminalSafeLine(settings._Eep_ESC_Layout()) << ", firmware "
                << settings.FirmwareRevStr() << ", MCU " << settings.MCU_Name() << "\n";
  return kExitOk;
}

TOptionRows HexOptions(std::string& out) {
  return {{{"-o", "--out"}, "OUT.bin", "bin: the flat image to write (asks before replacing one)", TextValue(out)}};
}

int Bin(TCliContext& context, const std::string& fileName, const std::string& outName) {
  const TBytes image = LoadHexFileBinary(fileName);
  if (image.empty()) {
    context.Err << "\"" << TerminalSafeLine(fileName) << "\" holds no data.\n";
    return kExitFailed;
  }
  // A declined overwrite exits as usage, before anything is written.
  if (!OverwriteConfirmed(outName)) return kExitUsage;
  if (!WriteFileAtomically(outName, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()))) {
    ReportWriteError(context, outName);
    return kExitFailed;
  }
  if (context.Options.Json) context.Json.Put({{"file", outName}, {"size", image.size()}});
  else context.Out << image.size() << " bytes written to " << TerminalSafeLine(outName) << "\n";
  return kExitOk;
}

} // namespace

TOptionRows HexCommandOptions() {
  static std::string unused;
  return HexOptions(unused);
}

int RunHexCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  std::string out, error;
  std::vector<std::string> positional;
  // args[0] is the subcommand, so option parsing starts at index 1; a call with no arguments at
  // all fails here.
  const bool parsed = !args.empty() && ParseCommandArgs(args, 1, HexOptions(out), positional, error);
  // info refuses -o and bin needs it; each takes exactly one hex file.
  const bool info = parsed && args[0] == "info" && positional.size() == 1 && out.empty();
  const bool bin = parsed && args[0] == "bin" && positional.size() == 1 && !out.empty();
  if (!info && !bin) {
    context.Err << "vornix: hex: " << (error.empty() ? "" : TerminalSafeText(error) + "; ")
                << "use \"hex info FILE.hex\" or \"hex bin FILE.hex -o OUT.bin\"\n";
    return kExitUsage;
  }
  try {
    return info ? Info(context, positional[0]) : Bin(context, positional[0], out);
  } catch (const ESilentAbort&) {
    // The reader has shown why; a file that cannot be read is a failure, not a refusal.
    return kExitFailed;
  } catch (const std::runtime_error& e) {
    context.Err << TerminalSafeText(e.what()) << "\n";
    return kExitFailed;
  }
}

} // namespace vornix::cli
