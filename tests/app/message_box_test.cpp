/*
 * Tests the message-box and input helpers against the real Qt dialogs. Each test sets up a
 * TModalAnswer callback that acts on the box once it is shown modally, then calls the helper that
 * shows it and checks its result and side effects. The fixture keeps a main-form scope and
 * installs a TQtUserInteraction for each test's lifetime. Screenshot tests route the file dialog
 * through SetFileDialogHandler and then clear it with an empty handler so later tests are
 * unaffected. ProposedScreenshotName is also checked directly with fixed dates.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDate>
#include <QImage>
#include <QInputDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/file_dialogs.h"
#include "app/qt_interaction.h"
#include "app/screenshot.h"
#include "base/format.h"
#include "base/silent_abort.h"
#include "tests/app/shell_test_support.h"
#include "tests/support/modal_answer.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::TModalAnswer;

class MessageBoxTest : public ::testing::Test {
protected:
  test::TMainFormScope FMain;
  TQtUserInteraction FQt;
  // Declared after FQt, so the scope is built from an already constructed FQt and ends before FQt
  // is destroyed.
  TUserInteractionScope FScope{FQt};
};

TEST_F(MessageBoxTest, QuestionsHaveTheirButtonsAndAnswers) {
  struct TCase {
    TQuestionKind Kind;
    bool (*Ask)(const std::string&);
    QMessageBox::StandardButton First, Second;
    QMessageBox::Icon Icon;
  };
  // First is the button expected as the default and the one that makes the helper return true; the
  // icon separates plain questions from warnings.
  const TCase cases[] = {
      {TQuestionKind::qkOkCancel, AskOkCancel, QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Question},
      {TQuestionKind::qkYesNo, AskYesNo, QMessageBox::Yes, QMessageBox::No, QMessageBox::Question},
      {TQuestionKind::qkWarningYesNo, AskWarningYesNo, QMessageBox::Yes, QMessageBox::No, QMessageBox::Warning},
      {TQuestionKind::qkAbortIgnore, AskAbortIgnore, QMessageBox::Abort, QMessageBox::Ignore, QMessageBox::Warning},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    // Each kind is answered once with each of its two buttons, so both the true and the false
    // result are checked.
    for (const bool first : {true, false}) {
      TModalAnswer<TMessageBox> answer([&](TMessageBox& box) {
        EXPECT_EQ(box.icon(), c.Icon);
        EXPECT_EQ(box.standardButtons(), c.First | c.Second);
        EXPECT_EQ(box.defaultButton(), box.button(c.First));
        EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
        box.button(first ? c.First : c.Second)->click();
      });
      EXPECT_EQ(c.Ask("Go on?"), first);
    }
    // Escape gives the answer that risks nothing.
    TModalAnswer<TMessageBox> escape([](TMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    // Escape presses neither button, so the helper must fall back to what SafeAnswer gives for
    // that kind.
    EXPECT_EQ(c.Ask("Go on?"), SafeAnswer(c.Kind));
  }
}

// The screenshot button's disk is blue; nothing else on a box is.
bool DrawsBlue(const QImage& image) {
  // Scans every pixel and stops at the first strongly blue one: blue above 150 and at least 80
  // over red and 40 over green, so (40, 90, 200) counts and (150, 150, 200) does not.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.blue() > 150 && c.blue() - c.red() > 80 && c.blue() - c.green() > 40) return true;
    }
  return false;
}

TEST_F(MessageBoxTest, TextIsPlainWithLineBreaksAndTheScreenshotButtonSitsAtTheLowerLeft) {
  TModalAnswer<TMessageBox> answer([](TMessageBox& box) {
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    // With plain text the tags stay as typed, and ShowErrorAndAbort adds the blank line and
    // "Operation aborted".
    EXPECT_EQ(box.text(), "Port <b>COM3</b> is gone\n\nOperation aborted");
    QToolButton* shot = box.ScreenshotButton();
    EXPECT_EQ(shot->size(), QSize(20, 20));
    // A picture of its own, not a glyph of a symbol font that may be missing.
    EXPECT_EQ(shot->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(DrawsBlue(shot->grab().toImage())) << "the disk is drawn";
    // Lower left means within 10 pixels of the left edge and with its bottom within 10 pixels of
    // the box's bottom.
    EXPECT_LT(shot->x(), 10);
    EXPECT_GT(shot->y() + shot->height(), box.height() - 10);
    EXPECT_TRUE(shot->toolTip().startsWith("Click here to save screenshot and text to file"));
    box.button(QMessageBox::Ok)->click();
  });
  // After OK the helper throws ESilentAbort instead of returning.
  EXPECT_THROW(ShowErrorAndAbort("Port <b>COM3</b> is gone"), ESilentAbort);
}

TEST_F(MessageBoxTest, ScreenshotButtonSavesPictureAndTextUnderANameFromTheText) {
  test::TTempDir dir;
  TFileDialogSpec asked;
  SetFileDialogHandler([&](const TFileDialogSpec& request) -> std::optional<TFileDialogAnswer> {
    asked = request;
    return TFileDialogAnswer{dir.File("box.png"), 0};
  });
  // The text holds a literal backslash and n, which the box turns into a line break.
  const std::string text = "Cannot open port \"COM3\".\\nCheck the cable - please";
  TModalAnswer<TMessageBox> answer([](TMessageBox& box) {
    box.ScreenshotButton()->click();
    box.button(QMessageBox::Ok)->click();
  });
  ShowWarning(text);
  SetFileDialogHandler({});

  const QDate today = QDate::currentDate();
  // The name keeps only the letters and digits of the text, with the line break, spaces and
  // punctuation dropped, cut to 30 characters, then the two-digit year, month and day, then the
  // count 1.
  EXPECT_EQ(asked.FileName, "CannotopenportCOM3Checkthecabl_" +
                                FormatMsg("%.2d%.2d%.2d", today.year() - 2000, today.month(), today.day()) + "_1");
  EXPECT_EQ(asked.ObjectName, "dlgSavePicture");
  EXPECT_EQ(asked.Title, "Save screenshot and dialog text to file...");
  QImage saved(QString::fromStdString(dir.File("box.png")));
  EXPECT_FALSE(saved.isNull());
  // The text file gets CRLF line ends while the clipboard gets a bare LF.
  EXPECT_EQ(test::ReadFileText(dir.File("box.txt")), "Cannot open port \"COM3\".\r\nCheck the cable - please");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Cannot open port \"COM3\".\nCheck the cable - please");
}

TEST(Screenshot, ProposedNameCountsUpPerDayAndKeepsTheHintsFolder) {
  test::TTempDir dir;
  EXPECT_EQ(ProposedScreenshotName("Logged Messages", dir.Path(), 2026, 3, 7), "Logged Messages_260307_1");
  test::WriteFileText(dir.File("Logged Messages_260307_1.png"), "x");
  EXPECT_EQ(ProposedScreenshotName("Logged Messages", dir.Path(), 2026, 3, 7), "Logged Messages_260307_2");
  EXPECT_EQ(ProposedScreenshotName("Logged Messages", dir.Path(), 2026, 3, 8), "Logged Messages_260308_1");
  for (int n = 2; n <= 9; ++n) test::WriteFileText(dir.File("Logged Messages_260307_" + std::to_string(n) + ".png"), "x");
  // With files 1 to 9 of that day present the count stays at 9 rather than going on to 10.
  EXPECT_EQ(ProposedScreenshotName("Logged Messages", dir.Path(), 2026, 3, 7), "Logged Messages_260307_9");
  // A hint with its own extension is counted with it.
  EXPECT_EQ(ProposedScreenshotName("Logged Messages.bmp", dir.Path(), 2026, 3, 7), "Logged Messages_260307_1");
}

TEST_F(MessageBoxTest, ScreenshotWithAnotherExtensionSavesOnlyTheText) {
  test::TTempDir dir;
  SetFileDialogHandler([&](const TFileDialogSpec&) -> std::optional<TFileDialogAnswer> {
    return TFileDialogAnswer{dir.File("shot.jpg"), 0};
  });
  // Shown so the window has something to grab.
  FMain.Main().show();
  SaveScreenshot(&FMain.Main(), "Main", "some text");
  SetFileDialogHandler({});
  // A .jpg answer writes no picture, only the text beside it under the same name with .txt.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.File("shot.jpg"))));
  EXPECT_EQ(test::ReadFileText(dir.File("shot.txt")), "some text");
}

TEST_F(MessageBoxTest, InputBoxGivesTheTypedTextOrNothingOnCancel) {
  {
    TModalAnswer<QInputDialog> answer([](QInputDialog& box) {
      EXPECT_EQ(box.windowTitle(), "Connect ESC Retries ...");
      EXPECT_EQ(box.labelText(), "Range is 1 to 10\n(Default = 5):");
      EXPECT_EQ(box.textValue(), "5");
      box.setTextValue("7");
      box.accept();
    });
    std::string value = "5";
    // The literal backslash and n in the label reach the dialog as a line break.
    EXPECT_TRUE(InputText("Connect ESC Retries ...", "Range is 1 to 10\\n(Default = 5):", value));
    EXPECT_EQ(value, "7");
  }
  // A rejected dialog returns false and leaves the passed value untouched.
  TModalAnswer<QInputDialog> cancel([](QInputDialog& box) { box.reject(); });
  std::string value = "5";
  EXPECT_FALSE(InputText("Retries", "Range", value));
  EXPECT_EQ(value, "5");
}

} // namespace
} // namespace vornix
