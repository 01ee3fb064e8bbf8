#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/dialog_host.h"
#include "app/frame_info.h"
#include "app/qt_interaction.h"
#include "app/user_action.h"
#include "base/silent_abort.h"
#include "tests/app/shell_test_support.h"
#include "tests/support/modal_answer.h"

namespace vornix {
namespace {

using test::TModalAnswer;

class ProgressTest : public ::testing::Test {
protected:
  ~ProgressTest() override { CloseProgress(); }
  TfraInfo* Frame() const { return FQt.ProgressFrame(); }

  test::TMainFormScope FMain;
  test::TRecordingQtInteraction FQt;
  // Declared last so it is destroyed first, before the recorder it points to.
  TUserInteractionScope FScope{FQt};
};

TEST_F(ProgressTest, ProgressWindowDisablesTheMainWindowUntilItCloses) {
  SetProgressCaption("Flashing ESC# 2");
  int aborts = 0;
  // Range 0 to 10; the callback counts each abort.
  ShowProgress(10, true, true, [&] { ++aborts; });
  // Clearing the caption after the window is shown leaves its title as it was.
  SetProgressCaption("");
  TfrmModalDlg* host = NonModalDlg();
  ASSERT_NE(host, nullptr);
  ASSERT_NE(Frame(), nullptr);
  EXPECT_TRUE(host->isVisible());
  EXPECT_EQ(host->windowTitle(), "Flashing ESC# 2");
  EXPECT_EQ(Frame()->objectName(), "Info");
  EXPECT_FALSE(FMain.Main().isEnabled());
  auto* shot = Frame()->findChild<QToolButton*>("btnScreenshot");
  ASSERT_NE(shot, nullptr);
  EXPECT_FALSE(shot->icon().isNull()) << "a picture of its own, not a symbol font's glyph";

  SetProgress(4);
  AddProgress(2);
  auto* gauge = Frame()->findChild<QProgressBar*>("gauInfo");
  // 4 set, plus 2 added, gives 6.
  EXPECT_EQ(gauge->value(), 6);
  EXPECT_EQ(gauge->maximum(), 10);
  EXPECT_TRUE(gauge->isTextVisible());
  // The source holds a backslash and an n, and the label shows a real line break in their place.
  SetProgressText("Writing\\npage 6");
  EXPECT_EQ(Frame()->findChild<QLabel*>("lblText")->text(), "Writing\npage 6");

  // The close box does not close: it marks the operation aborted.
  host->close();
  EXPECT_TRUE(host->isVisible());
  EXPECT_TRUE(ProgressAborted());
  // The close box ran the abort callback once.
  EXPECT_EQ(aborts, 1);
  // So does Cancel.
  Frame()->findChild<QPushButton*>("btnCancel")->click();
  EXPECT_TRUE(ProgressAborted());

  CloseProgress();
  EXPECT_EQ(NonModalDlg(), nullptr);
  EXPECT_FALSE(host->isVisible());
  EXPECT_TRUE(FMain.Main().isEnabled());
  EXPECT_EQ(Frame(), nullptr);
}

TEST_F(ProgressTest, BoxShownDuringProgressCanBeAnswered) {
  // Real boxes are used here, so the answer below has to reach a box shown while the main window
  // is disabled.
  TQtUserInteraction real; // boxes shown for real, progress as well
  TUserInteractionScope scope(real);
  ShowProgress(10, true, true);
  EXPECT_FALSE(FMain.Main().isEnabled());
  TModalAnswer<TMessageBox> answer([](TMessageBox& box) {
    EXPECT_TRUE(box.isEnabled());
    if (!box.isEnabled()) box.done(QMessageBox::No); // nobody could answer it
    else box.button(QMessageBox::Yes)->click();
  });
  // True only if the box could be clicked Yes.
  EXPECT_TRUE(AskYesNo("Flash failed. Retry?"));
  CloseProgress();
  EXPECT_TRUE(FMain.Main().isEnabled());
}

TEST_F(ProgressTest, HiddenProgressAndCallsWithoutAWindowDoNothing) {
  // Hidden progress opens no window; the calls below change nothing, and with no window the state
  // reads as aborted.
  ShowProgress(10, false);
  EXPECT_EQ(NonModalDlg(), nullptr);
  SetProgress(3);
  AddProgress();
  EXPECT_EQ(GetProgress(), 0);
  EXPECT_TRUE(ProgressAborted());
  EXPECT_TRUE(FMain.Main().isEnabled());

  // Waiting mode: a text, no Cancel, the gauge goes round.
  ShowWaiting("Waiting for reboot...", false);
  ASSERT_NE(Frame(), nullptr);
  EXPECT_TRUE(Frame()->findChild<QWidget*>("pnlBottom")->isHidden());
  EXPECT_FALSE(Frame()->findChild<QProgressBar*>("gauInfo")->isTextVisible());
  SetProgress(99);
  AddProgress();
  EXPECT_EQ(GetProgress(), 0);
  EXPECT_FALSE(ProgressAborted());
}

TEST_F(ProgressTest, ProgressWindowGrowsWithItsTextAndNeverShrinks) {
  ShowProgress(10, true, true);
  TfrmModalDlg* host = NonModalDlg();
  const QSize first = host->size();
  SetProgressText("A much longer line of text than the window had room for at first\\nand a second line\\nand a third");
  const QSize grown = host->size();
  EXPECT_GT(grown.width(), first.width());
  EXPECT_GT(grown.height(), first.height());
  // Shorter text leaves the grown size unchanged.
  SetProgressText("short");
  EXPECT_EQ(host->size(), grown);
}

TEST_F(ProgressTest, AnActionThatEndsEarlyClosesItsProgressAndEnablesTheMainWindow) {
  // RunUserAction returns false when the action throws, and closes the progress the action opened.
  EXPECT_FALSE(RunUserAction([] {
    ShowProgress(5, true, true);
    SetProgress(2);
    throw ESilentAbort();
  }));
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(NonModalDlg(), nullptr);
  EXPECT_TRUE(FMain.Main().isEnabled());
  EXPECT_TRUE(FQt.Messages.empty()) << "the silent abort shows nothing";

  EXPECT_FALSE(RunUserAction([] {
    ShowWaiting("Connecting");
    // Any other exception is shown once, as an error, with its own text.
    throw std::runtime_error("Internal Error: MCU $1234 is not registered!");
  }));
  EXPECT_FALSE(ProgressShown());
  EXPECT_TRUE(FMain.Main().isEnabled());
  ASSERT_EQ(FQt.Messages.size(), 1u);
  EXPECT_EQ(FQt.Messages[0].first, TMessageKind::mkError);
  EXPECT_EQ(FQt.Messages[0].second, "Internal Error: MCU $1234 is not registered!");

  // An inner action that ends does not close the outer action's progress.
  EXPECT_TRUE(RunUserAction([] {
    ShowProgress(5);
    // The inner action returns false, yet the outer progress and action stay open until the outer
    // action ends.
    RunUserAction([] { throw ESilentAbort(); });
    EXPECT_TRUE(ProgressShown());
    EXPECT_TRUE(UserActionRunning());
  }));
  EXPECT_FALSE(ProgressShown());
  EXPECT_FALSE(UserActionRunning());
}

class DialogHostTest : public ::testing::Test {
protected:
  // The frame's object name and size are what the host's title, name and minimum width are derived
  // from.
  DialogHostTest() {
    FFrame.setObjectName("Flash_Assistant");
    FFrame.resize(300, 200);
    auto* layout = new QVBoxLayout(&FFrame);
    FEdit = new QLineEdit(&FFrame);
    layout->addWidget(FEdit);
  }
  test::TMainFormScope FMain;
  QWidget FFrame;
  QLineEdit* FEdit;
};

TEST_F(DialogHostTest, ModalHostShowsTheFrameAndReturnsItsResult) {
  int shows = 0;
  TModalAnswer<TfrmModalDlg> answer([&](TfrmModalDlg& host) {
    // The underscore in the frame's name becomes a space in the title, and the host's name is
    // "Form" followed by the frame's name.
    EXPECT_EQ(host.windowTitle(), "Flash Assistant");
    EXPECT_EQ(host.objectName(), "FormFlash_Assistant");
    EXPECT_EQ(host.Frame(), &FFrame);
    EXPECT_TRUE(FFrame.isVisible());
    EXPECT_GE(host.minimumWidth(), 300);
    EXPECT_TRUE(host.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Setting the frame's result ends the modal loop, and ShowModalDlg returns mrOk.
    SetFrameModalResult(&FFrame, mrOk);
  });
  EXPECT_EQ(ShowModalDlg(nullptr, &FFrame, true, {}, {},
                         [&](QWidget* f) {
                           EXPECT_EQ(f, &FFrame);
                           ++shows;
                         }),
            mrOk);
  EXPECT_EQ(shows, 1);
  // The frame is handed back to whoever made it.
  EXPECT_EQ(FFrame.parentWidget(), nullptr);
  EXPECT_FALSE(FFrame.isVisible());
}

TEST_F(DialogHostTest, FrameThatRefusesClosingKeepsTheHostOpen) {
  int asked = 0;
  TModalAnswer<TfrmModalDlg> answer([&](TfrmModalDlg& host) {
    host.close();
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(asked, 1);
    SetFrameModalResult(&FFrame, mrYes);
    EXPECT_TRUE(host.isVisible()) << "a result is a close too";
    host.close();
  });
  // Each close attempt asks the callback: the first close (asked 1) and the result (asked 2) are
  // refused, and the third attempt closes; closing by the close box returns mrCancel.
  const int result = ShowModalDlg(nullptr, &FFrame, false, {}, [&](QWidget*, bool& canClose) { canClose = ++asked >= 3; });
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(asked, 3);
}

TEST_F(DialogHostTest, KeyPreviewSeesKeysBeforeTheFocusedControl) {
  std::vector<int> seen;
  TModalAnswer<TfrmModalDlg> answer([&](TfrmModalDlg&) {
    QTest::keyClick(FEdit, Qt::Key_A);
    QTest::keyClick(FEdit, Qt::Key_F5);
    SetFrameModalResult(&FFrame, mrOk);
  });
  ShowModalDlg(nullptr, &FFrame, false, [&](QWidget*, QKeyEvent* key) {
    seen.push_back(key->key());
    // Returning true keeps the key from the edit, so A never reaches it while F5 is still seen.
    return key->key() == Qt::Key_A; // kept from the edit
  });
  EXPECT_EQ(seen, (std::vector<int>{Qt::Key_A, Qt::Key_F5}));
  EXPECT_EQ(FEdit->text(), "");
}

TEST_F(DialogHostTest, NonModalHostDisablesTheMainWindowUntilEnded) {
  EXPECT_TRUE(ShowNonModalDlg(nullptr, &FFrame, "Please wait"));
  ASSERT_NE(NonModalDlg(), nullptr);
  EXPECT_EQ(NonModalDlg()->windowTitle(), "Please wait");
  EXPECT_FALSE(FMain.Main().isEnabled());
  EXPECT_TRUE(NonModalDlg()->isEnabled());
  // True while a host is open; the second call finds none and returns false.
  EXPECT_TRUE(EndNonModalDlg());
  EXPECT_TRUE(FMain.Main().isEnabled());
  EXPECT_FALSE(EndNonModalDlg());
  // The frame is handed back without a parent, as with the modal host.
  EXPECT_EQ(FFrame.parentWidget(), nullptr);
}

} // namespace
} // namespace vornix
