#include "cli/rig_job.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/date_time.h"
#include "base/format.h"
#include "base/text.h"
#include "cli/console_interaction.h"
#include "manager/flash_backup.h"

namespace vornix::cli {

namespace {

// Time for the safe end a run is asked for (an interrupted flash keeps its
// backup, a controller leaves passthrough) before it is killed.
constexpr std::chrono::seconds kStopGrace{5};
// A run interrupted by the person finishes what it is at first (a write of
// settings, a controller leaving passthrough): longer, but not for ever.
constexpr std::chrono::seconds kInterruptGrace{30};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

} // namespace

TRigJob::~TRigJob() {
  if (FPid > 0) {
    ::kill(FPid, SIGTERM);
    // Its safe end, unless it cannot take the signal at all.
    const auto end = TClock::now() + kStopGrace;
    while (::waitpid(FPid, nullptr, WNOHANG) == 0) {
      if (TClock::now() >= end) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  CloseFd(FOutFd);
  CloseFd(FErrFd);
}

bool TRigJob::Start(const std::string& program, const std::vector<std::string>& args, std::string& error) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  // Backups saved from now on are this run's.
  FStartedAt = DateTimeToText(Now());
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // Nobody answers its questions: it takes the safe answers, or -y's.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::setenv(kProgressEnv, "1", 1);
    if (!BackupFolder.empty()) ::setenv(kBackupFolderEnv, BackupFolder.c_str(), 1);
    ::execv(program.c_str(), cargs.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    error = std::strerror(errno);
    ::close(out[0]);
    ::close(err[0]);
    return false;
  }
  FPid = pid;
  FStarted = TClock::now();
  FOutFd = out[0];
  FErrFd = err[0];
  ::fcntl(FOutFd, F_SETFL, O_NONBLOCK);
  ::fcntl(FErrFd, F_SETFL, O_NONBLOCK);
  FStage = "starting";
  return true;
}

// Reads what is there; closes fd at its end.
void TRigJob::Drain(int& fd, std::string& into) {
  char buf[4096];
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      if (n == 0 || errno != EAGAIN) CloseFd(fd);
      break;
    }
  }
}

// The progress line is drawn over and over after "\r\x1b[K"; a finished line
// of the log or a message ends with "\n". Either is the stage.
void TRigJob::TakeErr(const char* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const char c = data[i];
    if (c == '\r' || c == '\n') {
      const std::string line = Trim(FErrLine);
      // "\x1b[K" left of a clear line.
      if (!line.empty() && line != "\x1b[K") FStage = line.rfind("\x1b[K", 0) == 0 ? Trim(line.substr(3)) : line;
      FErrLine.clear();
    } else {
      FErrLine += c;
    }
  }
  if (FErrLine.rfind("\x1b[K", 0) == 0 && FErrLine.size() > 3) FStage = Trim(FErrLine.substr(3));
}

void TRigJob::KeepTimeLimit() {
  if (FPid <= 0 || FKilled) return;
  const auto now = TClock::now();
  if (FInterruptedKillAt && now >= *FInterruptedKillAt) {
    ::kill(FPid, SIGKILL);
    FKilled = true;
    return;
  }
  if (TimeLimitS <= 0) return;
  if (!FStopAt && now - FStarted >= std::chrono::seconds(TimeLimitS)) {
    FStopAt = now + kStopGrace;
    ::kill(FPid, SIGINT);
  } else if (FStopAt && now >= *FStopAt) {
    // It cannot even take the interrupt (stopped, or stuck in a call); its
    // end closes the pipes, and Pump reaps it.
    ::kill(FPid, SIGKILL);
    FKilled = true;
  }
}

bool TRigJob::Pump() {
  const std::string before = FStage;
  KeepTimeLimit();
  Drain(FOutFd, FOut);
  std::string err;
  Drain(FErrFd, err);
  FErr += err;
  TakeErr(err.data(), err.size());
  // Its own lines of its safe end would hide why it ends.
  if (TimedOut()) FStage = TimeOutText() + "; stopping";
  if (FPid > 0 && FOutFd < 0 && FErrFd < 0) {
    int status = 0;
    if (::waitpid(FPid, &status, 0) == FPid) {
      FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      FPid = -1;
      FStage = FExitCode == 0 ? "done" : "failed";
    }
  }
  return FStage != before;
}

void TRigJob::Interrupt(int signal) {
  if (FPid <= 0) return;
  ::kill(FPid, signal);
  FInterruptedKillAt = TClock::now() + kInterruptGrace;
}

nlohmann::json TRigJob::Result() const {
  nlohmann::json doc = nlohmann::json::parse(FOut, nullptr, false);
  if (!doc.is_object()) {
    // It ended before it could print its document: its last words say why.
    std::string why, line;
    std::istringstream err(FErr);
    while (std::getline(err, line))
      if (const std::string t = Trim(line); !t.empty() && t.find('\x1b') == std::string::npos) why = t;
    doc = {{"ok", false}, {"error", why.empty() ? "ended with exit code " + std::to_string(FExitCode) : why}};
  }
  // A read's document tells its success by the exit code alone.
  doc["ok"] = FExitCode == 0 && doc.value("ok", true);
  // What it said on being stopped ("interrupted by SIGINT") was the rig's doing.
  if (TimedOut() && !doc["ok"]) {
    doc["error"] = TimeOutMessage();
    doc["timed_out"] = true;
  } else if (FKilled) {
    doc["error"] = FormatMsg("no end within %d s of the interrupt; the run was killed — check the interface, then run it again",
                             static_cast<int>(kInterruptGrace.count())) +
                   PendingBackupsText();
  }
  doc["port"] = FPort;
  if (!FKind.empty()) doc["interface"] = FKind;
  return doc;
}

std::string TRigJob::TimeOutText() const { return "no result after " + std::to_string(TimeLimitS) + " s"; }

std::string TRigJob::TimeOutMessage() const {
  return TimeOutText() + "; the run was stopped — check the interface, then run it again" + PendingBackupsText();
}

std::string TRigJob::PendingBackupsText() const {
  // Killed, it could not name the backups of a flash it cut short itself.
  std::string text;
  const std::string kind = FKind.empty() ? "" : "-i " + FKind + " ";
  if (!BackupFolder.empty())
    for (const auto& b : PendingFlashBackupsSince(BackupFolder, FStartedAt))
      text += FormatMsg(
          "\nThe settings before the flash are kept in \"%s\".\nTo restore them: vornix %s-p %s write --in \"%s\" --esc %d",
          b.FileName, kind, FPort, b.FileName, b.Slot);
  return text;
}

} // namespace vornix::cli
