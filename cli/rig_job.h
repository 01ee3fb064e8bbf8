#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vornix::cli {

// One port's run of a rig: a vornix process of its own, so that the
// process-wide state of a run (the message log, the questions, the settings
// store) is its alone, and its failure, hang or unplug leaves the other
// ports' runs as they are.
class TRigJob {
public:
  TRigJob(std::string port, std::string kind) : FPort(std::move(port)), FKind(std::move(kind)) {}
  // Where the run keeps its flash backups (set before Start).
  std::string BackupFolder;
  // Seconds the run may take (set before Start; 0: no limit). A run past it
  // is asked for its safe end (SIGINT), then after a grace killed, and fails.
  int TimeLimitS = 0;
  ~TRigJob(); // a run still going is ended (SIGTERM: its safe end) and reaped
  TRigJob(const TRigJob&) = delete;
  TRigJob& operator=(const TRigJob&) = delete;

  // Runs program with args, its stdout and stderr taken.
  bool Start(const std::string& program, const std::vector<std::string>& args, std::string& error);
  // The descriptors to wait on while it runs (poll), -1 when closed.
  int OutFd() const { return FOutFd; }
  int ErrFd() const { return FErrFd; }
  // Takes what it wrote, keeps its time limit and notices its end; true when
  // the stage changed.
  bool Pump();
  // Passes a request to end on (its safe end); a run that has not ended
  // kInterruptGrace later cannot take it (stopped, or stuck) and is killed.
  void Interrupt(int signal);
  bool Running() const { return FPid > 0; }

  const std::string& Port() const { return FPort; }
  const std::string& Kind() const { return FKind; }
  // What it is doing, as its progress line says ("Flashing ESC#2 37%").
  const std::string& Stage() const { return FStage; }
  // After its end: the document it printed, with "port" and "interface"; a
  // run that printed none gets {"ok": false, "error": ...} from its stderr.
  nlohmann::json Result() const;
  int ExitCode() const { return FExitCode; }
  bool TimedOut() const { return FStopAt.has_value(); }
  // "no result after 1800 s"
  std::string TimeOutText() const;

private:
  using TClock = std::chrono::steady_clock;
  void KeepTimeLimit();
  std::string TimeOutMessage() const;
  // The flash backups this run left pending, with how to restore each.
  std::string PendingBackupsText() const;
  void TakeErr(const char* data, std::size_t count);
  static void Drain(int& fd, std::string& into);

  std::string FPort, FKind;
  pid_t FPid = -1;
  int FOutFd = -1, FErrFd = -1;
  std::string FOut, FErr, FErrLine, FStage;
  int FExitCode = -1;
  TClock::time_point FStarted;
  std::string FStartedAt;                    // as a backup's time reads
  std::optional<TClock::time_point> FStopAt; // asked to stop; killed at this time
  std::optional<TClock::time_point> FInterruptedKillAt;
  bool FKilled = false;
};

} // namespace vornix::cli
