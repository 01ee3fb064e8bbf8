// The music editor's work over the eight slots, without its window: which
// editors take part, Apply, propagation, the combined preview and the
// script files with their messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/music_script_file.h"
#include "manager/music_editor_set.h"
#include "tests/manager/fake_links.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;

// Starts from the default tune, copies the given notes to the front of the note array and sets the
// config byte. The rest of the array stays as the default has it.
TVornixMusic Tune(std::initializer_list<std::uint8_t> notes, std::uint8_t config = 0x80) {
  TVornixMusic m = DefaultVornixMusic();
  std::copy(notes.begin(), notes.end(), m.Eep_Note_Array.begin());
  m.Eep_Note_Config = config;
  return m;
}

// The tests show A42 reading as "A4 1/2" and C58 as "C5 1/8". The save test writes them as
// NOTES=A42 with length 8 and interval 0, and NOTES=C58 with length 4 and interval 2.
const TVornixMusic A42 = Tune({0x89});
const TVornixMusic C58 = Tune({0x10}, 0x42);

class MusicEditorSet : public ::testing::Test {
protected:
  // An ESC found in the slot, holding the tune.
  void Esc(int slot, bool selected, const TVornixMusic& music) {
    // Marks the slot as found and whether it is selected, then fills its settings from a binary
    // settings section. The read must succeed before the tune is set.
    Escs[slot].TargetFound = true;
    Escs[slot].Selected = selected;
    Slots[slot].ReadSetupFromBinString(test::SettingsSection("x"));
    ASSERT_EQ(Slots[slot].ReadSettingResult(), _SetupReadSuccess);
    SetVornixMusic(Slots[slot], music);
    // Music is indexed from 0 while slots count from 1, so slot n is entry n - 1.
    Music[static_cast<std::size_t>(slot - 1)] = music;
  }
  void Open(bool individual, int current = 1) {
    // The request carries the fixture's ESCs, slots, working settings, the three display options,
    // the individual flag, the slot in front and the tunes.
    Request = std::make_unique<TMusicEditorRequest>(
        TMusicEditorRequest{Escs, Slots, Work, Octave, Spaces, Numerator, individual, current, Music});
    // Records every slot that the set brings to the front, in order.
    Set.OnActivateSlot = [this](int slot) { Activated.push_back(slot); };
    // Records what the set offers and for which ESC, then preselects as the manager does. Entries
    // for inactive slots are cleared and the choice is accepted.
    Set.OnSelectMusic = [this](std::vector<std::string>& list, int escNum, const TESCBool& active) {
      Offered = list;
      OfferedTo = escNum;
      const auto chosen = PreselectMusicSections(list, escNum);
      list.assign(chosen.begin(), chosen.end());
      for (std::size_t i = 0; i < list.size(); ++i)
        if (!active[i]) list[i].clear();
      return true;
    };
    Set.Init(*Request, Dir.Path());
  }
  std::vector<int> VisibleSlots() {
    std::vector<int> slots;
    for (int n = 1; n <= 8; ++n)
      if (Set.Visible(n)) slots.push_back(n);
    return slots;
  }
  std::string Text(int slot) { return Set.Editor(slot).Text(); }
  void WriteFile(const std::string& name, const std::string& text) { test::WriteFileText(Dir.File(name), text); }

  TScriptedInteraction User;
  test::TTempDir Dir;
  TESCArray Escs;
  TVornixArray Slots;
  TVornix Work;
  // All three display options start on. The options test switches them off through the set and
  // reads them back here.
  bool Octave = true, Spaces = true, Numerator = true;
  TVornixMusicAr Music{};
  std::unique_ptr<TMusicEditorRequest> Request;
  TMusicEditorSet Set;
  std::vector<int> Activated;
  std::vector<std::string> Offered;
  int OfferedTo = 0;
};

TEST_F(MusicEditorSet, IndividuallyEverySelectedEscHasATabWithItsOwnTune) {
  for (int n = 1; n <= 4; ++n) Esc(n, n == 2 || n == 3, n == 3 ? C58 : A42);
  Open(true, 2);
  // Individually, only the selected ESCs 2 and 3 get a tab, and the requested slot 2 is in front.
  EXPECT_EQ(VisibleSlots(), (std::vector<int>{2, 3}));
  EXPECT_EQ(Set.ActiveSlot(), 2);
  EXPECT_EQ(Text(2), "A4 1/2");
  EXPECT_EQ(Text(3), "C5 1/8");
  // Each tab also carries its ESC's own config byte, 0x42 for C58.
  EXPECT_EQ(Set.Editor(3).GetEep_Note_Config_Work(), 0x42);
}

TEST_F(MusicEditorSet, TogetherOnlyTheFirstSelectedEscShowsTheWorkingTune) {
  for (int n = 1; n <= 4; ++n) Esc(n, n >= 2, A42);
  SetVornixMusic(Work, C58);
  Open(false, 2);
  // Together, only the first selected ESC, number 2, has a tab, and it shows the working tune C58
  // rather than its ESC's A42.
  EXPECT_EQ(VisibleSlots(), std::vector<int>{2});
  EXPECT_EQ(Text(2), "C5 1/8");
}

// Nothing found and nothing read: all eight tabs, the first with the
// working settings' tune.
TEST_F(MusicEditorSet, WithoutEscsAllEightTabsShow) {
  SetVornixMusic(Work, C58);
  Open(false);
  // Every tab past the first one starts empty.
  EXPECT_EQ(VisibleSlots(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Text(1), "C5 1/8");
  EXPECT_EQ(Text(2), "");
}

// Apply writes only when something changed against what the editor opened
// with, so undoing an edit that was never written to the ESC applies the
// ESC's tune again.
TEST_F(MusicEditorSet, ApplyAfterUndoOfAnUnwrittenEditAppliesIt) {
  Esc(1, true, A42);
  SetVornixMusic(Work, C58); // edited before, not written
  Open(false);
  // The editor opened with C58, so nothing has changed against that yet.
  EXPECT_EQ(Set.ApplyMusic(), TMusicEditorSet::arUnchanged);
  // Undo goes back to A42, the ESC's tune, even though it was never shown in the editor.
  Set.Editor(1).Undo();
  EXPECT_EQ(Text(1), "A4 1/2");
  // Music[0] is cleared first so the write made by Apply can be seen.
  Music[0] = DefaultVornixMusic();
  ASSERT_EQ(Set.ApplyMusic(), TMusicEditorSet::arApplied);
  EXPECT_EQ(Music[0].Eep_Note_Array, A42.Eep_Note_Array);
  EXPECT_EQ(Music[0].Eep_Note_Config, A42.Eep_Note_Config);
}

TEST_F(MusicEditorSet, ApplyStopsAtAScriptErrorWithItsTabInFront) {
  for (int n = 1; n <= 3; ++n) Esc(n, true, A42);
  Open(true);
  // ESC 2's script ends in a stray "C#", which is the error, while ESC 3's edit is valid.
  Set.Editor(2).SetText("A4 1/2 C#");
  Set.Editor(3).SetText("E4 1/8");
  User.ExpectMessage(TMessageKind::mkError, "Missing script characters at the end");
  EXPECT_EQ(Set.ApplyMusic(), TMusicEditorSet::arFailed);
  // The failing tab is brought to the front, and only that one.
  EXPECT_EQ(Activated, std::vector<int>{2});
  // Apply stops at ESC 2, so ESC 3 keeps A42 even though its editor holds E4.
  EXPECT_EQ(Music[2].Eep_Note_Array[0], 0x89) << "ESC#3 not applied";
}

TEST_F(MusicEditorSet, PropagationCopiesMusicLengthOrIntervalToTheOthers) {
  // ESC 1 holds two notes with config 0x53. ESCs 2 and 3 hold C58 with 0x42.
  for (int n = 1; n <= 3; ++n) Esc(n, true, n == 1 ? Tune({0x89, 0x10}, 0x53) : C58);
  Open(true);
  Set.SetActiveSlot(3);
  EXPECT_EQ(Set.PropagateCaption(TMusicEditorSet::ppMusic), "Propagate Music of Editor for \"ESC#3\" to all other ESC Editors");
  EXPECT_EQ(Set.PropagateCaption(TMusicEditorSet::ppGenLength),
            "Propagate general Note length of Editor for \"ESC#3\" to all other ESC Editors");
  EXPECT_EQ(Set.PropagateCaption(TMusicEditorSet::ppGenInterval),
            "Propagate general Note interval of Editor for \"ESC#3\" to all other ESC Editors");
  Set.Propagate(TMusicEditorSet::ppGenLength);
  // ESC 1's 0x53 becomes 0x43 by taking ESC 3's length, while its notes stay as they were. Handing
  // on the interval then gives 0x42.
  EXPECT_EQ(Set.Editor(1).GetEep_Note_Config_Work(), 0x43);
  EXPECT_EQ(Text(1), "A4 1/2 C5 1/8");
  Set.Propagate(TMusicEditorSet::ppGenInterval);
  EXPECT_EQ(Set.Editor(1).GetEep_Note_Config_Work(), 0x42);

  Set.SetActiveSlot(1);
  Set.Propagate(TMusicEditorSet::ppMusic);
  for (int n : {2, 3}) {
    EXPECT_EQ(Text(n), "A4 1/2 C5 1/8") << n;
    EXPECT_EQ(Set.Editor(n).Eep_Note_Array_Work()[1], 0x10) << n;
  }
  // A script that does not read is not handed on.
  Set.Editor(1).SetText("A4 1/2 X");
  Set.Propagate(TMusicEditorSet::ppMusic);
  EXPECT_EQ(Text(2), "A4 1/2 C5 1/8");

  // Handing on a general value never switches music on or off: 15 meets
  // 15 as in the combos, and music that is off stays off.
  Set.Editor(1).SetInterval(15);
  Set.Editor(2).SetMusicOn(false);
  Set.SetActiveSlot(3);
  Set.Editor(3).SetLength(15);
  Set.Propagate(TMusicEditorSet::ppGenLength);
  // ESC 1 has interval 15 and takes length 15 from ESC 3, which gives 0xFE. ESC 2 has music off
  // and stays kMusicOff.
  EXPECT_EQ(Set.Editor(1).GetEep_Note_Config_Work(), 0xFE);
  EXPECT_EQ(Set.Editor(2).GetEep_Note_Config_Work(), kMusicOff);
  Set.Editor(3).SetInterval(15);
  Set.Propagate(TMusicEditorSet::ppGenInterval);
  EXPECT_EQ(Set.Editor(1).GetEep_Note_Config_Work(), 0xEF);
  EXPECT_EQ(Set.Editor(2).GetEep_Note_Config_Work(), kMusicOff);
}

// The options reach every editor and go back to the manager's.
TEST_F(MusicEditorSet, DisplayOptionsReformatEveryEditorAndAreKept) {
  for (int n = 1; n <= 2; ++n) Esc(n, true, A42);
  Open(true);
  Set.SetShowNumeratorInScript(false);
  Set.SetShowSpacesInScript(false);
  Set.SetPlaybackMinusOneOctave(false);
  // With the numerator and the spaces switched off, "A4 1/2" is written "A42" in every editor.
  EXPECT_EQ(Text(1), "A42");
  EXPECT_EQ(Text(2), "A42");
  EXPECT_FALSE(Numerator);
  EXPECT_FALSE(Spaces);
  EXPECT_FALSE(Octave);
}

TEST_F(MusicEditorSet, CombinedPreviewMixesTheTabsWithMusicOn) {
  std::vector<std::string> player;
  Esc(1, true, A42);
  // E4 1/8 is shorter than A42's 1/2, so A42 sets the length of the mix.
  Esc(2, true, Tune({0x04}));            // E4 1/8
  Esc(3, true, Tune({0x09}, kMusicOff)); // off: not heard
  Open(true);
  Set.OnStopMusic = [&] { player.push_back("close"); };
  Set.OnPlayMusic = [&](const std::string& file) { player.push_back("play " + file); };
  ASSERT_TRUE(Set.PlayAll());
  // The player is closed first, then the mixed file MusicTest.wav in the set's folder is played.
  EXPECT_EQ(player, (std::vector<std::string>{"close", "play " + Dir.File("MusicTest.wav")}));
  // The longest tune, 1/2 at length 8: 250 ms.
  EXPECT_EQ(std::filesystem::file_size(Dir.File("MusicTest.wav")), 46u + 2 * 11025);
  // The tune with music switched off produces no sound.
  EXPECT_TRUE(Set.Sounds()[2].empty());

  Set.Editor(2).SetText("E4 1/8 Q");
  player.clear();
  EXPECT_FALSE(Set.PlayAll());
  // When a tune does not read, the player is still closed but nothing is played.
  EXPECT_EQ(player, std::vector<std::string>{"close"}) << "a tune that does not read cancels the preview";
}

TEST_F(MusicEditorSet, AnalyzeGoesThroughEveryTabAndComesBack) {
  // ESC 2 is not selected and has no tab, so the analysis runs over ESCs 1 and 3.
  for (int n = 1; n <= 3; ++n) Esc(n, n != 2, A42);
  Open(true, 3);
  // An empty tab yields the "no commands" message rather than a valid result.
  Set.Editor(1).SetText("");
  User.ExpectMessage(TMessageKind::mkInfo, "No Script commands for ESC#1 found.")
      .ExpectMessage(TMessageKind::mkInfo, "All Script commands for ESC#3 seem to be valid.");
  // AnalyzeAll returns false because ESC 1 had no commands.
  EXPECT_FALSE(Set.AnalyzeAll());
  // Tabs 1 and 3 are brought to the front in turn, then 3 once more because it was in front
  // before.
  EXPECT_EQ(Activated, (std::vector<int>{1, 3, 3}));
  EXPECT_EQ(Set.ActiveSlot(), 3);
}

TEST_F(MusicEditorSet, ScriptFilesSaveLoadAndDeleteWithTheirMessages) {
  for (int n = 1; n <= 3; ++n) Esc(n, true, n == 2 ? C58 : A42);
  Open(true);
  // ESC 3's empty script is left out of the saved file, which therefore holds two sections.
  Set.Editor(3).SetText("");
  const std::string path = Dir.File("Duet.txt");
  // With no name, saving is disabled.
  EXPECT_FALSE(Set.FileButtons("").SaveEnabled);
  TMusicEditorSet::TFileButtons b = Set.FileButtons("Duet");
  EXPECT_TRUE(b.SaveEnabled);
  EXPECT_FALSE(b.LoadEnabled);
  EXPECT_EQ(b.SaveHint, "Analyze Music Script in the editor and save to a file \"" + path + "\".");

  User.ExpectMessage(TMessageKind::mkWarning, "Please enter a Music Script name.");
  // A name of only spaces counts as no name.
  EXPECT_FALSE(Set.SaveScript("  "));
  User.ExpectMessage(TMessageKind::mkInfo, "Music Script saved to\\n\\n\"" + path + "\"\\n\\nsuccessfully.");
  // "../Duet" still saves as Duet.txt in the set's folder, so the directory part of the name is
  // not followed.
  ASSERT_TRUE(Set.SaveScript("../Duet"));
  // The sections are numbered from MUSIC#1, lines end in CRLF and a blank line separates the
  // sections.
  EXPECT_EQ(test::ReadFileText(path), "[MUSIC#1]\r\nNOTES=A42\r\nNOTE_LENGTH=8\r\nNOTE_INTERVAL=0\r\n\r\n"
                                      "[MUSIC#2]\r\nNOTES=C58\r\nNOTE_LENGTH=4\r\nNOTE_INTERVAL=2\r\n");
  b = Set.FileButtons("Duet");
  EXPECT_TRUE(b.LoadEnabled && b.DeleteEnabled);
  EXPECT_EQ(b.SaveHint, "Analyze Music Script in the editor and overwrite file \"" + path + "\".");
  EXPECT_EQ(Set.ScriptNames(), std::vector<std::string>{"Duet"});

  // Overwriting asks; No keeps the file.
  User.ExpectQuestion(TQuestionKind::qkWarningYesNo,
                      "Music script " + path + " already exists!\\nProceed and overwrite the file?", false);
  // Answering No to the overwrite question keeps the file and makes the save return false.
  EXPECT_FALSE(Set.SaveScript("Duet"));

  // Two sections go to ESC 1 and 2 in their order.
  for (int n = 1; n <= 3; ++n) Set.Editor(n).SetText("");
  // The file's two sections go to ESC 1 and ESC 2 in file order, and ESC 3 stays empty.
  User.ExpectMessage(TMessageKind::mkInfo, "Music Script\\n\\n\"" + path + "\"\\n\\nloaded successfully for ESC# 1, 2.");
  ASSERT_TRUE(Set.LoadScript("Duet"));
  EXPECT_EQ(Offered, (std::vector<std::string>{"MUSIC#1", "MUSIC#2"}));
  EXPECT_EQ(Text(1), "A4 1/2");
  EXPECT_EQ(Text(2), "C5 1/8");
  EXPECT_EQ(Set.Editor(2).GetEep_Note_Config_Work(), 0x42);
  EXPECT_EQ(Text(3), "");

  User.ExpectQuestion(TQuestionKind::qkWarningYesNo, "Delete Music Script \"" + path + "\"?", true)
      .ExpectMessage(TMessageKind::mkInfo, "Music Script\\n\\n\"" + path + "\"\\n\\ndeleted successfully.");
  ASSERT_TRUE(Set.DeleteScript("Duet"));
  EXPECT_FALSE(std::filesystem::exists(path));
  User.ExpectMessage(TMessageKind::mkError, "Music Script \"" + path + "\" does not exist.");
  // A second delete finds no file and says so without asking.
  EXPECT_FALSE(Set.DeleteScript("Duet"));
  User.ExpectMessage(TMessageKind::mkError, "Music file \"" + path + "\" does not exist.");
  EXPECT_FALSE(Set.LoadScript("Duet"));
  User.ExpectMessage(TMessageKind::mkWarning, "Please pick a file name.");
  // "/" holds no file name, which gives a different warning than a missing file.
  EXPECT_FALSE(Set.LoadScript("/"));
  User.ExpectMessage(TMessageKind::mkWarning, "Please pick a Music Script name.");
  EXPECT_FALSE(Set.DeleteScript(""));
}

TEST_F(MusicEditorSet, SavingWithoutAValidScriptOrIntoAnUnwritableFolderSaysSo) {
  Esc(1, true, A42);
  Open(true);
  Set.Editor(1).SetText("A4 1/2 H");
  User.ExpectMessage(TMessageKind::mkWarning, "No valid Music Script found.");
  EXPECT_FALSE(Set.SaveScript("Tune"));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("Tune.txt")));

  // Only a saved file is reported saved.
  Set.Editor(1).SetText("A4 1/2");
  // A folder named Tune.txt means the file cannot be written.
  std::filesystem::create_directories(Dir.File("Tune.txt/inside"));
  User.ExpectMessage(TMessageKind::mkError, "Unable to write \"" + Dir.File("Tune.txt") + "\".");
  EXPECT_FALSE(Set.SaveScript("Tune"));
}

// One section goes to the ESC in front; the values of a file are nibbles
// however it writes them; a script that does not read fails the load and
// stays as written.
TEST_F(MusicEditorSet, LoadingTakesWhatTheFileHoldsAndNoMore) {
  for (int n = 1; n <= 3; ++n) Esc(n, true, DefaultVornixMusic());
  Open(true, 2);
  // The section is not named MUSIC#, the notes are padded with spaces and lines end in a bare LF.
  // The length -3 and interval 20 are brought into 0..15 as 0 and 15.
  WriteFile("One.txt", "[Solo]\nNOTES= A4 1/2 \nNOTE_LENGTH=-3\nNOTE_INTERVAL=20\n");
  User.ExpectMessage(TMessageKind::mkInfo,
                     "Music Script\\n\\n\"" + Dir.File("One.txt") + "\"\\n\\nloaded successfully for ESC# 2.");
  ASSERT_TRUE(Set.LoadScript("One"));
  // A file with one section is offered to ESC 2, the ESC in front, and ESC 1 is left empty.
  EXPECT_EQ(OfferedTo, 2);
  EXPECT_EQ(Text(1), "");
  EXPECT_EQ(Text(2), "A4 1/2");
  EXPECT_EQ(Set.Editor(2).Note_Len_Work(), 0);
  EXPECT_EQ(Set.Editor(2).Note_Intv_Work(), 15);

  // Section a has a length that is not a number and no interval. Section b's length is 2^32 + 8,
  // which comes out as 15, not as the 8 a 32-bit wrap would give. Section c holds a bad note.
  WriteFile("Three.txt", "[a]\nNOTES=C48\nNOTE_LENGTH=x\n[b]\nNOTES=D48\nNOTE_LENGTH=4294967304\nNOTE_INTERVAL=3\n"
                         "[c]\nNOTES=E48 Zz\nNOTE_LENGTH=8\n");
  // The error message shows the script with its spaces removed, and the index counts into that
  // form.
  User.ExpectMessage(TMessageKind::mkError, "Error in Music script!\\n\"E48Zz\"\\nWrong Note \"Z\" at index 4")
      .ExpectMessage(TMessageKind::mkWarning, "Music Script\\n\\n\"" + Dir.File("Three.txt") + "\"\\n\\nload failed.");
  EXPECT_FALSE(Set.LoadScript("Three"));
  EXPECT_EQ(Text(1), "C4 1/8");
  EXPECT_EQ(Set.Editor(1).GetEep_Note_Config_Work(), kMusicOff) << "no length in the file: 15, with interval 15";
  EXPECT_EQ(Set.Editor(2).Note_Len_Work(), 15);
  EXPECT_EQ(Set.Editor(2).Note_Intv_Work(), 3);
  // The script that failed stays in its editor exactly as the file wrote it.
  EXPECT_EQ(Text(3), "E48 Zz");
}

TEST(PreselectMusicSections, OneSectionGoesToTheGivenEscSeveralInTheirOrder) {
  using A = std::array<std::string, 8>;
  // A single section lands in the slot of the given ESC, here the third.
  EXPECT_EQ(PreselectMusicSections({"x"}, 3), (A{"", "", "x"}));
  // With several sections the ESC number does not matter: they fill the slots in order.
  EXPECT_EQ(PreselectMusicSections({"a", "b", "c"}, 3), (A{"a", "b", "c"}));
  // Anything past eight sections is dropped.
  EXPECT_EQ(PreselectMusicSections({"1", "2", "3", "4", "5", "6", "7", "8", "9"}, 1),
            (A{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(PreselectMusicSections({}, 1), A{});
}

} // namespace
} // namespace vornix
