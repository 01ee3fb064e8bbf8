// The music editor from the window against the simulated flight controller
// with four ESCs: opened from the setup page, a tune edited, handed to every
// ESC and written; a fresh read shows it on each of them.
#include <gmock/gmock.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/dialog_host.h"
#include "app/file_dialogs.h"
#include "app/shape.h"
#include "core/music_notes.h"
#include "pages/esc_combos.h"
#include "pages/music_editor.h"
#include "pages/music_editor_all.h"
#include "tests/app/sim_window_rig.h"
#include "tests/support/modal_answer.h"

namespace vornix {
namespace {

using test::TModalAnswer;
using test::TSimWindowRig;

// The music editor in the dialog that opened; a dialog without one is
// closed, so the test goes on to fail on what it expected.
TfraMusicEditorAll* EditorIn(TfrmModalDlg& host) {
  auto* editor = host.findChild<TfraMusicEditorAll*>();
  if (!editor) {
    ADD_FAILURE() << "no music editor in the dialog";
    host.reject();
  }
  return editor;
}

std::vector<int> VisibleTabs(TfraMusicEditorAll& editor) {
  std::vector<int> shown;
  for (int i = 0; i < 8; ++i)
    if (editor.Pages()->isTabVisible(i)) shown.push_back(i + 1);
  return shown;
}

void Click(QWidget& parent, const char* name) {
  auto* b = parent.findChild<QAbstractButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  ASSERT_TRUE(b->isEnabled()) << name;
  b->click();
}

TEST(MusicEditorWorkflow, ATuneEditedForEveryEscIsWrittenAndReadsBack) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  TVornixInterfaceManager& m = rig.M();
  TfraESCCombos& page = *rig.Window->SetupPage();
  rig.ConnectAndCheck();
  rig.Click("btnReadSetup");
  ASSERT_EQ(m.VornixWork().ReadSettingResult(), _SetupReadSuccess);

  // A click on the music value opens the editor: four ESCs selected, music
  // not merged, so each has its own tab. Abort changes nothing.
  std::vector<int> tabs;
  {
    TModalAnswer<TfrmModalDlg> abort([&](TfrmModalDlg& host) {
      if (TfraMusicEditorAll* editor = EditorIn(host)) {
        tabs = VisibleTabs(*editor);
        Click(*editor, "btnAbort");
      }
    });
    QTest::mouseClick(page.Group(Eep_Note_Config_ID).lbl, Qt::LeftButton);
  }
  EXPECT_EQ(tabs, (std::vector<int>{1, 2, 3, 4}));

  // The tune of ESC#1 is typed, handed to the others and applied; the
  // person agrees to write it to each ESC.
  const std::string script = "E5 1/8 G5 1/8 A5 1/4 P1/16 C6 1/2";
  rig.User.Answer = true;
  rig.User.Messages.clear();
  {
    TModalAnswer<TfrmModalDlg> apply([&](TfrmModalDlg& host) {
      TfraMusicEditorAll* found = EditorIn(host);
      if (!found) return;
      TfraMusicEditorAll& editor = *found;
      TfraMusicEditor& first = *editor.Editor(1);
      first.Memo()->setPlainText(QString::fromStdString(script));
      Click(first, "chbMusicOn");
      editor.PropagateAction(TMusicEditorSet::ppMusic)->trigger();
      Click(editor, "btnApplyMusic");
    });
    page.MusicEditorButton()->click();
  }
  EXPECT_TRUE(rig.User.Has("? Do you want to write the Music paramters now to each individual ESC?"))
      << ::testing::PrintToString(rig.User.Messages);
  EXPECT_TRUE(rig.User.Has("Multiple ESC Write successfull:")) << ::testing::PrintToString(rig.User.Messages);
  ASSERT_EQ(m.WriteResults().size(), 4u);

  // Read afresh from every ESC.
  for (int n = 1; n <= 4; ++n) m.VornixStoredOf(n).Init();
  rig.Click("btnCheck");
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const TVornix& esc = m.VornixStoredOf(n);
    ASSERT_EQ(esc.ReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(esc.GetParameterValue(Eep_Note_Config_ID), 0x80);
    std::string text;
    ASSERT_TRUE(FormatMusicScript(esc._Eep_Note_Array(), true, false, text));
    EXPECT_EQ(text, "E51/8G51/8A51/4P1/16C61/2");
  }

  // With music on the ESC the music group's default button opens the editor as well.
  rig.Click("btnReadSetup");
  {
    TModalAnswer<TfrmModalDlg> abort([&](TfrmModalDlg& host) {
      if (TfraMusicEditorAll* editor = EditorIn(host)) Click(*editor, "btnAbort");
    });
    ASSERT_TRUE(page.Group(Eep_Note_Config_ID).btnDef->isEnabled());
    page.Group(Eep_Note_Config_ID).btnDef->click();
  }
}

// The editor under a virtual display: VORNIX_SCREENSHOT keeps the picture its
// own screenshot button saves (the README's development notes).
TEST(MusicEditorScreenshot, SavesTheEditorWithAnExampleTune) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ConnectAndCheck();
  rig.Click("btnReadSetup");
  const char* kept = std::getenv("VORNIX_SCREENSHOT");
  const std::string path = kept && *kept ? std::string(kept) : rig.Dir.File("music.png");
  std::filesystem::remove(path);
  std::string proposed;
  const TFileDialogHandler before = SetFileDialogHandler([&](const TFileDialogSpec& request) {
    proposed = request.FileName;
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{path, 0});
  });
  {
    TModalAnswer<TfrmModalDlg> shoot([&](TfrmModalDlg& host) {
      TfraMusicEditorAll* found = EditorIn(host);
      if (!found) return;
      TfraMusicEditorAll& editor = *found;
      host.resize(host.size().expandedTo(QSize(760, 480)));
      Click(*editor.Editor(1), "btnSetGotMusic");
      editor.Pages()->setCurrentIndex(1);
      Click(*editor.Editor(2), "btnSetGotMusic");
      editor.Pages()->setCurrentIndex(0);
      Click(editor, "btnScreenshot");
      Click(editor, "btnAbort");
    });
    rig.Window->SetupPage()->MusicEditorButton()->click();
  }
  SetFileDialogHandler(before);
  EXPECT_EQ(proposed.rfind("Music_Editor_", 0), 0u) << proposed;
  QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull()) << "no picture saved at " << path;
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 5)
    for (int x = 0; x < shot.width(); x += 5) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 5u);
}

} // namespace
} // namespace vornix
