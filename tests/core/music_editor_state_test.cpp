#include <gtest/gtest.h>

#include <filesystem>

#include "core/music_editor_state.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;

TVornixMusic Tune(std::initializer_list<std::uint8_t> notes, std::uint8_t config) {
  TVornixMusic m = DefaultVornixMusic();
  std::copy(notes.begin(), notes.end(), m.Eep_Note_Array.begin());
  m.Eep_Note_Config = config;
  return m;
}

class MusicEditorState : public ::testing::Test {
protected:
  // The ESC holds stored; the editor opens with opened.
  void Open(const TVornixMusic& stored, const TVornixMusic& opened) {
    E.Init(1, stored, &Sounds, Dir.File("MusicTest.wav"));
    E.LoadInitMusic(opened.Eep_Note_Array, opened.Eep_Note_Config);
  }
  void Open(const TVornixMusic& music) { Open(music, music); }
  std::pair<int, int> Config() const { return {E.Note_Len_Work(), E.Note_Intv_Work()}; }

  TScriptedInteraction User;
  test::TTempDir Dir;
  TSoundsArray Sounds;
  TMusicEditorState E;
};

// The combos never switch the music off: 15 with 15 is only "Music On"
// unticked. Ticking it again brings back what it had, or 8 and 0.
TEST_F(MusicEditorState, LengthIntervalAndMusicOnKeepTheirRules) {
  Open(Tune({0x89}, 0x80));
  EXPECT_TRUE(E.MusicOn());
  E.SetInterval(15);
  E.SetLength(15);
  EXPECT_EQ(Config(), std::make_pair(15, 14));
  E.SetInterval(15);
  EXPECT_EQ(Config(), std::make_pair(14, 15));
  EXPECT_TRUE(E.MusicOn());

  E.SetLength(6);
  E.SetInterval(3);
  E.SetMusicOn(false);
  EXPECT_EQ(E.GetEep_Note_Config_Work(), kMusicOff);
  EXPECT_FALSE(E.MusicOn());
  E.SetMusicOn(true);
  EXPECT_EQ(Config(), std::make_pair(6, 3));

  // A tune opened switched off comes back at 8 and 0, and off again it
  // remembers 15 and 15, so on once more is 8 and 0.
  Open(Tune({0x89}, kMusicOff));
  EXPECT_FALSE(E.MusicOn());
  E.SetMusicOn(true);
  EXPECT_EQ(Config(), std::make_pair(8, 0));
  E.SetMusicOn(false);
  E.SetMusicOn(true);
  EXPECT_EQ(Config(), std::make_pair(8, 0));
}

// The text shows the bytes with the display options; the person's text is
// read at once into the bytes, and the buttons follow.
TEST_F(MusicEditorState, TextAndBytesFollowEachOther) {
  Open(Tune({0x89, 0x3D, 0x51}, 0x80));
  EXPECT_EQ(E.Text(), "A4 1/2 P1/128 C#5 1/4");
  EXPECT_TRUE(E.Playable());
  E.SetShowNumeratorInMusicScript(false);
  E.SetShowSpacesInMusicScript(false);
  EXPECT_EQ(E.Text(), "A42P128C#54");
  EXPECT_FALSE(E.MusicChanged());

  E.SetText("A42 E4 1/8");
  EXPECT_EQ(E.Eep_Note_Array_Work()[1], 0x04);
  EXPECT_EQ(E.Eep_Note_Array_Work()[2], kNoNote);
  EXPECT_TRUE(E.MusicChanged());
  E.SetText("A42 H4");
  EXPECT_FALSE(E.Playable()) << "no play for a script that does not read";
  EXPECT_TRUE(E.TextHasData());
  E.SetText("  \r\n");
  EXPECT_FALSE(E.TextHasData());

  E.Undo();
  EXPECT_EQ(E.Text(), "A42P128C#54");
  EXPECT_FALSE(E.MusicChanged());
  E.SetDefault();
  EXPECT_TRUE(E.IsFactoryDefault());
  EXPECT_EQ(E.Text(), "");
  EXPECT_FALSE(E.MusicOn());
}

// Shown again from its bytes a broken script would lose all after its
// fault; it stays as written until it reads.
TEST_F(MusicEditorState, ABrokenScriptIsNotReformatted) {
  Open(DefaultVornixMusic());
  E.SetMusicScript("A4 1/2 X4 1/4 C5 1/8", 8, 0);
  EXPECT_FALSE(E.UpdateMusicText());
  EXPECT_EQ(E.Text(), "A4 1/2 X4 1/4 C5 1/8");
  User.ExpectMessage(TMessageKind::mkError, "Error in Music script!\\n\"A42X44C58\"\\nWrong Note \"X\" at index 4");
  EXPECT_FALSE(E.AnalyzeScript(false));
  E.SetMusicScript("A4 1/2   C5 8", 8, 0);
  EXPECT_TRUE(E.UpdateMusicText());
  EXPECT_EQ(E.Text(), "A4 1/2 C5 1/8");
}

TEST_F(MusicEditorState, AnalyzeAndSaveTellWhatIsWrong) {
  Open(DefaultVornixMusic());
  User.ExpectMessage(TMessageKind::mkInfo, "No Script commands for ESC#1 found.");
  EXPECT_FALSE(E.AnalyzeScript(true));
  E.SetText("C416");
  User.ExpectMessage(TMessageKind::mkError, "Error in Music script!\\n\"C416\"\\nWrong Length \"C416\" at index 4");
  TVornixMusic saved = Tune({0x01}, 0x11);
  EXPECT_FALSE(E.SaveMusic(saved));
  EXPECT_EQ(saved.Eep_Note_Array[0], 0x01) << "nothing saved";
  E.SetText("C4 1/4");
  User.ExpectMessage(TMessageKind::mkInfo, "All Script commands for ESC#1 seem to be valid.");
  EXPECT_TRUE(E.AnalyzeScript(true));
  E.SetMusicOn(true);
  ASSERT_TRUE(E.SaveMusic(saved));
  EXPECT_EQ(saved.Eep_Note_Array[0], 0x40);
  EXPECT_EQ(saved.Eep_Note_Array[1], kNoNote);
  EXPECT_EQ(saved.Eep_Note_Config, 0x80);
}

// What the ESC holds and what the editor opened with are two tunes: undo
// goes back to the ESC's, Apply compares with the opened one, so undoing an
// edit that was never written counts as a change.
TEST_F(MusicEditorState, UndoGoesToTheEscAndApplyComparesWithWhatWasOpened) {
  const TVornixMusic esc = Tune({0x89}, 0x80);
  const TVornixMusic unwritten = Tune({0x89, 0x04}, 0x82);
  Open(esc, unwritten);
  EXPECT_TRUE(E.MusicChanged());
  EXPECT_FALSE(E.ChangedSinceOpened());
  E.Undo();
  EXPECT_FALSE(E.MusicChanged());
  EXPECT_TRUE(E.ChangedSinceOpened());
  EXPECT_EQ(E.GetEep_Note_Config_Work(), 0x80);
}

TEST_F(MusicEditorState, GotMusicIsAShortTuneOfNotesAndBreaths) {
  Open(DefaultVornixMusic());
  E.SetGotMusic();
  EXPECT_EQ(E.Text(), "E5 1/8 G5 1/8 A5 1/4 P1/16 A5 1/8 B5 1/8 C6 1/4 P1/16 B5 1/8 G5 1/8 E5 1/2");
  EXPECT_EQ(E.GetEep_Note_Config_Work(), 128);
  EXPECT_TRUE(E.Playable());
}

// Play lets the player go of the preview file, writes it anew for this
// slot and hands it to the player: a sawtooth of A4 at full voice.
TEST_F(MusicEditorState, PlayWritesThePreviewAfterThePlayerLetGoOfIt) {
  // The player writes down whether the file it closes is still the one it
  // played.
  std::vector<std::string> player;
  const std::string file = Dir.File("MusicTest.wav");
  std::string played;
  E.OnStopMusic = [&] {
    if (!std::filesystem::exists(file)) player.push_back("close, no file");
    else player.push_back(test::ReadFileText(file) == played ? "close as played" : "close rewritten");
  };
  E.OnPlayMusic = [&](const std::string& f) {
    played = test::ReadFileText(f);
    player.push_back("play " + f);
  };
  Open(DefaultVornixMusic());
  E.SetText("A4 1/8");
  EXPECT_FALSE(E.Play()) << "music off plays nothing";
  E.SetMusicOn(true);
  E.SetPlaybackMinusOneOctave(false);
  ASSERT_TRUE(E.Play());
  const std::string wav = test::ReadFileText(file);
  // 1/8 at length 8 lasts 62 ms: 2734 samples.
  const std::string header("RIFF\x82\x15\x00\x00WAVEfmt \x12\x00\x00\x00\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00"
                           "\x02\x00\x10\x00\x00\x00"
                           "data\x5C\x15\x00\x00",
                           46);
  ASSERT_EQ(wav.size(), 46u + 2 * 2734);
  EXPECT_EQ(wav.substr(0, 46), header);
  EXPECT_EQ(wav.substr(46, 8), std::string("\x9A\x99\xA5\x9B\xB0\x9D\xBB\x9F", 8));

  // One octave lower: 220 Hz; the file is written anew only after the
  // player closed the old one.
  E.SetPlaybackMinusOneOctave(true);
  ASSERT_TRUE(E.Play());
  EXPECT_EQ(test::ReadFileText(file).substr(46, 8), std::string("\x9A\x99\xA0\x9A\xA5\x9B\xAB\x9C", 8));
  EXPECT_EQ(player, (std::vector<std::string>{"close, no file", "play " + file, "close as played", "play " + file}));
}

} // namespace
} // namespace vornix
