// flash and verify: an image file, or a revision of the firmware list for
// each ESC's layout (the container, loose files and the server's images).
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/format.h"
#include "base/text.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "cli/console_interaction.h"
#include "cli/device_session.h"
#include "firmware/firmware_hex_files.h"
#include "firmware/hex_file.h"

namespace vornix::cli {

namespace {

// Rev stays empty when --rev is not given; the command takes either Rev or one image file, never
// both. NoKeepSettings is only filled by the flash rows.
struct TFlashArgs {
  std::string Rev;
  bool NoKeepSettings = false;
};

// The rows write into the fields of a while the arguments are parsed, so a must outlive the parse.
// The verify rows leave --no-keep-settings out.
TOptionRows FlashOptions(TFlashArgs& a, bool flash) {
  TOptionRows rows = {
      {{"--rev"}, "REV", "a revision of the firmware list (\"32.8\") or latest, for each ESC's layout", TextValue(a.Rev)}};
  if (flash)
    rows.push_back({{"--no-keep-settings"}, "", "leave the new firmware's default settings", SwitchValue(a.NoKeepSettings)});
  return rows;
}

// "32.8" -> 3280, "32.81" -> 3281; -1 for anything else.
int ParseRevision(const std::string& text) {
  const auto dot = text.find('.');
  // Needs a dot with digits on both sides and one or two digits after it, so "32", ".8", "32." and
  // "32.123" all give -1. A second dot fails the digit test below.
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() || text.size() - dot - 1 > 2) return -1;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != dot && (text[i] < '0' || text[i] > '9')) return -1;
  // At most three digits before the dot keep stoi in range and the result at most 99999, so
  // "1234.5" gives -1.
  if (dot > 3) return -1;
  const int main = std::stoi(text.substr(0, dot));
  const std::string sub = text.substr(dot + 1);
  // A single digit after the dot counts as tenths: "32.8" is 32*100+8*10 = 3280, the same as
  // "32.80", while "32.08" is 3208.
  return main * 100 + (sub.size() == 1 ? std::stoi(sub) * 10 : std::stoi(sub));
}

// The images a run takes, by slot; the reason when one cannot be had.
class TImageSource {
public:
  // A non-empty file selects the image file mode; rev is only used when file is empty.
  TImageSource(std::string file, std::string rev) : FFile(std::move(file)), FRev(std::move(rev)) {}

  // Must succeed before For is called: it loads the file's image once, or checks the revision and
  // loads the firmware list. An error that starts with "vornix:" marks a usage error for
  // RunImageCommand; the others are failures.
  bool Prepare(std::string& error) {
    if (!FFile.empty()) {
      FImage = LoadHexFileBinary(FFile);
      if (FImage.empty()) error = FormatMsg("No image in \"%s\"", FFile);
      return !FImage.empty();
    }
    // The revision is checked before the list is loaded, so a mistyped --rev fails without
    // touching the firmware files.
    if (FRev != "latest" && ParseRevision(FRev) < 0) {
      error = "vornix: --rev takes a revision such as 32.8, or latest";
      return false;
    }
    if (!FList.InitFirmware()) {
      error = FirmwareLoadFailureText(FList.ContainerFile());
      return false;
    }
    return true;
  }

  // Empty with the reason when the list has no image for this ESC.
  TBytes For(const TVornix& esc, std::string& error) {
    // In file mode every ESC gets the same image, whatever its layout.
    if (!FFile.empty()) return FImage;
    if (esc.ReadSettingResult() != _SetupReadSuccess) {
      error = "the ESC's layout is not known; flash an image file";
      return {};
    }
    // The server's images for this layout and mode join the list before the search, so the list
    // can grow with each ESC asked.
    FList.AddServerHexToList(esc._Eep_ESC_Layout(), esc.ESC_Mode());
    const TBytes layout = TextToBytes(esc._Eep_ESC_Layout());
    int index = -1;
    if (FRev == "latest") {
      // latest picks the highest revision among the non-beta entries that match the ESC's layout
      // and mode; with equal revisions the first entry stays, as the comparison is strict.
      for (int i = 0; i < FList.Count(); ++i)
        if (FList.GetESCLayout(i) == layout && FList.GetESCMode(i) == esc.ESC_Mode() && !FList.GetIsBetaRev(i) &&
            (index < 0 || FList.GetFirmwareRev(i) > FList.GetFirmwareRev(index)))
          index = i;
    } else {
      index = FList.FindHexListIndexByFWRev(ParseRevision(FRev), layout, esc.ESC_Mode());
    }
    if (index < 0) {
      error = FormatMsg("no firmware %s for layout %s in the firmware list", FRev, esc._Eep_ESC_Layout());
      return {};
    }
    TBytes image = FList.LoadVornixHexResAsBinString(index);
    // An entry that is found but cannot be loaded gives an empty image with its own reason.
    if (image.empty()) error = FormatMsg("the firmware %s could not be loaded", FList.GetDescription(index));
    return image;
  }

private:
  std::string FFile, FRev;
  TBytes FImage;
  TFirmwareHexFiles FList;
};

// An ESC that an earlier, interrupted flash left behind was offered its
// backup and it was not restored: where the settings are, and how to put
// them back.
std::string NotRestoredText(const TSlotOpResult& r) {
  // The backup path is named twice: once as where the settings are kept, and once as the --in of
  // the write command that restores them.
  return FormatMsg("ESC#%d: the settings saved before an earlier flash that did not complete were not restored; they are "
                   "kept in \"%s\".\nTo restore them: vornix write --in \"%s\" --esc %d",
                   r.Slot, r.BackupNotRestored, r.BackupNotRestored, r.Slot);
}

// The firmware revision an ESC reports, empty when its settings are not known.
std::string RevisionOf(TVornixInterfaceManager& m, int slot) {
  const TVornix& s = m.VornixStoredOf(slot);
  return s.ReadSettingResult() == _SetupReadSuccess ? s.FirmwareRevStr() : std::string();
}

// Prints one line per slot result, or puts a JSON document with ok and one entry per ESC, then
// returns the exit code.
int Report(TCliContext& context, TDeviceSession& session, bool ok, const std::map<int, std::string>& revisionsBefore) {
  const auto& results = session.Manager().FlashResults();
  std::string notRestored;
  for (const auto& r : results)
    if (!r.BackupNotRestored.empty()) notRestored += (notRestored.empty() ? "" : "\n") + NotRestoredText(r);
  // Nobody chose to leave the backup unrestored: the safe default did, and
  // the run must not look as if all is well.
  const bool failed = !ok || (!notRestored.empty() && !(context.Console && context.Console->AsksAPerson()));
  if (context.Options.Json) {
    nlohmann::json escs = nlohmann::json::array();
    for (const auto& r : results) {
      nlohmann::json e = {{"slot", r.Slot}, {"ok", r.Ok}, {"message", TerminalSafeText(Trim(r.Message))}};
      if (!r.BackupNotRestored.empty()) e["backup_not_restored"] = r.BackupNotRestored;
      // Only flash fills revisionsBefore, so verify's entries carry no revisions. The new revision
      // is read from the stored settings after the run.
      if (const auto before = revisionsBefore.find(r.Slot); before != revisionsBefore.end()) {
        e["old_revision"] = before->second;
        e["new_revision"] = RevisionOf(session.Manager(), r.Slot);
      }
      if (!r.BackupFile.empty()) e["backup"] = r.BackupFile;
      escs.push_back(e);
    }
    context.Json.Put({{"ok", !failed}, {"escs", escs}});
  } else {
    for (const auto& r : results) context.Out << TerminalSafeText(Trim(r.Message)) << "\n";
  }
  if (!notRestored.empty()) context.Err << TerminalSafeText(notRestored) << "\n";
  // A run that succeeded but left a backup unrestored exits failed without going through
  // OperationFailed. A failed run hands it the last slot's message, or the manager's last message
  // when no slot has a result.
  if (!failed) return kExitOk;
  if (ok) return kExitFailed;
  std::string last = results.empty() ? session.Manager().LastResultMsg() : results.back().Message;
  return session.OperationFailed(Trim(last));
}

int RunImageCommand(TCliContext& context, bool flash) {
  const char* name = flash ? "flash" : "verify";
  TFlashArgs a;
  std::vector<std::string> positional;
  std::string error;
  // positional.empty() == a.Rev.empty() holds when both an image and --rev are given or when
  // neither is, so exactly one source gets through.
  if (!ParseCommandArgs(context.Options.Args, 0, FlashOptions(a, flash), positional, error) || positional.size() > 1 ||
      positional.empty() == a.Rev.empty()) {
    if (error.empty()) error = "needs IMAGE.hex or --rev REV";
    context.Err << "vornix: " << name << ": " << TerminalSafeText(error) << " (" << name << " IMAGE.hex | --rev REV)\n";
    return kExitUsage;
  }
  TImageSource source(positional.empty() ? std::string() : positional[0], a.Rev);
  if (!source.Prepare(error)) {
    context.Err << TerminalSafeText(error) << "\n";
    // Prepare's "vornix:" prefix sets the usage exit apart from a file or list that could not be
    // loaded.
    return error.rfind("vornix:", 0) == 0 ? kExitUsage : kExitFailed;
  }
  TDeviceSession session(context);
  if (int code = session.Open()) return code;
  if (int code = session.FindEscs()) return code;
  TVornixInterfaceManager& m = session.Manager();
  // An ESC left flash-failed, erased or unknown is flashed as well: flashing is its remedy.
  m.DeSelectESCAll();
  // After the deselect, only the session's slots are selected, so no other ESC is flashed or
  // verified.
  for (int n : session.Slots()) m.SetESCSelected(n, true);
  std::string missing;
  // Called by the manager for each selected slot. Only the first slot without an image supplies
  // the reason printed after the run.
  auto imageFor = [&](int n) {
    std::string why;
    TBytes image = source.For(m.VornixStoredOf(n), why);
    if (image.empty() && missing.empty()) missing = FormatMsg("ESC#%d: %s", n, why);
    return image;
  };
  std::map<int, std::string> revisionsBefore;
  if (flash)
    for (int n : session.Slots()) revisionsBefore[n] = RevisionOf(m, n);
  // Settings are kept unless --no-keep-settings was given.
  const bool ok = flash ? m.FlashSelectedESCs(imageFor, !a.NoKeepSettings) : m.VerifySelectedESCs(imageFor);
  if (!missing.empty()) context.Err << TerminalSafeText(missing) << "\n";
  return Report(context, session, ok, revisionsBefore);
}

} // namespace

TOptionRows FlashCommandOptions() {
  // The rows hold a reference to the arguments, so they need storage that outlives the returned
  // rows; its values are never read.
  static TFlashArgs unused;
  return FlashOptions(unused, true);
}

TOptionRows VerifyCommandOptions() {
  static TFlashArgs unused;
  return FlashOptions(unused, false);
}

int RunFlashCommand(TCliContext& context) { return RunImageCommand(context, true); }
int RunVerifyCommand(TCliContext& context) { return RunImageCommand(context, false); }

} // namespace vornix::cli
