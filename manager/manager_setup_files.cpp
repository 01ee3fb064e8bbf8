// Saving and loading settings files from the menu: one ESC (".ini") or the
// selected ESCs (".ixi"). Loading only merges into settings objects; a write
// to the ESCs is offered, never done on its own.
#include <ctime>
#include <filesystem>

#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "manager/manager_scopes.h"
#include "manager/setup_file.h"
#include "manager/vornix_interface_manager.h"

namespace vornix {

namespace {

const char* const kNotInitialized = "Settings are not initialized and cannnot be saved.";

// Builds the heading for one slot in the save and load summaries. The ESC name is used only when
// that slot's settings were read successfully, and it passes through TerminalSafeLine. An empty
// name falls back to the number-only form. For example, slot 3 named X gives ESC# 3 "X": followed
// by an escaped newline and tab, which callers expand later with ExpandEscapes.
std::string SlotHeader(int n, const TVornix& v) {
  const std::string name = v.ReadSettingResult() == _SetupReadSuccess ? v._Eep_Name() : std::string();
  return name.empty() ? FormatMsg("ESC# %d :\\n\\t", n) : FormatMsg("ESC# %d \"%s\":\\n\\t", n, TerminalSafeLine(name));
}

} // namespace

// Leaves FileName empty on every false return. Unread settings abort through ShowErrorAndAbort, so
// a name is never proposed from unread data. The proposed name carries the local date. tm_year
// counts from 1900 and tm_mon from zero, which is why 1900 and 1 are added.
bool TVornixInterfaceManager::CreateSetupFileName(std::string& FileName, const TVornix& aVornix, bool IsMultiple) {
  FileName.clear();
  if (aVornix.ReadSettingResult() != _SetupReadSuccess) ShowErrorAndAbort(kNotInitialized);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  TFileDialogRequest request{IsMultiple ? "Vornix32 Multiple-ESC Setup file (*.ixi)|*.ixi" : "Vornix32 Setup file (*.ini)|*.ini",
                             IsMultiple ? "ixi" : "ini", "",
                             ProposedSetupFileName(aVornix, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, IsMultiple)};
  // With no save-dialog handler no file can be chosen, so the call reports false and nothing is
  // written.
  if (!OnSaveFileDialog) return false;
  FileName = OnSaveFileDialog(request);
  if (FileName.empty()) return false;
  // The old file is not deleted first: the save replaces it in one step, so
  // a save that fails leaves it whole.
  return true;
}

// Returns false quietly for unread settings, so the aborting check in CreateSetupFileName is not
// reached from here.
bool TVornixInterfaceManager::DoSaveSetupToIniFile() {
  if (FVornixWork.ReadSettingResult() != _SetupReadSuccess) return false;
  std::string file;
  if (!CreateSetupFileName(file, FVornixWork, false)) return false;
  // A new file holds this ESC alone.
  TIniFile ini(file);
  // Section index 0 is the single-ESC form. The multi-ESC save passes the slot number instead, and
  // the single-ESC read asks for section 0 as well.
  WriteSetupSection(ini, FVornixWork, 0);
  const bool ok = ini.Save();
  if (ok) ShowInfo(FormatMsg("Saved Setup to \"%s\"", file));
  else ShowError(FormatMsg("Saving Setup to \"%s\" failed", file));
  return ok;
}

bool TVornixInterfaceManager::DoReadSetupFromIniFile() {
  if (FVornixWork.ReadSettingResult() != _SetupReadSuccess || !OnOpenFileDialog) return false;
  const std::string file = OnOpenFileDialog({"Vornix Setup file (*.ini)|*.ini", "ini", "", ""});
  if (file.empty()) return false;
  bool available = false, match = false;
  std::string problem;
  // The read goes into a copy, so a failed read leaves FVornixWork untouched.
  TVornix work = FVornixWork;
  const bool ok = ReadSetupFromIniFile_Multiple(file, work, 0, available, match, &problem);
  if (!ok) {
    ShowError(FormatMsg("Read Setup from \"%s\" failed", file) + (problem.empty() ? "" : "\\n\\n" + problem));
    return false;
  }
  // A transformation the person declined leaves the settings as they were.
  const bool applied = !work.Compare(&FVornixWork, true, true, true, true, true, true, false);
  FVornixWork = work;
  // With no device connected, an applied change is also copied into the current slot's stored
  // settings. With a device connected only the working copy changes.
  if (applied && !DeviceConnected()) FVornixWork.CopyTo(&FVornix_stored[FCurrentESCNum]);
  SetupToControls();
  return applied;
}

bool TVornixInterfaceManager::DoSaveMultipleESCSetupToIniFile() {
  TManagerOperation op(*this);
  // On a multi-ESC interface with no targets known yet, discovery runs first so the selection used
  // below is current.
  if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0) CheckMultiESC(TESCArray::Low(), GetMaxESCNumToCheck(), false);
  std::string file;
  if (!CreateSetupFileName(file, FVornixWork, true)) return false;
  TIniFile ini(file);
  std::string entries;
  int saved = 0;
  // Runs up to the interface's channel limit from GetMaxESCNumToCheck, not up to TESCArray::High.
  // Each selected slot gets its own section, keyed by its slot number.
  for (int n = TESCArray::Low(); n <= GetMaxESCNumToCheck(); ++n) {
    if (!FESCs_stored[n].Selected) continue;
    const TVornix& v = FVornix_stored[n];
    entries += SlotHeader(n, v);
    // A slot whose settings were never read is listed in the summary but gets no section.
    if (v.ReadSettingResult() != _SetupReadSuccess) {
      entries += "No data to save.";
    } else {
      WriteSetupSection(ini, v, n);
      ++saved;
      entries += "Saved successfully.";
    }
    entries += "\\n\\n";
  }
  // One file written in one step: every section, or none.
  if (saved == 0 || !ini.Save()) {
    // The extra line appears only when no slot had data. Because the check short-circuits, Save is
    // never called in that case. Otherwise the Save itself failed.
    ShowError(FormatMsg("Saving Setup to \"%s\" failed", file) + (saved == 0 ? "\\n\\nNo data to save." : ""));
    return false;
  }
  ShowInfo(FormatMsg("Saved Setup to \"%s\"\\n\\n%s", file, ExpandEscapes(entries)));
  return true;
}

bool TVornixInterfaceManager::DoReadMultipleESCSetupFromIniFile() {
  TManagerOperation op(*this);
  // The same discovery step as the multi-ESC save, so that the selection below reflects the ESCs
  // that are present.
  if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0) CheckMultiESC(TESCArray::Low(), GetMaxESCNumToCheck(), false);
  if (!OnOpenFileDialog) return false;
  const std::string file = OnOpenFileDialog({"Vornix Setup file (*.ixi)|*.ixi", "ixi", "", ""});
  if (file.empty()) return false;
  TIniFile ini(file);
  // A parser error text is shown as it is. An empty one falls back to a generic message naming the
  // file.
  if (!ini.Load()) {
    ShowError(ini.LoadError().empty() ? FormatMsg("Unable to read file \"%s\"", file) : ini.LoadError());
    return false;
  }
  std::string entries;
  bool failed = false;
  int read = 0;
  for (int n = TESCArray::Low(); n <= GetMaxESCNumToCheck(); ++n) {
    if (!FESCs_stored[n].Selected) continue;
    bool available = false, match = false;
    std::string problem;
    TVornix& slot = FVornix_stored[n];
    // Each section is read straight into the stored slot. The available flag separates two cases.
    // A missing section is only listed in the summary. A section that is present but unreadable
    // marks the whole load as failed.
    if (ReadSetupFromIniFile_Multiple(ini, slot, n, available, match, &problem)) {
      entries += SlotHeader(n, slot) + "Read successfully.";
      ++read;
    } else if (available) {
      entries += FormatMsg("ESC# %d :\\n\\t", n) + "Read failed." + (problem.empty() ? "" : "\\n\\t" + problem);
      failed = true;
    } else {
      entries += FormatMsg("ESC# %d :\\n\\t", n) + "No data available to read.";
    }
    entries += "\\n\\n";
  }
  bool written = false;
  // Only a load with no failed section and at least one read is offered for writing.
  // WriteSetupAll(false) loads each slot's own stored settings and writes every merge group.
  if (!failed && read > 0) {
    if (AskYesNo(FormatMsg(
            "Read Setups from \"%s\"\\n\\n%s\\n\\nDo you want to write the paramters now to each individual ESCs?\\n\\nNote: "
            "the application is now in a special mode, with the ability to handle the ESCs individually.\\nRight after the "
            "write operation (Yes) or closing this dialog (no) the application will fall back into the normal Master/Slave "
            "mode.\\nIn Master/Slave mode, the paramters loaded from the ini can be reviewed and/or written individually, if "
            "each ESC is selected in single mode (right mouse button).",
            file, ExpandEscapes(entries))))
      written = WriteSetupAll(false);
  } else {
    // A load with a failed section is not offered for writing.
    ShowInfo(FormatMsg("Read Setups from \"%s\"\\n\\n%s\\n\\n", file, ExpandEscapes(entries)));
  }
  // Whatever the answer, the current slot returns to the master or first target, and its stored
  // settings reload into the working copy.
  SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), true);
  UpdateMultiESCInfo();
  // True only when the load was clean, read at least one section, and the offered write both
  // happened and succeeded.
  return !failed && read > 0 && written;
}

} // namespace vornix
