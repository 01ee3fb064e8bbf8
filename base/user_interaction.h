#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vornix {

// How the system reaches the person using it: message boxes of fixed kinds,
// questions, a one-line input and the progress display. Every layer calls
// the free functions below (ShowError, AskYesNo, ShowProgress ...); they go to
// the implementation installed for the process: the window's, the command
// line's, or a test's script.

enum class TMessageKind { mkError, mkInfo, mkWarning };

// The buttons of a question; the first one answers True.
enum class TQuestionKind {
  qkOkCancel,     // confirmation: OK, Cancel
  qkYesNo,        // confirmation: Yes, No
  qkWarningYesNo, // warning: Yes, No
  qkAbortIgnore,  // warning: Abort, Ignore
};

// The answer that risks nothing when nobody can be asked: Cancel, No, Abort.
bool SafeAnswer(TQuestionKind kind);
// The answer a person gives who said yes to everything in advance: OK, Yes,
// Ignore.
bool AssumedYesAnswer(TQuestionKind kind);

enum TInfoMode { _waiting = 0, _progress = 1 };

// What the progress display shows.
struct TProgressState {
  TInfoMode Mode = _progress;
  int MaxValue = 100;
  int Progress = 0;
  std::string Caption;
  std::string Info;
  bool ShowButton = false;
  bool IsAborted = false;
};

class TUserInteraction {
public:
  virtual ~TUserInteraction() = default;

  // The texts arrive with their escapes expanded.
  virtual void ShowMessage(TMessageKind kind, const std::string& text) = 0;
  virtual bool Ask(TQuestionKind kind, const std::string& text) = 0;
  // True for OK; value holds the proposal and receives the answer.
  virtual bool InputText(const std::string& caption, const std::string& prompt, std::string& value) = 0;

  // The progress display follows the state kept by the free functions.
  virtual void ProgressOpened(const TProgressState& /*state*/) {}
  virtual void ProgressChanged(const TProgressState& /*state*/) {}
  virtual void ProgressClosed() {}
  // Let the UI handle what is pending (repaints, a click on Cancel).
  virtual void ProcessMessages() {}
};

// The longest a wait on a device goes without letting the UI handle what is
// pending, on the clock the wait runs on: a window keeps painting and its
// Cancel answers however long the device takes.
inline constexpr int kProcessMessagesEveryMs = 25;

// Waits ms on a clock (a line's may be virtual): sleep is called in slices,
// and before each the UI handles what is pending. The end is taken from the
// clock, so the time the UI takes is part of the wait, not added to it. A
// request to end the run (base/interrupt.h) ends the wait early.
void WaitProcessingMessages(int ms, const std::function<std::int64_t()>& now, const std::function<void(int)>& sleep);

// The implementation in use. Before one is installed a fallback writes the
// messages to stderr and gives the safe answers.
TUserInteraction& UserInteraction();
// Installs an implementation (nullptr: the fallback); returns the one before.
TUserInteraction* SetUserInteraction(TUserInteraction* implementation);

// Installs an implementation for a scope and puts the previous one back. A
// progress display still open at the end (an action ended by an exception)
// is closed first, so the next action can open its own.
class TUserInteractionScope {
public:
  explicit TUserInteractionScope(TUserInteraction& implementation) : FPrevious(SetUserInteraction(&implementation)) {}
  ~TUserInteractionScope();
  TUserInteractionScope(const TUserInteractionScope&) = delete;
  TUserInteractionScope& operator=(const TUserInteractionScope&) = delete;

private:
  TUserInteraction* FPrevious;
};

// Message boxes. Texts may carry the stored escapes "\n" and "\t".
void ShowError(const std::string& text);
void ShowInfo(const std::string& text);
void ShowWarning(const std::string& text);
bool AskOkCancel(const std::string& text);
bool AskYesNo(const std::string& text);
bool AskWarningYesNo(const std::string& text);
bool AskAbortIgnore(const std::string& text);
// Shows the text, an empty line and "Operation aborted" as an error, then
// ends the current user action with the silent abort.
[[noreturn]] void ShowErrorAndAbort(const std::string& text);
bool InputText(const std::string& caption, const std::string& prompt, std::string& value);

// Progress. One display at most is open; calls made while none is open have
// no effect.
void SetProgressCaption(const std::string& text);
// Opens a display with a gauge from 0 to maxValue when none is open and show
// is set. onAbort is called when the person cancels.
void ShowProgress(int maxValue, bool show = true, bool showButton = false, std::function<void()> onAbort = {});
// Opens a display that shows text and a gauge going round (maximum 100).
void ShowWaiting(const std::string& text, bool showButton = false, std::function<void()> onAbort = {});
// In waiting mode the gauge starts again at 0 when it reaches its maximum.
void AddProgress(int n = 1);
void SetProgress(int n);
int GetProgress();
void SetProgressText(const std::string& text);
void AppendProgressText(const std::string& text);
// When logging is on and a gauge stands below its maximum, logs
// "Progress %d of %d" before closing.
void CloseProgress(bool close = true);
// The message log writes that note; it sits above these contracts and hooks
// in here when it is created.
using TUnfinishedProgressHook = void (*)(int progress, int maxValue);
void SetUnfinishedProgressHook(TUnfinishedProgressHook hook);
// The open display was cancelled; True as well when none is open, so a loop
// that polls it ends when its display is gone.
bool ProgressAborted();
bool ProgressShown();
// The open display has a Cancel: an abort handler of its operation.
bool ProgressCancellable();
// Called by the implementation when the person cancels: the display stays
// open, marked aborted, and the operation's abort handler runs.
void AbortProgress();

} // namespace vornix
