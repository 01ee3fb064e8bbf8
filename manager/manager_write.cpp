// Writing the working settings to one or all selected ESCs, copy and paste
// between slots, and the music of every slot.
#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "log/message_log.h"
#include "manager/manager_scopes.h"
#include "manager/vornix_interface_manager.h"
#include "protocols/setup_section.h"

namespace vornix {

namespace {

// Takes two string arguments: source and destination layout and revision info. A write passes the
// working settings first and the device second; a paste passes the clipboard first and the working
// settings second.
const char* const kDifferentVersions =
    "Found different versions of Vornix.\\nSource: %s\\nDestination: %s\\nDo you want to transform the parameters to the "
    "best match?";
const char* const kModeMismatch = "Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match.";

// How a write of one ESC ended.
enum class TWriteEnd {
  Done,      // with a result text, possibly re-checked
  Withdrawn, // the flash check or the person ended it; only the log level closes
};

} // namespace

// Returns false without a warning when there is no active device. The section is enciphered with
// the MCU device ID of the current stored slot before it is sent.
bool TVornixInterfaceManager::WriteDeviceSetupSection(const TBytes& Buff) {
  TDeviceOperations* d = ActiveDevice();
  if (!d) return false;
  TManagerOperation op(*this);
  const TVornix& s = FVornix_stored[FCurrentESCNum];
  // The section lives enciphered in flash, at the settings page of the part.
  const bool ok = d->Send_cmd_DeviceWriteVornixSetupSection(EncipherSetupSectionForFlash(Buff, s.MCU_DeviceID()), false);
  if (!ok)
    ShowWarning(FormatMsg("Write Setup section to ESC Failed!\\nThis means: the ESC layout might no longer be identified "
                          "automatically until next power cycle.\\nThe layout information is:\\n\\n %s\\n\\nPlease analyze "
                          "the reason of failure, cycle power and try to reflash the ESC.",
                          s.GetShortInfoString2()));
  return ok;
}

// Connects and reads the ESC fresh into stored, then copies it into D, so groups that are not
// merged keep the ESC's own values. The Merge flags choose which groups from FVornixWork go into
// D. D is written only when it differs from the ESC, and the write is confirmed by reading back.
bool TVornixInterfaceManager::WriteSetup(bool MergeName, bool MergeMotorDir, bool MergeThrottle, bool MergeLED,
                                         bool MergeCurrentSenseCal, bool MergeMusic, bool ShowErrors) {
  TManagerOperation op(*this);
  const int n = FCurrentESCNum;
  // Preset so that any early false return without its own message reports "Write Failed.", with "
  // Unable to Connect." appended on a connection failure.
  FLastResultMsg = "Write Failed.";
  LogLine("Writing Setup for " + GetESCNumStr());
  LogIndent();
  TVornix D;
  TVornix& stored = FVornix_stored[n];
  TWriteEnd end = TWriteEnd::Done;

  auto write = [&]() -> bool {
    // The device connect gets true only when fewer than two ESCs are selected.
    if (!DoConnectInterface(true) || !DoConnectDevice(GetSelectedESCCount() < 2, false) || !DoCheckDeviceIsPresent(true)) {
      FLastResultMsg += " Unable to Connect.";
      return false;
    }
    if (!ReadDeviceSetupSection(true) || stored.ReadSettingResult() != _SetupReadSuccess) return false;
    stored.CopyTo(&D, {CopyStatus, CopyBootlRev});
    if (D.IsWrongReleaseKind()) {
      FLastResultMsg = ExpandEscapes(
          "The current ESC is a prototype sample, made for testing only.\\nIt may not be upgraded with a release revision");
      return false;
    }
    if (D.IsFlashFailed() || D.IsSettingsRestored()) {
      FLastResultMsg = ExpandEscapes(
          "Prior atempt to flash the ESC failed\\nWriting settings is prohibited.\\n\\nPlease retry the flash procedure first");
      return false;
    }
    if (CheckInTargetFlashState()) {
      // The flash reports for itself.
      end = TWriteEnd::Withdrawn;
      // In flash state the write becomes a flash. Withdrawn makes the code below skip the slot
      // result, the re-check and the warning.
      return CheckOnFlashStateAndAsk() && FlashESC() > 0;
    }
    // Uses the same merge flags as the write; equality means merging would change nothing.
    if (stored.Compare(&FVornixWork, MergeName, MergeMotorDir, MergeThrottle, MergeLED, MergeCurrentSenseCal, MergeMusic,
                       false)) {
      FLastResultMsg = "Nothing to write. ESC already updated.";
      return true;
    }
    // The simulated merge (last argument true) detects a revision or mode mismatch before D
    // changes. A declined transformation ends as Withdrawn, and a mode mismatch aborts.
    const TMergeResult simulated =
        D.MergeFrom(FVornixWork, MergeName, MergeMotorDir, MergeThrottle, MergeLED, MergeCurrentSenseCal, MergeMusic, true);
    if (simulated == _MergeSucceededByDifferentRev &&
        !AskYesNo(FormatMsg(TFmt::Trusted(kDifferentVersions), FVornixWork.GetESCLayoutRevInfoString(),
                            D.GetESCLayoutRevInfoString()))) {
      end = TWriteEnd::Withdrawn;
      return false;
    }
    if (simulated == _MergeFailedByMode) ShowErrorAndAbort(kModeMismatch);
    // Relies on the order of the merge results: anything ranked above
    // _MergeSucceededByDifferentRev is a failure.
    if (D.MergeFrom(FVornixWork, MergeName, MergeMotorDir, MergeThrottle, MergeLED, MergeCurrentSenseCal, MergeMusic, false) >
        _MergeSucceededByDifferentRev) {
      FLastResultMsg = "Failed to apply parameter settings.";
      return false;
    }
    // Even after merging, D can still equal the ESC, in which case nothing is sent.
    if (stored.Compare(&D, true, true, true, true, true, true, false)) {
      FLastResultMsg = "Nothing to write. ESC already matches with the parameters.";
      return true;
    }
    TBytes plain;
    D.WriteSetupToString(plain);
    const bool written = WriteDeviceSetupSection(plain);
    // The read-back runs even after a failed write, so stored reflects the ESC. Success needs the
    // write, the read, and a read-back equal to D in every group.
    const bool reread = ReadDeviceSetupSection(true);
    if (!written || !reread || stored.ReadSettingResult() != _SetupReadSuccess ||
        !stored.Compare(&D, true, true, true, true, true, true, false))
      return false;
    // Only the master's write refreshes the working settings; for other slots FVornixWork is left
    // as it is.
    if (CurrentESCisMaster()) {
      stored.CopyTo(&FVornixWork, {CopyStatus, CopyBootlRev});
      SetupToControls();
    }
    FLastResultMsg = "Write OK.";
    return true;
  };

  bool ok = false;
  try {
    ok = write();
  } catch (...) {
    // On any exception the log level is closed and a failure is logged before rethrowing, so
    // indentation stays balanced. The slot result and info refresh are skipped in that case.
    LogOutdent();
    LogOKFailed(false);
    throw;
  }
  LogOutdent();
  LogOKFailed(ok);
  if (end == TWriteEnd::Done) {
    FESCs_stored[n].LastOpResult = FLastResultMsg;
    if (!ok && InterfaceMultiESCEnabled()) {
      // The slot is checked again so that what it shows is current; what the
      // person edited and did not get written stays in the working settings.
      const std::string kept = FLastResultMsg;
      const TVornix work = FVornixWork;
      stored.Invalidate();
      CheckMultiESC(n, n, false);
      SetCurrentESCNum(n, false);
      FVornixWork = work;
      SetupToControls();
      FESCs_stored[n].LastOpResult = kept;
      FLastResultMsg = kept;
    }
    UpdateMultiESCInfo();
    if (!ok && ShowErrors) ShowWarning(Trim(FLastResultMsg));
  }
  // The callback runs for both kinds of ending.
  if (OnUpdateLastResultMsg) OnUpdateLastResultMsg(FLastResultMsg);
  return ok;
}

// Writes the selected slots in order and stops at the first failure, so later slots stay
// unwritten. In master/slave mode the master merges every group. Other slots never merge the name
// and merge the other groups only where FMerge allows. Without that mode each slot writes its own
// stored settings in full.
bool TVornixInterfaceManager::WriteSetupAll(bool MasterSlaveMode) {
  const int selected = GetSelectedESCCount();
  if (selected == 0) return false;
  TManagerOperation op(*this);
  const TVornix workBefore = FVornixWork;
  LogLine("Write Setup:");
  LogIndent();
  ClearESCLastResults();
  FWriteResults.clear();
  std::string collected;
  int succeeded = 0;
  bool failed = false;
  for (int n = TESCArray::Low(); n <= GetMaxESCNumToCheck(); ++n) {
    if (!FESCs_stored[n].Selected) continue;
    bool ok;
    if (MasterSlaveMode) {
      // Moves only the index, so the master's working settings are what gets merged into every
      // slot.
      SetCurrentESCNum(n, false);
      const bool M = CurrentESCisMaster();
      ok = WriteSetup(M, M || FMerge.MotorDir, M || FMerge.Throttle, M || FMerge.LED, M || FMerge.CurrentSenseCalibration,
                      M || FMerge.Music, false);
    } else {
      // Loads this slot's own stored settings into FVornixWork, so each slot writes back its own
      // settings.
      SetCurrentESCNum(n, true);
      ok = WriteSetup(true, true, true, true, true, true, false);
    }
    FWriteResults.push_back({n, ok, FLastResultMsg, {}});
    // Each slot adds its number string and its last result message to the summary.
    collected = FormatMsg("%s%s: %s \\n\\n", collected, GetESCNumStr(), FLastResultMsg);
    if (!ok) {
      failed = true;
      break;
    }
    ++succeeded;
  }
  const bool result = !failed && succeeded > 0;
  SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
  ReadSetupCurrentESC(false);
  if (!result) ShowError(selected > 1 ? FormatMsg("Multiple ESC Write failed:\\n\\n%s", collected) : collected);
  else if (FShowSuccessMsg) ShowInfo(selected > 1 ? FormatMsg("Multiple ESC Write successfull:\\n\\n%s", collected) : collected);
  UpdateMultiESCInfo();
  LogOutdent();
  LogOKFailed(result);
  if (!result) {
    // The re-check runs only on multi-ESC interfaces, and with false it skips re-reading targets
    // that were not selected.
    if (InterfaceMultiESCEnabled()) DoBtnCheckMultiESC(false);
    // The re-read and the re-check loaded the ESCs' settings; what the
    // person edited and did not get written comes back.
    FVornixWork = workBefore;
    SetupToControls();
  }
  return result;
}

// --- clipboard ----------------------------------------------------------------------------

void TVornixInterfaceManager::CopyVornix() {
  // Copies with only the CopyBootlRev option, whereas slot loads also pass CopyStatus.
  FVornixWork.CopyTo(&FVornixClipbrd, {CopyBootlRev});
  UpdateCopyPasteBtnVisibility();
}

// The name is never pasted, and the other groups follow FMerge. Identical settings return early.
// Otherwise it uses the same simulate, ask and merge sequence as WriteSetup, but only the working
// settings change.
void TVornixInterfaceManager::PasteVornix() {
  const TMergeOptions& m = FMerge;
  if (FVornixWork.Compare(&FVornixClipbrd, true, m.MotorDir, m.Throttle, m.LED, m.CurrentSenseCalibration, m.Music, false))
    return;
  const TMergeResult simulated =
      FVornixWork.MergeFrom(FVornixClipbrd, false, m.MotorDir, m.Throttle, m.LED, m.CurrentSenseCalibration, m.Music, true);
  if (simulated == _MergeSucceededByDifferentRev &&
      !AskYesNo(FormatMsg(TFmt::Trusted(kDifferentVersions), FVornixClipbrd.GetESCLayoutRevInfoString(),
                          FVornixWork.GetESCLayoutRevInfoString())))
    return;
  if (simulated == _MergeFailedByMode) ShowErrorAndAbort(kModeMismatch);
  FVornixWork.MergeFrom(FVornixClipbrd, false, m.MotorDir, m.Throttle, m.LED, m.CurrentSenseCalibration, m.Music, false);
  SetupToControls();
}

// --- music -----------------------------------------------------------------------------------

void TVornixInterfaceManager::LoadMusicFromSlots() {
  // The music array is zero-based while the slot loop starts at TESCArray::Low, so slot n maps to
  // index n - 1; for example, slot 1 maps to index 0.
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n)
    FVornixMusicAr[static_cast<std::size_t>(n - 1)] = VornixMusic(FVornix_stored[n]);
}

TMusicEditorRequest TVornixInterfaceManager::MusicEditorRequest(bool Individual) {
  return {
      FESCs_stored, FVornix_stored, FVornixWork,   FPlaybackMinusOneOctave, FShowSpacesInMusicScript, FShowNumeratorInMusicScript,
      Individual,   FCurrentESCNum, FVornixMusicAr};
}

void TVornixInterfaceManager::MusicToSlots(bool fixNotes) {
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    SetVornixMusic(FVornix_stored[n], FVornixMusicAr[static_cast<std::size_t>(n - 1)]);
    // The note fix is applied only on the write path; the offline path in DoShowMusicEditor passes
    // false.
    if (fixNotes) FVornix_stored[n].FixMusicNoteCtoD();
  }
}

bool TVornixInterfaceManager::WriteMusicToESCs() {
  // Music goes into every slot's stored settings first. WriteSetupAll(false) then loads and writes
  // each selected slot's own settings.
  MusicToSlots(true);
  return WriteSetupAll(false);
}

bool TVornixInterfaceManager::DoShowMusicEditor() {
  LoadMusicFromSlots();
  const bool connected = InterfaceConnected();
  // Music is edited per slot when no interface is connected, or when music is not merged and more
  // than one ESC is selected; otherwise one shared tune is edited.
  const bool individual = !connected || (!FMerge.Music && GetSelectedESCCount() > 1);
  if (!OnShowMusicEditor) return false;
  TMusicEditorRequest request = MusicEditorRequest(individual);
  const bool confirmed = OnShowMusicEditor(request);
  if (confirmed) {
    if (!individual) {
      // In shared mode the current slot's entry goes only into the working settings; nothing is
      // written.
      SetVornixMusic(FVornixWork, FVornixMusicAr[static_cast<std::size_t>(FCurrentESCNum - 1)]);
    } else if (connected) {
      if (AskYesNo("Do you want to write the Music paramters now to each individual ESC?\\n\\nNote: the application is now "
                   "in a special mode, with the ability to handle the ESCs individually.\\nRight after the write operation "
                   "(Yes) or closing this dialog (No) the application will fall back into the normal Master/Slave mode."))
        WriteMusicToESCs();
    } else {
      // Offline, the edits go only into the stored slots, without the note fix.
      MusicToSlots(false);
    }
  }
  UpdateMultiESCInfo();
  return confirmed;
}

} // namespace vornix
