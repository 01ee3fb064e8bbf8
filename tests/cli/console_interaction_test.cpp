/*
 * Drives TConsoleInteraction over string streams: how questions are answered with and without a
 * terminal and with --yes, text input, a signal during a blocking read of std::cin, control
 * characters in messages, the progress line, and the console log session with its headings and
 * results. TConsole bundles the streams with the interaction that uses them. TUserInteractionScope
 * makes a console the target of the free functions ShowProgress, ShowInfo and ShowError, and a
 * TConsoleLogSession turns the log on only for its lifetime.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "base/interrupt.h"

#include "cli/console_interaction.h"
#include "log/message_log.h"

namespace vornix::cli {
namespace {

// In and Err are declared before Ui so they are constructed before it takes them.
struct TConsole {
  std::istringstream In;
  std::ostringstream Err;
  TConsoleInteraction Ui;
  TConsole(const std::string& input, bool interactive, bool yes, bool progress = false)
      : In(input), Ui(In, Err, interactive, yes, progress) {}
};

TEST(ConsoleInteraction, AnswersWithoutAPerson) {
  // safe is the answer with no terminal and no --yes, yes the one with --yes, safeShown what the
  // safe answer prints; for qkAbortIgnore the safe answer is true (Abort) and --yes gives false.
  struct Case {
    TQuestionKind kind;
    bool safe, yes;
    const char* safeShown;
  };
  const Case cases[] = {{TQuestionKind::qkOkCancel, false, true, "-> Cancel"},
                        {TQuestionKind::qkYesNo, false, true, "-> No"},
                        {TQuestionKind::qkWarningYesNo, false, true, "-> No"},
                        {TQuestionKind::qkAbortIgnore, true, false, "-> Abort"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TConsole quiet("y\n", false, false); // input is never read without a terminal
    EXPECT_EQ(quiet.Ui.Ask(c.kind, "Flash now?"), c.safe);
    EXPECT_EQ(quiet.Err.str().rfind("Flash now?\n", 0), 0u);
    EXPECT_NE(quiet.Err.str().find(c.safeShown), std::string::npos) << quiet.Err.str();
    TConsole yes("", false, true);
    EXPECT_EQ(yes.Ui.Ask(c.kind, "Flash now?"), c.yes);
    EXPECT_NE(yes.Err.str().find("(--yes)"), std::string::npos);
  }
  TConsole quiet("name\n", false, false);
  std::string value = "old";
  // Without a terminal InputText gives up; with --yes it succeeds and keeps the proposed value.
  EXPECT_FALSE(quiet.Ui.InputText("Name", "ESC name:", value));
  TConsole yes("", false, true);
  EXPECT_TRUE(yes.Ui.InputText("Name", "ESC name:", value));
  EXPECT_EQ(value, "old");
}

TEST(ConsoleInteraction, AsksOnATerminal) {
  TConsole c("maybe\nY\n\ni\nok\n", true, false);
  EXPECT_TRUE(c.Ui.Ask(TQuestionKind::qkYesNo, "Go?"));          // "maybe" asks again
  EXPECT_FALSE(c.Ui.Ask(TQuestionKind::qkAbortIgnore, "Stop?")); // the empty line asks again
  EXPECT_TRUE(c.Ui.Ask(TQuestionKind::qkOkCancel, "Save?"));
  EXPECT_FALSE(c.Ui.Ask(TQuestionKind::qkWarningYesNo, "Erase?")) << "end of input takes the safe answer";
  // The input is still used up, so the safe answer Abort gives true.
  EXPECT_TRUE(c.Ui.Ask(TQuestionKind::qkAbortIgnore, "Stop?"));
  const std::string err = c.Err.str();
  // The prompt is printed once per try, so a rejected answer shows it twice.
  EXPECT_NE(err.find("Go?\n[Yes/No] [Yes/No] "), std::string::npos) << err;
  EXPECT_NE(err.find("Stop?\n[Abort/Ignore] [Abort/Ignore] "), std::string::npos) << err;

  // The trailing "\r" of the second line is dropped; the third call meets end of input and returns
  // false.
  TConsole input("\nFront left\r\n", true, false);
  std::string value = "ESC";
  EXPECT_TRUE(input.Ui.InputText("Name", "ESC name:", value));
  EXPECT_EQ(value, "ESC") << "an empty line keeps the proposal";
  EXPECT_TRUE(input.Ui.InputText("Name", "ESC name:", value));
  EXPECT_EQ(value, "Front left");
  EXPECT_FALSE(input.Ui.InputText("Name", "ESC name:", value));
}

// A person asked at the terminal may press Ctrl+C instead of answering: the
// wait for the answer ends with the run, though no line ever comes.
TEST(ConsoleInteraction, ASignalEndsTheWaitForAnAnswer) {
  // Standard input is swapped for the read end of an empty pipe so std::cin blocks; it is restored
  // at the end.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int savedStdin = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(pipeFds[0], STDIN_FILENO), STDIN_FILENO);
  std::ostringstream err;
  TConsoleInteraction ui(std::cin, err, true, false, false);
  // The line closes a good while later, so a wait that missed the request
  // fails the test instead of hanging it.
  std::thread signal([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RequestInterrupt(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    close(pipeFds[1]);
  });
  // Ask must throw EInterrupted on the request at about 100 ms, not wait for the pipe to close at
  // about 1100 ms.
  EXPECT_THROW(ui.Ask(TQuestionKind::qkOkCancel, "Flash now?"), EInterrupted);
  signal.join();
  // Clearing the request keeps it from ending a later test.
  ClearInterrupt();
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  close(pipeFds[0]);
}

TEST(ConsoleInteraction, MessagesCannotDriveTheTerminal) {
  TConsole c("", false, false);
  c.Ui.ShowMessage(TMessageKind::mkError, "ESC \x1b]0;x\x07 name\r\nnext\xC2\x9B");
  // ESC, BEL and the two-byte C2 9B each become one "?", "\r\n" becomes "\n", and a newline ends
  // the message.
  EXPECT_EQ(c.Err.str(), "ESC ?]0;x? name\nnext?\n");
}

TEST(ConsoleInteraction, ProgressOnlyOnATerminalAndOutOfTheWayOfOtherLines) {
  {
    TConsole off("", false, false, false);
    TUserInteractionScope scope(off.Ui);
    ShowProgress(10);
    AddProgress(5);
    CloseProgress();
    EXPECT_EQ(off.Err.str(), "");
  }
  TConsole on("", false, false, true);
  TUserInteractionScope scope(on.Ui);
  SetProgressCaption("Flashing");
  ShowProgress(10);
  AddProgress(5);
  AddProgress(0); // nothing new to draw
  ShowInfo("Note");
  CloseProgress();
  SetProgressCaption("");
  // Each redraw starts with "\r\x1b[K"; 5 of 10 draws 50%, ShowInfo clears the bar, prints its
  // line and redraws the bar, and CloseProgress clears it.
  EXPECT_EQ(on.Err.str(), "\r\x1b[KFlashing 0%\r\x1b[KFlashing 50%\r\x1b[KNote\nFlashing 50%\r\x1b[K");
}

TEST(ConsoleInteraction, LogWriterIndentsAndRepeatsAHeadingWithItsResult) {
  std::ostringstream err;
  {
    TConsoleLogSession session(err, nullptr, 2);
    EXPECT_TRUE(LogIsOn());
    EXPECT_EQ(LogDetailLevel(), 2);
    // The session writes a header when it opens; it is discarded so only the lines below are
    // compared.
    err.str(""); // the header
    LogLine("Connecting");
    LogIndent(1);
    LogLine("boot sign");
    LogOutdent(1);
    // The result repeats the heading "Connecting" with OK after its indented line.
    LogOKFailed(true);
  }
  // Once the session has ended the log is off and LogLine writes nothing.
  EXPECT_FALSE(LogIsOn());
  LogLine("not written");
  EXPECT_EQ(err.str(), "Connecting\n  boot sign\nConnecting OK\n");
}

// Results that come in pieces, or right after their line, go out once,
// whole; a message shown meanwhile comes after the line it followed.
TEST(ConsoleInteraction, LogWriterWritesEachResultOnce) {
  std::istringstream in;
  std::ostringstream err;
  TConsoleInteraction console(in, err, false, false, false);
  TUserInteractionScope scope(console);
  {
    TConsoleLogSession session(err, &console, 2);
    err.str("");
    LogLine("send_msp: ");
    // A result that comes right after its line is added to that same line, giving "send_msp:  OK".
    LogOKFailed(true);
    LogLine("Connect:");
    LogIndent(1);
    LogLine("MSP_API_VERSION");
    LogOutdent(1);
    LogOKFailed(true);
    // These pieces are gathered and the heading is written once with all of them.
    LogResult(":", clGreen);
    LogResult("Betaflight", clFuchsia);
    LogResult("Rev. 4.5.1", clFuchsia);
    LogLine("Motor state: 4 motors ACTIVE");
    // The error shown through the console comes out after the log line it followed.
    ShowError("no ESC");
  }
  EXPECT_EQ(err.str(), "send_msp:  OK\nConnect:\n  MSP_API_VERSION\nConnect: OK : Betaflight Rev. 4.5.1\n"
                       "Motor state: 4 motors ACTIVE\nno ESC\n");
}

} // namespace
} // namespace vornix::cli
