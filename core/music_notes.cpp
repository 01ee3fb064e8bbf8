/*
 * Converts between music script text, the 48 packed note bytes an ESC stores, and playable tones.
 * ParseMusicScript cleans the text and reads each note or pause token into a byte (length index in
 * bits 6..7, octave index in 4..5, code in 0..3). When given the sounds array, it also rebuilds
 * one slot's tone list in milliseconds. FormatMusicScript turns bytes back into text through
 * NoteTable and the same octave, length and pause text tables, which give each index its text in
 * both directions. MusicWavBytes renders one slot, or all eight mixed, as a 44100 Hz 16-bit mono
 * WAV image, and WriteMusicWav stores it.
 */
#include "core/music_notes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "base/format.h"
#include "base/ini_file.h"
#include "base/text.h"

namespace vornix {

namespace {

// Octave texts 4..7 map to indexes 0..3.
constexpr const char* kOctaveTexts[] = {"4", "5", "6", "7"};
// Divides NoteTable's octave-7 frequency down to the octave, e.g. A in octave 4 is 3520 / 8 = 440
// Hz.
constexpr int kOctaveDivisors[] = {8, 4, 2, 1};
// Note length text by length index: "8" is index 0 and "1" is index 3.
constexpr const char* kNoteLengthTexts[] = {"8", "4", "2", "1"};
// Indexes 0..3 (1/128..1/16) use kPauseShortCode and 4..7 (1/8..1/1) use kPauseLongCode, each
// storing index % 4 in bits 6..7.
constexpr const char* kPauseLengthTexts[] = {"128", "64", "32", "16", "8", "4", "2", "1"};

constexpr int kSampleRate = 44100;

// The first match wins, so "P" finds the code-12 entry.
const TNoteTableEntry* FindNoteByName(std::string_view name) {
  for (const auto& e : NoteTable())
    if (name == e.Name) return &e;
  return nullptr;
}

// Codes 12..14 each find a "P" entry; code 15 finds none.
const TNoteTableEntry* FindNoteByCode(int code) {
  for (const auto& e : NoteTable())
    if (e.Code == code) return &e;
  return nullptr;
}

template <std::size_t N> int IndexOfText(const char* const (&texts)[N], std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (text == texts[i]) return static_cast<int>(i);
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest run of at most maxDigits digits at pos; when no such run, the
// one character there (so the message shows what stood in its place).
std::string_view LengthTextAt(std::string_view s, std::size_t pos, std::size_t maxDigits) {
  // Tries the longest run first, so "16" is read whole rather than as "1". At "2C" the
  // two-character run fails and "2" is taken alone.
  for (std::size_t n = maxDigits; n > 1; --n) {
    if (pos + n > s.size()) continue;
    bool digits = true;
    for (std::size_t k = 0; k < n; ++k) digits = digits && IsDigit(s[pos + k]);
    if (digits) return s.substr(pos, n);
  }
  return s.substr(pos, 1);
}

// Drops spaces and line breaks, then every "1/", so "A4 1/2" becomes "A42" and "P 1/16" becomes
// "P16". A slash with no 1 before it stays in the text, and the parse then fails on it.
std::string CleanScript(std::string_view script) {
  std::string s;
  for (char c : script)
    if (c != ' ' && c != '\r' && c != '\n') s += c;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '1' && i + 1 < s.size() && s[i + 1] == '/') {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// The script as an error quotes it. Every script that can hold 48 notes is
// shorter; a longer one (a file that is no script at all) is cut, so an error
// never repeats a whole file.
std::string Quoted(const std::string& script) {
  constexpr std::size_t kMaxQuoted = 192;
  return script.size() <= kMaxQuoted ? script : script.substr(0, kMaxQuoted) + "...";
}

void SetError(std::string* errorMsg, std::string text) {
  if (errorMsg) *errorMsg = std::move(text);
}

void AppendTone(TSounds& tones, double freq, int lengthValue, int length, int interval) {
  // A whole note lasts 500 ms divided by the length value, scaled by length in eighths (0 counts
  // as 1). E.g. 1/2 at length 8 is 250 * 8 / 8 = 250 ms, and at length 4 it is 125 ms.
  std::uint32_t len = static_cast<std::uint32_t>(500 / lengthValue);
  len = len * static_cast<std::uint32_t>(std::max(length, 1)) / 8;
  tones.push_back({freq, len});
  // The gap is interval 32nds of the tone, e.g. 250 * 4 / 32 = 31 ms. Interval 0 or a result below
  // 1 ms adds no silence.
  const std::uint32_t gap = len * static_cast<std::uint32_t>(interval) / 32;
  if (gap >= 1) tones.push_back({0, gap});
}

} // namespace

// Three "P" entries let the formatter find a pause for codes 12, 13 and 14.
const std::vector<TNoteTableEntry>& NoteTable() {
  static const std::vector<TNoteTableEntry> table = {
      {"C", 0, 2093.00},   {"C#", 1, 2217.46}, {"Db", 1, 2217.46}, {"D", 2, 2349.32},  {"D#", 3, 2489.02},
      {"Eb", 3, 2489.02},  {"E", 4, 2637.02},  {"F", 5, 2793.83},  {"F#", 6, 2959.96}, {"Gb", 6, 2959.96},
      {"G", 7, 3135.96},   {"G#", 8, 3322.44}, {"Ab", 8, 3322.44}, {"A", 9, 3520.00},  {"A#", 10, 3729.31},
      {"Bb", 10, 3729.31}, {"B", 11, 3951.07}, {"P", 12, 0},       {"P", 13, 0},       {"P", 14, 0},
  };
  return table;
}

TVornixMusic DefaultVornixMusic() {
  TVornixMusic m;
  // Every byte holds no note and the config switches the music off.
  m.Eep_Note_Array.fill(kNoNote);
  m.Eep_Note_Config = kMusicOff;
  return m;
}

bool ParseMusicScript(std::string_view script, int length, int interval, int slot, TSoundsArray* sounds, TNoteArray& notes,
                      std::string* errorMsg) {
  TSounds* tones = nullptr;
  if (sounds) {
    // Checked only when tones are wanted. The list is cleared before parsing, so after a failure
    // it holds the tones read so far.
    if (slot < 1 || slot > 8) throw std::out_of_range("ParseMusicScript: ESC slot out of range");
    tones = &(*sounds)[static_cast<std::size_t>(slot - 1)];
    tones->clear();
  }
  notes.fill(kNoNote);
  if (errorMsg) errorMsg->clear();
  // They are the two nibbles of the config byte.
  length = std::clamp(length, 0, 15);
  interval = std::clamp(interval, 0, 15);
  // Both nibbles at 15 is the "music off" config; play such a tune at the neutral tempo.
  if (length == 15 && interval == 15) {
    length = 8;
    interval = 0;
  }

  const std::string s = CleanScript(script);
  const std::size_t n = s.size();
  std::size_t count = 0;
  std::size_t p = 0;
  while (p < n) {
    // Checked at the top of each item, so 48 items pass and a 49th fails.
    if (count >= static_cast<std::size_t>(kMusicNoteCount)) {
      SetError(errorMsg, FormatMsg("Script too long!\\n(Up to %d Music Notes are valid)", kMusicNoteCount));
      return false;
    }
    // Every item needs at least two characters: a note and an octave, or P and a length.
    if (n - p == 1) {
      SetError(errorMsg, FormatMsg("Missing script characters at the end"));
      return false;
    }
    // A '#' or lowercase 'b' after the letter makes a two-character name, e.g. "Db" but not "DB".
    std::size_t nameLen = (s[p + 1] == '#' || s[p + 1] == 'b') ? 2 : 1;
    const std::string name = s.substr(p, nameLen);
    p += nameLen;
    const TNoteTableEntry* note = FindNoteByName(name);
    if (!note) {
      // Indexes in these messages count in the cleaned script and point just past the token that
      // was read.
      SetError(errorMsg, FormatMsg("Error in Music script!\\n\"%s\"\\nWrong Note \"%s\" at index %d", Quoted(s), name, p));
      return false;
    }
    // A note cut off by the end of the script ("C#", "A4") must not read on.
    if (p >= n) {
      SetError(errorMsg, FormatMsg("Missing script characters at the end"));
      return false;
    }
    std::uint8_t byte;
    double freq = 0;
    int lengthValue;
    // Codes below 12 are tones; "P" finds code 12 and takes the pause branch.
    if (note->Code < kPauseLongCode) {
      const std::string octave(1, s[p]);
      ++p;
      const int octaveIndex = IndexOfText(kOctaveTexts, octave);
      if (octaveIndex < 0) {
        SetError(errorMsg,
                 FormatMsg("Error in Music script!\\n\"%s\"\\nWrong Octave \"%s%s\" at index %d", Quoted(s), name, octave, p));
        return false;
      }
      if (p >= n) {
        SetError(errorMsg, FormatMsg("Missing script characters at the end"));
        return false;
      }
      const std::string_view lengthText = LengthTextAt(s, p, 2);
      p += lengthText.size();
      const int lengthIndex = IndexOfText(kNoteLengthTexts, lengthText);
      if (lengthIndex < 0) {
        SetError(errorMsg, FormatMsg("Error in Music script!\\n\"%s\"\\nWrong Length \"%s%s%s\" at index %d", Quoted(s), name,
                                     octave, lengthText, p));
        return false;
      }
      // E.g. "A42": length index 2, octave index 0 and code 9 give 2 * 64 + 0 * 16 + 9 = 137, with
      // a frequency of 3520 / 8 = 440 Hz and a length value of 2.
      byte = static_cast<std::uint8_t>(lengthIndex * 64 + octaveIndex * 16 + note->Code);
      freq = note->Freq / kOctaveDivisors[octaveIndex];
      lengthValue = std::atoi(std::string(lengthText).c_str());
    } else {
      const std::string_view lengthText = LengthTextAt(s, p, 3);
      p += lengthText.size();
      const int pauseIndex = IndexOfText(kPauseLengthTexts, lengthText);
      if (pauseIndex < 0) {
        SetError(errorMsg, FormatMsg("Error in Music script!\\n\"%s\"\\nWrong Length \"%s%s\" at index %d", Quoted(s), name,
                                     lengthText, p));
        return false;
      }
      // E.g. "P8": index 4 is long, giving (4 % 4) * 64 + 3 * 16 + 12 = 60. "P16": index 3 is
      // short, giving 3 * 64 + 48 + 13 = 253. Pauses always have octave bits 3 and a frequency of
      // 0.
      const bool longPause = pauseIndex >= 4;
      const int code = longPause ? kPauseLongCode : kPauseShortCode;
      byte = static_cast<std::uint8_t>((pauseIndex % 4) * 64 + 3 * 16 + code);
      lengthValue = std::atoi(std::string(lengthText).c_str());
    }
    notes[count++] = byte;
    if (tones) AppendTone(*tones, freq, lengthValue, length, interval);
  }
  // An empty script reads no items and fails here with no message set.
  return count > 0;
}

bool FormatMusicScript(const TNoteArray& notes, bool withNumerator, bool withSpaces, std::string& script, std::string* errorMsg) {
  const std::string numerator = withNumerator ? "1/" : "";
  const std::string sep = withSpaces ? " " : "";
  std::string text;
  bool ok = true;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::uint8_t b = notes[i];
    // Empty bytes are skipped wherever they stand, not only at the end.
    if (b == kNoNote) continue;
    const int code = b & 0x0F;
    const int octaveIndex = (b >> 4) & 0x03;
    const int lengthIndex = b >> 6;
    const TNoteTableEntry* note = FindNoteByCode(code);
    // Code 12 maps to pause indexes 4..7 and codes 13 and 14 to 0..3, reversing the parser, so 60
    // formats as "P8" again.
    if (note && code >= kPauseLongCode) {
      const int pauseIndex = code == kPauseLongCode ? lengthIndex + 4 : lengthIndex;
      text += std::string("P") + numerator + kPauseLengthTexts[pauseIndex] + sep;
      continue;
    }
    // E.g. 137 formats as "A4 1/2 " with both options on and as "A42" with neither.
    const std::string rest = std::string(kOctaveTexts[octaveIndex]) + sep + numerator + kNoteLengthTexts[lengthIndex] + sep;
    if (note) {
      text += note->Name + rest;
    } else {
      // A code with no table entry (15) is marked with its array index, and the parser cannot read
      // that text back.
      text += FormatMsg("Index %d:%s", static_cast<int>(i), "?") + rest;
      ok = false;
    }
  }
  // Trimming removes the last separator.
  script = Trim(text);
  if (!ok) SetError(errorMsg, FormatMsg("Error in Music data!\\n\"%s\"", script));
  else if (errorMsg) errorMsg->clear();
  return ok;
}

std::string MusicScriptHelpText() {
  std::string notes;
  const auto& table = NoteTable();
  // Stops at the first pause entry and shows each code once, with a sharp followed by its flat in
  // brackets, e.g. "C#(Db)".
  for (std::size_t i = 0; i < table.size() && table[i].Code < kPauseLongCode; ++i) {
    if (i > 0 && table[i].Code == table[i - 1].Code) continue;
    if (!notes.empty()) notes += ", ";
    if (i + 1 < table.size() && table[i + 1].Code == table[i].Code)
      notes += std::string(table[i].Name) + "(" + table[i + 1].Name + ")";
    else notes += table[i].Name;
  }
  std::string octaves;
  for (const char* o : kOctaveTexts) octaves += std::string(o) + ", ";
  std::string lengths;
  for (int i = 3; i >= 0; --i) lengths += std::string("1/") + kNoteLengthTexts[i] + ", ";
  std::string pauses;
  for (int i = 7; i >= 0; --i) pauses += std::string("P 1/") + kPauseLengthTexts[i] + ", ";
  return "Music Note format = [Note][Octave][Length]"
         "\\n\\nValid Music Notes:\\n" +
         notes + "\\n\\nValid Octaves:\\n" + octaves + "\\n\\nValid Note length:\\n" + lengths +
         "\\n\\nMusic Pause format = P[Length]\\nValid Pause length:\\n" + pauses +
         "\\n\\n\"1/\" for length values and spaces in script text are optional."
         "\\n\"A42\" equals \"A4 1/2\" and \"P128\" equals \"P 1/128\"."
         "\\n\\nA Script may consist of up to " +
         std::to_string(kMusicNoteCount) + " Music Notes.";
}

namespace {

double WaveValue(TMusicWaveform waveform, double freq, std::uint64_t i) {
  // x counts periods since the tone began, because the caller restarts i at 0 for each tone.
  const double x = freq * (static_cast<double>(i) / kSampleRate);
  switch (waveform) {
  case wfSine: return std::sin(2 * std::numbers::pi * x);
  // Runs from -1 to 1 in each period. At a frequency of 0, x stays 0, giving a constant -1.
  case wfSawtooth: return 2 * (x - std::floor(x)) - 1;
  case wfTriangle: return std::fabs(4 * ((x + 0.25) - std::floor(x + 0.75))) - 1;
  case wfPulse: {
    // A pause has no period: it stays low like the sawtooth's pause.
    if (freq <= 0) return -1;
    // E.g. 440 Hz gives a 100-sample period that is high only from sample 95 on, a 5% pulse.
    const auto period = static_cast<std::uint64_t>(std::max(1.0, std::nearbyint(kSampleRate / freq)));
    const std::uint64_t pos = i % period;
    return static_cast<double>(pos) >= 0.95 * static_cast<double>(period) ? 1 : -1;
  }
  }
  return 0;
}

// E.g. a 250 ms tone is 250 * 44100 / 1000 = 11025 samples.
std::uint64_t ToneSamples(const TSound& tone) { return static_cast<std::uint64_t>(tone.len) * kSampleRate / 1000; }

// Little-endian, as RIFF requires.
void PutU32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}
void PutU16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

} // namespace

std::string MusicWavBytes(const TSoundsArray& sounds, int slot, bool minusOneOctave, TMusicWaveform waveform) {
  if (slot < 0 || slot > 8) throw std::out_of_range("MusicWavBytes: ESC slot out of range");
  if (waveform < wfSine || waveform > wfPulse) throw std::out_of_range("MusicWavBytes: unknown waveform");
  std::vector<const TSounds*> voices;
  // Slot 0 mixes all eight lists.
  if (slot > 0) voices.push_back(&sounds[static_cast<std::size_t>(slot - 1)]);
  else
    for (const auto& s : sounds) voices.push_back(&s);

  std::uint64_t total = 0;
  int active = 0;
  for (const TSounds* v : voices) {
    std::uint64_t sum = 0;
    for (const auto& tone : *v) sum += ToneSamples(tone);
    if (sum > 0) ++active;
    // A single slot lasts as long as its own tones; a mix lasts as long as its longest voice.
    total = slot > 0 ? sum : std::max(total, sum);
  }
  // The data size field is 32 bits; no tune of 48 notes comes near it.
  if (total == 0 || total * 2 + 38 > 0xFFFFFFFFull) return {};
  if (slot > 0) active = 1;
  // active is at least 1 here, because total > 0 needs a sounding voice. Splitting 80 percent
  // among the sounding voices keeps their sum within 16 bits, e.g. 3 voices get 26 each.
  const int amplitude = 80 / active;

  std::vector<std::int32_t> acc(total, 0);
  for (const TSounds* v : voices) {
    std::uint64_t pos = 0;
    for (const auto& tone : *v) {
      const double freq = minusOneOctave ? tone.Freq / 2 : tone.Freq;
      const std::uint64_t count = ToneSamples(tone);
      for (std::uint64_t i = 0; i < count && pos < total; ++i, ++pos) {
        const double w = WaveValue(waveform, freq, i);
        // Full scale 1.0 at amplitude 80 gives 65535 * 0.8 / 2 = 26214.
        acc[pos] += static_cast<std::int32_t>(std::nearbyint(65535.0 * (amplitude * w / 100.0) / 2.0));
      }
    }
  }

  const auto dataSize = static_cast<std::uint32_t>(total * 2);
  std::string out;
  out.reserve(46 + dataSize);
  out += "RIFF";
  // The file length minus the 8-byte RIFF header: 46 + dataSize - 8.
  PutU32(out, 38 + dataSize);
  out += "WAVE";
  out += "fmt ";
  // An 18-byte fmt chunk: the 16 PCM bytes plus the zero extension size written last.
  PutU32(out, 18);
  PutU16(out, 1); // PCM
  PutU16(out, 1); // mono
  PutU32(out, kSampleRate);
  // A byte rate of 88200 and a block align of 2 fit one 16-bit channel.
  PutU32(out, kSampleRate * 2);
  PutU16(out, 2);
  PutU16(out, 16);
  PutU16(out, 0);
  out += "data";
  PutU32(out, dataSize);
  // The low 16 bits of the sum are its two's-complement sample.
  for (std::int32_t a : acc) PutU16(out, static_cast<std::uint16_t>(a & 0xFFFF));
  return out;
}

bool WriteMusicWav(const std::string& fileName, const TSoundsArray& sounds, int slot, bool minusOneOctave,
                   TMusicWaveform waveform) {
  const std::string bytes = MusicWavBytes(sounds, slot, minusOneOctave, waveform);
  // When there is nothing to play, nothing is written, so the old preview file stays.
  if (bytes.empty()) return false;
  return WriteFileAtomically(fileName, bytes);
}

} // namespace vornix
