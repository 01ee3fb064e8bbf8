// Flashing firmware into ESCs: the checks before anything is written, the
// backup of the settings, the write through the link, the read-back, and the
// two flows (the classic one with its questions and the flash page's).
#include <filesystem>
#include <optional>

#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/product.h"
#include "base/silent_abort.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "core/mcu_info.h"
#include "firmware/firmware_hex_files.h"
#include "firmware/hex_file.h"
#include "firmware/update_check.h"
#include "log/message_log.h"
#include "manager/flash_backup.h"
#include "manager/flash_image.h"
#include "manager/flash_page_run.h"
#include "manager/manager_scopes.h"
#include "manager/setup_file.h"
#include "manager/vornix_interface_manager.h"
#include "protocols/full_image_write.h"
#include "protocols/operation_scopes.h"

namespace vornix {

namespace {

// The texts carry escaped line breaks as backslash-n, which ExpandEscapes expands where a result
// text is built. The texts with %s are formats, passed through TFmt::Trusted.
const char* const kPrototype = "pre-release Rev31.x prototype sample";
const char* const kWrongImage = "Either the Flash file is wrong or corrupted\\nor of an unsupported revision.";
const char* const kProtoEsc =
    "The current ESC is a prototype sample, made for testing only.\\nIt may not be upgraded with a release revision";
const char* const kProtoImage =
    "The ESC hex file is only for prototype, made for testing only.\\nIt may not be flashed with this application revision";
const char* const kBanned =
    "The ESC hex file is of rev. %s, which was disabled for flashing due to a compatibility issue.\\nIt may not be flashed.";
const char* const kDifferentMcu = "Found different MCU classes!\\nCurrent Target: %s: %s\\nHex File is for: %s";
const char* const kDifferentLayout = "Found different ESC Layouts!\\nCurrent Target %s: %s\\nHex File is for: %s";
const char* const kDifferentMode =
    "Found different ESC modes!\\nCurrent %s Mode (%s)\\ndoes not match ESC Mode of the Hex File (%s)";
const char* const kSevereWarning =
    "Choosing the wrong MCU or ESC Layout may cause severe damages and/or injuries!\\nUse this software at your own "
    "risk.\\nThe authors of this software cannot be held responsible\\nfor any damages, injuries\\nor losses of any "
    "kind,\\nor unwanted results caused by the use of this software.";
const char* const kSafety =
    "KEEP CAUTION WHILE TESTING THE ESC:\\nRemove the propeller before you power the ESC, and use a current-limited "
    "power supply for the first test.";
const char* const kHexFilter = "Hex file (*.hex)|*.hex";
const char* const kAbortedByUser = "Operation aborted by user";

// Gives the name of a listed 32-bit MCU, otherwise its id as four hex digits; id 0x1f gives
// "0x001f".
std::string McuName(std::uint16_t id) {
  return FindMcu32IndexOrNone(id) >= 0 ? Mcu32Name(id) : FormatMsg("0x%.4x", static_cast<unsigned>(id));
}

// Clears the progress caption and gives the controls back however a flash ends.
class TFlashScope {
public:
  // The controls stay disabled for the whole flash. The destructor clears the caption, closes any
  // progress display and enables the controls again, also when an abort unwinds the flow.
  explicit TFlashScope(TVornixInterfaceManager& m) : M(m) { M.DisableUpdateControls(); }
  ~TFlashScope() {
    SetProgressCaption("");
    if (ProgressShown()) CloseProgress();
    M.EnableUpdateControls();
  }
  TFlashScope(const TFlashScope&) = delete;
  TFlashScope& operator=(const TFlashScope&) = delete;

private:
  TVornixInterfaceManager& M;
};

} // namespace

// --- device operations ----------------------------------------------------------------------

bool TVornixInterfaceManager::PatchVornix32HexFile(TBytes& FlashStr) {
  TDeviceOperations* d = ActiveDevice();
  // Without a device, or with stored settings that could not be read, there is nothing to patch
  // from and the result is false.
  if (!d) return false;
  const TVornix& s = FVornix_stored[FCurrentESCNum];
  if (s.ReadSettingResult() != _SetupReadSuccess) return false;
  std::string error;
  // The page size is taken as at least 1, so a device that reports 0 still gives a usable page
  // size.
  const bool changed = PatchSettingsPage(FlashStr, s, d->DeviceIDConnected(), d->SettingsAddress(),
                                         static_cast<std::uint32_t>(std::max(d->FlashPageSize(), 1)), error);
  // A patch error is shown and aborts; the result only tells whether the page was changed.
  if (!error.empty()) ShowErrorAndAbort(error);
  return changed;
}

bool TVornixInterfaceManager::WriteDeviceFull(TBytes& FlashStr, bool Verify, std::int64_t* WorkEndMs) {
  TDeviceOperations* d = ActiveDevice();
  if (!d) return false;
  TManagerOperation op(*this);
  TBusyCursor busy(*this);
  // An image larger than the device's flash is refused before anything is patched or sent.
  if (static_cast<std::int64_t>(FlashStr.size()) > GetDeviceFlashSize())
    ShowErrorAndAbort(FormatMsg("The size of the Hex you picked exceeds the available target space\\nAvailable space: %d "
                                "Bytes.\\nRequired space: %d Bytes.",
                                GetDeviceFlashSize(), static_cast<int>(FlashStr.size())));
  // FlashStr is patched in place, so the caller's buffer holds the settings page that is written;
  // the return value is not needed here.
  PatchVornix32HexFile(FlashStr);
  // The mark is set before the send, so the power-cycle reminder on disconnect follows a failed
  // write as well.
  FESCwasFlashedIncurrentIFConnection = true;
  const TVornix& s = FVornix_stored[FCurrentESCNum];
  bool ok = false;
  try {
    ok = d->Send_cmd_DeviceWriteFull(FlashStr, s, Verify);
  } catch (const ESilentAbort&) {
    // A verify or write the link refused midway fails this ESC; the caller
    // reports it with the slot's result.
    ok = false;
  }
  // The end time is taken before the boxes below, so the time spent reading them stays out of the
  // measured work.
  if (WorkEndMs) *WorkEndMs = Services().NowMs();
  if (!ok) {
    ShowError("ESC Flash Failed!");
    // The layout warning needs settings that were read successfully before; without them there is
    // no layout to name.
    if (s.ReadSettingResult() == _SetupReadSuccess)
      ShowWarning(FormatMsg("ESC Flash Failed!\\nThis means: the ESC will no longer be identified automatically before next "
                            "power cycle.\\nThe layout information is:\\n\\n %s\\n\\nPlease analyze the reason of failure, "
                            "cycle power and  and try to reflash the ESC.",
                            s.GetShortInfoString2()));
  }
  return ok;
}

bool TVornixInterfaceManager::WriteDeviceFlash(const TBytes& FlashStr, std::uint32_t StartAddress) {
  TDeviceOperations* d = ActiveDevice();
  if (!d) return false;
  TManagerOperation op(*this);
  TBusyCursor busy(*this);
  if (FlashStr.empty()) ShowErrorAndAbort("Nothing to write (memory size = 0).");
  // The bootloader lives below the application start; nothing here may touch it.
  if (StartAddress < kAppStartAddress) ShowErrorAndAbort("Buffer size exeeds allowed flash address");
  const std::int64_t start = Services().NowMs();
  const bool ok = d->Send_cmd_DeviceWrite(FlashStr, StartAddress);
  if (LogIsOn()) {
    LogBlack("Time elapsed (s): ");
    // Milliseconds are shown as fractional seconds; 1500 ms logs 1.5.
    LogBlueLine(FormatMsg("%f", (Services().NowMs() - start) / 1000.0));
  }
  return ok;
}

bool TVornixInterfaceManager::VerifyDeviceFlash(const TBytes& FlashStr, std::uint32_t StartAddress, bool* PUserAborted,
                                                bool Verbose) {
  TDeviceOperations* d = ActiveDevice();
  if (!d) return false;
  TManagerOperation op(*this);
  TBusyCursor busy(*this);
  // Unlike a write, an empty verify shows an error and returns false instead of aborting.
  if (FlashStr.empty()) {
    ShowError("Nothing to verify (memory size = 0).");
    return false;
  }
  const std::int64_t start = Services().NowMs();
  const bool ok = d->Send_cmd_DeviceVerify(FlashStr, StartAddress, PUserAborted, Verbose);
  // A verbose verify logs its own detail, so the time line is left out.
  if (LogIsOn() && !Verbose) {
    LogBlack("Time elapsed (s): ");
    LogBlueLine(FormatMsg("%f", (Services().NowMs() - start) / 1000.0));
  }
  return ok;
}

bool TVornixInterfaceManager::EraseChip(bool Verify, bool ShowProgress, bool Silent) {
  TManagerOperation op(*this);
  // When Silent is set, the optional holds a log pause for the whole erase, including the connect.
  std::optional<TLogPause> quiet;
  if (Silent) quiet.emplace();
  TLogBlock block("Erase chip");
  // The chip is erased only after both the interface and the device have connected.
  const bool ok = DoFullConnect(true) && ActiveDevice()->Send_cmd_DeviceEraseAll(Verify, ShowProgress, Silent);
  block.Close(ok);
  return ok;
}

bool TVornixInterfaceManager::EraseSinglePage(std::uint32_t Address) {
  TDeviceOperations* d = ActiveDevice();
  // The bootloader below the application start is never erased.
  if (!d || Address < kAppStartAddress) return false;
  TManagerOperation op(*this);
  return d->Send_cmd_DevicePageErase(Address);
}

bool TVornixInterfaceManager::EraseSetupPage() {
  TManagerOperation op(*this);
  if (!DoFullConnect(true)) return false;
  // The settings page address depends on BootloaderIs_64k().
  return EraseSinglePage(SettingsPageAddress(BootloaderIs_64k()));
}

bool TVornixInterfaceManager::EraseMultiplePages(int FirstPage, int LastPage) {
  const int page = GetDeviceFlashPageSize();
  if (page <= 0) return false;
  TBusyCursor busy(*this);
  // Pages are erased from FirstPage to LastPage inclusive, in either direction; 3 to 1 erases
  // pages 3, 2 and 1. Each address is the page number times the page size.
  const int step = LastPage < FirstPage ? -1 : 1;
  bool ok = false;
  for (int p = FirstPage;; p += step) {
    // A negative page number gives false without an erase; ok holds only the last page's result.
    ok = p >= 0 && EraseSinglePage(static_cast<std::uint32_t>(p) * static_cast<std::uint32_t>(page));
    if (p == LastPage) break;
  }
  return ok;
}

// --- the part both flows share ---------------------------------------------------------------

bool TVornixInterfaceManager::FlashCheckedImage(TBytes image, const TVornix& img, TFlashRun& run) {
  const int n = FCurrentESCNum;
  TVornix& stored = FVornix_stored[n];
  // A fresh read: the backup and the flash-failed mark must rest on what
  // the ESC holds now, not on what was read before the questions.
  if (!ReadDeviceSetupSection(false)) {
    run.Result = "Failed to read the settings of the ESC before flashing. Nothing was written.";
    return false;
  }
  const bool readable = stored.ReadSettingResult() == _SetupReadSuccess;
  const std::string folder = Services().SettingsFolder(), mcu = McuName(GetDeviceIDConnected());
  // The layout that names the backup comes from the ESC when its settings are readable, otherwise
  // from the image.
  const std::string layout = readable && !stored._Eep_ESC_Layout().empty() ? stored._Eep_ESC_Layout() : img._Eep_ESC_Layout();
  // run.Restore is set when FindPendingFlashBackup finds a backup that matches this slot, MCU,
  // layout and settings. A match takes the place of a new backup.
  run.Restore = FindPendingFlashBackup(folder, n, mcu, layout, stored, readable);
  // Names whichever backup file holds the settings for this flash, or is empty when there is none.
  FLastFlashBackupFile = run.Restore ? run.Restore->FileName : std::string();
  // An ESC that matches an earlier backup holds nothing of its owner's that
  // the backup lacks; any other ESC with settings of its own is saved first.
  if (!run.Restore && HasValidSettingsForFlash(stored)) {
    // The settings page this flash writes: an ESC cut short after it holds
    // exactly that, which tells the next flash whose backup this is.
    TBytes patched = image;
    PatchVornix32HexFile(patched);
    TVornix flashed;
    flashed.ReadSetupFromBinString(patched);
    run.BackupFile = FlashBackupFileName(folder, n, mcu, layout, stored);
    // A failed save stops the flash before anything is written, and no backup name is left in the
    // run.
    if (!SaveFlashBackup(run.BackupFile, stored, flashed)) {
      run.Result = FormatMsg("Unable to save the backup settings file \"%s\". Nothing was written.", run.BackupFile);
      run.BackupFile.clear();
      return false;
    }
    FLastFlashBackupFile = run.BackupFile;
  }

  // run.Before keeps the settings as read just now, for KeepPreviousSettings to fall back on after
  // the flash.
  stored.CopyTo(&run.Before, {CopyStatus, CopyBootlRev});
  SetProgressCaption(
      FormatMsg("Flashing ESC# %d %s Rev. %s to %s", n, stored._Eep_ESC_Layout(), stored.FirmwareRevStr(), img.FirmwareRevStr()));
  // The time counts from here: the questions before are the person's.
  run.StartMs = Services().NowMs();
  run.Started = true;
  // Up to the end of the work, not the boxes that tell of it.
  auto workDone = [&](std::int64_t at) { run.Seconds = (at - run.StartMs) / 1000.0; };
  std::int64_t writeEnd = run.StartMs;
  // image is this function's own copy: WriteDeviceFull patches it in place, so the compare below
  // sees the settings page actually written.
  const bool written = WriteDeviceFull(image, true, &writeEnd);
  // The measured seconds end at the write's own end stamp, before any failure box.
  workDone(writeEnd);
  if (!written) {
    run.Result = "Failed to write/verify flash!";
    return false;
  }
  const bool readBack = ReadDeviceSetupSection(false);
  // A successful write has the read-back added to the measured time.
  workDone(Services().NowMs());
  if (!readBack) {
    run.Result = "Failed to read back setup after successful flash!";
    return false;
  }
  // What the ESC must hold now: the image's settings page as it was patched.
  TVornix expected;
  expected.ReadSetupFromBinString(image);
  // The ESC must now read back successfully and match the patched page in every compared part.
  if (stored.ReadSettingResult() != _SetupReadSuccess || !stored.Compare(&expected, true, true, true, true, true, true, true)) {
    run.Result = "Settings are different!";
    return false;
  }
  run.Complete = true;
  UpdateMultiESCInfo();
  // The trailing "" fills the last %s of the format.
  run.Result = FormatMsg("%s: Flashed \"%s\" successfully in %f s%s", GetESCNumStr(), img._Eep_ESC_Layout(), run.Seconds, "");
  FESCs_stored[n].LastOpResult = run.Result;
  return true;
}

// ask puts a question before the ESC's own settings are written back, and keepOwn allows writing
// them at all. The result is false only when a chosen restore or write failed.
bool TVornixInterfaceManager::KeepPreviousSettings(TFlashRun& run, bool ask, bool keepOwn) {
  const int n = FCurrentESCNum;
  TVornix& stored = FVornix_stored[n];
  TVornix previous;
  bool fromBackup = false;
  if (run.Restore) {
    const TVornix& before = run.Before;
    // The opening sentence follows run.Before: unreadable settings, a flash-failed mark, or else
    // the defaults left by the earlier flash.
    const char* state = before.ReadSettingResult() != _SetupReadSuccess
                            ? "%s had no readable settings after an earlier flash attempt."
                        : before.IsFlashFailed() ? "%s was left unusable by an earlier flash attempt."
                                                 : "%s was left with the default settings of an earlier, incomplete flash.";
    const std::string owner =
        run.Restore->EscName.empty() ? std::string("an ESC without a name") : FormatMsg("the ESC named \"%s\"", run.Restore->EscName);
    if (AskYesNo(FormatMsg(TFmt::Trusted(state), GetESCNumStr()) +
                 FormatMsg("\\nThe backup file \"%s\" holds the settings of %s, saved %s before a flash that did not "
                           "complete.\\nDo you want to restore these settings to %s?",
                           run.Restore->FileName, owner, run.Restore->Saved, GetESCNumStr()))) {
      // previous starts as a copy of the settings just read back, and then gets the backup file's
      // settings.
      stored.CopyTo(&previous, {CopyStatus, CopyBootlRev});
      bool available = false, match = false;
      std::string problem;
      if (!ReadSetupFromIniFile_Multiple(run.Restore->FileName, previous, 0, available, match, &problem)) {
        run.Result += FormatMsg("\\nCurrent settings write to ESC failed (%s)", problem);
        return false;
      }
      fromBackup = true;
    } else {
      // The backup stays as it is, for a later restore; the ESC keeps what
      // it can of its own below.
      run.RestoreDeclined = true;
      run.Result += FormatMsg("\\nThe settings in \"%s\" were not restored; the file is kept.", run.Restore->FileName);
    }
  }
  if (!fromBackup) {
    // The flash-failed mark took only the name: the rest is the ESC's own.
    TVornix own;
    run.Before.CopyTo(&own, {CopyStatus, CopyBootlRev});
    if (own.ReadSettingResult() == _SetupReadSuccess && own.IsFlashFailed()) own.Set_Eep_Name("");
    // The ESC's own settings are written back only when all of these hold: they were readable and
    // in the new firmware's mode, neither side carries a restored or flash-failed mark, and they
    // differ from what the flash left.
    const bool keep = keepOwn && own.ReadSettingResult() == _SetupReadSuccess && own.ESC_Mode() == stored.ESC_Mode() &&
                      !stored.IsSettingsRestored() && !stored.IsFlashFailed() && !own.IsSettingsRestored() &&
                      !own.IsFlashFailed() && !stored.Compare(&own, true, true, true, true, true, true, false);
    // Having nothing to keep, or a No to the question, is no failure; the master slot's controls
    // then show the new settings.
    if (!keep || (ask && !AskYesNo(FormatMsg("Do You want to write current settings to %s ?", GetESCNumStr())))) {
      if (CurrentESCisMaster()) {
        stored.CopyTo(&FVornixWork, {CopyStatus, CopyBootlRev});
        SetupToControls();
      }
      return true;
    }
    own.CopyTo(&previous, {CopyStatus, CopyBootlRev});
  }
  const std::string kept = run.Result;
  // WriteSetup runs with previous in FVornixWork; the work copy is saved here and put back
  // afterwards, so the page's own edits survive.
  const TVornix work = FVornixWork;
  previous.CopyTo(&FVornixWork, {CopyStatus, CopyBootlRev});
  const bool ok = WriteSetup(true, true, true, true, true, true, false);
  FVornixWork = work;
  // The outcome of the write is appended to the flash result on a new line.
  run.Result = kept + "\r\n" + (ok ? "Current settings written to ESC successfully" : "Current settings write to ESC failed");
  // The write read the settings back: the owner's are on the ESC again.
  if (ok && fromBackup) MarkFlashBackupComplete(run.Restore->FileName);
  if (CurrentESCisMaster()) {
    stored.CopyTo(&FVornixWork, {CopyStatus, CopyBootlRev});
    SetupToControls();
  }
  return ok;
}

std::string TVornixInterfaceManager::FlashFailureText(const TFlashRun& run, const TVornix& img) {
  // 0 until the write began; the work's time after that.
  const double seconds = run.Seconds;
  // A run that flashed but then failed its settings write is still Complete and says "succeeded",
  // with run.Result telling the rest.
  const char* format = run.Complete ? "%s: Flash \"%s\" succeeded in %f s\\n%s%s" : "%s: Flash \"%s\" failed in %f s\\n%s%s";
  std::string text = FormatMsg(TFmt::Trusted(format), GetESCNumStr(), img._Eep_ESC_Layout(), seconds, run.Result, "");
  // The backup note is added only once the write began, since nothing on the ESC changed before
  // that.
  if (run.Started && !FLastFlashBackupFile.empty())
    text += FormatMsg("\\nThe settings before the flash are kept in \"%s\".", FLastFlashBackupFile);
  return ExpandEscapes(text);
}

void TVornixInterfaceManager::RecordFlashResult(int slot, bool ok, const TFlashRun& run) {
  FESCs_stored[slot].LastOpResult = run.Result;
  std::string notRestored;
  // A restore file is reported as not restored only when the person declined the restore.
  if (run.RestoreDeclined && run.Restore) notRestored = run.Restore->FileName;
  FFlashResults.push_back({slot, ok, run.Result, notRestored, run.BackupFile});
  SetLastResultMsg(run.Result);
}

// --- the flash-page flow ----------------------------------------------------------------------

bool TVornixInterfaceManager::FlashVornix_BinStringVornix32_New_Prepare() {
  // Every ESC of the run starts with no last result and with empty collected texts.
  ClearESCLastResults();
  FAllFlashResults.clear();
  FFlashResults.clear();
  std::int64_t serverTime = 0;
  const bool ok = Services().CheckForUpdate(ucBeforeFlashing, serverTime);
  // The server time is kept even when the check does not pass.
  FLastServerTime = serverTime;
  return ok;
}

bool TVornixInterfaceManager::FlashVornix_BinStringVornix32_New(const TBytes& CodeMem, bool KeepSettings) {
  TManagerOperation op(*this);
  TFlashScope scope(*this);
  const int n = FCurrentESCNum;
  SetLastResultMsg("");
  TFlashRun run;
  TVornix img;

  auto checks = [&]() -> bool {
    if (CodeMem.empty()) return run.Fail("Flash file is empty.");
    if (img.ReadSetupFromBinString(CodeMem) != _SetupReadSuccess) return run.Fail(kWrongImage);
    if (img.IsWrongReleaseKind()) return run.Fail(kProtoImage);
    if (img.IsBannedFromFlashRevision()) return run.Fail(FormatMsg(TFmt::Trusted(kBanned), img.FirmwareRevStr()));
    // The image is checked before the connection, so a bad file is refused without touching the
    // ESC.
    if (!DoFullConnect(true)) return run.Fail("Connection to device lost.");
    // Without notes, a different layout or mode refuses the flash outright.
    return CheckImageForTarget(CodeMem, img, run, nullptr);
  };

  bool ok = false;
  try {
    ok = checks() && FlashCheckedImage(CodeMem, img, run);
    // This flow never asks: KeepSettings alone decides whether the ESC's own settings are written
    // back.
    if (ok) ok = KeepPreviousSettings(run, false, KeepSettings);
    // A new backup is marked complete only when both the flash and the settings step succeeded;
    // otherwise it is left unmarked.
    if (ok && !run.BackupFile.empty()) MarkFlashBackupComplete(run.BackupFile);
  } catch (const ESilentAbort&) {
    // An abort inside this ESC's flash ends this ESC, not the run's report.
    if (run.Result.empty()) run.Result = "Operation aborted";
    ok = false;
  }
  if (!ok) run.Result = FlashFailureText(run, img);
  else run.Result = ExpandEscapes(run.Result);
  // Each ESC's text is added to the run's collected results, which
  // FlashVornix_BinStringVornix32_New_Finish shows together.
  FAllFlashResults += run.Result + "\n\n";
  RecordFlashResult(n, ok, run);
  return ok;
}

void TVornixInterfaceManager::RecordFailedRead(bool Verify) {
  const int n = FCurrentESCNum;
  // The read connects the ESC first: an ESC that does not answer is gone.
  const std::string result = GetESCNumStr() + ": Connection to device lost.";
  FESCs_stored[n].LastOpResult = result;
  // Verify and flash runs keep separate collected texts, and each uses its own line ending.
  if (Verify) FAllVerifyResults += result + "\r\n\r\n";
  else FAllFlashResults += result + "\n\n";
  // No backup file is recorded, because the read failed before any flash began.
  FFlashResults.push_back({n, false, result, {}});
  SetLastResultMsg(result);
}

bool TVornixInterfaceManager::FlashVornix_BinStringVornix32_New_Finish(bool NoErrorsOccured) {
  TManagerOperation op(*this);
  // The re-read below may offer the classic flash for an ESC left
  // flash-failed, which records results of its own; the run's are reported.
  const std::vector<TSlotOpResult> results = FFlashResults;
  if (InterfaceMultiESCEnabled() && InterfaceConnected()) {
    CheckMultiESC(TESCArray::Low(), GetMaxESCNumToCheck(), false);
  } else if (InterfaceConnected()) {
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
    ReadSetupCurrentESC(false);
  }
  UpdateInterfaceConnectionState();
  FFlashResults = results;
  // The safety caution is always appended to the collected results.
  const std::string text = Trim(FAllFlashResults) + "\n\n" + ExpandEscapes(kSafety);
  // Without success boxes the results are not repeated, but the caution is
  // still given.
  if (NoErrorsOccured) ShowInfo(FShowSuccessMsg ? text : ExpandEscapes(kSafety));
  else ShowError(text);
  FAllFlashResults.clear();
  // Always returns true; the outcome is given by the boxes.
  return true;
}

bool TVornixInterfaceManager::FlashSelectedESCs(const TImageForSlot& imageFor, bool KeepSettings) {
  TManagerOperation op(*this);
  if (!DoConnectInterface(true)) return false;
  // A multi-ESC link with no targets found yet is scanned first, so there are slots to select
  // from.
  if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0) CheckMultiESC(TESCArray::Low(), GetMaxESCNumToCheck(), false);
  // The selected slots, or the one ESC of a single-ESC link, each with its
  // image and the same keep-settings choice.
  class TSelectedRows final : public TFlashRunRows {
  public:
    TSelectedRows(TVornixInterfaceManager& m, const TImageForSlot& imageFor, bool keep) : M(m), ImageOf(imageFor), Keep(keep) {}
    bool Takes(int slot) const override {
      // On a multi-ESC link only the selected slots are flashed; otherwise only the first slot is.
      return M.InterfaceMultiESCEnabled() ? M.ESCSlot(slot).Selected : slot == TESCArray::Low();
    }
    TBytes ImageFor(int slot) override { return ImageOf(slot); }
    bool KeepSettings(int) const override { return Keep; }
    // An ESC left erased or unknown is flashed too: no box about its settings first.
    bool ShowReadErrors() const override { return false; }

  private:
    TVornixInterfaceManager& M;
    // Held by reference, so imageFor must outlive the run, as the caller's argument does.
    const TImageForSlot& ImageOf;
    bool Keep;
  } rows(*this, imageFor, KeepSettings);
  const TFlashRunCount count = RunFlashPageFlash(*this, rows);
  if (!count.Started) {
    if (count.Refused) SetLastResultMsg("Flashing is not allowed without the server's permission.");
    return false;
  }
  // Success needs at least one ESC done and no errors.
  return count.Errors == 0 && count.Done > 0;
}

// --- checks against the connected ESC --------------------------------------------------------

bool TVornixInterfaceManager::CheckImageForTarget(const TBytes& image, const TVornix& img, TFlashRun& run, TFlashNotes* notes) {
  const TVornix& s = FVornix_stored[FCurrentESCNum];
  const std::string slot = GetESCNumStr();
  const std::uint16_t mcu = GetDeviceIDConnected();
  // The MCU is checked first: a different MCU refuses the flash whatever the settings say.
  if (mcu != img.MCU_DeviceID())
    return run.Fail(FormatMsg(TFmt::Trusted(kDifferentMcu), slot, McuName(mcu), McuName(img.MCU_DeviceID())));
  // ImageLengthProblem checks the image against the settings page address and the page size; any
  // text it returns refuses the flash.
  const std::string length =
      ImageLengthProblem(image, SettingsPageAddress(BootloaderIs_64k()), static_cast<std::uint32_t>(GetDeviceFlashPageSize()));
  if (!length.empty()) return run.Fail(length);
  // The checks below need the ESC's settings; an ESC with unreadable settings passes with only the
  // MCU and length checked.
  if (s.ReadSettingResult() == _SetupReadSuccess) {
    if (s.IsWrongReleaseKind()) return run.Fail(kProtoEsc);
    if (img.IsWrongReleaseKind()) return run.Fail(kProtoImage);
    if (img.IsBannedFromFlashRevision()) return run.Fail(FormatMsg(TFmt::Trusted(kBanned), img.FirmwareRevStr()));
    const std::string layoutText =
        s._Eep_ESC_Layout() != img._Eep_ESC_Layout()
            ? FormatMsg(TFmt::Trusted(kDifferentLayout), slot, s._Eep_ESC_Layout(), img._Eep_ESC_Layout())
            : std::string();
    const std::string modeText =
        s.ESC_Mode() != img.ESC_Mode()
            ? FormatMsg(TFmt::Trusted(kDifferentMode), slot, ESCModeName(s.ESC_Mode()), ESCModeName(img.ESC_Mode()))
            : std::string();
    // Without notes (the page flow), any difference refuses the flash; with notes (the classic
    // flow), the texts go back for the caller to weigh.
    if (!notes) {
      if (!layoutText.empty()) return run.Fail(layoutText);
      if (!modeText.empty()) return run.Fail(modeText);
      return true;
    }
    notes->Layout = layoutText;
    notes->Mode = modeText;
    // No revision note is made for an ESC left flash-failed, or when the work copy holds restored
    // settings.
    if (!s.IsFlashFailed() && !FVornixWork.IsSettingsRestored()) {
      // An older image gives a downgrade note and the same revision suggests a verify; a newer
      // image gives no note.
      if (img.FirmwareRev() < s.FirmwareRev())
        notes->Revision = slot + FormatMsg(" Firmware Revision is higher: %s\\nthan the Revision of the Hex File: %s",
                                           s.FirmwareRevStr(), img.FirmwareRevStr());
      else if (img.FirmwareRev() == s.FirmwareRev())
        notes->Revision = FormatMsg("%s and the hex file to flash already have the same firmware revision: %s\\nPlease "
                                    "consider a VERIFY of the flash memory before doing an\\nunnecessary reflashing.",
                                    slot, img.FirmwareRevStr());
    }
  }
  return true;
}

// --- the classic flow ------------------------------------------------------------------------

bool TVornixInterfaceManager::FlashVornix_HexFile(const std::string& FileName) {
  // A file that fails to load gives an empty image, which the next call refuses.
  const TBytes image = LoadHexFileBinary(FileName);
  return FlashVornix_BinStringVornix32(image, FileName);
}

bool TVornixInterfaceManager::FlashVornix_BinStringVornix32(const TBytes& CodeMem, const std::string& SourceDesc) {
  TManagerOperation op(*this);
  SetLastResultMsg("");
  // Empty code aborts before the flash scope disables the controls.
  if (CodeMem.empty()) ShowErrorAndAbort("CodeMem empty.");
  TFlashScope scope(*this);
  const int n = FCurrentESCNum;
  const std::string slot = GetESCNumStr();
  TFlashRun run;
  TVornix img;
  bool cancelled = false;

  // A name "A" with layout "L" gives "\"A\" L (mode) Vornix Rev: rev"; without a name, the quoted
  // part is left out.
  auto describe = [](const TVornix& v) {
    std::string text;
    if (!v._Eep_Name().empty()) text = "\"" + v._Eep_Name() + "\" ";
    return text + FormatMsg("%s%s (%s) Vornix Rev: %s", "", v._Eep_ESC_Layout(), ESCModeName(v.ESC_Mode()), v.FirmwareRevStr());
  };

  auto flow = [&]() -> bool {
    if (img.ReadSetupFromBinString(CodeMem) != _SetupReadSuccess) return run.Fail(kWrongImage);
    // The connect is quiet here; on failure run.Result stays empty.
    if (!DoFullConnect(false)) return false;
    std::string target, layoutLine, unknownWarning;
    bool dangerous = false;
    // An unknown or erased ESC collects a warning here, which refuses the flash below.
    if (FTargetFlashState == _FlashStateUnknown) {
      target = "Unknown ESC";
      layoutLine = "(Unknown layout)";
      unknownWarning =
          "WARNING: The code memory will be erased.\\nAfter doing so, there is no way back to the original state....";
      dangerous = true;
    } else if (FTargetFlashState == _FlashStateErased) {
      target = "Erased ESC";
      layoutLine = "(code memory empty)";
      dangerous = true;
    }
    TFlashNotes notes;
    if (!CheckImageForTarget(CodeMem, img, run, &notes)) return false;
    const TVornix& s = FVornix_stored[n];
    // A different layout adds the severe warning as well.
    if (!notes.Layout.empty()) dangerous = true;
    // A readable ESC is described by its own settings instead of the state text.
    if (s.ReadSettingResult() == _SetupReadSuccess) target = describe(s);
    std::string source = SourceDesc.empty() ? std::string() : "(" + SourceDesc + ")";
    if (!layoutLine.empty()) layoutLine += "\\n";
    const std::string question = FormatMsg("Do You want to flash target %s :\\n%s\\n%sto:", slot, target, layoutLine);
    // The warning parts are joined with blank lines in this order: the unknown-ESC text, the
    // layout text, then the severe warning.
    std::string warning;
    for (const std::string& part : {unknownWarning, notes.Layout, dangerous ? std::string(kSevereWarning) : std::string()})
      if (!part.empty()) warning += (warning.empty() ? "" : "\\n\\n") + part;
    // An unknown, erased or differently laid-out ESC is never flashed here.
    if (!warning.empty()) return run.Fail(warning);
    std::string notice = notes.Mode;
    // Only one notice is shown, and a mode difference takes precedence over the revision note.
    if (notice.empty()) notice = notes.Revision;
    TConfirmFlashRequest confirm{"", ExpandEscapes(notice), ExpandEscapes(question), describe(img), source};
    // The hook shows the confirm page when one is set; otherwise a plain OK/Cancel box shows the
    // question and the image description.
    const bool confirmed = OnShowConfirmFlash ? OnShowConfirmFlash(confirm) : AskOkCancel(question + "\\n" + confirm.FlashTo);
    if (!confirmed) {
      cancelled = true;
      // cancelled marks the end as a cancel rather than a failure.
      return run.Fail(kAbortedByUser);
    }
    if (s.IsWrongReleaseKind() || img.IsWrongReleaseKind()) return false;
    // With ask=true, the person is asked before the ESC's own settings are written back.
    if (!FlashCheckedImage(CodeMem, img, run) || !KeepPreviousSettings(run, true, true)) return false;
    if (!run.BackupFile.empty()) MarkFlashBackupComplete(run.BackupFile);
    return true;
  };

  bool ok = false;
  try {
    ok = flow();
  } catch (const ESilentAbort&) {
    if (run.Result.empty()) run.Result = "Operation aborted";
    ok = false;
  }
  if (cancelled) {
    // Nothing was written: no failure, and nothing to be careful about.
    run.Result = slot + ": " + kAbortedByUser;
    RecordFlashResult(n, false, run);
    ShowInfo(run.Result);
    return false;
  }
  run.Result = ok ? ExpandEscapes(run.Result) : FlashFailureText(run, img);
  RecordFlashResult(n, ok, run);
  // On success the result is shown only when success boxes are on; on failure it is always shown.
  // The safety caution appears in each case.
  if (ok) ShowInfo(FShowSuccessMsg ? run.Result + "\n\n" + ExpandEscapes(kSafety) : ExpandEscapes(kSafety));
  else ShowError(run.Result + "\n\n" + ExpandEscapes(kSafety));
  return ok;
}

// Returns 1 when flashed, 0 when the flash failed, and -1 when aborted or refused before any
// flash.
int TVornixInterfaceManager::FlashESC() {
  TManagerOperation op(*this);
  const int n = FCurrentESCNum;
  // A BLE link must have its warning confirmed first; an abort there returns -1 before the server
  // check.
  if (BLEselected() && AbortConfirmBLEFlashWarning()) return -1;
  {
    std::int64_t serverTime = 0;
    const bool passed = Services().CheckForUpdate(ucBeforeFlashing, serverTime);
    FLastServerTime = serverTime;
    if (!passed) return -1;
  }
  const std::string slot = GetESCNumStr();
  // There are at most two rounds. A round that erased and reconnected, or asked about the
  // revision, sets next and reads the ESC again. A second unknown or erased reading gives up.
  for (int round = 1; round <= 2; ++round) {
    if (!DoConnectDevice(true, false)) return -1;
    // The page shows the slot's settings as they were read in this round.
    FVornix_stored[n].CopyTo(&FVornixWork, {CopyStatus, CopyBootlRev});
    SetupToControls();
    CheckInTargetFlashState();
    bool next = false;
    switch (FTargetFlashState) {
    case _FlashStateVornix:
    // A Vornix ESC, also one left by a failed flash, goes straight on to the assistant.
    case _FlashStatePriorFlashFailed: break;
    case _FlashStateReadFailed:
      ShowWarning(FormatMsg("%s: Reading the Setup of this ESC has failed for unknown reason.\\n\\n\\nPlease check the "
                            "connections and try again.",
                            slot));
      return -1;
    case _FlashStateUnknown:
    case _FlashStateErased: {
      if (round == 2) {
        // Still unknown or erased after a reconnect means giving up, and only the erased state
        // gets a box.
        if (FTargetFlashState == _FlashStateErased)
          ShowError(FormatMsg("Unable to flash target ESC \"%s\" %s", FVornixWork._Eep_ESC_Layout(), "Unknown ESC"));
        return -1;
      }
      if (FTargetFlashState == _FlashStateUnknown) {
        if (!AskYesNo("The ESC is marked as \"unknown\", probably the parameter-writing to the ESC failed.\\nIn order "
                      "to revive the information of ESC layout data it is recommended to erase the settings area "
                      "completely.\\n\\nDo You want to erase the settings area now?"))
          return -1;
        std::int64_t serverTime = 0;
        if (!Services().CheckForUpdate(ucBeforeFlashing, serverTime)) {
          next = true;
          break;
        }
        if (!EraseSetupPage()) {
          ShowError("The settings erase failed! Disconnected and reconnected the ESC and retry.");
          return -1;
        }
      }
      // A controller link waits 2 s after disconnecting before it reconnects.
      if (IsFlightCtrl()) {
        if (FTargetFlashState == _FlashStateUnknown)
          ShowInfo("The settings area was erased. Now the ESC should be disconnected and reconnected.");
        DoDisconnectInterface();
        Services().Wait(2000);
      } else {
        DoDisconnectInterface();
      }
      if (!DoConnectInterface(true)) return -1;
      // The scan may change the selection and the current slot, so this slot is made the only
      // selected one and the current one again.
      if (InterfaceMultiESCEnabled()) {
        CheckMultiESC(TESCArray::Low(), GetMaxESCNumToCheck(), false);
        SingleSelectESC(n);
        SetCurrentESCNum(n, true);
      }
      next = true;
      break;
    }
    case _FlashStateUnsupportedRev:
      CheckOnFlashStateAndAsk();
      // In round 2 an unsupported revision leaves next false, so the loop ends and the flow goes
      // on to the assistant.
      if (round == 1) next = true;
      break;
    case _FlashStateUnsupportedMCU: {
      // Unlike the question after a read, this one names the program's version.
      const TVornix& s = FVornix_stored[n];
      if (AskWarningYesNo(s.DetectedESCLayout() +
                          FormatMsg("\\n%s: Vornix_32 MCU \"%s\" is not yet supported by %s %s!\\n\\nPlease download "
                                    "the latest revsion.\\nCheck the for new revsion now?",
                                    slot, s._Eep_ESC_MCU(), ProductName(), ProductVersionText())))
        CheckForUpdateNow();
      return -1;
    }
    case _FlashIsWrongReleaseKind:
      ShowError(FormatMsg("Unable to flash target ESC \"%s\" %s", FVornixWork._Eep_ESC_Layout(), kPrototype));
      return -1;
    }
    if (!next) break;
  }

  const TVornix& s = FVornix_stored[n];
  std::string prefer;
  const int master = GetESCSelectedMasterOrFirstTarget();
  // Another ESC that is the selected master and not flash-failed makes this ESC a slave, and the
  // assistant is then offered the master's revision.
  const bool slave =
      InterfaceMultiESCEnabled() && master != n && master >= TESCArray::Low() && !FVornix_stored[master].IsFlashFailed();
  if (slave) prefer = FVornix_stored[master].FirmwareRevStr();
  const int index = ShowFlashAssistant({"Flash Assistant", GetDeviceIDConnected(), s, n, prefer});
  // An index of 0 or more picks a built-in image, -2 asks for a hex file, and any other value
  // aborts.
  if (index >= 0) return FlashVornix_BinStringVornix32(FirmwareHexFiles().LoadVornixHexResAsBinString(index), "") ? 1 : 0;
  if (index == -2) {
    const std::string file = ChooseHexFile(s);
    if (file.empty()) return -1;
    return FlashVornix_HexFile(file) ? 1 : 0;
  }
  return -1;
}

int TVornixInterfaceManager::ShowFlashAssistant(const TFlashAssistantRequest& request) {
  // Without a hook there is no assistant, which FlashESC takes as an abort.
  if (!OnShowFlashAssistant) return -1;
  // Server firmware for the ESC's layout and mode is added before the assistant opens.
  Services().AddServerFirmware(request.Settings._Eep_ESC_Layout(), request.Settings.ESC_Mode());
  return OnShowFlashAssistant(request);
}

std::string TVornixInterfaceManager::ChooseHexFile(const TVornix& s) {
  if (!OnOpenFileDialog) return {};
  TMainIniFile* store = Services().SettingsStore();
  // The suggested name is the sanitized layout, "_", the mode name and "_32_*.hex"; the dialog
  // starts in the last folder used.
  TFileDialogRequest request{kHexFilter, "hex", store ? store->FlashVornixDir() : std::string(),
                             SanitizeFileName(s._Eep_ESC_Layout()) + "_" + ESCModeName(s.ESC_Mode()) + "_32_*.hex"};
  const std::string file = OnOpenFileDialog(request);
  // The chosen folder is remembered with a trailing slash; a cancelled dialog leaves the stored
  // folder as it was.
  if (!file.empty() && store) store->SetFlashVornixDir(std::filesystem::path(file).parent_path().string() + "/");
  return file;
}

// perEsc returns 1 for success, -1 for an abort and anything else for a failure; the run stops at
// the first ESC that did not succeed.
bool TVornixInterfaceManager::RunOverSelectedESCs(const char* operation, const std::function<int()>& perEsc) {
  if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0) CheckMultiESC(TESCArray::Low(), GetMaxESCNumToCheck(), false);
  const int todo = InterfaceMultiESCEnabled() ? GetSelectedESCCount() : 1;
  ClearESCLastResults();
  FFlashResults.clear();
  // The level before the run's indent, where each ESC's number is logged next to its result.
  const int runLevel = LogIndentLevel();
  LogText(operation);
  LogFuchsiaLine(" Vornix");
  LogIndent();
  // The run's line and each ESC's line get their words by how the ESC ended.
  auto word = [](int r) { return r == 1 ? "OK" : r == -1 ? "Aborted" : "FAILED"; };
  auto colour = [](int r) { return r == 1 ? clGreen : r == -1 ? clPurple : clRed; };
  int last = 1, successes = 0;
  for (int n = TESCArray::Low(); n <= GetMaxESCNumToCheck(); ++n) {
    // On a multi-ESC link only selected slots run; otherwise only the first slot runs.
    if (InterfaceMultiESCEnabled() ? !FESCs_stored[n].Selected : n > TESCArray::Low()) continue;
    SetCurrentESCNum(n, true);
    LogText(std::string(operation) + " ");
    LogBlueLine(GetESCNumStr());
    LogIndent();
    const int r = perEsc();
    LogOutdent();
    LogResult(word(r), colour(r));
    LogResult(FormatMsg("#%d", n), colour(r), runLevel);
    last = r;
    if (r <= 0) break;
    ++successes;
  }
  LogOutdent();
  LogResult(word(last), colour(last));
  // With three selected ESCs and -1 from the second, successes is 1 and last is -1, so the result
  // is false. Three results of 1 give true.
  const bool ok = last != 0 && successes == todo;
  // A multi-ESC link is scanned again after any success or when the last ESC failed; an abort
  // before any success skips the scan.
  if (InterfaceMultiESCEnabled() && (successes > 0 || last == 0)) CheckMultiESC(TESCArray::Low(), GetMaxESCNumToCheck(), false);
  SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
  return ok;
}

void TVornixInterfaceManager::ReadCurrentAfterRun() {
  if (InterfaceConnected()) {
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
    ReadSetupCurrentESC(false);
  }
  UpdateInterfaceConnectionState();
}

bool TVornixInterfaceManager::Flash() {
  TManagerOperation op(*this);
  if (!DoConnectInterface(true)) return false;
  // A failed setup read counts as -2, which is a failure, and stops the run.
  return RunOverSelectedESCs("Flash", [this] { return ReadDeviceSetupSection(true) ? FlashESC() : -2; });
}

void TVornixInterfaceManager::DoFlashVornix() {
  TManagerOperation op(*this);
  Flash();
  // The current ESC is read again whatever Flash returned.
  ReadCurrentAfterRun();
}

} // namespace vornix
