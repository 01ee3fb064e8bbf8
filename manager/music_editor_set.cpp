/*
 * Coordinates one music editor per ESC slot for a single music request. Init decides which slots
 * are visible, initialises every editor on the shared tone buffer and preview file, and loads the
 * starting music. Later operations act only on visible slots. Propagate copies the active editor's
 * data to the others, PlayAll renders one preview file, and ApplyMusic saves each editor back into
 * the request. Save, load and delete work on script files in the music folder. Init must run
 * first, because the setters and ApplyMusic write through the stored request pointer.
 */
#include "manager/music_editor_set.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "core/music_script_file.h"

namespace vornix {

namespace {

// A file section without these keys holds music switched off.
constexpr int kFileNoteValueDefault = 15;

// An empty path is never a file. The error_code overload reports failures as false instead of
// throwing.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

// The note config parameter is narrowed to one byte.
TVornixMusic VornixMusic(const TVornix& s) {
  return {s._Eep_Note_Array(), static_cast<std::uint8_t>(s.GetParameterValue(Eep_Note_Config_ID))};
}

void SetVornixMusic(TVornix& s, const TVornixMusic& music) {
  s.SetParameterValue(Eep_Note_Config_ID, music.Eep_Note_Config);
  s.Set_Eep_Note_Array(music.Eep_Note_Array);
}

// Slots are 1-based, so slot 1 maps to index 0. A slot outside Low to High throws.
std::size_t TMusicEditorSet::Index(int slot) {
  if (slot < TESCArray::Low() || slot > TESCArray::High()) throw std::out_of_range("ESC slot out of range");
  return static_cast<std::size_t>(slot - 1);
}

void TMusicEditorSet::Init(TMusicEditorRequest& request, const std::string& musicFolder) {
  // The request must outlive this set: the option setters and ApplyMusic write into it later.
  FRequest = &request;
  FMusicFolder = musicFolder;
  FPreviewFile = musicFolder + kMusicPreviewFileName;
  const TESCArray& escs = request.ESCs;
  int first = 0;
  bool anyEsc = false;
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    // first is the lowest selected slot, or 1 when none is selected.
    if (escs[n].Selected && first == 0) first = n;
    anyEsc = anyEsc || escs[n].TargetFound || request.Slots[n].ReadSettingResult() == _SetupReadSuccess;
  }
  if (first == 0) first = 1;
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    // With no ESC found or read, all slots are visible. Otherwise a slot is visible only with a
    // valid note array, and only when selected in individual mode or when it is first. For
    // example, shared mode with slots 2 and 3 selected shows only slot 2.
    FVisible[Index(n)] = !anyEsc || (((request.Individual && escs[n].Selected) || n == first) &&
                                     request.Slots[n].IsParameterValid(Eep_Note_Array_ID));
    TMusicEditorState& e = Editor(n);
    // Every editor is initialised, but only visible ones get the hooks, the options and the
    // starting music.
    e.Init(n, VornixMusic(request.Slots[n]), &FSoundsAr, FPreviewFile);
    if (!Visible(n)) continue;
    e.OnPlayMusic = [this](const std::string& file) {
      if (OnPlayMusic) OnPlayMusic(file);
    };
    e.OnStopMusic = [this] { StopAll(); };
    e.SetPlaybackMinusOneOctave(request.PlaybackMinusOneOctave);
    e.SetShowNumeratorInMusicScript(request.ShowNumeratorInMusicScript);
    e.SetShowSpacesInMusicScript(request.ShowSpacesInMusicScript);
    // In individual mode each editor loads its own stored music. Otherwise only the first slot
    // loads the working set's music.
    if (request.Individual) {
      const TVornixMusic& m = request.Music[Index(n)];
      e.LoadInitMusic(m.Eep_Note_Array, m.Eep_Note_Config);
    } else if (n == first) {
      const TVornixMusic m = VornixMusic(request.Work);
      e.LoadInitMusic(m.Eep_Note_Array, m.Eep_Note_Config);
    }
  }
  // If neither CurrentESCNum nor first is visible, the downward scan leaves the lowest visible
  // slot active. With no visible slot, the choice stays as it is.
  FActiveSlot = Visible(request.CurrentESCNum) ? request.CurrentESCNum : first;
  if (!Visible(FActiveSlot))
    for (int n = TESCArray::High(); n >= TESCArray::Low(); --n)
      if (Visible(n)) FActiveSlot = n;
}

void TMusicEditorSet::SetActiveSlot(int slot) {
  // Called only for its range check, which throws.
  Index(slot);
  FActiveSlot = slot;
}

void TMusicEditorSet::SetShowNumeratorInScript(bool on) {
  // Each option is stored in the request as well as handed to the visible editors.
  FRequest->ShowNumeratorInMusicScript = on;
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n)
    if (Visible(n)) Editor(n).SetShowNumeratorInMusicScript(on);
}

void TMusicEditorSet::SetShowSpacesInScript(bool on) {
  FRequest->ShowSpacesInMusicScript = on;
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n)
    if (Visible(n)) Editor(n).SetShowSpacesInMusicScript(on);
}

void TMusicEditorSet::SetPlaybackMinusOneOctave(bool on) {
  FRequest->PlaybackMinusOneOctave = on;
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n)
    if (Visible(n)) Editor(n).SetPlaybackMinusOneOctave(on);
}

void TMusicEditorSet::Propagate(TPropagate what) {
  TMusicEditorState& from = Editor(FActiveSlot);
  // Music is handed on only when the active editor's text parses. Otherwise nothing changes.
  if (what == ppMusic && !(from.TextHasData() && from.TextToData(false))) return;
  std::string text;
  int length, interval;
  from.GetMusicScript(text, length, interval);
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    if (!Visible(n) || n == FActiveSlot) continue;
    TMusicEditorState& to = Editor(n);
    // A general value goes through the combos' rule: handing on a tempo
    // never switches an ESC's music on or off.
    if (what != ppMusic && !to.MusicOn()) continue;
    switch (what) {
    case ppMusic: to.SetMusicScript(text, length, interval); break;
    case ppGenLength: to.SetLength(length); break;
    case ppGenInterval: to.SetInterval(interval); break;
    }
    to.UpdateMusicText();
  }
}

std::string TMusicEditorSet::PropagateCaption(TPropagate what) const {
  const char* lead = what == ppMusic       ? "Propagate Music of Editor for "
                     : what == ppGenLength ? "Propagate general Note length of Editor for "
                                           : "Propagate general Note interval of Editor for ";
  // For example, ppMusic with slot 2 gives "Propagate Music of Editor for "ESC#2" to all other ESC
  // Editors".
  return FormatMsg("%s\"ESC#%d\" to all other ESC Editors", lead, FActiveSlot);
}

bool TMusicEditorSet::PlayAll() {
  StopAll();
  // The shared tone buffers are cleared before the editors, which received them in Init, parse
  // their text again.
  for (auto& tones : FSoundsAr) tones.clear();
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    TMusicEditorState& e = Editor(n);
    if (!Visible(n) || !e.MusicOn()) continue;
    // Empty text is skipped. Text that is present but does not parse aborts the preview.
    if (!e.TextToData(false) && e.TextHasData()) return false;
  }
  if (!WriteMusicWav(FPreviewFile, FSoundsAr, 0, PlaybackMinusOneOctave(), wfSawtooth)) return false;
  if (OnPlayMusic) OnPlayMusic(FPreviewFile);
  return true;
}

void TMusicEditorSet::StopAll() {
  if (OnStopMusic) OnStopMusic();
}

bool TMusicEditorSet::AnalyzeAll() {
  // Each visible editor is analysed as the active slot. The call comes before ok, so a failure
  // does not stop the later slots from being analysed. The previous slot is made active again
  // afterwards.
  const int before = FActiveSlot;
  bool ok = true;
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    if (!Visible(n)) continue;
    SetActiveSlot(n);
    if (OnActivateSlot) OnActivateSlot(n);
    ok = Editor(n).AnalyzeScript(true) && ok;
  }
  SetActiveSlot(before);
  if (OnActivateSlot) OnActivateSlot(before);
  return ok;
}

TMusicEditorSet::TApplyResult TMusicEditorSet::ApplyMusic() {
  bool changed = false;
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) changed = changed || (Visible(n) && Editor(n).ChangedSinceOpened());
  if (!changed) return arUnchanged;
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    // Slots are saved in order. The first slot that fails is made active and stops the loop,
    // leaving earlier slots already written into the request.
    if (!Visible(n) || Editor(n).SaveMusic(FRequest->Music[Index(n)])) continue;
    SetActiveSlot(n);
    if (OnActivateSlot) OnActivateSlot(n);
    return arFailed;
  }
  return arApplied;
}

std::vector<std::string> TMusicEditorSet::ScriptNames() const { return MusicScriptNames(FMusicFolder); }

bool TMusicEditorSet::ValidScript(int slot, std::string& notes) {
  TMusicEditorState& e = Editor(slot);
  return e.TextHasData() && e.TextToData(false) && FormatMusicScript(e.Eep_Note_Array_Work(), false, false, notes);
}

bool TMusicEditorSet::SaveScript(const std::string& name) {
  const std::string path = MusicScriptSavePath(FMusicFolder, name);
  if (path.empty()) {
    ShowWarning("Please enter a Music Script name.");
    return false;
  }
  // An existing file is overwritten only after a Yes.
  if (FileExists(path) && !AskWarningYesNo(FormatMsg("Music script %s already exists!\\nProceed and overwrite the file?", path)))
    return false;
  TMusicScriptEntries entries;
  bool any = false;
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    std::string notes;
    if (!Visible(n) || !ValidScript(n, notes)) continue;
    // Entries are indexed by slot minus one. Hidden or invalid slots leave their entry empty.
    entries[Index(n)] = TMusicScriptEntry{notes, Editor(n).Note_Len_Work(), Editor(n).Note_Intv_Work()};
    any = true;
  }
  if (!any) {
    ShowWarning("No valid Music Script found.");
    return false;
  }
  if (!SaveMusicScriptFile(path, entries)) {
    ShowError(FileWriteErrorText(path));
    return false;
  }
  ShowInfo(FormatMsg("Music Script saved to\\n\\n\"%s\"\\n\\nsuccessfully.", path));
  return true;
}

bool TMusicEditorSet::LoadScript(const std::string& name) {
  const std::string path = MusicScriptOpenPath(FMusicFolder, name);
  if (path.empty()) {
    ShowWarning("Please pick a file name.");
    return false;
  }
  if (!FileExists(path)) {
    ShowError(FormatMsg("Music file \"%s\" does not exist.", path));
    return false;
  }
  TIniFile ini;
  std::string error;
  if (!LoadMusicScriptFile(path, ini, error)) {
    ShowError(error);
    return false;
  }
  std::vector<std::string> chosen = ini.Sections();
  // The chooser may reassign a section name to each slot index. Without a chooser the load is
  // called off.
  if (!OnSelectMusic || !OnSelectMusic(chosen, FActiveSlot, FVisible)) return false;
  int loaded = 0;
  bool failed = false;
  std::string slots;
  // chosen[k] names the section for slot k+1, and the loop stops at the end of chosen.
  for (int n = TESCArray::Low(); n <= TESCArray::High() && Index(n) < chosen.size(); ++n) {
    const std::string& section = chosen[Index(n)];
    if (!Visible(n) || section.empty() || !ini.SectionExists(section)) continue;
    ++loaded;
    const std::string notes = Trim(ini.ReadString(section, "NOTES", ""));
    // A section without notes still counts as loaded, but marks the load as failed.
    if (notes.empty()) {
      failed = true;
      continue;
    }
    TMusicEditorState& e = Editor(n);
    // A missing length or interval reads as 15.
    e.SetMusicScript(notes, ReadMusicNoteValue(ini, section, "NOTE_LENGTH", kFileNoteValueDefault),
                     ReadMusicNoteValue(ini, section, "NOTE_INTERVAL", kFileNoteValueDefault));
    e.UpdateMusicText();
    if (e.AnalyzeScript(false)) slots += FormatMsg(" %d,", n);
    else failed = true;
  }
  if (loaded == 0 || failed) {
    ShowWarning(FormatMsg("Music Script\\n\\n\"%s\"\\n\\nload failed.", path));
    return false;
  }
  // The list ends in a comma, which becomes a period: slots 1 and 3 give " 1, 3.". At least one
  // slot was appended here, since loaded is above 0 and nothing failed.
  slots.back() = '.';
  ShowInfo(FormatMsg("Music Script\\n\\n\"%s\"\\n\\nloaded successfully for ESC#%s", path, slots));
  return true;
}

bool TMusicEditorSet::DeleteScript(const std::string& name) {
  const std::string path = MusicScriptOpenPath(FMusicFolder, name);
  if (path.empty()) {
    ShowWarning("Please pick a Music Script name.");
    return false;
  }
  if (!FileExists(path)) {
    ShowError(FormatMsg("Music Script \"%s\" does not exist.", path));
    return false;
  }
  if (!AskWarningYesNo(FormatMsg("Delete Music Script \"%s\"?", path))) return false;
  std::error_code ec;
  // remove returns false both when nothing was removed and on an error.
  if (!std::filesystem::remove(path, ec)) {
    ShowError(FormatMsg("Unable to delete \"%s\".", path));
    return false;
  }
  ShowInfo(FormatMsg("Music Script\\n\\n\"%s\"\\n\\ndeleted successfully.", path));
  return true;
}

TMusicEditorSet::TFileButtons TMusicEditorSet::FileButtons(const std::string& name) const {
  TFileButtons b;
  b.SaveHint = FormatMsg("Analyze and save Music Script in the editor to a text file into\\n\"%s\" folder.", FMusicFolder);
  b.LoadHint = FormatMsg("Load Music Script file found in\\n\"%s\" folder.", FMusicFolder);
  b.DeleteHint = FormatMsg("Delete Music Script file found in\\n\"%s\" folder.", FMusicFolder);
  const std::string savePath = MusicScriptSavePath(FMusicFolder, name);
  // With an empty save path, every button stays off and keeps the folder hints.
  if (savePath.empty()) return b;
  b.SaveEnabled = true;
  b.SaveHint = FileExists(savePath) ? FormatMsg("Analyze Music Script in the editor and overwrite file \"%s\".", savePath)
                                    : FormatMsg("Analyze Music Script in the editor and save to a file \"%s\".", savePath);
  const std::string openPath = MusicScriptOpenPath(FMusicFolder, name);
  // Load and Delete are enabled only when the open path already exists.
  if (FileExists(openPath)) {
    b.LoadEnabled = b.DeleteEnabled = true;
    b.LoadHint = FormatMsg("Load Music Script file \"%s\".", openPath);
    b.DeleteHint = FormatMsg("Delete Music Script file \"%s\".", openPath);
  }
  return b;
}

std::array<std::string, 8> PreselectMusicSections(const std::vector<std::string>& sections, int ESCNum) {
  std::array<std::string, 8> chosen;
  // A single section goes only to ESCNum's slot, and only when ESCNum is 1 to 8. Otherwise
  // sections fill slots in order and any beyond eight are dropped, so 3 sections fill slots 1 to
  // 3.
  if (sections.size() == 1) {
    if (ESCNum >= 1 && ESCNum <= 8) chosen[static_cast<std::size_t>(ESCNum - 1)] = sections.front();
    return chosen;
  }
  for (std::size_t k = 0; k < std::min<std::size_t>(sections.size(), chosen.size()); ++k) chosen[k] = sections[k];
  return chosen;
}

} // namespace vornix
