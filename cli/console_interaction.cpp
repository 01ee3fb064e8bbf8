/*
 * Handles the program's questions, messages, progress and message log on a text console.
 * TConsoleInteraction writes all of these to stderr and keeps at most one progress line there.
 * Before other output it clears that line and flushes any held log line, and afterwards it redraws
 * the last progress text. TConsoleLogWriter holds the latest log node until another comes or
 * output needs the line. TConsoleLogSession attaches that writer to the global message log for its
 * lifetime when the detail level is above zero.
 */
#include "cli/console_interaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>
#include <poll.h>
#include <unistd.h>

#include "base/interrupt.h"
#include "base/text.h"

namespace vornix::cli {

namespace {

struct TButtons {
  const char* First; // answers True
  const char* Second;
};

TButtons ButtonsOf(TQuestionKind kind) {
  switch (kind) {
  case TQuestionKind::qkOkCancel: return {"OK", "Cancel"};
  case TQuestionKind::qkYesNo:
  case TQuestionKind::qkWarningYesNo: return {"Yes", "No"};
  case TQuestionKind::qkAbortIgnore: return {"Abort", "Ignore"};
  }
  // Reached only for a kind value that none of the cases lists.
  return {"Yes", "No"};
}

// "y", "yes", "o", "ok" ... -> the answer; anything else -> none.
std::optional<bool> ParseAnswer(TQuestionKind kind, const std::string& input) {
  const std::string a = LowerCase(Trim(input));
  if (a.empty()) return std::nullopt;
  const TButtons b = ButtonsOf(kind);
  // A single letter is compared with each button's first letter. Because the first button is tried
  // first, it would win if both buttons began alike.
  auto is = [&](const char* button) { return SameText(a, button) || (a.size() == 1 && SameText(a, std::string(1, button[0]))); };
  if (is(b.First)) return true;
  if (is(b.Second)) return false;
  // OK/Cancel also takes yes and no, since their letters are not the buttons' initials.
  if (kind == TQuestionKind::qkOkCancel) {
    if (a == "y" || a == "yes") return true;
    if (a == "n" || a == "no") return false;
  }
  return std::nullopt;
}

const char* kClearLine = "\r\x1b[K";

// A person may end the run instead of answering: the wait for the answer
// looks for that request (a read of the terminal goes on through a signal).
void AwaitAnswer(std::istream& in) {
  constexpr int kSliceMs = 50;
  // Only the process's real standard input can be polled; any other stream is read at once.
  if (&in != &std::cin) return;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    // Checked every 50 ms so a request to end the run is noticed while waiting. EINTR repeats the
    // wait, and any other poll error stops waiting and lets the read go ahead.
    PollInterrupt();
    const int ready = ::poll(&input, 1, kSliceMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return;
  }
}

} // namespace

TConsoleInteraction::TConsoleInteraction(std::istream& in, std::ostream& err, bool interactive, bool assumeYes, bool showProgress)
    : FIn(in), FErr(err), FInteractive(interactive), FAssumeYes(assumeYes), FShowProgress(showProgress) {}

TConsoleInteraction::~TConsoleInteraction() { HideProgressLine(); }

void TConsoleInteraction::BeginOutput() {
  HideProgressLine();
  if (FLogWriter) FLogWriter->Flush();
}

void TConsoleInteraction::ShowMessage(TMessageKind kind, const std::string& text) {
  // OnFailure sees every message that is not info, before it is printed.
  if (OnFailure && kind != TMessageKind::mkInfo) OnFailure(text);
  BeginOutput();
  FErr << TerminalSafeText(text) << "\n";
  ShowProgressLine();
}

bool TConsoleInteraction::Ask(TQuestionKind kind, const std::string& text) {
  const TButtons b = ButtonsOf(kind);
  auto label = [&](bool answer) { return answer ? b.First : b.Second; };
  BeginOutput();
  FErr << TerminalSafeText(text) << "\n";
  // The safe answer stands when there is no terminal, and when input ends before a valid answer.
  bool answer = SafeAnswer(kind);
  std::string why; // how another answer could have been given
  if (FAssumeYes) {
    answer = AssumedYesAnswer(kind);
    FErr << "-> " << label(answer) << " (--yes)\n";
  } else if (!FInteractive) {
    why = std::string(" (no terminal to ask; --yes answers ") + label(AssumedYesAnswer(kind)) + ")";
    FErr << "-> " << label(answer) << why << "\n";
  } else {
    // Input that is not recognised asks again, and end of input falls back to the safe answer.
    for (;;) {
      FErr << "[" << b.First << "/" << b.Second << "] " << std::flush;
      AwaitAnswer(FIn);
      std::string line;
      if (!std::getline(FIn, line)) {
        FErr << "\n-> " << label(answer) << "\n";
        break;
      }
      if (auto parsed = ParseAnswer(kind, line)) {
        answer = *parsed;
        break;
      }
    }
  }
  // A false answer goes to OnFailure with the question and the answer given. Without a terminal it
  // also says how --yes would have answered.
  if (OnFailure && !answer) OnFailure(text + "\n-> " + label(answer) + why);
  ShowProgressLine();
  return answer;
}

bool TConsoleInteraction::InputText(const std::string& caption, const std::string& prompt, std::string& value) {
  BeginOutput();
  FErr << TerminalSafeText(caption) << ": " << TerminalSafeText(prompt) << "\n";
  bool ok = false;
  if (FAssumeYes) {
    FErr << "-> " << TerminalSafeText(value) << " (--yes)\n";
    ok = true;
  } else if (!FInteractive) {
    FErr << "-> Cancel (no terminal to ask)\n";
  } else {
    FErr << "[" << TerminalSafeText(value) << "] " << std::flush;
    AwaitAnswer(FIn);
    std::string line;
    if (std::getline(FIn, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // An empty line keeps the default shown in brackets and still counts as accepted.
      if (!line.empty()) value = line;
      ok = true;
    } else {
      FErr << "\n-> Cancel\n";
    }
  }
  ShowProgressLine();
  return ok;
}

void TConsoleInteraction::DrawProgress(const TProgressState& state) {
  if (!FShowProgress) return;
  std::string info = state.Info;
  // Only the last line of the text fits on the progress line.
  while (!info.empty() && (info.back() == '\n' || info.back() == '\r')) info.pop_back();
  if (auto nl = info.find_last_of('\n'); nl != std::string::npos) info.erase(0, nl + 1);
  std::string line = TerminalSafeText(state.Caption);
  if (!line.empty() && !info.empty()) line += ": ";
  line += TerminalSafeText(info);
  if (!line.empty()) line += " ";
  if (state.Mode == _progress && state.MaxValue > 0) {
    // For example, Progress 3 of MaxValue 8 gives 300 / 8 = 37%. The clamp keeps values past
    // MaxValue at 100% and negative ones at 0%.
    long long pct = static_cast<long long>(state.Progress) * 100 / state.MaxValue;
    line += std::to_string(std::clamp(pct, 0LL, 100LL)) + "%";
  } else {
    static const char kSpinner[] = "|/-\\";
    // Outside percent mode, Progress picks the spinner frame, and a negative value shows the first
    // frame.
    line += kSpinner[(state.Progress < 0 ? 0 : state.Progress) % 4];
  }
  if (state.IsAborted) line += " (cancelled)";
  // FLastDrawn is kept even when the line is unchanged, so ShowProgressLine can restore it after
  // other output. An unchanged line is not written again.
  FLastDrawn = line;
  if (line == FProgressLine) return;
  FErr << kClearLine << line << std::flush;
  FProgressLine = line;
}

void TConsoleInteraction::ProgressOpened(const TProgressState& state) { DrawProgress(state); }

void TConsoleInteraction::ProgressChanged(const TProgressState& state) { DrawProgress(state); }

void TConsoleInteraction::ProcessMessages() { PollInterrupt(); }

void TConsoleInteraction::ProgressClosed() {
  HideProgressLine();
  FLastDrawn.clear();
}

void TConsoleInteraction::HideProgressLine() {
  if (FProgressLine.empty()) return;
  FErr << kClearLine << std::flush;
  FProgressLine.clear();
}

void TConsoleInteraction::ShowProgressLine() {
  // Nothing is redrawn while the line is still on screen, before anything was drawn, or when
  // ProgressShown is false.
  if (!FShowProgress || !FProgressLine.empty() || FLastDrawn.empty() || !ProgressShown()) return;
  FErr << FLastDrawn << std::flush;
  FProgressLine = FLastDrawn;
}

void TConsoleLogWriter::Hold(const TLogNode& node) {
  // A different node first prints the held one. The same node again only replaces the text, so
  // repeated updates of one node print once, in their last form.
  if (&node != FHeld) Flush();
  FHeld = &node;
  // Each level indents two blanks, so level 2 starts after four.
  FHeldLine = std::string(static_cast<std::size_t>(node.Level()) * 2, ' ') + TerminalSafeText(node.Text);
}

void TConsoleLogWriter::Flush() {
  if (!FHeld) return;
  FHeld = nullptr;
  // The progress line is cleared around the log line so the two never share one terminal line.
  if (FConsole) FConsole->HideProgressLine();
  FErr << FHeldLine << "\n";
  if (FConsole) FConsole->ShowProgressLine();
}

TConsoleLogSession::TConsoleLogSession(std::ostream& err, TConsoleInteraction* console, int detailLevel)
    : FWriter(err, console), FConsole(console), FActive(detailLevel > 0) {
  // At level 0 nothing is attached, and the destructor does nothing either.
  if (!FActive) return;
  TMessageLog& log = MessageLog();
  log.AddObserver(&FWriter);
  if (FConsole) FConsole->SetLogWriter(&FWriter);
  log.SetDetailLevel(detailLevel);
  log.Open();
  // The log's header gets no results: it goes out now.
  FWriter.Flush();
}

TConsoleLogSession::~TConsoleLogSession() {
  if (!FActive) return;
  TMessageLog& log = MessageLog();
  // Closing before removing the observer lets the writer still receive any entries Close adds, and
  // the final Flush prints them.
  log.Close();
  log.RemoveObserver(&FWriter);
  if (FConsole) FConsole->SetLogWriter(nullptr);
  FWriter.Flush();
}

// Asking needs both a terminal to read the answer from and a terminal to show the question on.
bool ConsoleIsInteractive() { return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// Setting kProgressEnv to any value draws progress even when stderr is redirected.
bool ProgressWanted() { return StderrIsTerminal() || std::getenv(kProgressEnv) != nullptr; }

} // namespace vornix::cli
