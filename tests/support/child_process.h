#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vornix::test {

// Where the built programs are (vornix, VornixSuite32), for tests that run
// them as a user would.
std::string ProgramPath(const std::string& name);

// A program run as a separate process with its stdout and stderr caught.
// Waits are bounded only to catch hangs; no test judges their length.
class TChildProcess {
public:
  TChildProcess() = default;
  ~TChildProcess(); // kills and reaps a process still running
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // env: "NAME=value" entries added to this process's environment.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // The next line of its stdout without the line end; false at its end or
  // when none came within timeoutMs.
  bool ReadLine(std::string& line, int timeoutMs);
  // Until its stderr holds text; false when it ended or timeoutMs passed first.
  bool WaitForErr(const std::string& text, int timeoutMs);
  bool Signal(int signal);
  // Waits for the end and collects the rest of the output; false (and the
  // process killed) when it did not end within timeoutMs.
  bool Wait(int timeoutMs);

  pid_t Pid() const { return FPid; }
  bool Exited() const { return FExited; }
  int ExitCode() const { return FExitCode; }     // when it exited
  int TermSignal() const { return FTermSignal; } // when a signal ended it, else 0
  const std::string& Out() const { return FOut; }
  const std::string& Err() const { return FErr; }

private:
  // Reads what is there from both pipes, waiting at most timeoutMs.
  void Pump(int timeoutMs);

  pid_t FPid = -1;
  int FOutFd = -1, FErrFd = -1;
  std::string FOut, FErr;
  std::size_t FOutRead = 0; // of FOut, handed out by ReadLine
  bool FExited = false;
  int FExitCode = -1, FTermSignal = 0;
};

// `vornix --home HOME sim ARGS` in sim, serving a simulated device on a
// pseudo-terminal; the terminal's path, empty (with the test failed) when it
// did not start.
std::string ServeSim(TChildProcess& sim, const std::string& home, const std::vector<std::string>& args);

} // namespace vornix::test
