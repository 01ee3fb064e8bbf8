// The music editor's frames offscreen: the controls follow the editor's
// rules, Apply and Abort end the dialog with their results, and the
// preview reaches the player (a fake that writes down what it is told).
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "app/qt_text.h"
#include "core/music_editor_state.h"
#include "pages/music_editor.h"
#include "pages/music_editor_all.h"
#include "pages/music_player.h"
#include "pages/music_select.h"
#include "tests/pages/setup_workspace_fake.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;

class TFakePlayer final : public TMusicPlayer {
public:
  // Writes "play" with only the file's name, and "close", into the journal the fixture owns; every
  // Play reports success.
  explicit TFakePlayer(std::vector<std::string>& journal) : FJournal(journal) {}
  bool Play(const std::string& fileName) override {
    FJournal.push_back("play " + std::filesystem::path(fileName).filename().string());
    return true;
  }
  void Close() override { FJournal.push_back("close"); }

private:
  std::vector<std::string>& FJournal;
};

class MusicEditorFrames : public ::testing::Test {
protected:
  // ESC#1 to ESC#3 found and read, each with the tune.
  void Open(bool individual, const TVornixMusic& tune) {
    // Escs and Slots are indexed by ESC number from 1, while Music is indexed from 0, hence n - 1.
    for (int n = 1; n <= 3; ++n) {
      Escs[n].TargetFound = Escs[n].Selected = true;
      // Each slot reads a section built from the default spec and then gets the tune.
      Slots[n].ReadSetupFromBinString(test::TSection(test::TSectionSpec{}).Bytes());
      SetVornixMusic(Slots[n], tune);
      Music[static_cast<std::size_t>(n - 1)] = tune;
    }
    // The request is built only after all three slots are filled.
    Request = std::make_unique<TMusicEditorRequest>(
        TMusicEditorRequest{Escs, Slots, Work, Octave, Spaces, Numerator, individual, 1, Music});
    // Dir is where the preview writes MusicTest.wav.
    Frame.Init(*Request, Dir.Path());
  }
  // Editor numbers follow ESC numbers, from 1.
  TfraMusicEditor& Tab(int slot) { return *Frame.Editor(slot); }
  template <class T> T* In(QWidget& w, const char* name) { return w.findChild<T*>(name); }
  void Click(QWidget& w, const char* name) {
    auto* b = w.findChild<QAbstractButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    // A disabled button fails the test here rather than letting click() do nothing.
    ASSERT_TRUE(b->isEnabled()) << name;
    b->click();
  }

  TScriptedInteraction User;
  test::TTempDir Dir;
  std::vector<std::string> Player;
  // Player is declared above Frame, so the journal exists when the fake player takes its
  // reference, and outlives the frame because members are destroyed in reverse order.
  TfraMusicEditorAll Frame{nullptr, std::make_unique<TFakePlayer>(Player)};
  TESCArray Escs;
  TVornixArray Slots;
  TVornix Work;
  bool Octave = true, Spaces = true, Numerator = true;
  TVornixMusicAr Music{};
  std::unique_ptr<TMusicEditorRequest> Request;
};

// A tune that the editor shows as "A4 1/2" with music on.
TVornixMusic A42() {
  TVornixMusic m = DefaultVornixMusic();
  m.Eep_Note_Array[0] = 0x89;
  m.Eep_Note_Config = 0x80;
  return m;
}

TEST_F(MusicEditorFrames, TheControlsFollowTheRulesOfLengthIntervalAndMusicOn) {
  Open(true, A42());
  TfraMusicEditor& e = Tab(1);
  EXPECT_EQ(e.Memo()->toPlainText(), "A4 1/2");
  EXPECT_TRUE(e.MusicOnBox()->isChecked());
  EXPECT_FALSE(In<QToolButton>(e, "sbtnUNDO_Eep_Note_Config")->isEnabled());
  // activated is emitted directly as a user's choice; setCurrentIndex would not emit it.
  emit e.IntervalBox()->activated(15);
  emit e.LengthBox()->activated(15);
  EXPECT_EQ(e.LengthBox()->currentIndex(), 15);
  // With length and interval both asked for at 15, the interval is left at 14 and Undo becomes
  // available.
  EXPECT_EQ(e.IntervalBox()->currentIndex(), 14);
  EXPECT_TRUE(e.MusicOnBox()->isChecked());
  EXPECT_TRUE(In<QToolButton>(e, "sbtnUNDO_Eep_Note_Config")->isEnabled());

  e.MusicOnBox()->click();
  EXPECT_FALSE(e.MusicOnBox()->isChecked());
  EXPECT_EQ(e.LengthBox()->currentIndex(), 15);
  // With music off, both boxes show 15 and are disabled, and Play is disabled too.
  EXPECT_EQ(e.IntervalBox()->currentIndex(), 15);
  EXPECT_FALSE(e.LengthBox()->isEnabled());
  EXPECT_FALSE(e.IntervalBox()->isEnabled());
  EXPECT_FALSE(In<QToolButton>(e, "sbtnPlay")->isEnabled()) << "music off plays nothing";
  e.MusicOnBox()->click();
  EXPECT_EQ(e.LengthBox()->currentIndex(), 15);
  // Turning music on again brings back the interval of 14 it had before.
  EXPECT_EQ(e.IntervalBox()->currentIndex(), 14);
  EXPECT_TRUE(e.LengthBox()->isEnabled());

  Click(e, "sbtnUNDO_Eep_Note_Config");
  // Undo returns the boxes to 8 and 0.
  EXPECT_EQ(e.LengthBox()->currentIndex(), 8);
  EXPECT_EQ(e.IntervalBox()->currentIndex(), 0);
  Click(e, "btnSetGotMusic");
  EXPECT_EQ(e.Memo()->toPlainText().left(13), "E5 1/8 G5 1/8");
  Click(e, "sbtnDEFAULT_Eep_Note_Config");
  EXPECT_EQ(e.Memo()->toPlainText(), "");
  EXPECT_FALSE(In<QToolButton>(e, "sbtnDEFAULT_Eep_Note_Config")->isEnabled());
  EXPECT_FALSE(In<QPushButton>(e, "btnAnalyzeScript")->isEnabled());
}

TEST_F(MusicEditorFrames, ThePlayerSeesPlayAndStop) {
  Open(true, A42());
  Click(Tab(1), "sbtnPlay");
  // Each preview closes the player before playing.
  EXPECT_EQ(Player, (std::vector<std::string>{"close", "play MusicTest.wav"}));
  EXPECT_TRUE(std::filesystem::exists(Dir.File("MusicTest.wav")));
  Click(Tab(1), "sbtnStop");
  Frame.Pages()->setCurrentIndex(1);
  Click(Frame, "sbtnPlayMusic");
  Click(Frame, "sbtnStopMusic");
  Click(Frame, "btnAbort");
  EXPECT_EQ(Player, (std::vector<std::string>{"close", "play MusicTest.wav", "close", "close", "close", "play MusicTest.wav",
                                              "close", "close"}));
  // Abort ends the dialog with 3, the same result Apply gives when nothing changed.
  EXPECT_EQ(Frame.ModalResult(), 3);
}

TEST_F(MusicEditorFrames, ApplyEndsWithOkOnlyForAChangeThatReads) {
  Open(true, A42());
  Click(Frame, "btnApplyMusic");
  EXPECT_EQ(Frame.ModalResult(), 3) << "nothing changed";

  Frame.Pages()->setCurrentIndex(2);
  QPlainTextEdit* memo = Tab(3).Memo();
  memo->moveCursor(QTextCursor::End);
  // The stray X after a complete note makes the script unreadable.
  memo->insertPlainText(" C5 1/8 X");
  User.ExpectMessage(TMessageKind::mkError, "Missing script characters at the end");
  Click(Frame, "btnApplyMusic");
  EXPECT_EQ(Frame.ModalResult(), 0) << "the editor stays open";
  // textCursor() gives a copy still at the end of the text, and deleting through it removes the X
  // from the document.
  memo->textCursor().deletePreviousChar();
  Click(Frame, "btnApplyMusic");
  EXPECT_EQ(Frame.ModalResult(), 1);
  // Only ESC#3's tune, Music[2], changed; ESC#1's second note stays empty.
  EXPECT_EQ(Music[2].Eep_Note_Array[1], 0x10);
  EXPECT_EQ(Music[0].Eep_Note_Array[1], kNoNote);
}

TEST_F(MusicEditorFrames, PropagateCaptionsNameTheTabInFrontAndTheOptionsApplyToAll) {
  Open(true, A42());
  Frame.Pages()->setCurrentIndex(1);
  EXPECT_EQ(Frame.PropagateAction(TMusicEditorSet::ppMusic)->text(),
            "Propagate Music of Editor for \"ESC#2\" to all other ESC Editors");
  EXPECT_TRUE(Tab(2).LengthLabel()->actions().contains(Frame.PropagateAction(TMusicEditorSet::ppGenLength)));
  Frame.PropagateAction(TMusicEditorSet::ppMusic)->trigger();
  In<QCheckBox>(Frame, "chbShowNumerator")->click();
  // Propagating copied ESC#2's tune to ESC#3, and with the numerator option off it reads "A4 2";
  // the option is written back to the fixture's Numerator.
  EXPECT_EQ(Tab(3).Memo()->toPlainText(), "A4 2");
  EXPECT_FALSE(Numerator);
  // Only the slots that take part have a tab.
  EXPECT_TRUE(Frame.Pages()->isTabVisible(2));
  // Only three slots take part, so tab index 3 is hidden.
  EXPECT_FALSE(Frame.Pages()->isTabVisible(3));
}

TEST(MusicSelectFrame, RowsOfTheEditorsTabsWithTheSectionsPreselected) {
  TfraMusicSelect frame;
  std::vector<std::string> list = {"Lead", "Bass", "Drums"};
  TESCBool active{};
  // Slots 1, 3 and 4 are active, from the zero-based array; row 2 is hidden.
  active[0] = active[2] = active[3] = true;
  frame.Init(list, 4, active);
  EXPECT_EQ(frame.ComboBox(1)->count(), 4);
  EXPECT_EQ(frame.ComboBox(1)->currentText(), "Lead");
  EXPECT_EQ(frame.ComboBox(3)->currentText(), "Drums");
  EXPECT_EQ(frame.ComboBox(4)->currentText(), "");
  EXPECT_FALSE(frame.Row(2)->isVisibleTo(&frame));
  frame.ComboBox(4)->setCurrentIndex(2);
  frame.findChild<QPushButton*>("btnOK")->click();
  EXPECT_EQ(frame.ModalResult(), 1);
  // After OK the list holds eight entries, one per slot: an inactive slot's is empty and slot 4
  // now holds Bass.
  EXPECT_EQ(list, (std::vector<std::string>{"Lead", "", "Drums", "Bass", "", "", "", ""}));

  std::vector<std::string> one = {"Solo"};
  // The same frame is initialised again with one name and three rows.
  frame.Init(one, 3, active);
  EXPECT_EQ(frame.ComboBox(1)->currentText(), "");
  EXPECT_EQ(frame.ComboBox(3)->currentText(), "Solo");
}

// Without an audio device the preview says so in the log and plays nothing;
// it neither waits nor takes the program down.
TEST(MusicPlayer, WithoutAnAudioDeviceAPlayFailsInTheLog) {
  // The test needs a machine with no audio output, so it is skipped where one exists.
  if (!QMediaDevices::defaultAudioOutput().isNull()) GTEST_SKIP() << "this machine has an audio output";
  test::TLogSession log;
  test::TTempDir dir;
  // A file holding only the four bytes "RIFF" stands where the preview file would be.
  test::WriteFileText(dir.File("MusicTest.wav"), "RIFF");
  auto player = CreateMusicPlayer();
  EXPECT_FALSE(player->Play(dir.File("MusicTest.wav")));
  player->Close();
  const auto lines = test::LogLines(log.Tree());
  EXPECT_EQ(lines, std::vector<std::string>{"0|Music playback failed: no audio output device found."});
}

} // namespace
} // namespace vornix
