#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/music_notes.h"

namespace vornix {

// The built-in example tune of "Set GOT Music": notes and config.
TVornixMusic GotMusic();

// One ESC's start-up tune as the music editor edits it: the script text, the
// note bytes it stands for, the general length and interval (the config
// byte's two nibbles) with the rules that tie them to "Music On", and the
// two tunes it is compared with: the one the ESC holds (Undo goes back to
// it) and the one the editor opened with (Apply writes only what differs).
// The editor's window shows one per slot; vornix music set drives one the
// same way.
class TMusicEditorState {
public:
  // Called after every change, so a view can show the new state.
  std::function<void()> OnChanged;
  // The player: plays the preview file, or stops and lets go of it.
  std::function<void(const std::string& AFileName)> OnPlayMusic;
  std::function<void()> OnStopMusic;

  // stored: the slot's tune as read from its ESC; sounds: where a parse
  // puts the slot's tones; previewFile: the WAV file Play writes.
  void Init(int slot, const TVornixMusic& stored, TSoundsArray* sounds, std::string previewFile);

  // Shows a tune: its bytes, its config and its script. LoadInitMusic is the
  // tune the editor opens with.
  bool LoadMusicData(const TNoteArray& aEep_Note_Array, std::uint8_t aEep_Note_Config);
  bool LoadInitMusic(const TNoteArray& aEep_Note_Array, std::uint8_t aEep_Note_Config);
  // The script is shown again as the bytes it stands for say it.
  bool UpdateMusicText();

  // The person's text; it is read at once without messages.
  void SetText(const std::string& text);
  const std::string& Text() const { return FText; }
  bool SetMusicScript(const std::string& aText, int aNote_Len_Work, int aNote_Intv_Work);
  // The text trimmed, with length and interval.
  void GetMusicScript(std::string& aText, int& aNote_Len_Work, int& aNote_Intv_Work) const;
  bool TextHasData() const;
  // Reads the text into the bytes and the slot's tones; with ShowErrors a
  // script error is shown.
  bool TextToData(bool ShowErrors);
  bool AnalyzeScript(bool ShowSuccess);

  // The combos: 15 with 15 would be music off, which only "Music On" does.
  void SetLength(int index);
  void SetInterval(int index);
  void SetMusicOn(bool on);
  int Note_Len_Work() const { return FNote_Len_Work; }
  int Note_Intv_Work() const { return FNote_Intv_Work; }
  std::uint8_t GetEep_Note_Config_Work() const;
  bool MusicOn() const { return GetEep_Note_Config_Work() != kMusicOff; }
  const TNoteArray& Eep_Note_Array_Work() const { return FEep_Note_Array_Work; }

  // Differs from the ESC's tune (Undo).
  bool MusicChanged() const;
  // Differs from the tune the editor opened with (Apply).
  bool ChangedSinceOpened() const;
  bool IsFactoryDefault() const;
  void Undo();
  void SetDefault();
  void SetGotMusic();

  // Puts the edited tune into music; false when the text does not read (the
  // error is shown).
  bool SaveMusic(TVornixMusic& music);

  // Play and stop are offered while the text reads.
  bool Playable() const { return FPlayable; }
  bool Play();
  void DoPlayerExit();

  bool ShowNumeratorInMusicScript() const { return FShowNumerator; }
  void SetShowNumeratorInMusicScript(bool on);
  bool ShowSpacesInMusicScript() const { return FShowSpaces; }
  void SetShowSpacesInMusicScript(bool on);
  bool PlaybackMinusOneOctave() const { return FPlaybackMinusOneOctave; }
  void SetPlaybackMinusOneOctave(bool on) { FPlaybackMinusOneOctave = on; }

private:
  void Changed();
  bool SameMusic(const TVornixMusic& music) const;

  int FCurrentESCNum = 1;
  TVornixMusic FStored = DefaultVornixMusic();
  TVornixMusic FOpened = DefaultVornixMusic();
  TSoundsArray* FPSoundsAr = nullptr;
  std::string FPreviewFile;
  std::string FText;
  int FNote_Len_Work = 15;
  int FNote_Intv_Work = 15;
  int FNote_Len_LastOn = 8;
  int FNote_Intv_LastOn = 0;
  TNoteArray FEep_Note_Array_Work = DefaultVornixMusic().Eep_Note_Array;
  bool FPlayable = false;
  bool FPlaybackMinusOneOctave = true;
  bool FShowNumerator = true;
  bool FShowSpaces = true;
};

} // namespace vornix
