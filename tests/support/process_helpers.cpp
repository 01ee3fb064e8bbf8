/*
 * Runs a program as a child process through posix_spawn, with its stdout and stderr each sent down
 * a pipe that the parent reads into FOut and FErr. ReadLine, WaitForErr and Wait all loop over
 * Pump, which polls both pipes for a bounded slice of time and appends what is ready, so output
 * collects whichever method is waiting. ReadLine hands FOut out line by line from FOutRead, while
 * WaitForErr searches all of FErr caught so far. Wait reaps the child, records how it ended and
 * then drains the pipes; the destructor kills and reaps a child that Wait never reaped. Start
 * comes first: before it the descriptors are -1 and the reading methods return false.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

// The parent's environment, copied by Start so the child inherits it.
extern char** environ;

namespace vornix::test {

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds until end, clamped at 0 so callers can test 0 as "deadline passed" and hand the
// value to poll; duration_cast truncates, so 1500.7 ms left gives 1500.
int MsLeft(TClock::time_point end) {
  return static_cast<int>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now()).count()));
}

} // namespace

// For example "vornix" gives VORNIX_BIN_DIR + "/vornix".
std::string ProgramPath(const std::string& name) { return std::string(VORNIX_BIN_DIR) + "/" + name; }

TChildProcess::~TChildProcess() {
  // Reaping after SIGKILL leaves no zombie; a child that Wait already reaped is not signalled,
  // because its pid may be reused.
  if (FPid > 0 && !FExited) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  if (FOutFd >= 0) close(FOutFd);
  if (FErrFd >= 0) close(FErrFd);
}

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int out[2], err[2];
  // O_CLOEXEC keeps these pipe ends out of the spawned program; the dup2 copies on descriptors 1
  // and 2 do not carry the flag, so they are the only ones the child keeps.
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The child starts with the stop signals as a shell gives them: neither
  // blocked nor ignored.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  // The empty mask unblocks every signal, and setsigdefault resets SIGINT, SIGTERM and SIGPIPE to
  // their default action even when this test process ignores them; without the flags both settings
  // would be disregarded.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // argv[0] is the program path; the strings live in argStore until posix_spawn, so the data()
  // pointers stay valid.
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  // Extra entries are appended after the inherited ones and do not replace them.
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  // posix_spawn uses program as a path without searching PATH; rc is an error number, and FPid is
  // filled in only on success.
  const int rc = posix_spawn(&FPid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent closes its write ends so that read returns 0 once the child and its descendants
  // have closed theirs; otherwise Pump would never see the end. The read ends are kept even when
  // spawning failed, so the reading methods see an immediate end.
  close(out[1]);
  close(err[1]);
  FOutFd = out[0];
  FErrFd = err[0];
  if (rc != 0) FPid = -1;
  return rc == 0;
}

// poll skips descriptors already set to -1. POLLHUP and POLLERR also lead to a read, so an end of
// stream shows up as 0 and the descriptor is closed and set to -1 through the reference. After
// EINTR the descriptor stays open for the next call.
void TChildProcess::Pump(int timeoutMs) {
  pollfd fds[2] = {{FOutFd, POLLIN, 0}, {FErrFd, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    int& fd = i == 0 ? FOutFd : FErrFd;
    if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) (i == 0 ? FOut : FErr).append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) {
      close(fd);
      fd = -1;
    }
  }
}

// Buffered lines are served first. For example, with FOut "a\nb" and FOutRead 0 it returns "a" and
// sets FOutRead to 2; the next call finds no '\n' and pumps. Trailing text without a '\n' is never
// returned.
bool TChildProcess::ReadLine(std::string& line, int timeoutMs) {
  const auto end = TClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t eol = FOut.find('\n', FOutRead);
    if (eol != std::string::npos) {
      line = FOut.substr(FOutRead, eol - FOutRead);
      FOutRead = eol + 1;
      return true;
    }
    if (FOutFd < 0 || MsLeft(end) == 0) return false;
    // Slices of at most 100 ms, so the deadline is checked again between reads.
    Pump(std::min(MsLeft(end), 100));
  }
}

bool TChildProcess::WaitForErr(const std::string& text, int timeoutMs) {
  const auto end = TClock::now() + std::chrono::milliseconds(timeoutMs);
  // The whole of FErr is searched each time, so text caught earlier counts, and text split across
  // two reads is found once both parts have arrived.
  while (FErr.find(text) == std::string::npos) {
    if (FErrFd < 0 || MsLeft(end) == 0) return false;
    Pump(std::min(MsLeft(end), 100));
  }
  return true;
}

// False before Start and once reaped, so a reused pid is never signalled.
bool TChildProcess::Signal(int signal) { return FPid > 0 && !FExited && kill(FPid, signal) == 0; }

bool TChildProcess::Wait(int timeoutMs) {
  if (FPid <= 0) return false;
  const auto end = TClock::now() + std::chrono::milliseconds(timeoutMs);
  while (!FExited) {
    int status = 0;
    // WNOHANG lets the loop drain the pipes between checks instead of blocking in waitpid.
    const pid_t r = waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
      FExited = true;
      // waitpid without WUNTRACED reports only an exit or a killing signal, so exactly one of
      // these two fields is set.
      if (WIFEXITED(status)) FExitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) FTermSignal = WTERMSIG(status);
      break;
    }
    // On timeout the child is killed and reaped and SIGKILL is recorded, while FExitCode stays -1;
    // output is not drained on this path.
    if (MsLeft(end) == 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
      FExited = true;
      FTermSignal = SIGKILL;
      return false;
    }
    // Keep the pipes drained, so a chatty child never blocks on a full one.
    if (FOutFd >= 0 || FErrFd >= 0) Pump(50);
    else usleep(20000);
  }
  // What it wrote before it ended (bounded: a process it left behind may
  // hold the pipes open).
  const auto drained = TClock::now() + std::chrono::seconds(5);
  while ((FOutFd >= 0 || FErrFd >= 0) && MsLeft(drained) > 0) Pump(100);
  return true;
}

// The arguments are ordered "--home HOME sim ARGS". EXPECT failures do not stop the test, so when
// Start fails ReadLine returns false at once and path stays empty.
std::string ServeSim(TChildProcess& sim, const std::string& home, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--home", home, "sim"};
  all.insert(all.end(), args.begin(), args.end());
  std::string path;
  EXPECT_TRUE(sim.Start(ProgramPath("vornix"), all));
  // Its first line, once it serves; a hang shows here.
  EXPECT_TRUE(sim.ReadLine(path, 60000)) << sim.Err();
  return path;
}

} // namespace vornix::test
