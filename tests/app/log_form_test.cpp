/*
 * Drives the log window over the process-wide message log. The fixture opens the window, a test
 * writes lines through the Log* functions, and Shown reads back what the window's tree model
 * holds, flattened depth-first as "<level>|<text>". File dialogs are answered through
 * SetFileDialogHandler, and message boxes go to a recording interaction that lives as long as the
 * fixture, so saving, loading, printing and the menu run unattended. Teardown closes the window
 * and empties the shared log so no test sees another's lines. A separate test reads the process's
 * resident memory to bound what a large loaded log costs.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "app/file_dialogs.h"
#include "app/log_form.h"
#include "app/qt_text.h"
#include "app/user_action.h"
#include "log/log_export.h"
#include "log/tlg_file.h"
#include "tests/app/shell_test_support.h"
#include "tests/support/log_session.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

class LogFormTest : public ::testing::Test {
protected:
  // With false as its second argument the window minimises on its close box instead of hiding;
  // CloseBoxMinimisesAndTheProgramClosesIt checks both ways.
  LogFormTest() { FForm = OpenLogWindow(true, false); }
  // The order matters: the window closes first, then the dialog handler is dropped, then the
  // shared log is emptied and its indentation reset, so an open indent or leftover lines from one
  // test cannot shift or pad the next.
  ~LogFormTest() override {
    CloseLogWindow();
    SetFileDialogHandler({});
    TLogTree empty;
    MessageLog().ReplaceTree(empty);
    MessageLog().SetIndentLevel(0);
  }
  // Starts from an empty log (no header).
  void EmptyLog() {
    // Replacing the tree leaves no lines at all, whereas Clear writes the header again: after
    // Clear the first test sees exactly as many lines as on opening.
    TLogTree empty;
    MessageLog().ReplaceTree(empty);
    MessageLog().SetIndentLevel(0);
  }
  // Each line as "<level>|<text>" as the window shows it.
  std::vector<std::string> Shown() const {
    std::vector<std::string> lines;
    const QAbstractItemModel& model = *FForm->Tree()->model();
    // A std::function is used because the lambda calls itself. Rows are visited parent first, then
    // their children one level deeper, and only column 0 is read.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int level) {
      for (int i = 0; i < model.rowCount(parent); ++i) {
        const QModelIndex item = model.index(i, 0, parent);
        lines.push_back(std::to_string(level) + "|" + FromQString(item.data().toString()));
        walk(item, level + 1);
      }
    };
    walk(QModelIndex(), 0);
    return lines;
  }
  void AnswerFileDialog(const std::string& path, int filter, TFileDialogSpec* asked = nullptr) {
    // The path, filter and pointer are captured by value, so the handler answers every later
    // dialog the same way until it is replaced. The spec it was asked with is copied through the
    // pointer, which must outlive the handler; the destructor removes the handler.
    SetFileDialogHandler([=](const TFileDialogSpec& r) -> std::optional<TFileDialogAnswer> {
      if (asked) *asked = r;
      return TFileDialogAnswer{path, filter};
    });
  }
  // Finds an action by object name among the menu's children; MenuAction instead matches the shown
  // text among the menu's own actions. Both give nullptr when nothing matches.
  QAction* Action(const char* name) const { return FForm->LogMenu()->findChild<QAction*>(name); }
  QAction* MenuAction(const QString& text) const {
    for (QAction* a : FForm->LogMenu()->actions())
      if (a->text() == text) return a;
    return nullptr;
  }

  // Members are built in this order before the constructor body opens the window, so the main-form
  // scope and the recording interaction already exist. They are destroyed only after the
  // destructor body has closed the window.
  test::TMainFormScope FMain;
  test::TRecordingQtInteraction FQt;
  TUserInteractionScope FScope{FQt};
  TfrmLogForm* FForm = nullptr;
  test::TTempDir FDir;
};

TEST_F(LogFormTest, OpeningWritesTheHeaderAndLinesAppearWithTheirPieces) {
  // The window's view reads the log's own tree; every change it is told of
  // must match the tree it then finds.
  QAbstractItemModelTester consistent(FForm->Tree()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(FForm->windowTitle(), "Logged Messages");
  EXPECT_TRUE(LogIsOn());
  const auto header = Shown();
  // At least four lines are needed so that index 2 exists for the next check.
  ASSERT_GE(header.size(), 4u);
  EXPECT_TRUE(header[2].rfind("1|", 0) == 0) << "the operating system description hangs below its line";

  EmptyLog();
  // Trace: LogBlue starts the top line and LogBlackLine ends it; Sync sits one indent down and
  // answer two down. LogOutdent(2) returns to level 0, and LogOKFailed appends " FAILED" to that
  // top line rather than adding a line.
  LogBlue("Connect: ");
  LogBlackLine("COM3");
  LogIndent();
  LogLine("Sync");
  LogIndent();
  LogLine("answer 0x30");
  LogOutdent(2);
  LogOKFailed(false);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"0|Connect: COM3 FAILED", "1|Sync", "2|answer 0x30"}));

  // Lines written while the window's own tree is replaced are shown afresh.
  MessageLog().Clear();
  // Clear writes the header afresh, so the count equals the header's count taken on opening.
  EXPECT_EQ(Shown().size(), header.size());
}

TEST_F(LogFormTest, CloseBoxMinimisesAndTheProgramClosesIt) {
  FForm->close();
  // The close is turned into a minimise, so the window stays visible and the log keeps running.
  EXPECT_TRUE(FForm->isVisible());
  EXPECT_TRUE(FForm->windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(LogIsOn());
  CloseLogWindow();
  EXPECT_EQ(LogForm(), nullptr);
  EXPECT_FALSE(LogIsOn());
  // Opened again with true as the second argument, the same close box hides the window.
  FForm = OpenLogWindow(true, true);
  FForm->close();
  EXPECT_FALSE(FForm->isVisible());
}

TEST_F(LogFormTest, SavedLogFileLoadsAgainAndACorruptedOneIsReported) {
  EmptyLog();
  LogLine("Read setup:");
  LogIndent();
  LogGreenLine("ESC#1");
  LogOutdent();
  LogOKFailed(true);
  const auto before = Shown();

  TFileDialogSpec asked;
  // Filter 2 and a .tlg name are given; the spec captured through asked shows what the window
  // offered: three filters, the default name "Log" and the title.
  AnswerFileDialog(FDir.File("session.tlg"), 2, &asked);
  EXPECT_TRUE(RunUserAction([&] { FForm->SaveToFile(); }));
  EXPECT_EQ(asked.Title, "Save VornixSuite32 Log file");
  EXPECT_EQ(asked.FilterIndex, 2);
  EXPECT_EQ(asked.Filters.size(), 3u);
  EXPECT_EQ(asked.FileName, "Log");

  // Plain text by the chosen filter when the name has no extension of its own.
  AnswerFileDialog(FDir.File("session"), 1);
  EXPECT_TRUE(RunUserAction([&] { FForm->SaveToFile(); }));
  EXPECT_EQ(test::ReadFileText(FDir.File("session")), LogTreeToText(MessageLog().Tree()));

  MessageLog().Clear();
  // Filter 0 with a .tlg name loads the binary form; the tree then matches the one saved, with no
  // message shown.
  AnswerFileDialog(FDir.File("session.tlg"), 0);
  EXPECT_TRUE(RunUserAction([&] { FForm->LoadFromFile(); }));
  EXPECT_EQ(Shown(), before);
  EXPECT_TRUE(FQt.Messages.empty());

  // Two nodes, the second two levels deeper than the first: its level
  // follows the node count and the first node.
  TLogTree firstOnly;
  // The first node's coloured pieces are copied too, so its bytes match the first node's bytes in
  // the full file.
  const TLogNode& top = *MessageLog().Tree().Roots()[0];
  firstOnly.Add(nullptr, top.Text).Pieces = std::make_unique<TColStrList>(*top.Pieces);
  TBytes bad = WriteTlg(MessageLog().Tree());
  bad[WriteTlg(firstOnly).size()] = 2;
  test::WriteFileText(FDir.File("bad.tlg"), std::string(bad.begin(), bad.end()));
  AnswerFileDialog(FDir.File("bad.tlg"), 0);
  EXPECT_FALSE(RunUserAction([&] { FForm->LoadFromFile(); }));
  ASSERT_EQ(FQt.Messages.size(), 1u);
  EXPECT_EQ(FQt.Messages[0].second, "Log file seems to be corrupted!");
  // Only the node read before the damaged one is kept. The top line carries the " OK" that
  // LogOKFailed appended, and ESC#1 below it is gone.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"0|Read setup: OK"}));
}

TEST_F(LogFormTest, MenuSetsLevelSuspendsAndStaysOnTop) {
  QAction* level3 = FForm->findChild<QAction*>("actLevel3");
  ASSERT_NE(level3, nullptr);
  level3->trigger();
  EXPECT_EQ(MessageLog().DetailLevel(), 3);

  QAction* suspend = FForm->findChild<QAction*>("actSuspend");
  // Suspend toggles: the first trigger stops the log and marks it suspended, and the second turns
  // it back on.
  suspend->trigger();
  EXPECT_FALSE(LogIsOn());
  EXPECT_TRUE(LogSuspended());
  suspend->trigger();
  EXPECT_TRUE(LogIsOn());

  FForm->findChild<QAction*>("actStayOnTop")->trigger();
  EXPECT_TRUE(FForm->StayOnTop());
  EXPECT_TRUE(FForm->windowFlags() & Qt::WindowStaysOnTopHint);
  // Qt hides a widget whose window flags change, so this shows the window was shown again after
  // the stay-on-top flag was set.
  EXPECT_TRUE(FForm->isVisible());

  for (const char* entry :
       {"Stay On Top", "Suspend", "Level", "Print", "Save To File", "Load from File", "Clear", "Save Screenshot"}) {
    bool found = false;
    for (QAction* a : FForm->LogMenu()->actions()) found = found || a->text() == entry;
    EXPECT_TRUE(found) << entry;
  }
}

TEST_F(LogFormTest, PrintedLogKeepsTheLayoutAndColours) {
  EmptyLog();
  LogLine("Flash:");
  LogIndent();
  LogRed("bad ");
  LogBlackLine("page");
  LogOutdent();
  QTextDocument document;
  TransferTreeToDocument(MessageLog().Tree(), document);
  std::string text = LogTreeToText(MessageLog().Tree());
  // LogTreeToText ends each line with "\r\n", including the last. The document separates blocks
  // with "\n" only and has nothing after the last block.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
  text.pop_back(); // the last line needs no break in the document
  EXPECT_EQ(FromQString(document.toPlainText()), text);
  const QTextBlock last = document.lastBlock();
  ASSERT_TRUE(last.begin() != last.end());
  bool red = false;
  for (auto it = last.begin(); it != last.end(); ++it)
    if (it.fragment().text() == "bad ") red = it.fragment().charFormat().foreground().color() == QColor(255, 0, 0);
  EXPECT_TRUE(red);

  QPrinter printer;
  // PDF output writes to a file, so no printer has to exist; the first four bytes of the file
  // prove it was written.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(FDir.File("log.pdf")));
  FForm->PrintTo(printer);
  EXPECT_EQ(test::ReadFileText(FDir.File("log.pdf")).substr(0, 4), "%PDF");
  EXPECT_EQ(printer.docName(), "Log");
}

// The memory the process holds, in KiB.
long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  // The second field of statm is the resident set in pages; each page is counted as 4 KiB.
  statm >> pages >> resident;
  return resident * 4;
}

// A long session's log as the program writes it, at the detail that dumps
// data, loaded into the window and cleared again. The window used to hold
// every line a second time, many times the size of the line itself, and kept
// it all after Clear.
TEST(LogWindowMemory, ALoadedLogTakesASmallMultipleOfItsFileAndClearGivesItBack) {
  test::TTempDir dir;
  const std::string path = dir.File("long.tlg");
  {
    // The session runs only inside this block, so the file is complete and the log is back to
    // normal before the window opens.
    test::TLogSession log(3);
    TBytes data;
    // Sixteen bytes 0, 17, 34 … 255 give each block a hex dump of data lines.
    for (int i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>(i * 17));
    for (int block = 0; block < 20000; ++block) {
      LogLine("Read setup:");
      LogIndent();
      LogBlue("ESC#1 ");
      LogBlackLine("connected");
      LogHexDump(data);
      LogOutdent();
      LogOKFailed(true);
    }
    ASSERT_TRUE(MessageLog().SaveToFile(path));
  }
  const long fileKb = static_cast<long>(std::filesystem::file_size(path) / 1024);
  // Over 6000 KiB for 20000 blocks means more than about 300 bytes per block, so the memory bounds
  // below are measured against a sizeable file.
  ASSERT_GT(fileKb, 6000);

  test::TMainFormScope main;
  test::TRecordingQtInteraction qt;
  TUserInteractionScope scope(qt);
  TfrmLogForm* form = OpenLogWindow(true, false);
  // Pending events are handled before the baseline is read, so the window's own start-up does not
  // count toward the growth.
  QApplication::processEvents();
  const long before = ResidentKb();
  SetFileDialogHandler([&](const TFileDialogSpec&) { return std::optional<TFileDialogAnswer>(TFileDialogAnswer{path, 0}); });
  EXPECT_TRUE(RunUserAction([&] { form->LoadFromFile(); }));
  SetFileDialogHandler({});
  QApplication::processEvents();
  // Each block's top line is a root, so the 20000 blocks must appear as 20000 top rows.
  EXPECT_EQ(form->Tree()->model()->rowCount(), 20000);
  // For a 6000 KiB file, growth of up to 30000 KiB passes.
  EXPECT_LE(ResidentKb() - before, 5 * fileKb) << "file " << fileKb << " KiB";

  form->LogMenu()->findChild<QAction*>("actClear")->trigger();
  QApplication::processEvents();
  // After Clear at most a quarter of the file may stay: 1500 KiB for a 6000 KiB file.
  EXPECT_LE(ResidentKb() - before, fileKb / 4) << "file " << fileKb << " KiB";
  // No fixture runs here, so the window is closed and the shared log emptied by hand.
  CloseLogWindow();
  TLogTree empty;
  MessageLog().ReplaceTree(empty);
}

} // namespace
} // namespace vornix
