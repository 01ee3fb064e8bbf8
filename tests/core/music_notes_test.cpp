/*
 * Checks the music script language in both directions and the WAV preview. ParseMusicScript turns
 * text into one byte per note and can also fill one slot's tone list of frequencies and
 * milliseconds. FormatMusicScript writes bytes back as text in four styles. MusicWavBytes and
 * WriteMusicWav render tone lists as a 16-bit mono 44100 Hz WAV file. A Goertzel filter confirms
 * the rendered pitch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "core/music_notes.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

// Parses at length 8 and interval 0 for slot 1 without building tones. The array starts at 0
// rather than kNoNote, so any kNoNote the tests find was written by the parser itself.
TNoteArray Parse(std::string_view script, bool* ok = nullptr, std::string* err = nullptr) {
  TNoteArray notes;
  notes.fill(0);
  const bool result = ParseMusicScript(script, 8, 0, 1, nullptr, notes, err);
  if (ok) *ok = result;
  return notes;
}

TNoteArray OneNote(std::uint8_t b) {
  TNoteArray notes;
  notes.fill(kNoNote);
  notes[0] = b;
  return notes;
}

// Short and long length forms, flats written as the matching sharp, stray whitespace and a space
// inside "1/ 2" must all give the same byte. "C48" shows that C, octave 4 and 1/8 all encode as
// zero bits. Every byte after the note must be kNoNote.
TEST(ParseMusicScript, EncodesNotesAndPauses) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"A4 1/2", 0x89}, {"A42", 0x89},     {"P 1/128", 0x3D},      {"P128", 0x3D},  {"P8", 0x3C},
      {"P 1/1", 0xFC},  {"P16", 0xFD},     {"C#5 1/4", 0x51},      {"Db5 4", 0x51}, {"B71", 0xFB},
      {"C48", 0x00},    {"Bb6 1/8", 0x2A}, {" A4\r\n1/ 2 ", 0x89},
  };
  for (auto [script, byte] : cases) {
    bool ok = false;
    const TNoteArray notes = Parse(script, &ok);
    EXPECT_TRUE(ok) << script;
    EXPECT_EQ(notes[0], byte) << script;
    for (std::size_t i = 1; i < notes.size(); ++i) ASSERT_EQ(notes[i], kNoNote) << script;
  }
  bool ok = false;
  const TNoteArray notes = Parse("C4 1/4 P 1/16 G#7 1/1", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(notes[0], 0x40);
  EXPECT_EQ(notes[1], 0xFD);
  EXPECT_EQ(notes[2], 0xF8);
  EXPECT_EQ(notes[3], kNoNote);
}

// The message quotes the script with whitespace removed. The index is the 1-based position, in
// that compact text, of the last character of the faulty token, e.g. "A42A84": the "8" of A8 is
// character 5. A script that ends inside a note gets a shorter message without a quote. Notes read
// before the fault stay in the array.
TEST(ParseMusicScript, ReportsErrorsWithTheirPositionAndKeepsWhatWasRead) {
  struct TCase {
    const char* Script;
    const char* Message;
  };
  const TCase cases[] = {
      {"C416", "Error in Music script!\r\n\"C416\"\r\nWrong Length \"C416\" at index 4"},
      {"c4 1/4", "Error in Music script!\r\n\"c44\"\r\nWrong Note \"c\" at index 1"},
      {"A42 E#4 1/4", "Error in Music script!\r\n\"A42E#44\"\r\nWrong Note \"E#\" at index 5"},
      {"A42 A8 1/4", "Error in Music script!\r\n\"A42A84\"\r\nWrong Octave \"A8\" at index 5"},
      {"A42 A4X", "Error in Music script!\r\n\"A42A4X\"\r\nWrong Length \"A4X\" at index 6"},
      {"A42 P 1/3", "Error in Music script!\r\n\"A42P3\"\r\nWrong Length \"P3\" at index 5"},
      {"A42 P256", "Error in Music script!\r\n\"A42P256\"\r\nWrong Length \"P256\" at index 7"},
      // Scripts that stop inside a note.
      {"A42 A", "Missing script characters at the end"},
      {"A42 C#", "Missing script characters at the end"},
      {"A42 A4", "Missing script characters at the end"},
      {"A42 A 1/", "Missing script characters at the end"},
  };
  for (const auto& c : cases) {
    bool ok = true;
    std::string err;
    const TNoteArray notes = Parse(c.Script, &ok, &err);
    EXPECT_FALSE(ok) << c.Script;
    EXPECT_EQ(err, c.Message) << c.Script;
    // The cases that begin with a valid "A42" must keep its byte, and every later slot stays
    // empty.
    const bool firstNoteRead = std::strncmp(c.Script, "A42", 3) == 0;
    if (firstNoteRead) {
      EXPECT_EQ(notes[0], 0x89) << c.Script;
    }
    for (std::size_t i = firstNoteRead ? 1 : 0; i < notes.size(); ++i) ASSERT_EQ(notes[i], kNoNote) << c.Script;
  }
}

// 48 notes of four characters make 192, the longest valid script, which is quoted in full with the
// fault at index 192. Longer text is cut to its first 192 characters followed by "...".
TEST(ParseMusicScript, AnErrorQuotesALongScriptOnlyInPart) {
  // 48 notes of the longest form are quoted whole.
  std::string longest;
  for (int i = 0; i < 47; ++i) longest += "C#48";
  longest += "C#4X";
  bool ok = true;
  std::string err;
  Parse(longest, &ok, &err);
  EXPECT_EQ(err, "Error in Music script!\r\n\"" + longest + "\"\r\nWrong Length \"C#4X\" at index 192");
  // Something that is no script at all is not repeated whole.
  const std::string junk = "A4" + std::string(100000, 'x');
  Parse(junk, &ok, &err);
  EXPECT_EQ(err, "Error in Music script!\r\n\"" + junk.substr(0, 192) + "...\"\r\nWrong Length \"A4x\" at index 3");
}

// Blank input, or a bare "1/", fails with the error text cleared rather than kept, and every slot
// is left empty.
TEST(ParseMusicScript, EmptyScriptFailsWithoutMessage) {
  for (const char* script : {"", "  \r\n ", "1/"}) {
    bool ok = true;
    std::string err = "stale";
    const TNoteArray notes = Parse(script, &ok, &err);
    EXPECT_FALSE(ok) << script;
    EXPECT_EQ(err, "") << script;
    EXPECT_EQ(notes, OneNote(kNoNote));
  }
}

// Alternating G5 1/8 (0x17) and P16 (0xFD) fill all kMusicNoteCount slots. One note more fails,
// but the 48 notes already read stay.
TEST(ParseMusicScript, AcceptsFortyEightNotesAndRefusesMore) {
  std::string script;
  for (int i = 0; i < kMusicNoteCount; ++i) script += i % 2 ? "P16 " : "G5 1/8 ";
  bool ok = false;
  TNoteArray notes = Parse(script, &ok);
  ASSERT_TRUE(ok);
  for (int i = 0; i < kMusicNoteCount; ++i) EXPECT_EQ(notes[i], i % 2 ? 0xFD : 0x17) << i;

  std::string err;
  notes = Parse(script + "A4 1/4", &ok, &err);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "Script too long!\r\n(Up to 48 Music Notes are valid)");
  EXPECT_EQ(notes[47], 0xFD);
}

// Slots are numbered from 1, so slot 3 is sounds[2]; its old tones are replaced and other slots
// are left alone. Duration scales with length: at 8, 1/4 lasts 125 ms. Each note is followed by a
// silent gap of duration * interval / 32, truncated, and dropped below 1 ms, e.g. 125 * 8 / 32 =
// 31. Out-of-range inputs are clamped: -3 becomes 0, taken as 1, giving 125 / 8 = 15 ms, and 40
// becomes 15, giving 15 * 15 / 32 = 7. Slot 9 throws.
TEST(ParseMusicScript, BuildsTheSlotsToneList) {
  TSoundsArray sounds;
  sounds[2] = {{1, 1}}; // stale tones of slot 3 go
  sounds[0] = {{5, 5}}; // another slot is left alone
  TNoteArray notes;
  struct TCase {
    int Length, Interval;
    const char* Script;
    TSounds Expected;
  };
  const TCase cases[] = {
      {8, 0, "A4 1/4", {{440.0, 125}}},
      {8, 8, "A4 1/4", {{440.0, 125}, {0, 31}}},
      {8, 8, "P128 C7 1/1", {{0, 3}, {2093.0, 500}, {0, 125}}}, // 3 * 8 / 32 is below 1 ms: no gap
      {15, 15, "A5 1/8", {{880.0, 62}}},                        // the "off" config plays at the neutral tempo
      {0, 0, "A4 1/4", {{440.0, 15}}},                          // tempo 0 counts as 1
      {4, 0, "Eb6 1/2", {{2489.02 / 2, 125}}},
      {-3, 40, "A4 1/4", {{440.0, 15}, {0, 7}}}, // held to the nibbles' range 0..15
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ParseMusicScript(c.Script, c.Length, c.Interval, 3, &sounds, notes)) << c.Script;
    ASSERT_EQ(sounds[2].size(), c.Expected.size()) << c.Script;
    for (std::size_t i = 0; i < c.Expected.size(); ++i) {
      EXPECT_DOUBLE_EQ(sounds[2][i].Freq, c.Expected[i].Freq) << c.Script << " " << i;
      EXPECT_EQ(sounds[2][i].len, c.Expected[i].len) << c.Script << " " << i;
    }
  }
  EXPECT_EQ(sounds[0].size(), 1u);
  EXPECT_THROW(ParseMusicScript("A4 1/4", 8, 0, 9, &sounds, notes), std::out_of_range);
}

// Empty bytes are skipped wherever they sit. The numerator flag adds "1/" and the spaces flag
// separates parts. Without spaces, "A42P8" still reads back because each note's form ends
// unambiguously.
TEST(FormatMusicScript, WritesNotesInEveryStyle) {
  TNoteArray notes;
  notes.fill(kNoNote);
  notes[0] = 0x89; // A4 1/2
  notes[3] = 0x3C; // P 1/8, after skipped empty bytes
  notes[4] = 0x51; // C#5 1/4: sharps, never flats
  notes[5] = 0x3E; // code 14 is written like a short pause
  notes[47] = 0x3D;
  const std::tuple<bool, bool, const char*> cases[] = {
      {false, false, "A42P8C#54P128P128"},
      {true, true, "A4 1/2 P1/8 C#5 1/4 P1/128 P1/128"},
      {false, true, "A4 2 P8 C#5 4 P128 P128"},
      {true, false, "A41/2P1/8C#51/4P1/128P1/128"},
  };
  for (auto [numerator, spaces, expected] : cases) {
    std::string text;
    std::string err = "stale";
    EXPECT_TRUE(FormatMusicScript(notes, numerator, spaces, text, &err));
    EXPECT_EQ(text, expected);
    EXPECT_EQ(err, "");
  }
  std::string text;
  EXPECT_TRUE(FormatMusicScript(OneNote(0x3C), false, false, text));
  EXPECT_EQ(text, "P8");
  EXPECT_TRUE(FormatMusicScript(OneNote(kNoNote), true, true, text));
  EXPECT_EQ(text, "");
}

// A byte with note code 15 is written as "Index n:?" followed by its octave and length. The call
// returns false, and the error repeats the whole text.
TEST(FormatMusicScript, MarksBytesWithoutANote) {
  TNoteArray notes = OneNote(0x89);
  notes[1] = 0x9F; // code 15
  std::string text, err;
  EXPECT_FALSE(FormatMusicScript(notes, true, true, text, &err));
  EXPECT_EQ(text, "A4 1/2 Index 1:?5 1/2");
  EXPECT_EQ(err, "Error in Music data!\r\n\"A4 1/2 Index 1:?5 1/2\"");
}

// Valid bytes have a note code below 12, or codes 12 and 13 with both bits 4 and 5 set. Each such
// byte must survive all four styles, where bit 0 of style is the numerator and bit 1 is spaces.
TEST(FormatMusicScript, ParsesBackToEveryValidNoteByte) {
  for (int b = 0; b < 0xFF; ++b) {
    const int code = b & 0x0F;
    const bool valid = code < 12 || ((code == 12 || code == 13) && ((b >> 4) & 3) == 3);
    if (!valid) continue;
    for (int style = 0; style < 4; ++style) {
      std::string text;
      ASSERT_TRUE(FormatMusicScript(OneNote(static_cast<std::uint8_t>(b)), style & 1, style & 2, text)) << b;
      bool ok = false;
      std::string err;
      const TNoteArray back = Parse(text, &ok, &err);
      ASSERT_TRUE(ok) << b << " " << text << " " << err;
      ASSERT_EQ(back, OneNote(static_cast<std::uint8_t>(b))) << text;
    }
  }
  // A full tune survives too, also without separators between the notes.
  TNoteArray full;
  // Bits 6-7 vary with (i * 37) % 4, bits 4-5 with i % 4, and the note code runs through 0..11, so
  // the tune mixes every length, octave and note.
  for (int i = 0; i < kMusicNoteCount; ++i) full[i] = static_cast<std::uint8_t>((i * 37) % 4 * 64 + (i % 4) * 16 + i % 12);
  std::string text;
  ASSERT_TRUE(FormatMusicScript(full, false, false, text));
  bool ok = false;
  EXPECT_EQ(Parse(text, &ok), full);
  EXPECT_TRUE(ok);
}

// The octave and length lists end in ", " before the next heading, and line breaks appear as the
// two characters "\n".
TEST(MusicScriptHelpText, ListsTheLanguage) {
  EXPECT_EQ(MusicScriptHelpText(), "Music Note format = [Note][Octave][Length]"
                                   "\\n\\nValid Music Notes:\\nC, C#(Db), D, D#(Eb), E, F, F#(Gb), G, G#(Ab), A, A#(Bb), B"
                                   "\\n\\nValid Octaves:\\n4, 5, 6, 7, "
                                   "\\n\\nValid Note length:\\n1/1, 1/2, 1/4, 1/8, "
                                   "\\n\\nMusic Pause format = P[Length]\\nValid Pause length:\\n"
                                   "P 1/1, P 1/2, P 1/4, P 1/8, P 1/16, P 1/32, P 1/64, P 1/128, "
                                   "\\n\\n\"1/\" for length values and spaces in script text are optional."
                                   "\\n\"A42\" equals \"A4 1/2\" and \"P128\" equals \"P 1/128\"."
                                   "\\n\\nA Script may consist of up to 48 Music Notes.");
}

// The WAV file as the music editor's player would read it.
struct TWav {
  // The whole file; the samples begin after a 46-byte header, because the fmt chunk is 18 bytes
  // long.
  std::string Raw;
  std::vector<std::int16_t> Samples;

  std::uint32_t U32(std::size_t at) const {
    std::uint32_t v = 0;
    // Little-endian: the loop starts from the highest byte and shifts it up as lower bytes follow.
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(Raw[at + k]);
    return v;
  }
  std::uint16_t U16(std::size_t at) const {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(Raw[at]) | static_cast<std::uint8_t>(Raw[at + 1]) << 8);
  }
};

TWav ReadWav(const std::string& path) {
  TWav wav;
  wav.Raw = test::ReadFileText(path);
  // A file shorter than the header yields no samples, so the size checks that follow fail instead
  // of reading past the end.
  if (wav.Raw.size() < 46) return wav;
  for (std::size_t at = 46; at + 1 < wav.Raw.size(); at += 2) wav.Samples.push_back(static_cast<std::int16_t>(wav.U16(at)));
  return wav;
}

// Signal power at one frequency (Goertzel).
double PowerAt(const std::vector<std::int16_t>& s, std::size_t from, std::size_t count, double freq) {
  // The Goertzel recurrence at 44100 Hz; the returned value is the squared magnitude of one
  // frequency bin.
  const double w = 2 * std::numbers::pi * freq / 44100.0;
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const double s0 = s[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST(WriteMusicWav, WritesAnA4SineThatReadsBack) {
  test::TTempDir dir;
  TSoundsArray sounds;
  TNoteArray notes;
  ASSERT_TRUE(ParseMusicScript("A4 1/1", 8, 0, 2, &sounds, notes));
  const std::string file = dir.File("MusicTest.wav");
  ASSERT_TRUE(WriteMusicWav(file, sounds, 2, false, wfSine));
  const TWav wav = ReadWav(file);
  // A4 1/1 at length 8 lasts 500 ms, i.e. 22050 samples. The RIFF size is the data plus the 38
  // bytes that follow the size field.
  ASSERT_EQ(wav.Raw.size(), 46u + 2 * 22050);
  EXPECT_EQ(wav.Raw.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.U32(4), 38u + 2 * 22050);
  EXPECT_EQ(wav.Raw.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.U32(16), 18u);
  EXPECT_EQ(wav.U16(20), 1); // PCM
  EXPECT_EQ(wav.U16(22), 1); // mono
  EXPECT_EQ(wav.U32(24), 44100u);
  EXPECT_EQ(wav.U32(28), 88200u);
  EXPECT_EQ(wav.U16(32), 2);
  EXPECT_EQ(wav.U16(34), 16);
  EXPECT_EQ(wav.U16(36), 0);
  EXPECT_EQ(wav.Raw.substr(38, 4), "data");
  EXPECT_EQ(wav.U32(42), 2u * 22050);
  ASSERT_EQ(wav.Samples.size(), 22050u);

  const double at440 = PowerAt(wav.Samples, 0, 22050, 440);
  for (double other : {220.0, 400.0, 480.0, 880.0}) EXPECT_GT(at440, 1000 * PowerAt(wav.Samples, 0, 22050, other)) << other;
  int peak = 0;
  for (auto s : wav.Samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  // One voice peaks at 80 % of 32767, i.e. 26214, and the sine starts at phase 0, so sample 0 is
  // 0.
  EXPECT_NEAR(peak, 26214, 5); // 80 % of full scale for one voice
  EXPECT_EQ(wav.Samples[0], 0);

  // One octave lower for playback.
  ASSERT_TRUE(WriteMusicWav(file, sounds, 2, true, wfSine));
  const TWav low = ReadWav(file);
  ASSERT_EQ(low.Samples.size(), 22050u);
  EXPECT_GT(PowerAt(low.Samples, 0, 22050, 220), 1000 * PowerAt(low.Samples, 0, 22050, 440));
}

TEST(WriteMusicWav, MixesTheSlotsAndScalesEachVoice) {
  TSoundsArray sounds;
  sounds[0] = {{440, 100}};
  sounds[4] = {{440, 200}, {0, 100}};
  // Slot 0 mixes every slot; slot 1 is sounds[0] alone. 100 ms is 4410 samples, and slot 5 lasts
  // 300 ms, i.e. 13230.
  const std::string one = MusicWavBytes(sounds, 1, false, wfSine);
  const std::string all = MusicWavBytes(sounds, 0, false, wfSine);
  ASSERT_EQ(one.size(), 46u + 2 * 4410);
  ASSERT_EQ(all.size(), 46u + 2 * 13230); // the longest slot
  auto sample = [](const std::string& raw, std::size_t i) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[46 + 2 * i]) | static_cast<std::uint8_t>(raw[47 + 2 * i])
                                                                                      << 8);
  };
  // Two voices of 40 % each; in step while both play, then one alone, then silence.
  const std::size_t quarter = 25;                             // a quarter period of 440 Hz, about
  EXPECT_NEAR(sample(all, quarter), sample(one, quarter), 2); // 40 % + 40 % = 80 %
  // From 4410 on only slot 5 sounds, still at its mixed 40 %, so half of the single voice's 80 %.
  EXPECT_NEAR(sample(all, 4410 + quarter), sample(one, quarter) / 2, 2);
  EXPECT_EQ(sample(all, 13229), 0);
}

TEST(WriteMusicWav, PausesStaySilentInEveryWaveform) {
  TSoundsArray sounds;
  // 10 ms each is 441 samples: silence, then tone, then silence, 1323 in all.
  sounds[0] = {{0, 10}, {440, 10}, {0, 10}};
  for (auto wave : {wfSine, wfSawtooth, wfTriangle, wfPulse}) {
    const std::string raw = MusicWavBytes(sounds, 1, true, wave);
    ASSERT_EQ(raw.size(), 46u + 2 * 1323) << wave;
    std::vector<std::int16_t> s;
    for (std::size_t at = 46; at < raw.size(); at += 2)
      s.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[at]) | static_cast<std::uint8_t>(raw[at + 1]) << 8));
    for (std::size_t i = 1; i < 441; ++i) ASSERT_EQ(s[i], s[0]) << wave << " " << i;
    for (std::size_t i = 882; i < 1323; ++i) ASSERT_EQ(s[i], s[0]) << wave << " " << i;
    // A pause holds one constant value, either 0 or the lowest level at 80 % scale, depending on
    // the waveform.
    EXPECT_TRUE(s[0] == 0 || s[0] == -26214) << wave;
    int low = 0, high = 0;
    for (std::size_t i = 441; i < 882; ++i) {
      low = std::min<int>(low, s[i]);
      high = std::max<int>(high, s[i]);
    }
    // A full swing spans 52428, so more than 40000 means the tone is really playing.
    EXPECT_GT(high - low, 40000) << wave; // the tone itself swings
  }
}

TEST(WriteMusicWav, ReportsItsOwnWriteAndNeverLeavesAStaleTune) {
  test::TTempDir dir;
  const std::string file = dir.File("MusicTest.wav");
  test::WriteFileText(file, "old tune");
  TSoundsArray sounds;
  // With no tones in any slot there is nothing to write. Writing into a missing directory fails
  // too, and in all three cases the old file stays as it was.
  EXPECT_FALSE(WriteMusicWav(file, sounds, 0, false, wfSawtooth)); // nothing to play
  EXPECT_FALSE(WriteMusicWav(file, sounds, 3, false, wfSawtooth));
  sounds[2] = {{440, 50}};
  EXPECT_FALSE(WriteMusicWav(dir.File("missing/MusicTest.wav"), sounds, 3, false, wfSawtooth));
  EXPECT_EQ(test::ReadFileText(file), "old tune");
  EXPECT_TRUE(WriteMusicWav(file, sounds, 3, false, wfSawtooth));
  // 50 ms gives 2205 samples after the header.
  EXPECT_EQ(test::ReadFileText(file).size(), 46u + 2 * 2205);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u); // no temporary file left behind
  EXPECT_THROW(MusicWavBytes(sounds, 9, false, wfSine), std::out_of_range);
}

} // namespace
} // namespace vornix
