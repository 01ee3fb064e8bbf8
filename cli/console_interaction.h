#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "base/user_interaction.h"
#include "log/message_log.h"

namespace vornix::cli {

class TConsoleLogWriter;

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

  // Told each error and warning shown, and each question answered with its
  // second button (No, Cancel, Abort): what may have made the run fail.
  std::function<void(const std::string&)> OnFailure;

  // Whatever else writes to err calls these around its output, so the
  // progress line is taken away and drawn again below it.
  void HideProgressLine();
  void ShowProgressLine();
  // The log written to err: its last line goes out before a message.
  void SetLogWriter(TConsoleLogWriter* writer) { FLogWriter = writer; }

private:
  void DrawProgress(const TProgressState& state);
  // Takes the progress line away and writes the log's last line.
  void BeginOutput();

  std::istream& FIn;
  std::ostream& FErr;
  bool FInteractive;
  bool FAssumeYes;
  bool FShowProgress;
  std::string FProgressLine; // as drawn; empty when none is on the screen
  std::string FLastDrawn;    // kept while hidden, to draw again
  TConsoleLogWriter* FLogWriter = nullptr;
};

// Writes the message log to err as it grows, each line indented by its
// level. A line is held back until another one comes, so the results it gets
// meanwhile ("OK", and what follows) go out with it; a heading whose result
// comes after its block of lines goes out once more, with all of it.
class TConsoleLogWriter : public TLogObserver {
public:
  TConsoleLogWriter(std::ostream& err, TConsoleInteraction* console) : FErr(err), FConsole(console) {}
  void LogLineAdded(const TLogNode& node) override { Hold(node); }
  void LogNodeChanged(const TLogNode& node) override { Hold(node); }
  void LogChanged() override { Flush(); }
  // Writes the line held back, if any.
  void Flush();

private:
  void Hold(const TLogNode& node);
  std::ostream& FErr;
  TConsoleInteraction* FConsole;
  const TLogNode* FHeld = nullptr; // only compared: the node may be gone
  std::string FHeldLine;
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
  TConsoleInteraction* FConsole;
  bool FActive;
};

// Standard input and standard error are both terminals: a person can be asked.
bool ConsoleIsInteractive();
bool StderrIsTerminal();
// The environment variable that makes a run draw its progress on stderr
// although stderr is no terminal: a rig reads it from there.
inline constexpr const char* kProgressEnv = "VORNIX_PROGRESS";
// A rig's run on one port keeps its flash backups in the folder this names:
// two ports' ESCs may hold the same settings, and so the same backup name.
inline constexpr const char* kBackupFolderEnv = "VORNIX_BACKUP_FOLDER";
// Progress is drawn: on a terminal, or for a rig.
bool ProgressWanted();

} // namespace vornix::cli
