// The eight ESC slots: the current one, the selection, finding the ESCs and
// the texts the window shows for them.
#include "base/format.h"
#include "base/product.h"
#include "base/user_interaction.h"
#include "log/message_log.h"
#include "manager/manager_scopes.h"
#include "manager/slot_texts.h"
#include "manager/vornix_interface_manager.h"
#include "protocols/four_way_frames.h"
#include "protocols/operation_scopes.h"

namespace vornix {

namespace {

// The first 4-way server of a flight controller that serves these ESCs.
constexpr std::uint16_t kRequiredFC4wayVersion = 20005;

// Scope guard that disables control updates on construction and re-enables them on destruction,
// including when an exception leaves the scope. Copying is deleted, so each disable is matched by
// exactly one enable.
class TUpdateControlsDisabled {
public:
  explicit TUpdateControlsDisabled(TVornixInterfaceManager& m) : M(m) { M.DisableUpdateControls(); }
  ~TUpdateControlsDisabled() { M.EnableUpdateControls(); }
  TUpdateControlsDisabled(const TUpdateControlsDisabled&) = delete;
  TUpdateControlsDisabled& operator=(const TUpdateControlsDisabled&) = delete;

private:
  TVornixInterfaceManager& M;
};

} // namespace

// Values outside the array bounds are ignored. LoadWorkSpace copies the slot's stored settings
// into FVornixWork with the CopyStatus and CopyBootlRev options, then refreshes the controls.
// Without it only the index moves, which is how discovery steps through channels without
// overwriting the working settings.
void TVornixInterfaceManager::SetCurrentESCNum(int Value, bool LoadWorkSpace) {
  if (Value < TESCArray::Low() || Value > TESCArray::High()) return;
  FCurrentESCNum = Value;
  if (LoadWorkSpace) {
    FVornix_stored[Value].CopyTo(&FVornixWork, {CopyStatus, CopyBootlRev});
    SetupToControls();
  }
  UpdateCopyPasteBtnVisibility();
}

// --- selection -----------------------------------------------------------------------

void TVornixInterfaceManager::SingleSelectESC(int ESCNum) {
  // Unlike SetESCSelected there is no range check here, so ESCNum must be a valid index.
  DeSelectESCAll();
  FESCs_stored[ESCNum].Selected = true;
  UpdateMultiESCInfo();
}

void TVornixInterfaceManager::SetESCSelected(int ESCNum, bool on) {
  if (ESCNum < TESCArray::Low() || ESCNum > TESCArray::High()) return;
  FESCs_stored[ESCNum].Selected = on;
  UpdateMultiESCInfo();
}

void TVornixInterfaceManager::DeSelectESCAll() {
  // Does not refresh the multi-ESC info; callers such as SingleSelectESC do that afterwards.
  for (TESCrec& r : FESCs_stored) r.Selected = false;
}

// Adds to the current selection without deselecting anything, and does not refresh the info.
void TVornixInterfaceManager::SelectESCAllValid() {
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n)
    if (IsUsableSlot(n)) FESCs_stored[n].Selected = true;
}

// These forward to the namespace-level functions of the same name, applied to the stored slot
// arrays.
int TVornixInterfaceManager::GetSelectedESCCount() const { return vornix::GetSelectedESCCount(FESCs_stored); }
int TVornixInterfaceManager::GetESCTargetsCount() const { return vornix::GetESCTargetsCount(FESCs_stored); }
int TVornixInterfaceManager::GetESCSelectedMaster() const { return vornix::GetESCSelectedMaster(FESCs_stored); }
int TVornixInterfaceManager::GetESCLastSelected() const { return vornix::GetESCLastSelected(FESCs_stored); }
int TVornixInterfaceManager::GetESCFirstTargetFound() const { return vornix::GetESCFirstTargetFound(FESCs_stored); }
int TVornixInterfaceManager::GetESCSelectedMasterOrFirstTarget() const {
  return vornix::GetESCSelectedMasterOrFirstTarget(FESCs_stored);
}
// The current slot counts as master when it equals the slot that GetESCSelectedMasterOrFirstTarget
// returns.
bool TVornixInterfaceManager::CurrentESCisMaster() const { return FCurrentESCNum == GetESCSelectedMasterOrFirstTarget(); }
int TVornixInterfaceManager::GetWrongDeviceBrandTargetsCount() const {
  return vornix::GetWrongDeviceBrandTargetsCount(FESCs_stored);
}
bool TVornixInterfaceManager::IsUsableSlot(int slot) const { return vornix::IsUsableSlot(FESCs_stored, FVornix_stored, slot); }

// After ClickESCSlot changes the selection, the current slot follows the resulting master. The
// working settings reload only when that slot actually changes, so edits survive a click that
// keeps the same master.
void TVornixInterfaceManager::DoBtnESC_MouseDown(int CurrentBtnNum, bool ButtonRight, bool IsShift) {
  if (CurrentBtnNum < TESCArray::Low() || CurrentBtnNum > TESCArray::High()) return;
  ClickESCSlot(FESCs_stored, FVornix_stored, FMerge, CurrentBtnNum, ButtonRight, IsShift);
  const int m = GetESCSelectedMasterOrFirstTarget();
  SetCurrentESCNum(m, m != FCurrentESCNum);
  UpdateMultiESCInfo();
  UpdateInterfaceConnectionState();
}

// --- texts ------------------------------------------------------------------------------

void TVornixInterfaceManager::AnalyzeESCMasterSlaveData() {
  vornix::AnalyzeESCMasterSlaveData(FESCs_stored, FVornix_stored, FMerge);
}

void TVornixInterfaceManager::UpdateMultiESCInfo() {
  // Does nothing on interfaces without multi-ESC support, and in that case the callback is not
  // called either.
  if (!InterfaceMultiESCEnabled()) return;
  BuildMultiESCInfo(FESCs_stored, FVornix_stored, FMerge);
  if (OnUpdateMultiESCInfo) OnUpdateMultiESCInfo();
}

bool TVornixInterfaceManager::GenerateMultiESCInfo(std::string& aInfoMsg) {
  return vornix::GenerateMultiESCInfo(FESCs_stored, FVornix_stored, GetMaxESCNumToCheck(), aInfoMsg);
}

void TVornixInterfaceManager::ClearESCLastResults() {
  for (TESCrec& r : FESCs_stored) r.LastOpResult.clear();
}

// --- discovery ------------------------------------------------------------------------------

void TVornixInterfaceManager::ClearMultiESC(int First, int Last) {
  // Resets the slots inside First..Last and also every slot above the interface's channel limit.
  // Slots at or below the limit that lie outside the range are kept. For example, with a limit of
  // 4 and First = Last = 2, slot 2 and every slot above 4 are reset.
  const int max = GetMaxESCNumToCheck();
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    if ((n < First || n > Last) && n <= max) continue;
    FVornix_stored[n].Init();
    TESCrec& r = FESCs_stored[n];
    // Button visibility and font colour survive the reset; every other field of the record returns
    // to its default.
    const bool visible = r.ButtonVisible;
    const std::uint32_t colour = r.ButtonFontColor;
    r = TESCrec{};
    r.ButtonVisible = visible;
    r.ButtonFontColor = colour;
  }
  UpdateMultiESCInfo();
  SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
}

// Without multi-ESC support nothing is probed, and the result is only whether some slot is already
// selected. Otherwise the range is cleared and each channel is connected in turn. Channels above
// the interface limit are logged and skipped.
bool TVornixInterfaceManager::CheckMultiESC(int First, int Last, bool ShowInfo) {
  TManagerOperation op(*this);
  TBusyCursor busy(*this);
  TLogBlock block("Checking Multiple ESC:");
  if (!InterfaceMultiESCEnabled()) {
    if (InterfaceConnected()) {
      SetLastResultMsg("Interface does not support Mutiple ESC configuration.");
      vornix::ShowInfo(FLastResultMsg);
    }
    const bool any = GetSelectedESCCount() > 0;
    block.Close(any);
    return any;
  }
  ClearMultiESC(First, Last);
  std::string result = "Found Multiple ESC: ";
  const int max = GetMaxESCNumToCheck();
  for (int i = First; i <= Last; ++i) {
    if (i > max) {
      LogLine(FormatMsg("Check for ESC#%d skipped", i));
      LogIndent();
      LogLine(FormatMsg("Channel number %d exceeds the capabilities of the current interface!", i));
      LogOutdent();
      continue;
    }
    LogLine(FormatMsg("Check for ESC#%d", i));
    LogIndent();
    // Moves only the index, so the working settings are not overwritten mid-scan.
    SetCurrentESCNum(i, false);
    const bool connected = DoConnectDevice(false, true);
    // A successful connect is not enough. Only a slot marked TargetFound has its settings read and
    // is added to the result text. For example, slots 1 and 2 give "Found Multiple ESC: ESC#1
    // ;ESC#2 ;".
    if (connected && FESCs_stored[i].TargetFound) {
      ReadDeviceSetupSection(false);
      result = FormatMsg("%sESC#%d ;", result, i);
    }
    LogOutdent();
    // A failed connect while the interface itself is gone ends the scan. A failed connect on a
    // live interface moves on to the next channel.
    if (!connected && !InterfaceConnected()) break;
    if (LogIsOn() && FESCs_stored[i].TargetFound && FVornix_stored[i].ReadSettingResult() == _SetupReadSuccess)
      LogResult(FVornix_stored[i].GetShortInfoString2(), clBlue);
  }
  // The count logged here is the number of selected slots, not the number of targets found.
  const int selected = GetSelectedESCCount();
  if (selected > 0) {
    LogLine(FormatMsg("%d found", selected));
  } else {
    LogRed("0");
    LogBlackLine(" found");
  }
  SetLastResultMsg(result);
  UpdateMultiESCInfo();
  if (ShowInfo) {
    std::string info;
    // A false return means the text describes a problem. When a target of the wrong brand was
    // found, a separate error is shown before that text.
    if (GenerateMultiESCInfo(info)) {
      vornix::ShowInfo(info);
    } else {
      if (GetWrongDeviceBrandTargetsCount() > 0) ShowError(FormatMsg(BrandNotSupportedMsg, ProductName()));
      ShowError(info);
    }
  }
  const bool any = GetSelectedESCCount() > 0;
  block.Close(any);
  return any;
}

void TVornixInterfaceManager::DoBtnCheckMultiESC(bool ReflashFailedTargets) {
  TManagerOperation op(*this);
  // Clears the server timeout list before probing. The guard below keeps the controls from
  // updating until the function returns.
  Services().ClearServerTimeoutList();
  TUpdateControlsDisabled disabled(*this);
  CheckMultiESC(1, GetMaxESCNumToCheck(), true);
  if (GetESCTargetsCount() > 0) {
    if (ReflashFailedTargets) {
      // Targets found but not selected are collected first, because SingleSelectESC changes the
      // selection. Each one is then selected alone and read, and the full scan runs again so the
      // display reflects those reads.
      std::vector<int> unselected;
      for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n)
        if (FESCs_stored[n].TargetFound && !FESCs_stored[n].Selected) unselected.push_back(n);
      for (int n : unselected) {
        SingleSelectESC(n);
        SetCurrentESCNum(n, true);
        ReadSetupCurrentESC(false);
      }
      if (!unselected.empty()) CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    }
    // The function always ends on the master or first target, with its settings freshly read.
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
    ReadSetupCurrentESC(false);
  } else if (IsFlightCtrl() && FCfIntf->InterfaceVersion4way() < kRequiredFC4wayVersion) {
    const std::string found = FCfIntf->InterfaceVersion4wayStr();
    LogRedLine(FormatMsg("Found outdated interface v%s", found));
    ShowWarning(FormatMsg("Found outdated 4way-interface revision v%s\\n\\nPlease update \"%s\" firmware to the most "
                          "recent revision.\\n(4way-interface v%s or higher)",
                          found, FCfIntf->VariantName(), InterfaceVersionText(kRequiredFC4wayVersion)));
  }
}

} // namespace vornix
