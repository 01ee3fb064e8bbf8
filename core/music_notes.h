#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

// An ESC plays up to this many notes at start-up.
inline constexpr int kMusicNoteCount = 48;
// A note byte that holds no note; the formatter and playback skip it.
inline constexpr std::uint8_t kNoNote = 0xFF;
// The note config byte that switches the music off.
inline constexpr std::uint8_t kMusicOff = 0xFF;

// Note byte: bits 0..3 note code, 4..5 octave index (octave 4..7), 6..7 length index.
inline constexpr std::uint8_t kPauseLongCode = 12;  // pause of 1/8 .. 1/1
inline constexpr std::uint8_t kPauseShortCode = 13; // pause of 1/128 .. 1/16

using TNoteArray = std::array<std::uint8_t, kMusicNoteCount>;

struct TNoteTableEntry {
  const char* Name;
  std::uint8_t Code;
  double Freq; // in octave 7, Hz; 0 for the pause
};

// The note names in their fixed order: each sharp comes before its flat, so the
// first entry of a code is the name the formatter writes.
const std::vector<TNoteTableEntry>& NoteTable();

struct TVornixMusic {
  TNoteArray Eep_Note_Array;
  std::uint8_t Eep_Note_Config;
};

// The factory default: no notes, music off.
TVornixMusic DefaultVornixMusic();

// One ESC slot per element: slot n (1..8) is element n - 1.
using TVornixMusicAr = std::array<TVornixMusic, 8>;

struct TSound {
  double Freq = 0;       // Hz; 0 is silence
  std::uint32_t len = 0; // milliseconds
};
using TSounds = std::vector<TSound>;
// One ESC slot per element: slot n (1..8) is element n - 1.
using TSoundsArray = std::array<TSounds, 8>;

// Reads a music script into note bytes. length and interval are the config
// byte's two nibbles (tempo in eighths, gap in 32nds of a note). With sounds,
// slot's tone list (slot 1..8) is rebuilt from the script. On failure the notes
// read so far stay in notes (the rest 0xFF) and errorMsg, when given, receives
// the message to show; an empty script fails without a message.
bool ParseMusicScript(std::string_view script, int length, int interval, int slot, TSoundsArray* sounds, TNoteArray& notes,
                      std::string* errorMsg = nullptr);

// Writes note bytes back as a script. A byte that names no note is marked in
// the text and makes the result false with the message in errorMsg.
bool FormatMusicScript(const TNoteArray& notes, bool withNumerator, bool withSpaces, std::string& script,
                       std::string* errorMsg = nullptr);

// The explanation of the script language (stored form, with "\n" escapes).
std::string MusicScriptHelpText();

enum TMusicWaveform : int { wfSine = 0, wfSawtooth = 1, wfTriangle = 2, wfPulse = 3 };

// The tune as RIFF/WAVE bytes (mono, 16-bit PCM, 44100 Hz): slot 1..8 alone,
// or 0 for all eight mixed. Empty when there is nothing to play.
std::string MusicWavBytes(const TSoundsArray& sounds, int slot, bool minusOneOctave, TMusicWaveform waveform);

// Writes MusicWavBytes into fileName through a temporary file, so the file is
// either the new tune or left as it was; true only when the new tune was written.
bool WriteMusicWav(const std::string& fileName, const TSoundsArray& sounds, int slot, bool minusOneOctave,
                   TMusicWaveform waveform);

} // namespace vornix
