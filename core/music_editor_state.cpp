/*
 * Keeps one ESC slot's start-up tune while it is edited: the script text, the 48 note bytes parsed
 * from it, and the config byte's length and interval nibbles. Text comes in through SetText or
 * SetMusicScript and TextToData parses it into the work bytes and the slot's tone list. Bytes come
 * in through LoadMusicData, which formats them as text and parses that text again when it differs
 * from what is shown. Parsing and the length, interval and on/off setters end in Changed, so
 * OnChanged fires. Init must come first, because parsing uses its slot and sounds pointer. The
 * work state is compared with the stored tune for Undo and with the opened one for Apply.
 */
#include "core/music_editor_state.h"

#include <algorithm>

#include "base/file_read.h"
#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "log/message_log.h"

namespace vornix {

namespace {

// Neutral tempo, no gap: what music switched on again starts with.
constexpr int kNeutralLength = 8;
constexpr int kNoInterval = 0;
// The highest value of one config nibble; 15 in both nibbles gives 15 * 16 + 15 = 255, which is
// kMusicOff.
constexpr int kNibbleMax = 15;

} // namespace

TVornixMusic GotMusic() {
  // A little fanfare of our own: E5 G5 A5 1/4, A5 B5 C6 1/4, B5 G5 E5 1/2 (1/8
  // but where told), with short breaths (P 1/16) between the phrases.
  TVornixMusic music = DefaultVornixMusic();
  constexpr std::uint8_t notes[] = {0x14, 0x17, 0x59, 0xFD, 0x19, 0x1B, 0x60, 0xFD, 0x1B, 0x17, 0x94};
  std::copy(std::begin(notes), std::end(notes), music.Eep_Note_Array.begin());
  // The high nibble is the length and the low nibble the interval, so this is 8 * 16 + 0 = 128,
  // the same split LoadMusicData takes apart.
  music.Eep_Note_Config = kNeutralLength * 16 + kNoInterval;
  return music;
}

// Only stores the values: nothing is parsed or shown until LoadInitMusic. sounds is kept as a
// pointer, so it must outlive this object. While it is set, slot must be 1..8, because
// ParseMusicScript throws otherwise.
void TMusicEditorState::Init(int slot, const TVornixMusic& stored, TSoundsArray* sounds, std::string previewFile) {
  FCurrentESCNum = slot;
  FStored = stored;
  FPSoundsAr = sounds;
  FPreviewFile = std::move(previewFile);
}

void TMusicEditorState::Changed() {
  if (OnChanged) OnChanged();
}

bool TMusicEditorState::LoadMusicData(const TNoteArray& aEep_Note_Array, std::uint8_t aEep_Note_Config) {
  FEep_Note_Array_Work = aEep_Note_Array;
  // Splits the config byte: 0x80 gives length 8 and interval 0, and kMusicOff gives 15 and 15.
  FNote_Len_Work = aEep_Note_Config >> 4;
  FNote_Intv_Work = aEep_Note_Config & 0x0F;
  std::string text;
  const bool formatted = FormatMusicScript(aEep_Note_Array, FShowNumerator, FShowSpaces, text);
  // Only text that differs is replaced and parsed again, which also rebuilds the slot's tones and
  // fires Changed. Equal text keeps the person's own spacing and skips the parse. Bytes that
  // format with an unknown-note marker give text that fails to parse, so the tune is then not
  // playable.
  if (Trim(FText) != text) {
    FText = text;
    TextToData(false);
  } else {
    FPlayable = formatted && !text.empty();
    Changed();
  }
  return formatted;
}

bool TMusicEditorState::LoadInitMusic(const TNoteArray& aEep_Note_Array, std::uint8_t aEep_Note_Config) {
  const bool formatted = LoadMusicData(aEep_Note_Array, aEep_Note_Config);
  // Until music is switched off inside the editor, switching it on starts from the neutral tempo.
  FNote_Len_LastOn = kNeutralLength;
  FNote_Intv_LastOn = kNoInterval;
  // As shown, so opening and applying at once changes nothing.
  FOpened = {FEep_Note_Array_Work, GetEep_Note_Config_Work()};
  return formatted;
}

bool TMusicEditorState::UpdateMusicText() {
  // A script that does not read stays as the person wrote it: shown again
  // from its bytes it would lose everything after the fault.
  if (TextHasData() && !TextToData(false)) return false;
  // An empty text also reaches this line, so the current work bytes are formatted again.
  return LoadMusicData(FEep_Note_Array_Work, GetEep_Note_Config_Work());
}

void TMusicEditorState::SetText(const std::string& text) {
  FText = text;
  TextToData(false);
}

bool TMusicEditorState::SetMusicScript(const std::string& aText, int aNote_Len_Work, int aNote_Intv_Work) {
  // Clamped to the nibble range before the parse reads them. Unlike SetLength, 15 with 15 passes
  // through here, and the config then reads as kMusicOff.
  FNote_Len_Work = std::clamp(aNote_Len_Work, 0, kNibbleMax);
  FNote_Intv_Work = std::clamp(aNote_Intv_Work, 0, kNibbleMax);
  FText = aText;
  return TextToData(false);
}

void TMusicEditorState::GetMusicScript(std::string& aText, int& aNote_Len_Work, int& aNote_Intv_Work) const {
  aText = Trim(FText);
  aNote_Len_Work = FNote_Len_Work;
  aNote_Intv_Work = FNote_Intv_Work;
}

bool TMusicEditorState::TextHasData() const { return !Trim(FText).empty(); }

bool TMusicEditorState::TextToData(bool ShowErrors) {
  std::string error;
  const bool ok =
      ParseMusicScript(FText, FNote_Len_Work, FNote_Intv_Work, FCurrentESCNum, FPSoundsAr, FEep_Note_Array_Work, &error);
  // An empty script fails with an empty message, so nothing is shown for it.
  if (!ok && ShowErrors && !error.empty()) ShowError(error);
  FPlayable = ok;
  Changed();
  return ok;
}

bool TMusicEditorState::AnalyzeScript(bool ShowSuccess) {
  // The parse would fail silently on empty text, so this case gets its own message.
  if (!TextHasData()) {
    ShowInfo(FormatMsg("No Script commands for ESC#%d found.", FCurrentESCNum));
    return false;
  }
  if (!TextToData(true)) return false;
  if (ShowSuccess) ShowInfo(FormatMsg("All Script commands for ESC#%d seem to be valid.", FCurrentESCNum));
  return true;
}

void TMusicEditorState::SetLength(int index) {
  FNote_Len_Work = std::clamp(index, 0, kNibbleMax);
  // Keeps the combos from reaching 15/15: length 15 while the interval is 15 drops the interval to
  // 14, giving config 0xFE. No parse follows, so the tones keep their old timing until the next
  // TextToData.
  if (FNote_Len_Work == kNibbleMax && FNote_Intv_Work == kNibbleMax) FNote_Intv_Work = kNibbleMax - 1;
  Changed();
}

void TMusicEditorState::SetInterval(int index) {
  FNote_Intv_Work = std::clamp(index, 0, kNibbleMax);
  if (FNote_Intv_Work == kNibbleMax && FNote_Len_Work == kNibbleMax) FNote_Len_Work = kNibbleMax - 1;
  Changed();
}

void TMusicEditorState::SetMusicOn(bool on) {
  if (on == MusicOn()) return;
  if (on) {
    // Restores the pair kept when the music went off, e.g. 6/2 goes off as 15/15 and comes back as
    // 6/2. If the kept pair is 15/15 the music would stay off, so the neutral 8/0 is used instead.
    FNote_Len_Work = FNote_Len_LastOn;
    FNote_Intv_Work = FNote_Intv_LastOn;
    if (!MusicOn()) {
      FNote_Len_Work = kNeutralLength;
      FNote_Intv_Work = kNoInterval;
      FNote_Len_LastOn = kNibbleMax;
      FNote_Intv_LastOn = kNibbleMax;
    }
  } else {
    // Remembered so that switching on again restores them, e.g. 6 and 2 come back as config 0x62.
    FNote_Len_LastOn = FNote_Len_Work;
    FNote_Intv_LastOn = FNote_Intv_Work;
    FNote_Len_Work = kNibbleMax;
    FNote_Intv_Work = kNibbleMax;
  }
  Changed();
}

std::uint8_t TMusicEditorState::GetEep_Note_Config_Work() const {
  // 8 and 0 give 128, and 15 and 15 give 255, which is kMusicOff.
  return static_cast<std::uint8_t>(FNote_Len_Work * 16 + FNote_Intv_Work);
}

bool TMusicEditorState::SameMusic(const TVornixMusic& music) const {
  // Compares the config and all 48 bytes; how the text is spaced or written does not count.
  return music.Eep_Note_Config == GetEep_Note_Config_Work() && music.Eep_Note_Array == FEep_Note_Array_Work;
}

bool TMusicEditorState::MusicChanged() const { return !SameMusic(FStored); }

bool TMusicEditorState::ChangedSinceOpened() const { return !SameMusic(FOpened); }

bool TMusicEditorState::IsFactoryDefault() const { return SameMusic(DefaultVornixMusic()); }

// Goes through LoadMusicData, so text and tones follow. FOpened is not touched, so
// ChangedSinceOpened reports the difference.
void TMusicEditorState::Undo() { LoadMusicData(FStored.Eep_Note_Array, FStored.Eep_Note_Config); }

void TMusicEditorState::SetDefault() {
  const TVornixMusic music = DefaultVornixMusic();
  LoadMusicData(music.Eep_Note_Array, music.Eep_Note_Config);
}

void TMusicEditorState::SetGotMusic() {
  const TVornixMusic music = GotMusic();
  LoadMusicData(music.Eep_Note_Array, music.Eep_Note_Config);
}

bool TMusicEditorState::SaveMusic(TVornixMusic& music) {
  // Stops the player first, as Play does. With empty text the parse is skipped and the work bytes
  // are saved as they are.
  DoPlayerExit();
  if (TextHasData() && !TextToData(true)) return false;
  music = {FEep_Note_Array_Work, GetEep_Note_Config_Work()};
  return true;
}

bool TMusicEditorState::Play() {
  // Without a sounds array there are no tones to render.
  if (!MusicOn() || !FPSoundsAr) return false;
  // The player lets go of the preview file before it is written anew.
  DoPlayerExit();
  // Parsed again so the tones use the current length and interval, which the combos change without
  // a parse.
  if (!TextToData(true)) return false;
  if (!WriteMusicWav(FPreviewFile, *FPSoundsAr, FCurrentESCNum, FPlaybackMinusOneOctave, wfSawtooth)) {
    LogRedLine(FileWriteErrorText(FPreviewFile));
    return false;
  }
  if (OnPlayMusic) OnPlayMusic(FPreviewFile);
  return true;
}

void TMusicEditorState::DoPlayerExit() {
  if (OnStopMusic) OnStopMusic();
}

void TMusicEditorState::SetShowNumeratorInMusicScript(bool on) {
  FShowNumerator = on;
  UpdateMusicText();
}

void TMusicEditorState::SetShowSpacesInMusicScript(bool on) {
  FShowSpaces = on;
  UpdateMusicText();
}

} // namespace vornix
