#pragma once

#include <iosfwd>
#include <string>

#include "base/user_interaction.h"
#include "log/message_log.h"

namespace vornix::cli {

// The user contracts on a console. Messages and questions go to err. With
// assumeYes every question gets Yes / OK / Ignore; otherwise an interactive
// console asks and reads the answer from in, and a non-interactive one takes
// the safe answer (No / Cancel / Abort). Progress is drawn on err only when
// showProgress is set (err is a terminal).
class TConsoleInteraction : public TUserInteraction {
public:
  TConsoleInteraction(std::istream& in, std::ostream& err, bool interactive, bool assumeYes, bool showProgress);
  ~TConsoleInteraction() override;

  void ShowMessage(TMessageKind kind, const std::string& text) override;
  bool Ask(TQuestionKind kind, const std::string& text) override;
  bool InputText(const std::string& caption, const std::string& prompt, std::string& value) override;
  void ProgressOpened(const TProgressState& state) override;
  void ProgressChanged(const TProgressState& state) override;
  void ProgressClosed() override;
  // The console has no messages of its own to handle; a request to end the
  // run (a signal) is acted on here.
  void ProcessMessages() override;

  // A person answers the questions (not --yes, not the safe default).
  bool AsksAPerson() const { return FInteractive && !FAssumeYes; }

  // Whatever else writes to err calls these around its output, so the
  // progress line is taken away and drawn again below it.
  void HideProgressLine();
  void ShowProgressLine();

private:
  void DrawProgress(const TProgressState& state);

  std::istream& FIn;
  std::ostream& FErr;
  bool FInteractive;
  bool FAssumeYes;
  bool FShowProgress;
  std::string FProgressLine; // as drawn; empty when none is on the screen
  std::string FLastDrawn;    // kept while hidden, to draw again
};

// Writes the message log to err as it grows: each finished line indented by
// its level, and a line that later gets its result ("OK") once more with it.
class TConsoleLogWriter : public TLogObserver {
public:
  TConsoleLogWriter(std::ostream& err, TConsoleInteraction* console) : FErr(err), FConsole(console) {}
  void LogLineAdded(const TLogNode& node) override { Write(node); }
  void LogNodeChanged(const TLogNode& node) override { Write(node); }

private:
  void Write(const TLogNode& node);
  std::ostream& FErr;
  TConsoleInteraction* FConsole;
};

// For the run of one command: the log on at the given detail (1..4) written
// to err, or off for 0; switched off and detached at the end.
class TConsoleLogSession {
public:
  TConsoleLogSession(std::ostream& err, TConsoleInteraction* console, int detailLevel);
  ~TConsoleLogSession();
  TConsoleLogSession(const TConsoleLogSession&) = delete;
  TConsoleLogSession& operator=(const TConsoleLogSession&) = delete;

private:
  TConsoleLogWriter FWriter;
  bool FActive;
};

// Standard input and standard error are both terminals: a person can be asked.
bool ConsoleIsInteractive();
bool StderrIsTerminal();

} // namespace vornix::cli
