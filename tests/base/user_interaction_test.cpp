/*
 * Checks the free functions that show messages, ask questions, take text input and drive the
 * progress display: each reaches the installed implementation, here a TScriptedInteraction that
 * compares calls with its script and, as the last test shows, stays installed while it lives.
 * Without an implementation, texts go to stderr. Progress state is global, so a test that opens a
 * display closes it and resets the caption.
 */
#include <gtest/gtest.h>

#include "base/silent_abort.h"
#include "base/user_interaction.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

// Texts arrive with their stored backslash-n escapes unexpanded; a dismissed input returns false
// and leaves the value as it was.
TEST(UserInteraction, BoxesAndQuestionsReachTheInstalledImplementation) {
  test::TScriptedInteraction user;
  user.ExpectMessage(TMessageKind::mkError, "Line one\\nLine two")
      .ExpectMessage(TMessageKind::mkInfo, "Done")
      .ExpectMessage(TMessageKind::mkWarning, "Careful")
      .ExpectQuestion(TQuestionKind::qkOkCancel, "Go on?", true)
      .ExpectQuestion(TQuestionKind::qkYesNo, "Sure?", false)
      .ExpectQuestion(TQuestionKind::qkWarningYesNo, "Really?", true)
      .ExpectQuestion(TQuestionKind::qkAbortIgnore, "Stop?", false)
      .ExpectInput("Name", "ESC name:", "Front left")
      .ExpectInput("Name", "ESC name:", std::nullopt);
  ShowError("Line one\\nLine two");
  ShowInfo("Done");
  ShowWarning("Careful");
  EXPECT_TRUE(AskOkCancel("Go on?"));
  EXPECT_FALSE(AskYesNo("Sure?"));
  EXPECT_TRUE(AskWarningYesNo("Really?"));
  EXPECT_FALSE(AskAbortIgnore("Stop?"));
  std::string value = "old";
  EXPECT_TRUE(InputText("Name", "ESC name:", value));
  EXPECT_EQ(value, "Front left");
  value = "kept";
  EXPECT_FALSE(InputText("Name", "ESC name:", value));
  EXPECT_EQ(value, "kept");
  EXPECT_TRUE(user.Done());
}

TEST(UserInteraction, ShowErrorAndAbortTellsThenAbortsSilently) {
  test::TScriptedInteraction user;
  // A blank line and "Operation aborted" are added to the error text before ESilentAbort is
  // thrown.
  user.ExpectMessage(TMessageKind::mkError, "Flashing failed\\n\\nOperation aborted");
  EXPECT_THROW(ShowErrorAndAbort("Flashing failed"), ESilentAbort);
}

TEST(UserInteraction, WithoutAnImplementationTextsGoToStderrTerminalSafe) {
  // The previous implementation is returned, so it can be put back afterwards.
  TUserInteraction* installed = SetUserInteraction(nullptr);
  testing::internal::CaptureStderr();
  ShowError("Cannot read file a\x1b[2Jb");
  const bool answer = AskYesNo("Overwrite\\nc\xC2\x9B"
                               "1m?");
  const std::string err = testing::internal::GetCapturedStderr();
  SetUserInteraction(installed);
  EXPECT_FALSE(answer);
  // Stored escapes become plain newlines, escape and C1 controls become '?', each text ends its
  // own line, and the yes/no question is answered no.
  EXPECT_EQ(err, "Cannot read file a?[2Jb\nOverwrite\nc?1m?\n");
}

TEST(UserInteraction, SafeAndAssumedAnswers) {
  // For abort/ignore, true means Abort, so there the safe answer is true and the assumed yes is
  // false.
  EXPECT_FALSE(SafeAnswer(TQuestionKind::qkOkCancel));
  EXPECT_FALSE(SafeAnswer(TQuestionKind::qkYesNo));
  EXPECT_FALSE(SafeAnswer(TQuestionKind::qkWarningYesNo));
  EXPECT_TRUE(SafeAnswer(TQuestionKind::qkAbortIgnore)); // Abort
  EXPECT_TRUE(AssumedYesAnswer(TQuestionKind::qkOkCancel));
  EXPECT_TRUE(AssumedYesAnswer(TQuestionKind::qkYesNo));
  EXPECT_TRUE(AssumedYesAnswer(TQuestionKind::qkWarningYesNo));
  EXPECT_FALSE(AssumedYesAnswer(TQuestionKind::qkAbortIgnore)); // Ignore
}

TEST(Progress, NothingWithoutAnOpenDisplay) {
  // ShowProgress with false as its second argument opens no display, so the other calls do nothing
  // and ProgressAborted reports true, which ends polling loops.
  test::TScriptedInteraction user;
  ShowProgress(10, false);
  AddProgress(3);
  SetProgress(4);
  SetProgressText("x");
  CloseProgress();
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(GetProgress(), 0);
  EXPECT_TRUE(ProgressAborted());
  EXPECT_TRUE(user.ProgressEvents.empty());
}

TEST(Progress, GaugeTextAndCaption) {
  test::TScriptedInteraction user;
  SetProgressCaption("Flashing ESC# 1");
  // The caption set beforehand is used; while a display is open, a second ShowProgress or
  // ShowWaiting is ignored, so MaxValue stays 10, and AddProgress() adds 1, giving 3 + 1 = 4.
  ShowProgress(10);
  ShowProgress(99); // one display at a time
  ShowWaiting("ignored");
  AddProgress(3);
  AddProgress();
  SetProgressText("Writing\\n");
  AppendProgressText("block 4");
  EXPECT_EQ(GetProgress(), 4);
  EXPECT_FALSE(ProgressAborted());
  ASSERT_FALSE(user.ProgressStates.empty());
  const TProgressState& last = user.ProgressStates.back();
  EXPECT_EQ(last.Caption, "Flashing ESC# 1");
  EXPECT_EQ(last.MaxValue, 10);
  EXPECT_EQ(last.Info, "Writing\r\nblock 4");
  CloseProgress(false); // asked not to close
  EXPECT_TRUE(ProgressShown());
  CloseProgress();
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(user.ProgressEvents.front(), "open");
  EXPECT_EQ(user.ProgressEvents.back(), "close");
  // The caption is global and would carry into later tests.
  SetProgressCaption("");
}

TEST(Progress, WaitingGaugeGoesRound) {
  test::TScriptedInteraction user;
  ShowWaiting("Waiting for the ESC");
  // The waiting gauge wraps at 100: 60 + 40 gives 0, and 30 more gives 30.
  AddProgress(60);
  AddProgress(40);
  EXPECT_EQ(GetProgress(), 0);
  AddProgress(30);
  EXPECT_EQ(GetProgress(), 30);
  EXPECT_EQ(user.ProgressStates.front().Mode, _waiting);
  CloseProgress();
}

TEST(Progress, CancelMarksAbortedAndKeepsTheDisplay) {
  test::TScriptedInteraction user;
  int aborts = 0;
  // The change callback aborts at 50, so the loop stops after five steps; the abort callback runs
  // once and the display stays until CloseProgress.
  ShowProgress(100, true, true, [&] { ++aborts; });
  user.OnProgressChanged = [](const TProgressState& s) {
    if (s.Progress == 50 && !s.IsAborted) AbortProgress();
  };
  int done = 0;
  while (!ProgressAborted() && done < 100) {
    AddProgress(10);
    done += 10;
  }
  EXPECT_EQ(done, 50);
  EXPECT_EQ(aborts, 1);
  EXPECT_TRUE(ProgressShown());
  CloseProgress();
  EXPECT_TRUE(ProgressAborted()) << "no display left: a polling loop ends";
}

TEST(Progress, ADisplayLeftOpenIsClosedWithItsScope) {
  test::TScriptedInteraction outer;
  {
    test::TScriptedInteraction inner;
    // Leaving the scope closes the display it opened and reinstalls the outer implementation.
    TUserInteractionScope scope(inner);
    ShowProgress(10);
    EXPECT_TRUE(ProgressShown());
  }
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(&UserInteraction(), &outer);
}

} // namespace
} // namespace vornix
