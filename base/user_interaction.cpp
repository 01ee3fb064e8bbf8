/*
 * Routes every message, question, text input and progress update to one installed
 * TUserInteraction; until one is installed, a fallback writes to stderr and gives the safe answer.
 * The free functions expand stored escapes before passing texts on. Progress lives in one optional
 * frame in this file: ShowProgress or ShowWaiting opens it and notifies the implementation, the
 * setters change it and report each change, and CloseProgress clears it before ProgressClosed.
 * AbortProgress, called by the implementation, marks the frame aborted and runs the operation's
 * handler.
 */
#include "base/user_interaction.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "base/format.h"
#include "base/interrupt.h"
#include "base/silent_abort.h"
#include "base/text.h"

namespace vornix {

namespace {

// Used until a real one is installed: nobody can be asked. Texts may carry
// file names and device bytes, so they are made safe for the terminal.
class TFallbackInteraction : public TUserInteraction {
public:
  void ShowMessage(TMessageKind, const std::string& text) override { std::cerr << TerminalSafeText(text) << "\n"; }
  bool Ask(TQuestionKind kind, const std::string& text) override {
    std::cerr << TerminalSafeText(text) << "\n";
    // The fallback's answer comes from SafeAnswer: true only for qkAbortIgnore, where the first
    // button, Abort, is the one that risks nothing.
    return SafeAnswer(kind);
  }
  // Returning false reports a cancel and leaves value holding its proposal.
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
};

TFallbackInteraction& Fallback() {
  static TFallbackInteraction fallback;
  return fallback;
}

TUserInteraction* gCurrent = nullptr;

struct TProgressFrame {
  TProgressState State;
  std::function<void()> OnAbort;
};

// Empty means no display is open; each progress function checks this first, which is what keeps it
// to one display at most.
std::optional<TProgressFrame> gProgress;
std::string gProgressCaption;
TUnfinishedProgressHook gUnfinishedProgressHook = nullptr;

void OpenFrame(TInfoMode mode, int maxValue, const std::string& text, bool showButton, std::function<void()> onAbort) {
  TProgressFrame frame;
  frame.State.Mode = mode;
  frame.State.MaxValue = maxValue;
  frame.State.Progress = 0;
  // The caption is copied when the display opens, so a later SetProgressCaption only reaches the
  // next display.
  frame.State.Caption = gProgressCaption;
  frame.State.Info = text;
  frame.State.ShowButton = showButton;
  frame.State.IsAborted = false;
  frame.OnAbort = std::move(onAbort);
  gProgress = std::move(frame);
  UserInteraction().ProgressOpened(gProgress->State);
}

void ProgressChanged() {
  if (gProgress) UserInteraction().ProgressChanged(gProgress->State);
}

} // namespace

bool SafeAnswer(TQuestionKind kind) { return kind == TQuestionKind::qkAbortIgnore; }

bool AssumedYesAnswer(TQuestionKind kind) { return kind != TQuestionKind::qkAbortIgnore; }

TUserInteraction& UserInteraction() { return gCurrent ? *gCurrent : Fallback(); }

void WaitProcessingMessages(int ms, const std::function<std::int64_t()>& now, const std::function<void(int)>& sleep) {
  // Example: ms 60 at a clock reading of 1000 gives an end of 1060; a negative ms counts as 0, so
  // the loop never runs.
  const std::int64_t end = now() + std::max(ms, 0);
  for (std::int64_t t = now(); t < end && !InterruptPending(); t = now()) {
    UserInteraction().ProcessMessages();
    // The clock is read again after ProcessMessages, so time the UI spent shortens what is left to
    // sleep.
    t = now();
    if (t >= end) break;
    // Slices are at most kProcessMessagesEveryMs: at t 1010 it sleeps 25, and at t 1050 only the
    // 10 left.
    sleep(static_cast<int>(std::min<std::int64_t>(end - t, kProcessMessagesEveryMs)));
  }
}

TUserInteraction* SetUserInteraction(TUserInteraction* implementation) {
  TUserInteraction* previous = gCurrent;
  gCurrent = implementation;
  return previous;
}

TUserInteractionScope::~TUserInteractionScope() {
  // Closing before the restore sends ProgressClosed to this scope's implementation, not to the
  // previous one.
  CloseProgress();
  SetUserInteraction(FPrevious);
}

void ShowError(const std::string& text) { UserInteraction().ShowMessage(TMessageKind::mkError, ExpandEscapes(text)); }
void ShowInfo(const std::string& text) { UserInteraction().ShowMessage(TMessageKind::mkInfo, ExpandEscapes(text)); }
void ShowWarning(const std::string& text) { UserInteraction().ShowMessage(TMessageKind::mkWarning, ExpandEscapes(text)); }

bool AskOkCancel(const std::string& text) { return UserInteraction().Ask(TQuestionKind::qkOkCancel, ExpandEscapes(text)); }
bool AskYesNo(const std::string& text) { return UserInteraction().Ask(TQuestionKind::qkYesNo, ExpandEscapes(text)); }
bool AskWarningYesNo(const std::string& text) {
  return UserInteraction().Ask(TQuestionKind::qkWarningYesNo, ExpandEscapes(text));
}
bool AskAbortIgnore(const std::string& text) { return UserInteraction().Ask(TQuestionKind::qkAbortIgnore, ExpandEscapes(text)); }

void ShowErrorAndAbort(const std::string& text) {
  // The escapes are literal backslash sequences, which ShowError's ExpandEscapes turns into the
  // blank line.
  ShowError(text + "\\n\\nOperation aborted");
  throw ESilentAbort();
}

bool InputText(const std::string& caption, const std::string& prompt, std::string& value) {
  return UserInteraction().InputText(caption, ExpandEscapes(prompt), value);
}

void SetProgressCaption(const std::string& text) { gProgressCaption = text; }

void SetUnfinishedProgressHook(TUnfinishedProgressHook hook) { gUnfinishedProgressHook = hook; }

void ShowProgress(int maxValue, bool show, bool showButton, std::function<void()> onAbort) {
  if (gProgress || !show) return;
  OpenFrame(_progress, maxValue, {}, showButton, std::move(onAbort));
}

void ShowWaiting(const std::string& text, bool showButton, std::function<void()> onAbort) {
  if (gProgress) return;
  OpenFrame(_waiting, 100, ExpandEscapes(text), showButton, std::move(onAbort));
}

void AddProgress(int n) {
  if (!gProgress) return;
  TProgressState& s = gProgress->State;
  s.Progress += n;
  // The waiting gauge restarts at 0, not at the overshoot: 95 plus 10 with maximum 100 gives 0.
  if (s.Mode == _waiting && s.Progress >= s.MaxValue) s.Progress = 0;
  ProgressChanged();
}

void SetProgress(int n) {
  if (!gProgress) return;
  gProgress->State.Progress = n;
  ProgressChanged();
  // Unlike the other setters, this one also lets the UI handle pending work.
  UserInteraction().ProcessMessages();
}

int GetProgress() { return gProgress ? gProgress->State.Progress : 0; }

void SetProgressText(const std::string& text) {
  if (!gProgress) return;
  gProgress->State.Info = ExpandEscapes(text);
  ProgressChanged();
}

void AppendProgressText(const std::string& text) {
  if (!gProgress) return;
  gProgress->State.Info += ExpandEscapes(text);
  ProgressChanged();
}

void CloseProgress(bool close) {
  if (!gProgress || !close) return;
  const TProgressState& s = gProgress->State;
  // s still refers into the frame, so the hook runs before the reset; 40 of 100 calls it with (40,
  // 100), and a waiting display never does.
  if (gUnfinishedProgressHook && s.Mode == _progress && s.Progress < s.MaxValue) gUnfinishedProgressHook(s.Progress, s.MaxValue);
  gProgress.reset();
  UserInteraction().ProgressClosed();
}

// True with no display, so a polling loop stops once the display is gone.
bool ProgressAborted() { return gProgress ? gProgress->State.IsAborted : true; }

bool ProgressShown() { return gProgress.has_value(); }

bool ProgressCancellable() { return gProgress && gProgress->OnAbort; }

void AbortProgress() {
  if (!gProgress) return;
  gProgress->State.IsAborted = true;
  // The handler may close the display itself.
  auto onAbort = gProgress->OnAbort;
  ProgressChanged();
  if (onAbort) onAbort();
}

} // namespace vornix
