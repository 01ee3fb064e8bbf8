#include <cerrno>
#include <csignal>
#include <ctime>
#include <ostream>
#include <pthread.h>

#include "cli/commands.h"
#include "sim/pty_host.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_arduino_board.h"
#include "sim/sim_catalog.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"

namespace vornix::cli {

namespace {

bool ParseNumber(const std::string& text, double& value) {
  try {
    std::size_t used = 0;
    value = std::stod(text, &used);
    return used == text.size() && value >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string KindList() {
  std::string list;
  for (const auto& k : SimDeviceKinds()) list += (list.empty() ? "" : ", ") + k.Kind;
  return list;
}

} // namespace

// vornix sim KIND [--pace] [--delay MS] [--loss RATE] [--corrupt RATE]
//                 [--silent] [--seed N] [--for MS]
//                 esc: [--mcu ID] [--rev N] [--wires 1|2] [--fault NAME]
//                      [--unplug-after N]
//                 stk500v1, stk500v2: [--mcu NAME] [--fault NAME]
//                      [--bad-cell ADDRESS] [--unplug-after N]
//                 4way: [--escs N] [--profile NAME] [--wires 1|2] [--mcu ID]
//                       [--rev N] [--empty LIST] [--8bit LIST] [--fault NAME]
//                       [--fault-after N] [--fault-count N]
int RunSimCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  std::string kind;
  TSimFaults faults;
  bool pace = false;
  double forMs = -1;
  // The options of the simulated device itself (the ESC's, the boards').
  std::vector<std::pair<std::string, std::string>> deviceOptions;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    double number = 0;
    auto numberArg = [&](double max) {
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], number) || number > max) {
        context.Err << "vornix: sim: " << a << " needs a number" << (max <= 1 ? " from 0 to 1" : "") << "\n";
        return false;
      }
      ++i;
      return true;
    };
    if (a == "--pace") pace = true;
    else if (a == "--silent") faults.Silent = true;
    else if (a == "--delay") {
      if (!numberArg(600000)) return kExitUsage;
      faults.DelayMs = static_cast<int>(number);
    } else if (a == "--loss") {
      if (!numberArg(1)) return kExitUsage;
      faults.ToHost.LossRate = number;
    } else if (a == "--corrupt") {
      if (!numberArg(1)) return kExitUsage;
      faults.ToHost.CorruptRate = number;
    } else if (a == "--seed") {
      if (!numberArg(4294967295.0)) return kExitUsage;
      faults.Seed = static_cast<std::uint32_t>(number);
    } else if (a == "--for") {
      if (!numberArg(86400000)) return kExitUsage;
      forMs = number;
    } else if (a == "--mcu" || a == "--rev" || a == "--wires" || a == "--fault" || a == "--unplug-after" || a == "--bad-cell" ||
               a == "--escs" || a == "--profile" || a == "--empty" || a == "--8bit" || a == "--fault-after" ||
               a == "--fault-count" || a == "--variant" || a == "--api" || a == "--state") {
      if (i + 1 >= args.size()) {
        context.Err << "vornix: sim: " << a << " needs a value\n";
        return kExitUsage;
      }
      deviceOptions.emplace_back(a.substr(2), args[++i]);
    } else if (kind.empty() && !a.empty() && a[0] != '-') kind = a;
    else {
      context.Err << "vornix: sim: unknown argument \"" << a << "\"\n";
      return kExitUsage;
    }
  }
  TSimDevicePtr device = kind.empty() ? nullptr : CreateSimDevice(kind);
  if (!device) {
    context.Err << "vornix: sim: " << (kind.empty() ? "which device?" : "unknown device \"" + kind + "\"") << " (" << KindList()
                << ")\n";
    return kExitUsage;
  }
  for (const auto& [name, value] : deviceOptions) {
    std::string error = "--" + name + " is not an option of the " + kind + " device";
    bool applied = false;
    if (auto esc = std::dynamic_pointer_cast<TSimEsc>(device)) applied = esc->ApplyOption(name, value, error);
    else if (auto board = std::dynamic_pointer_cast<TSimArduinoBoard>(device)) applied = board->ApplyOption(name, value, error);
    else if (auto fourWay = std::dynamic_pointer_cast<TSim4wayBoard>(device)) applied = fourWay->ApplyOption(name, value, error);
    else if (auto fc = std::dynamic_pointer_cast<TSimFlightCtrl>(device)) applied = fc->ApplyOption(name, value, error);
    if (!applied) {
      context.Err << "vornix: sim: " << error << "\n";
      return kExitUsage;
    }
  }

  // The serving thread must not take the stop signals: they are awaited here.
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  // A shell starts background jobs with Ctrl+C ignored; an ignored signal
  // never reaches sigwait.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);

  TPtyHost host(device, faults, pace);
  std::string error;
  if (!host.Start(&error)) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    context.Err << "vornix: sim: cannot create a pseudo-terminal: " << error << "\n";
    return kExitFailed;
  }
  context.Out << host.SlavePath() << std::endl;
  context.Err << device->Description() << " on " << host.SlavePath() << " (stop with Ctrl+C)" << std::endl;

  if (forMs >= 0) {
    timespec wait{static_cast<time_t>(forMs / 1000), static_cast<long>(static_cast<long long>(forMs) % 1000 * 1000000)};
    while (sigtimedwait(&stop, nullptr, &wait) < 0 && errno == EINTR) {
    }
  } else {
    int signal = 0;
    sigwait(&stop, &signal);
  }
  host.Stop();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return kExitOk;
}

} // namespace vornix::cli
