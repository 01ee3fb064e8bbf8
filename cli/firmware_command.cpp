/*
 * Lists the firmware images known to TFirmwareHexFiles. The one accepted argument is "list". The
 * list is loaded with InitFirmware, and a load failure ends the run with kExitFailed. Output is
 * either one JSON document with the container and an array of images, or one text line per image.
 */
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/text.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "firmware/firmware_hex_files.h"

namespace vornix::cli {

namespace {

// Checked in order: an image with hex data of its own counts as from the container, else one with
// a local file name as from a file, else as from the server.
const char* SourceName(const TFirmwareHexFiles& list, int i) {
  if (list.GetLenHex(i) > 0) return "container";
  if (!list.GetLocalFileName(i).empty()) return "file";
  return "server";
}

} // namespace

int RunFirmwareCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  // Anything other than exactly one argument "list", including no arguments, is a usage error.
  if (args.size() != 1 || args[0] != "list") {
    context.Err << "vornix: firmware: use \"firmware list\"\n";
    return kExitUsage;
  }
  TFirmwareHexFiles list;
  const bool loaded = list.InitFirmware();
  if (!loaded) {
    context.Err << FirmwareLoadFailureText(list.ContainerFile()) << "\n";
    return kExitFailed;
  }
  // "revision" is the printable revision and "rev" the raw one; "file" appears only for images
  // that have a local file.
  if (context.Options.Json) {
    nlohmann::json images = nlohmann::json::array();
    for (int i = 0; i < list.Count(); ++i) {
      nlohmann::json e;
      e["index"] = i;
      e["description"] = list.GetDescription(i);
      e["revision"] = list.GetFirmwareRevStr(i);
      e["rev"] = list.GetFirmwareRev(i);
      e["layout"] = BytesToText(list.GetESCLayout(i));
      e["mode"] = ESCModeName(static_cast<TESCMode>(list.GetESCMode(i)));
      e["beta"] = list.GetIsBetaRev(i);
      e["source"] = SourceName(list, i);
      if (!list.GetLocalFileName(i).empty()) e["file"] = list.GetLocalFileName(i);
      images.push_back(e);
    }
    nlohmann::json doc;
    doc["container"] = {{"file", list.ContainerFile()}, {"version", list.DLLVersion()}};
    doc["images"] = images;
    context.Json.Put(doc);
    return kExitOk;
  }
  // Text fields are separated by two spaces: description, mode and source, then "beta" and the
  // file name when present.
  for (int i = 0; i < list.Count(); ++i) {
    context.Out << TerminalSafeLine(list.GetDescription(i)) << "  " << ESCModeName(static_cast<TESCMode>(list.GetESCMode(i)))
                << "  " << SourceName(list, i);
    if (list.GetIsBetaRev(i)) context.Out << "  beta";
    if (!list.GetLocalFileName(i).empty()) context.Out << "  " << TerminalSafeLine(list.GetLocalFileName(i));
    context.Out << "\n";
  }
  return kExitOk;
}

} // namespace vornix::cli
