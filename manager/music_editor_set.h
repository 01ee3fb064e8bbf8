#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/esc_record.h"
#include "core/music_editor_state.h"
#include "core/vornix.h"

namespace vornix {

// What the music editor is opened with; the editor edits Music in place and
// writes the three display options back.
struct TMusicEditorRequest {
  const TESCArray& ESCs;
  const TVornixArray& Slots;
  const TVornix& Work;
  bool& PlaybackMinusOneOctave;
  bool& ShowSpacesInMusicScript;
  bool& ShowNumeratorInMusicScript;
  // Every selected ESC gets its own tune, each in a tab of its own.
  bool Individual;
  int CurrentESCNum;
  // Slot n's music is element n - 1.
  TVornixMusicAr& Music;
};

using TESCBool = std::array<bool, 8>;

// A settings object's tune, and a tune put into one.
TVornixMusic VornixMusic(const TVornix& s);
void SetVornixMusic(TVornix& s, const TVornixMusic& music);

// The music editor's work over the eight slots: which editors take part,
// propagating from one to the others, the combined preview, the script files
// and Apply. The dialog shows it; vornix music set drives it the same way.
class TMusicEditorSet {
public:
  // The view's part.
  // The tab of a slot comes to the front (Analyze goes through them).
  std::function<void(int slot)> OnActivateSlot;
  // The player plays a WAV file, or closes it.
  std::function<void(const std::string& AFileName)> OnPlayMusic;
  std::function<void()> OnStopMusic;
  // The selection of a script file's sections per ESC (ShowMusicSelect).
  std::function<bool(std::vector<std::string>& AMusicList, int ESCNum, const TESCBool& AActiveESCs)> OnSelectMusic;

  // musicFolder holds the script files and the preview file.
  void Init(TMusicEditorRequest& request, const std::string& musicFolder);

  bool Visible(int slot) const { return FVisible.at(Index(slot)); }
  TMusicEditorState& Editor(int slot) { return FEditors.at(Index(slot)); }
  const TSoundsArray& Sounds() const { return FSoundsAr; }

  // The editor in front: the one propagation copies from.
  int ActiveSlot() const { return FActiveSlot; }
  void SetActiveSlot(int slot);

  // The options go to every editor taking part and back to the manager.
  bool ShowNumeratorInScript() const { return FRequest->ShowNumeratorInMusicScript; }
  void SetShowNumeratorInScript(bool on);
  bool ShowSpacesInScript() const { return FRequest->ShowSpacesInMusicScript; }
  void SetShowSpacesInScript(bool on);
  bool PlaybackMinusOneOctave() const { return FRequest->PlaybackMinusOneOctave; }
  void SetPlaybackMinusOneOctave(bool on);

  // From the editor in front to every other one taking part.
  enum TPropagate { ppMusic, ppGenLength, ppGenInterval };
  void Propagate(TPropagate what);
  std::string PropagateCaption(TPropagate what) const;

  // All tunes mixed into the preview file and played; false when one does
  // not read or there is nothing to play.
  bool PlayAll();
  void StopAll();
  // Each editor taking part in turn, in front while it is analysed.
  bool AnalyzeAll();

  // Apply: the tunes go into the music array unless nothing changed; a
  // script error keeps the editor open.
  enum TApplyResult { arApplied, arUnchanged, arFailed };
  TApplyResult ApplyMusic();

  // The script files of the music folder.
  std::vector<std::string> ScriptNames() const;
  bool SaveScript(const std::string& name);
  bool LoadScript(const std::string& name);
  bool DeleteScript(const std::string& name);
  struct TFileButtons {
    bool SaveEnabled = false, LoadEnabled = false, DeleteEnabled = false;
    std::string SaveHint, LoadHint, DeleteHint;
  };
  TFileButtons FileButtons(const std::string& name) const;

private:
  static std::size_t Index(int slot);
  // Reads without messages and gives the tune's text as a file keeps it.
  bool ValidScript(int slot, std::string& notes);

  TMusicEditorRequest* FRequest = nullptr;
  std::array<TMusicEditorState, 8> FEditors;
  TESCBool FVisible{};
  TSoundsArray FSoundsAr;
  std::string FMusicFolder;
  std::string FPreviewFile;
  int FActiveSlot = 1;
};

// The slot of each of the file's sections as the selection starts: one
// section goes to the given ESC, several to ESC 1, 2, ... in their order.
std::array<std::string, 8> PreselectMusicSections(const std::vector<std::string>& sections, int ESCNum);

} // namespace vornix
