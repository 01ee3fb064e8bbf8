/*
 * Drives the global message log through its free writer functions and checks the tree it builds,
 * using "level|text" lines from LogLines and the coloured pieces of single nodes. TLogSession
 * gives each test a fresh log, and its argument sets the detail level, which decides what
 * LogHexDump and LogWrittenVerified emit. The tests pin down several rules. A result such as OK or
 * FAILED goes to the heading of the block just left. Skipped indent levels get filler nodes.
 * Suspends nest. Observers get one event per finished line or per change. Clear, ReplaceTree and a
 * failed load reset the log's idea of the last line and the level chain.
 */
#include <gtest/gtest.h>

#include "base/product.h"
#include "base/silent_abort.h"
#include "log/message_log.h"
#include "log/tlg_file.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::LogLines;
using test::TLogSession;

// A node without a piece list, as a filler has, gives an empty vector, so callers can compare it
// without a null check.
std::vector<TColStrRec> PiecesOf(const TLogNode& node) {
  if (!node.Pieces) return {};
  return {node.Pieces->begin(), node.Pieces->end()};
}

// Gives the bytes 0, 1, …, n−1. Past 256 the cast wraps the values.
TBytes Counting(int n) {
  TBytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

TEST(MessageLog, HexDumpForms) {
  struct Case {
    const char* name;
    TBytes bytes;
    bool show;
    int maxCount;
    int level;
    std::vector<std::string> lines;
  };
  // Sixteen bytes go on each hex line. A maxCount of 0 means no cut, and a cut adds "..+" and the
  // number of bytes left (20 − 4 = 16). An empty buffer drops the "$", and hidden data shows as
  // "[...]". At detail level 3 a second line gives the printable characters in three-wide columns,
  // with blanks for the others.
  const Case cases[] = {
      {"20 bytes in two lines",
       Counting(20),
       true,
       0,
       1,
       {"0|$[00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F]", "0|$[10 11 12 13]"}},
      {"MaxCount 4", Counting(20), true, 4, 1, {"0|$[00 01 02 03]..+16"}},
      {"MaxCount beyond the length", Counting(3), true, 9, 1, {"0|$[00 01 02]"}},
      {"empty", {}, true, 0, 1, {"0|[]"}},
      {"hidden", Counting(4), false, 0, 1, {"0|[...]"}},
      {"characters at level 3", {'A', 'B', 0x01, 0x7F}, true, 0, 3, {"0|$[41 42 01 7F]", "0| [A  B       ]"}},
      {"characters with a cut", {'x', 'y', 'z'}, true, 2, 3, {"0|$[78 79]..+1", "0| [x  y ]..+1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLogSession session(c.level);
    LogHexDump(c.bytes, c.show, c.maxCount);
    // A dump that fits on one line leaves that line open for more text, and nothing reaches the
    // tree until it is ended.
    LogEndLine(); // the short forms leave their line open
    EXPECT_EQ(LogLines(session.Tree()), c.lines);
  }
}

TEST(MessageLog, HexDumpPiecesFollowTheTextBeforeIt) {
  TLogSession session;
  LogBlack("Data: ");
  LogHexDump(Counting(20), true, 4);
  ASSERT_EQ(session.Tree().Count(), 1);
  // The dump's bracket, bytes and cut marker become separate coloured pieces, appended to the open
  // line after the black text already there.
  EXPECT_EQ(PiecesOf(*session.Tree().Roots()[0]),
            (std::vector<TColStrRec>{
                {clBlack, "Data: "}, {clNavy, "$["}, {clBlue, "00 01 02 03"}, {clNavy, "]"}, {clFuchsia, "..+16"}}));
}

TEST(MessageLog, ResultGoesToTheHeadingOfTheBlock) {
  TLogSession session;
  LogLine("Connecting ESC#1");
  LogIndent(1);
  LogLine("Sending boot sign");
  LogBlue("Reading ");
  LogLine("setup");
  LogOutdent(1);
  // After an outdent, the result attaches to the last line at the new level, "Connecting ESC#1",
  // not to the most recent line "Reading setup".
  LogOKFailed(true);
  LogLine("Writing");
  LogOKFailed(false);

  EXPECT_EQ(LogLines(session.Tree()),
            (std::vector<std::string>{"0|Connecting ESC#1 OK", "1|Sending boot sign", "1|Reading setup", "0|Writing FAILED"}));
  const auto& roots = session.Tree().Roots();
  EXPECT_EQ(PiecesOf(*roots[0]), (std::vector<TColStrRec>{{clBlack, "Connecting ESC#1"}, {clGreen, " OK"}}));
  EXPECT_EQ(PiecesOf(*roots[1]), (std::vector<TColStrRec>{{clBlue, "Writing"}, {clRed, " FAILED"}}));
}

TEST(MessageLog, ResultOnTheOpenLineStaysWhenTheLineEnds) {
  TLogSession session;
  LogText("Erasing");
  // The result joins the still-open line with a space between them, and ending the line afterwards
  // does not drop it.
  LogResult("Aborted", clMaroon, 0);
  LogEndLine();
  EXPECT_EQ(LogLines(session.Tree()), (std::vector<std::string>{"0|Erasing Aborted"}));
}

TEST(MessageLog, SkippedLevelsGetFillersAndOldBlocksAreNotReused) {
  TLogSession session;
  LogLine("Header");
  LogIndent(2);
  // Jumping two levels at once adds a level-1 filler that copies the line's text, and the line
  // itself sits one level below it.
  LogLine("deep"); // a filler at level 1 with the same text, then the line
  SetLogIndentLevel(1);
  LogLine("a");
  LogIndent(1);
  LogLine("b");
  LogOutdent(1);
  LogLine("c");
  LogIndent(2);
  // After the outdent, "c" is the current level-1 node, so the jump to level 3 hangs a fresh
  // filler under "c" instead of reusing the older block under "b".
  LogLine("d"); // must hang below "c" (through a filler), not below "b"
  EXPECT_EQ(LogLines(session.Tree()),
            (std::vector<std::string>{"0|Header", "1|deep", "2|deep", "1|a", "2|b", "1|c", "2|d", "3|d"}));
  const TLogNode& c = *session.Tree().Roots()[0]->Children()[2];
  ASSERT_EQ(c.Text, "c");
  ASSERT_EQ(c.Children().size(), 1u);
  EXPECT_EQ(c.Children()[0]->Pieces, nullptr) << "a filler has no pieces";
  EXPECT_EQ(c.Children()[0]->Children()[0]->Text, "d");
}

TEST(MessageLog, ResultOnAFillerKeepsItsTextAsAPiece) {
  TLogSession session;
  LogIndent(1);
  // With no lines yet, the skipped top level gets a filler too, and the later result lands on that
  // filler.
  LogLine("step"); // first line ever: a top-level filler, then the line
  LogOutdent(1);
  LogOKFailed(true);
  const TLogNode& filler = *session.Tree().Roots()[0];
  EXPECT_EQ(filler.Text, "step OK");
  // The filler had no pieces, so adding a result first turns its text into a black piece and then
  // adds the green " OK".
  EXPECT_EQ(PiecesOf(filler), (std::vector<TColStrRec>{{clBlack, "step"}, {clGreen, " OK"}}));
}

TEST(MessageLog, ResultOnAnEmptyTreeAndAfterClearDoesNothing) {
  TLogSession session;
  // With no last line, a result has nothing to attach to and is dropped.
  LogOKFailed(true);
  EXPECT_TRUE(session.Tree().Empty());
  LogLine("before");
  TLogTree empty;
  MessageLog().ReplaceTree(empty);
  // ReplaceTree forgets the last line, so this result does not touch a node of the replaced tree.
  LogOKFailed(false); // the last line is gone with the tree
  LogLine("after");
  EXPECT_EQ(LogLines(session.Tree()), (std::vector<std::string>{"0|after"}));
}

TEST(MessageLog, WrittenVerified) {
  TLogSession session(1);
  TBytes written = Counting(18);
  TBytes verified = Counting(16);
  verified[3] = 0xEE;
  // Counting(18) written against Counting(16) verified, with byte 3 changed, so both the verify
  // mismatch and the short read are exercised.
  LogWrittenVerified(written, verified, false); // detail 1 without ShowVerify: nothing
  EXPECT_TRUE(session.Tree().Empty());

  LogWrittenVerified(written, verified, true);
  EXPECT_EQ(LogLines(session.Tree()),
            (std::vector<std::string>{"0|Written (hex):", "1|00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ", "1|10 11 ",
                                      "0|Verified (hex):", "1|00 01 02 EE 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ", "1|NA NA "}));
  const auto& verifiedHead = *session.Tree().Roots()[1];
  // Only the differing byte is red, and the match right after it is black again.
  EXPECT_EQ(PiecesOf(*verifiedHead.Children()[0])[3], (TColStrRec{clRed, "EE "}));
  EXPECT_EQ(PiecesOf(*verifiedHead.Children()[0])[4], (TColStrRec{clBlack, "04 "}));
  EXPECT_EQ(PiecesOf(*verifiedHead.Children()[1]), (std::vector<TColStrRec>{{clRed, "NA "}, {clRed, "NA "}}));
  // The function indents for the child lines itself and always leaves the level where it found it.
  EXPECT_EQ(LogIndentLevel(), 0);
}

TEST(MessageLog, WrittenOnlyAtDetailTwo) {
  TLogSession session(2);
  // At detail 2 the written block appears even without ShowVerify, but no verified block follows.
  LogWrittenVerified({0xAB}, {}, false);
  // The fourth argument false turns the call off entirely, whatever the detail level.
  LogWrittenVerified({0xAB}, {}, true, false); // not enabled
  EXPECT_EQ(LogLines(session.Tree()), (std::vector<std::string>{"0|Written (hex):", "1|AB "}));
}

TEST(MessageLog, SuspendAndResumeNest) {
  TLogSession session;
  SuspendLog();
  SuspendLog(); // an inner bulk operation
  ResumeLog();
  // Two suspends and one resume still leave the log suspended, because suspends are counted.
  EXPECT_FALSE(LogIsOn());
  EXPECT_TRUE(LogSuspended());
  LogLine("inside");
  ResumeLog();
  EXPECT_TRUE(LogIsOn());
  EXPECT_FALSE(LogSuspended());
  // The count stops at zero, so a surplus resume neither turns the log off nor makes it need an
  // extra suspend.
  ResumeLog(); // one resume too many changes nothing
  EXPECT_TRUE(LogIsOn());
  EXPECT_TRUE(session.Tree().Empty());
}

TEST(MessageLog, ResumeFinishesTheOpenLine) {
  TLogSession session;
  LogText("Erasing ");
  SuspendLog();
  LogText("lost");
  ResumeLog();
  LogLine("next");
  // Resume ends the line left open before the suspend, without the text written while suspended,
  // so "next" starts its own line.
  EXPECT_EQ(LogLines(session.Tree()), (std::vector<std::string>{"0|Erasing ", "0|next"}));
}

TEST(MessageLog, WritersDoNothingWhileOff) {
  TLogSession session;
  MessageLog().Close();
  // While the log is closed, suspend does not count, so a later resume cannot unbalance it.
  SuspendLog(); // not on: nothing to suspend
  EXPECT_FALSE(LogSuspended());
  LogLine("x");
  LogHexDump({1, 2});
  LogOKFailed(true);
  EXPECT_TRUE(session.Tree().Empty());
}

TEST(MessageLog, ClearWritesTheHeader) {
  TLogSession session;
  LogIndent(3);
  // Clear puts the indent back to 0 before it writes its header lines.
  MessageLog().Clear();
  EXPECT_EQ(LogIndentLevel(), 0);
  auto lines = LogLines(session.Tree());
  ASSERT_GE(lines.size(), 4u);
  // Only the length of the first line is checked, so any timestamp of the same form passes.
  EXPECT_EQ(lines[0].size(), std::string("0|2026-12-15 14:03:07").size()) << lines[0];
  std::string programLine = "0|" + ProductName() + " " + ProductVersionText();
  EXPECT_NE(std::find(lines.begin(), lines.end(), programLine), lines.end());
  // The second line, the system name, ends with the bitness and sits at the top level, with its
  // version description one level below.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "bit");
  EXPECT_EQ(lines[1].rfind("0|", 0), 0u);
  EXPECT_EQ(lines[2].rfind("1|", 0), 0u) << "the version description hangs below the system name";
}

TEST(MessageLog, ObserversSeeLinesAndResults) {
  struct TRecorder : TLogObserver {
    std::vector<std::string> Events;
    void LogLineAdded(const TLogNode& node) override { Events.push_back("line " + node.Text); }
    void LogNodeChanged(const TLogNode& node) override { Events.push_back("changed " + node.Text); }
    void LogChanged() override { Events.push_back("all"); }
  } recorder;
  TLogSession session;
  MessageLog().AddObserver(&recorder);
  LogLine("Head");
  LogIndent(1);
  LogText("st");
  LogText("ep");
  // "st" and "ep" are reported as one "line step" only when the line ends, not once per fragment.
  LogEndLine();
  LogOutdent(1);
  LogOKFailed(true);
  TLogTree empty;
  // Replacing the tree gives a single whole-log event rather than per-node events.
  MessageLog().ReplaceTree(empty);
  MessageLog().RemoveObserver(&recorder);
  // Once removed, the observer receives nothing, which is what the list below checks.
  LogLine("unseen");
  EXPECT_EQ(recorder.Events, (std::vector<std::string>{"line Head", "line step", "changed Head OK", "all"}));
}

TEST(MessageLog, NotesAProgressDisplayClosedBeforeItsEnd) {
  TLogSession log;
  test::TScriptedInteraction user;
  ShowProgress(10);
  AddProgress(4);
  // Closing a progress display before its maximum is reached logs how far it got; a display closed
  // at its end logs nothing.
  CloseProgress();
  ShowProgress(2);
  SetProgress(2);
  CloseProgress(); // complete: no note
  EXPECT_EQ(test::LogLines(log.Tree()), (std::vector<std::string>{"0|Progress 4 of 10"}));
}

TEST(MessageLog, LoadingACorruptedFileKeepsTheLinesBeforeTheFault) {
  test::TTempDir dir;
  TLogTree tree;
  tree.Add(nullptr, "first");
  tree.Add(nullptr, "second");
  TBytes data = WriteTlg(tree);
  // The second node has no pieces, so its record ends with its text and the has-pieces byte.
  // Cutting 3 bytes removes that byte and the last two letters of "second".
  data.resize(data.size() - 3); // the second node's text is cut
  test::WriteFileText(dir.File("cut.tlg"), std::string(data.begin(), data.end()));

  TLogSession session;
  LogLine("replaced by the load");
  {
    test::TScriptedInteraction user;
    user.ExpectMessage(TMessageKind::mkError, "Log file seems to be corrupted!");
    // The load shows the error and then throws ESilentAbort. The tree already holds the nodes read
    // before the fault, in place of "replaced by the load".
    EXPECT_THROW(MessageLog().LoadFromFile(dir.File("cut.tlg")), ESilentAbort);
  }
  EXPECT_EQ(LogLines(session.Tree()), (std::vector<std::string>{"0|first"}));
  LogIndent(1);
  LogLine("after");
  // The level list starts afresh: a filler at the top, not a child of a
  // loaded or freed line.
  EXPECT_EQ(LogLines(session.Tree()), (std::vector<std::string>{"0|first", "0|after", "1|after"}));
}

} // namespace
} // namespace vornix
