// rig: one job (flash, verify, write, set, read) on several interfaces at
// once, each port in a vornix process of its own, and one report at the end.
#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/app_folders.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "channels/channel_registry.h"
#include "channels/port_lock.h"
#include "cli/commands.h"
#include "cli/console_interaction.h"
#include "cli/rig_job.h"

namespace vornix::cli {

namespace {

const std::vector<std::string> kRigJobs = {"flash", "verify", "write", "set", "read"};
constexpr int kPollMs = 100;
// No real job comes near it: eight ESCs flashed through a controller at a low
// baud rate take minutes. It is there for the port that never answers again.
constexpr int kDefaultPortTimeoutS = 1800;
constexpr int kMaxPortTimeoutS = 7 * 24 * 3600;

// The rig's own options; the rest of the arguments is the job's.
struct TRigArgs {
  bool Watch = false;
  int PortTimeoutS = kDefaultPortTimeoutS;
};

TOptionRows RigOptions(TRigArgs& a) {
  return {{{"--watch"},
           "",
           "a bench loop: run the job on each device plugged into a listed port, wait until it is unplugged, "
           "repeat until SIGINT; then the counts",
           SwitchValue(a.Watch)},
          {{"--port-timeout"},
           "SECONDS",
           "a port's job with no result after SECONDS (default " + std::to_string(kDefaultPortTimeoutS) +
               "; 0: no limit) is stopped, SIGINT first, and fails",
           WholeValue(0, kMaxPortTimeoutS, a.PortTimeoutS)}};
}

// Takes the rig's options out of args, leaving the job's in their order.
bool TakeRigOptions(std::vector<std::string>& args, TRigArgs& a, std::string& error) {
  const TOptionRows rows = RigOptions(a);
  for (auto it = args.begin(); it != args.end();) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const TOptionRow& r) {
      return std::find(r.Names.begin(), r.Names.end(), *it) != r.Names.end();
    });
    if (row == rows.end()) {
      ++it;
      continue;
    }
    // The option with its value, as the parser of every command reads it.
    const auto count = std::min<std::ptrdiff_t>(row->Value.empty() ? 1 : 2, args.end() - it);
    std::vector<std::string> positional;
    if (!ParseCommandArgs({it, it + count}, 0, {*row}, positional, error)) return false;
    it = args.erase(it, it + count);
  }
  return true;
}

// A device path is there while its file is; a simulated port always is.
bool DevicePresent(const std::string& port) {
  if (IsSimPortName(port)) return true;
  struct stat st {};
  return ::stat(port.c_str(), &st) == 0;
}

std::string SelfProgram() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("vornix");
}

// One port of the bench: its job's runs one after another (one in a plain
// rig, one per device plugged in with --watch).
struct TRigPort {
  std::string Port, Kind;
  std::unique_ptr<TRigJob> Job;
  bool AwaitUnplug = false; // served; the next device comes after this one leaves
  std::string Line;         // what its progress line shows
};

class TRig {
public:
  TRig(TCliContext& context, std::vector<TRigPort> ports, std::vector<std::string> jobArgs, const TRigArgs& args)
      : FContext(context), FPorts(std::move(ports)), FJobArgs(std::move(jobArgs)), FWatch(args.Watch),
        FPortTimeoutS(args.PortTimeoutS), FDrawProgress(StderrIsTerminal()) {}

  int Run() {
    for (auto& p : FPorts) {
      p.Line = FWatch ? "waiting for a device" : "starting";
      if (!FWatch) Start(p);
    }
    Draw();
    while (Busy()) {
      WaitForOutput();
      if (const int signal = InterruptSignal(); signal && !FStopping) {
        // Each run ends as it would alone on that signal: its safe end.
        FStopping = true;
        for (auto& p : FPorts)
          if (p.Job && p.Job->Running()) p.Job->Interrupt(signal);
      }
      bool changed = false;
      for (auto& p : FPorts) changed |= Step(p);
      if (changed) Draw();
    }
    return FWatch ? WatchSummary() : Report();
  }

private:
  bool Busy() const {
    if (FWatch && !FStopping) return true;
    return std::any_of(FPorts.begin(), FPorts.end(), [](const TRigPort& p) { return p.Job && p.Job->Running(); });
  }

  std::vector<std::string> ChildArgs(const TRigPort& p) const {
    const TCliOptions& o = FContext.Options;
    std::vector<std::string> args;
    if (!o.Home.empty()) args.insert(args.end(), {"--home", o.Home});
    if (o.Yes) args.push_back("-y");
    if (o.Baud > 0) args.insert(args.end(), {"-b", std::to_string(o.Baud)});
    if (!o.EscList.empty()) args.insert(args.end(), {"--esc", o.EscList});
    if (!p.Kind.empty()) args.insert(args.end(), {"-i", p.Kind});
    args.insert(args.end(), {"-p", p.Port, "--json"});
    args.insert(args.end(), FJobArgs.begin(), FJobArgs.end());
    return args;
  }

  void Start(TRigPort& p) {
    p.Job = std::make_unique<TRigJob>(p.Port, p.Kind);
    // Backups of a bench position of their own, found again by the next run
    // on that port.
    p.Job->BackupFolder = AppFolders().SettingsFolder + "Bench/" + SanitizeFileName(p.Port) + "/";
    p.Job->TimeLimitS = FPortTimeoutS;
    std::string error;
    if (!p.Job->Start(SelfProgram(), ChildArgs(p), error)) p.Line = "failed to start: " + error;
  }

  void WaitForOutput() {
    std::vector<pollfd> fds;
    for (const auto& p : FPorts)
      if (p.Job)
        for (int fd : {p.Job->OutFd(), p.Job->ErrFd()})
          if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), kPollMs);
  }

  // One port's turn; true when its line changed.
  bool Step(TRigPort& p) {
    const std::string before = p.Line;
    if (p.Job) {
      if (p.Job->Pump()) p.Line = p.Job->Stage();
      if (!p.Job->Running()) Finished(p);
    } else if (FWatch && !FStopping) {
      if (p.AwaitUnplug && !DevicePresent(p.Port)) {
        p.AwaitUnplug = false;
        p.Line = "waiting for a device";
        if (!FContext.Options.Json) FContext.Out << p.Port << ": unplugged, waiting for the next device" << std::endl;
      } else if (!p.AwaitUnplug && DevicePresent(p.Port)) {
        Start(p);
      }
    }
    return p.Line != before;
  }

  void Finished(TRigPort& p) {
    nlohmann::json result = p.Job->Result();
    const bool ok = result.value("ok", false);
    p.Line = ok ? "done" : result.value("timed_out", false) ? "FAILED: " + p.Job->TimeOutText() : "FAILED";
    p.Job.reset();
    if (FWatch) {
      (ok ? FDone : FFailed) += 1;
      PrintResult(result);
      p.AwaitUnplug = true;
      p.Line += ", unplug the device";
    }
    FResults.emplace_back(&p - FPorts.data(), std::move(result));
  }

  void Draw() {
    if (!FDrawProgress) return;
    std::ostream& err = FContext.Err;
    if (FDrawn) err << "\x1b[" << FPorts.size() << "A";
    for (const auto& p : FPorts) err << "\r\x1b[K" << TerminalSafeLine(p.Port + ": " + p.Line) << "\n";
    err << std::flush;
    FDrawn = true;
  }

  // One port's result as lines: each ESC, or why none was reached.
  void PrintResult(const nlohmann::json& result) {
    if (FContext.Options.Json) return;
    const std::string port = result.value("port", "");
    const auto escs = result.value("escs", nlohmann::json::array());
    if (escs.empty() || !result.value("ok", false)) {
      if (!result.value("ok", false) && result.contains("error"))
        FContext.Out << port << ": FAILED: " << TerminalSafeLine(result.value("error", "")) << "\n";
    }
    for (const auto& e : escs) {
      // A read's ESCs carry their settings only: they share the run's result.
      const bool ok = e.value("ok", result.value("ok", false));
      FContext.Out << port << " ESC#" << e.value("slot", 0) << ": " << (ok ? "OK" : "FAILED");
      if (e.contains("old_revision")) FContext.Out << " " << e.value("old_revision", "") << " -> " << e.value("new_revision", "");
      if (e.contains("message")) FContext.Out << ": " << TerminalSafeLine(Trim(e.value("message", "")));
      if (e.contains("backup")) FContext.Out << " (backup: " << e.value("backup", "") << ")";
      FContext.Out << "\n";
    }
    if (escs.empty() && result.value("ok", false)) FContext.Out << port << ": OK\n";
    FContext.Out.flush();
  }

  int Report() {
    // The failures first, so that a long bench shows them at the top; else
    // in the order the ports were given.
    std::sort(FResults.begin(), FResults.end(), [](const TResult& a, const TResult& b) {
      return std::pair(a.second.value("ok", false), a.first) < std::pair(b.second.value("ok", false), b.first);
    });
    bool allOk = true;
    nlohmann::json ports = nlohmann::json::array();
    for (auto& [position, r] : FResults) {
      allOk = allOk && r.value("ok", false);
      if (r.contains("escs") && r["escs"].is_array())
        for (auto& e : r["escs"]) e["port"] = r["port"];
      ports.push_back(r);
      PrintResult(r);
    }
    if (FContext.Options.Json) FContext.Json.Put({{"ok", allOk}, {"ports", ports}});
    if (allOk) return kExitOk;
    FContext.Err << "vornix: rig: "
                 << std::count_if(FResults.begin(), FResults.end(), [](const TResult& r) { return !r.second.value("ok", false); })
                 << " of " << FResults.size() << " ports failed\n";
    return kExitFailed;
  }

  int WatchSummary() {
    if (FContext.Options.Json) {
      nlohmann::json runs = nlohmann::json::array();
      for (const auto& r : FResults) runs.push_back(r.second);
      FContext.Json.Put({{"ok", FFailed == 0}, {"done", FDone}, {"failed", FFailed}, {"runs", runs}});
    } else {
      FContext.Out << "done: " << FDone << ", failed: " << FFailed << "\n";
    }
    // The interrupt is how a bench loop ends; what it says is its count.
    ClearInterrupt();
    return FFailed == 0 ? kExitOk : kExitFailed;
  }

  TCliContext& FContext;
  std::vector<TRigPort> FPorts;
  std::vector<std::string> FJobArgs;
  bool FWatch;
  int FPortTimeoutS;
  bool FDrawProgress;
  bool FDrawn = false;
  bool FStopping = false;
  int FDone = 0, FFailed = 0;
  // Each run's document by the position of its port.
  using TResult = std::pair<std::size_t, nlohmann::json>;
  std::vector<TResult> FResults;
};

int Usage(TCliContext& context, const std::string& text) {
  context.Err << "vornix: rig: " << TerminalSafeText(text) << "\n";
  return kExitUsage;
}

} // namespace

TOptionRows RigCommandOptions() {
  static TRigArgs unused;
  return RigOptions(unused);
}

int RunRigCommand(TCliContext& context) {
  const TCliOptions& o = context.Options;
  std::vector<std::string> jobArgs = o.Args;
  TRigArgs rigArgs;
  std::string error;
  if (!TakeRigOptions(jobArgs, rigArgs, error)) return Usage(context, error);
  if (jobArgs.empty() || std::find(kRigJobs.begin(), kRigJobs.end(), jobArgs[0]) == kRigJobs.end())
    return Usage(context, "needs a job: flash, verify, write, set or read");
  if (o.Ports.empty()) return Usage(context, "needs the ports: -p PORT -p PORT ...");
  if (o.Interfaces.size() > 1 && o.Interfaces.size() != o.Ports.size())
    return Usage(context, "takes one -i for all ports or one per port, not " + std::to_string(o.Interfaces.size()) + " for " +
                              std::to_string(o.Ports.size()) + " ports");
  std::map<std::string, std::string> seen;
  std::vector<TRigPort> ports;
  for (std::size_t i = 0; i < o.Ports.size(); ++i) {
    const std::string& port = o.Ports[i];
    // Two runs on one port would interleave their frames on its ESCs.
    const auto [it, added] = seen.emplace(PortLockKey(port), port);
    if (!added)
      return Usage(context, "port \"" + port + "\" is given twice" + (it->second != port ? " (as \"" + it->second + "\")" : ""));
    TRigPort p;
    p.Port = port;
    if (!o.Interfaces.empty()) p.Kind = o.Interfaces.size() == 1 ? o.Interfaces[0] : o.Interfaces[i];
    ports.push_back(std::move(p));
  }
  TRig rig(context, std::move(ports), std::move(jobArgs), rigArgs);
  return rig.Run();
}

} // namespace vornix::cli
