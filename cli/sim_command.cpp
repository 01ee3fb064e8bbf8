#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <ostream>
#include <pthread.h>

#include "base/format.h"
#include "base/text.h"
#include "cli/commands.h"
#include "core/mcu_info.h"
#include "sim/pty_host.h"
#include "sim/sim_catalog.h"
#include "sim/sim_esc.h"

namespace vornix::cli {

namespace {

// What the options of `vornix sim` set.
struct TSimArgs {
  TSimFaults Faults;
  bool Pace = false;
  std::int64_t ForMs = -1;
  std::int64_t DelayMs = 0, Seed = 1;
  // Options of one kind of device, handed to it by name once it exists.
  std::vector<std::pair<std::string, std::string>> DeviceOptions;
};

std::string KindList() {
  std::vector<std::string> kinds;
  for (const auto& k : SimDeviceKinds()) kinds.push_back(k.Kind);
  return ChoiceList(kinds);
}

// "1F06 (STM32F031x6), ..." : the identifiers the simulated ESC can be.
std::vector<std::string> McuChoices() {
  std::vector<std::string> choices;
  for (const auto& row : Mcu32Table)
    choices.push_back(FormatMsg("%.4X", static_cast<unsigned>(row.ID)) + kNoBreak + "(" + std::string(row.DeviceName) + ")");
  return choices;
}

// The MCU as its hexadecimal identifier (with or without "0x") or its name.
bool McuIdFrom(const std::string& value, std::string& id) {
  const std::string digits = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0 ? value.substr(2) : value;
  for (const auto& row : Mcu32Table) {
    const std::string hex = FormatMsg("%.4X", static_cast<unsigned>(row.ID));
    if (SameText(digits, hex) || (digits.size() == 3 && SameText("0" + digits, hex)) ||
        SameText(value, std::string(row.DeviceName))) {
      id = hex;
      return true;
    }
  }
  return false;
}

// A device option: checked here against what the help says, applied by the
// device itself.
std::function<bool(const std::string&, std::string&)> DeviceValue(TSimArgs& a, const std::string& name,
                                                                  std::function<bool(const std::string&, std::string&)> check) {
  return [&a, name, check = std::move(check)](const std::string& value, std::string& error) {
    if (!check(value, error)) return false;
    a.DeviceOptions.emplace_back(name, value);
    return true;
  };
}

TOptionRows SimOptions(TSimArgs& a) {
  static std::string ignored;
  static int ignoredNumber = 0;
  return {
      {{"--pace"}, "", "send and take bytes no faster than the baud rate allows", SwitchValue(a.Pace)},
      {{"--delay"}, "MS", "every answer arrives MS milliseconds late, 0..600000", WholeValue(0, 600000, a.DelayMs)},
      {{"--loss"}, "RATE", "share of the answer bytes lost, 0..1", DecimalValue(0, 1, a.Faults.ToHost.LossRate)},
      {{"--corrupt"}, "RATE", "share of the answer bytes corrupted, 0..1", DecimalValue(0, 1, a.Faults.ToHost.CorruptRate)},
      {{"--silent"}, "", "hear everything, answer nothing", SwitchValue(a.Faults.Silent)},
      {{"--seed"},
       "N",
       "seed of the random losses and corruptions, 0..4294967295 (default 1)",
       WholeValue(0, 4294967295, a.Seed)},
      {{"--for"},
       "MS",
       "stop after MS milliseconds, 0..86400000 (default: serve until SIGINT or SIGTERM)",
       WholeValue(0, 86400000, a.ForMs)},
      {{"--mcu"},
       "ID",
       "the MCU by identifier or name (default 3306), " + ChoiceList(McuChoices()),
       DeviceValue(a, "mcu",
                   [](const std::string& value, std::string& error) {
                     std::string id;
                     if (McuIdFrom(value, id)) return true;
                     error = "takes " + ChoiceList(McuChoices());
                     return false;
                   }),
       "esc"},
      {{"--rev"},
       "N",
       "bootloader revision, 50..255 (default 102)",
       DeviceValue(a, "rev", WholeValue(50, 255, ignoredNumber)),
       "esc"},
      {{"--wires"},
       "1|2",
       "one wire (echo of every byte sent) or two (default 1)",
       DeviceValue(a, "wires", ChoiceValue({"1", "2"}, ignored)),
       "esc"},
      {{"--fault"},
       "NAME",
       "misbehave: " + ChoiceList(SimEscFaultNames()),
       DeviceValue(a, "fault", ChoiceValue(SimEscFaultNames(), ignored)),
       "esc"},
      {{"--unplug-after"},
       "N",
       "vanish from the line after answering N commands, 0..1000000",
       DeviceValue(a, "unplug-after", WholeValue(0, 1000000, ignoredNumber)),
       "esc"},
  };
}

} // namespace

TOptionRows SimCommandOptions() {
  static TSimArgs unused;
  return SimOptions(unused);
}

std::string SimCommandDetails() {
  std::string text = "    KIND:\n";
  for (const auto& k : SimDeviceKinds())
    text += "      " + k.Kind + std::string(k.Kind.size() < 10 ? 10 - k.Kind.size() : 1, ' ') + k.Description + "\n";
  return text;
}

int RunSimCommand(TCliContext& context) {
  TSimArgs a;
  const TOptionRows rows = SimOptions(a);
  std::vector<std::string> positional;
  std::vector<const TOptionRow*> given;
  std::string error;
  if (!ParseCommandArgs(context.Options.Args, 0, rows, positional, error, &given)) {
    context.Err << "vornix: sim: " << TerminalSafeText(error) << "\n";
    return kExitUsage;
  }
  if (positional.size() > 1) {
    context.Err << "vornix: sim: unknown argument \"" << TerminalSafeText(positional[1]) << "\"\n";
    return kExitUsage;
  }
  const std::string kind = positional.empty() ? std::string() : positional[0];
  TSimDevicePtr device = kind.empty() ? nullptr : CreateSimDevice(kind);
  if (!device) {
    context.Err << "vornix: sim: " << (kind.empty() ? "which device?" : "unknown device \"" + TerminalSafeText(kind) + "\"")
                << " (" << KindList() << ")\n";
    return kExitUsage;
  }
  for (const TOptionRow* row : given)
    if (!row->Scope.empty() && row->Scope != kind) {
      context.Err << "vornix: sim: " << row->Names.front() << " is for the " << row->Scope << " device only\n";
      return kExitUsage;
    }
  a.Faults.DelayMs = static_cast<int>(a.DelayMs);
  a.Faults.Seed = static_cast<std::uint32_t>(a.Seed);
  if (auto esc = std::dynamic_pointer_cast<TSimEsc>(device)) {
    for (auto [name, value] : a.DeviceOptions) {
      if (name == "mcu") McuIdFrom(value, value);
      if (!esc->ApplyOption(name, value, error)) {
        context.Err << "vornix: sim: " << error << "\n";
        return kExitUsage;
      }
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

  TPtyHost host(device, a.Faults, a.Pace);
  if (!host.Start(&error)) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    context.Err << "vornix: sim: cannot create a pseudo-terminal: " << error << "\n";
    return kExitFailed;
  }
  context.Out << host.SlavePath() << std::endl;
  context.Err << device->Description() << " on " << host.SlavePath() << " (stop with Ctrl+C)" << std::endl;

  if (a.ForMs >= 0) {
    timespec wait{static_cast<time_t>(a.ForMs / 1000), static_cast<long>(a.ForMs % 1000 * 1000000)};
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
