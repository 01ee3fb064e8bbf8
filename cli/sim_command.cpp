#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <ostream>
#include <pthread.h>

#include "cli/commands.h"
#include "sim/pty_host.h"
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

// The options of each kind of device, handed to it by name.
const std::vector<std::pair<std::string, std::vector<std::string>>>& DeviceOptionNames() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> names = {
      {"esc", {"mcu", "rev", "wires", "fault", "unplug-after"}},
      {"fc", {"escs", "profile", "variant", "api", "state", "fault", "fault-after", "fault-count", "mcu", "rev"}},
      {"stk500v1", {"mcu", "fault", "bad-cell", "unplug-after"}},
      {"stk500v2", {"mcu", "fault", "bad-cell", "unplug-after"}},
  };
  return names;
}

bool TakesOption(const std::string& kind, const std::string& name) {
  for (const auto& [k, names] : DeviceOptionNames())
    if (k == kind && std::find(names.begin(), names.end(), name) != names.end()) return true;
  return false;
}

// "esc device", "esc and fc devices": who takes the option.
std::string KindsTaking(const std::string& name) {
  std::vector<std::string> kinds;
  for (const auto& [k, names] : DeviceOptionNames())
    if (std::find(names.begin(), names.end(), name) != names.end()) kinds.push_back(k);
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) text += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
  return text + (kinds.size() > 1 ? " devices" : " device");
}

bool IsDeviceOption(const std::string& name) {
  for (const auto& [k, names] : DeviceOptionNames())
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  return false;
}

std::string KindList() {
  std::string list;
  for (const auto& k : SimDeviceKinds()) list += (list.empty() ? "" : ", ") + k.Kind;
  return list;
}

} // namespace

std::string SimCommandHelp() {
  std::string profiles;
  for (const auto& p : SimFcProfiles()) profiles += (profiles.empty() ? "" : ", ") + p.Id;
  const std::string faults = SimFcFaultNames();
  std::string text = "\nSimulated devices (vornix sim KIND):\n";
  text += "  esc: --mcu ID --rev N --wires 1|2 --fault NAME --unplug-after N\n";
  text += "  stk500v1, stk500v2: --mcu NAME --fault NAME --bad-cell ADDRESS --unplug-after N\n";
  text += "  fc:  --escs N            ESCs behind the controller, 1..8 (default 4)\n";
  text += "       --profile ID        " + profiles + "\n";
  text += "       --variant V         BTFL, INAV, CLFL or ARDU (its first profile)\n";
  text += "       --api X.Y           the profile of the variant with that MSP API version\n";
  text += "       --state S           normal, passthrough, cli, motors-running or armed at start\n";
  text += "       --fault NAME        " + faults + "\n";
  text += "       --fault-after N     requests answered before the fault hits (default 0)\n";
  text += "       --fault-count N     requests the fault hits, 0 for every one (default 1)\n";
  text += "       --mcu ID --rev N    MCU and bootloader revision of the ESCs\n";
  return text;
}

// vornix sim KIND [--pace] [--delay MS] [--loss RATE] [--corrupt RATE]
//                 [--silent] [--seed N] [--for MS]
//                 esc: [--mcu ID] [--rev N] [--wires 1|2] [--fault NAME]
//                      [--unplug-after N]
//                 stk500v1, stk500v2: [--mcu NAME] [--fault NAME]
//                      [--bad-cell ADDRESS] [--unplug-after N]
int RunSimCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  std::string kind;
  TSimFaults faults;
  bool pace = false;
  double forMs = -1;
  // --mcu, --rev, --wires, --fault, --unplug-after, --bad-cell: the
  // simulated device's own.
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
    } else if (a.rfind("--", 0) == 0 && IsDeviceOption(a.substr(2))) {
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
  for (const auto& [name, value] : deviceOptions)
    if (!TakesOption(kind, name)) {
      context.Err << "vornix: sim: --" << name << " is for the " << KindsTaking(name) << " only\n";
      return kExitUsage;
    }
  for (const auto& [name, value] : deviceOptions) {
    std::string error;
    bool ok = false;
    if (auto esc = std::dynamic_pointer_cast<TSimEsc>(device)) ok = esc->ApplyOption(name, value, error);
    else if (auto fc = std::dynamic_pointer_cast<TSimFlightCtrl>(device)) ok = fc->ApplyOption(name, value, error);
    else if (auto board = std::dynamic_pointer_cast<TSimArduinoBoard>(device)) ok = board->ApplyOption(name, value, error);
    if (!ok) {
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
