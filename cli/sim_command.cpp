/*
 * Serves one simulated device of the kind named on the command line on a new pseudo-terminal,
 * until a stop signal arrives or a set time runs out. KindOf finds the kind first, because the
 * option table depends on it: SimOptions filters the rows by scope. ParseCommandArgs then fills
 * TSimArgs, whose line faults go to TPtyHost and whose device options are replayed through that
 * device's ApplyOption. The stop signals are blocked before the host starts, so the serving thread
 * inherits that mask. Only the main thread then waits for them, and the previous mask is restored
 * on every path after the block.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <ostream>
#include <pthread.h>

#include "base/format.h"
#include "base/text.h"
#include "cli/commands.h"
#include "core/mcu_catalogue.h"
#include "core/mcu_info.h"
#include "sim/pty_host.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_arduino_board.h"
#include "sim/sim_catalog.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"

namespace vornix::cli {

namespace {

// What the options of `vornix sim` set.
struct TSimArgs {
  // Faults on the line between host and device, handed to TPtyHost rather than to the device.
  TSimFaults Faults;
  bool Pace = false;
  // A negative value means serve until SIGINT, SIGTERM or SIGHUP; 0 or more is a time limit in
  // milliseconds.
  std::int64_t ForMs = -1;
  // Parsed as 64-bit wholes and copied into Faults after parsing, where the range checks have made
  // the narrowing casts fit.
  std::int64_t DelayMs = 0, Seed = 1;
  // Options of one kind of device, handed to it by name once it exists.
  std::vector<std::pair<std::string, std::string>> DeviceOptions;
};

std::string KindList() { return ChoiceList(SimDeviceKindNames()); }

// "1F06 (STM32F031x6), ..." : the identifiers the simulated ESC can be.
std::vector<std::string> McuChoices() {
  // Each row becomes four uppercase hex digits, a no-break space and the device name in
  // parentheses.
  std::vector<std::string> choices;
  for (const auto& row : Mcu32Table)
    choices.push_back(FormatMsg("%.4X", static_cast<unsigned>(row.ID)) + kNoBreak + "(" + std::string(row.DeviceName) + ")");
  return choices;
}

// The MCU as its hexadecimal identifier (with or without "0x") or its name.
bool McuIdFrom(const std::string& value, std::string& id) {
  // Only the digits are stripped of the prefix; the name comparison below still uses the value as
  // given.
  const std::string digits = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0 ? value.substr(2) : value;
  for (const auto& row : Mcu32Table) {
    const std::string hex = FormatMsg("%.4X", static_cast<unsigned>(row.ID));
    // Three digits also match once padded, so "306" finds the row whose identifier formats as
    // "0306". The first matching row wins.
    if (SameText(digits, hex) || (digits.size() == 3 && SameText("0" + digits, hex)) ||
        SameText(value, std::string(row.DeviceName))) {
      // The canonical four-digit form is stored, whichever spelling matched. On no match, id is
      // left untouched.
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
  // The closure holds a by reference, so the TSimArgs must outlive the rows. Each accepted value
  // is appended in command-line order, repeats included, and applied later by the device.
  return [&a, name, check = std::move(check)](const std::string& value, std::string& error) {
    if (!check(value, error)) return false;
    a.DeviceOptions.emplace_back(name, value);
    return true;
  };
}

// Scope string shared by the two Arduino-style board kinds; its comma marks it as naming several
// devices.
constexpr const char* kBoardKinds = "stk500v1, stk500v2";

std::vector<std::string> Sim4wayFaultList() {
  std::vector<std::string> names;
  const std::string all = Sim4wayFaultNames();
  // Splits the ", "-separated fault names. With "a, b", it takes "a" at 0, jumps to 3, takes "b",
  // and at 6 passes the size and stops.
  for (std::size_t at = 0; at <= all.size();) {
    std::size_t end = all.find(", ", at);
    if (end == std::string::npos) end = all.size();
    names.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return names;
}

std::vector<std::string> Sim4wayProfileList() {
  std::vector<std::string> names;
  for (const auto& p : Sim4wayProfiles()) names.push_back(p.Id);
  return names;
}

std::vector<std::string> SimFcProfileList() {
  std::vector<std::string> names;
  for (const auto& p : SimFcProfiles()) names.push_back(p.Id);
  return names;
}

std::vector<std::string> SimFcFaultList() {
  std::vector<std::string> names;
  const std::string all = SimFcFaultNames();
  for (std::size_t at = 0; at <= all.size();) {
    std::size_t end = all.find(", ", at);
    if (end == std::string::npos) end = all.size();
    names.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return names;
}

// Scope is a ", " list such as "esc, 4way, fc"; an empty scope means every kind.
bool InScope(const std::string& scope, const std::string& kind) {
  if (scope.empty()) return true;
  std::size_t at = 0;
  while ((at = scope.find(kind, at)) != std::string::npos) {
    const std::size_t end = at + kind.size();
    // The kind must be a whole item: at the start or after a space, and ending at the end or
    // before a comma.
    if ((at == 0 || scope[at - 1] == ' ') && (end == scope.size() || scope[end] == ',')) return true;
    at = end;
  }
  return false;
}

// The options of `vornix sim` for one kind of device; for the help (kind
// empty), those of every kind, each marked with the kinds it is for.
TOptionRows SimOptions(TSimArgs& a, const std::string& kind) {
  // Sinks for values that the devices validate and apply themselves. Being static, they outlive
  // the returned rows, whatever the checkers keep of them.
  static std::string ignored;
  static int ignoredNumber = 0;
  // A name may appear in several rows with different scopes (--fault, --mcu, --escs, --profile),
  // each with its own check. Rows without a fifth field apply to every kind.
  TOptionRows rows = {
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
                     // Only validates the value here; it is canonicalised later, before the device
                     // applies it.
                     std::string id;
                     if (McuIdFrom(value, id)) return true;
                     error = "takes " + ChoiceList(McuChoices());
                     return false;
                   }),
       "esc, 4way, fc"},
      {{"--rev"},
       "N",
       "bootloader revision, 50..255 (default 102)",
       DeviceValue(a, "rev", WholeValue(50, 255, ignoredNumber)),
       "esc, 4way, fc"},
      {{"--current-sense"},
       "",
       "ESCs of the layout " + std::string(TSimEsc::kCurrentSenseLayout) +
           ", which has a current sensor: current protection and current-sense calibration among the settings",
       DeviceValue(a, "current-sense", TextValue(ignored)),
       "esc, 4way, fc"},
      {{"--wires"},
       "1|2",
       "one wire (echo of every byte sent) or two (default 1)",
       DeviceValue(a, "wires", ChoiceValue({"1", "2"}, ignored)),
       "esc, 4way"},
      {{"--fault"},
       "NAME",
       "misbehave: " + ChoiceList(SimEscFaultNames()),
       DeviceValue(a, "fault", ChoiceValue(SimEscFaultNames(), ignored)),
       "esc"},
      {{"--escs"}, "N", "ESCs on the board, 1..8 (default 4)", DeviceValue(a, "escs", WholeValue(1, 8, ignoredNumber)), "4way"},
      {{"--profile"},
       "NAME",
       "what the interface says it is: " + ChoiceList(Sim4wayProfileList()) + " (default board)",
       DeviceValue(a, "profile", ChoiceValue(Sim4wayProfileList(), ignored)),
       "4way"},
      {{"--empty"}, "LIST", "channels with no ESC, as 2,4", DeviceValue(a, "empty", TextValue(ignored)), "4way"},
      {{"--8bit"}, "LIST", "channels holding an 8-bit ESC, as 3", DeviceValue(a, "8bit", TextValue(ignored)), "4way"},
      {{"--fault"},
       "NAME",
       "misbehave: " + ChoiceList(Sim4wayFaultList()),
       DeviceValue(a, "fault", ChoiceValue(Sim4wayFaultList(), ignored)),
       "4way"},
      {{"--fault-after"},
       "N",
       "the fault begins after N requests, 0..1000000 (default 0)",
       DeviceValue(a, "fault-after", WholeValue(0, 1000000, ignoredNumber)),
       "4way"},
      {{"--fault-count"},
       "N",
       "the fault hits N requests, 1..1000000 (default 1)",
       DeviceValue(a, "fault-count", WholeValue(1, 1000000, ignoredNumber)),
       "4way"},
      {{"--escs"},
       "N",
       "motor outputs with an ESC behind them, 1..8 (default 4)",
       DeviceValue(a, "escs", WholeValue(1, 8, ignoredNumber)),
       "fc"},
      {{"--profile"},
       "NAME",
       "the firmware it runs: " + ChoiceList(SimFcProfileList()) + " (default btfl)",
       DeviceValue(a, "profile", ChoiceValue(SimFcProfileList(), ignored)),
       "fc"},
      {{"--variant"},
       "ID",
       "the first profile of a firmware variant: BTFL, INAV, CLFL or ARDU",
       DeviceValue(a, "variant", ChoiceValue({"BTFL", "INAV", "CLFL", "ARDU"}, ignored)),
       "fc"},
      {{"--api"},
       "X.Y",
       "the profile of the variant with that MSP API version, as 1.41, 1.43 or 1.46",
       DeviceValue(a, "api", TextValue(ignored)),
       "fc"},
      {{"--state"},
       "NAME",
       "as the last session left it: normal, passthrough, cli, motors-running or armed (default normal)",
       DeviceValue(a, "state", ChoiceValue({"normal", "passthrough", "cli", "motors-running", "armed"}, ignored)),
       "fc"},
      {{"--fault"},
       "NAME",
       "spoil MSP replies: " + ChoiceList(SimFcFaultList()),
       DeviceValue(a, "fault", ChoiceValue(SimFcFaultList(), ignored)),
       "fc"},
      {{"--fault-after"},
       "N",
       "the fault begins after N requests, 0..1000000 (default 0)",
       DeviceValue(a, "fault-after", WholeValue(0, 1000000, ignoredNumber)),
       "fc"},
      {{"--fault-count"},
       "N",
       "the fault hits N requests, 0 for every one, 0..1000000 (default 1)",
       DeviceValue(a, "fault-count", WholeValue(0, 1000000, ignoredNumber)),
       "fc"},
      {{"--lag-ms"},
       "MS",
       "the motors' speed follows the throttle with this time constant, 0..10000 (default 150; 0 at once)",
       DeviceValue(a, "lag-ms", WholeValue(0, 10000, ignoredNumber)),
       "fc"},
      {{"--rpm-curve"},
       "NAME",
       "how motor speed rises with the throttle: linear (default) or square",
       DeviceValue(a, "rpm-curve", TextValue(ignored)),
       "fc"},
      {{"--rpm-noise"},
       "RPM",
       "standard deviation of the RPM the telemetry reports, 0..10000 (default 0)",
       DeviceValue(a, "rpm-noise", WholeValue(0, 10000, ignoredNumber)),
       "fc"},
      {{"--seed"},
       "N",
       "seed of the RPM noise, 0..1000000000 (default 1)",
       DeviceValue(a, "seed", WholeValue(0, 1000000000, ignoredNumber)),
       "fc"},
      {{"--telemetry-escs"},
       "N",
       "the motor telemetry reply covers only the first N motors, 0..8 (default 0: every one)",
       DeviceValue(a, "telemetry-escs", WholeValue(0, 8, ignoredNumber)),
       "fc"},
      {{"--drop-every"},
       "N",
       "every N-th motor telemetry request goes unanswered, 0..10000 (default 0: none)",
       DeviceValue(a, "drop-every", WholeValue(0, 10000, ignoredNumber)),
       "fc"},
      {{"--boot-ms"},
       "MS",
       "how long a reboot takes until it listens again, 0.." + std::to_string(kMaxSimFcBootMs) + " (default " +
           std::to_string(kSimFcBootMs) + ")",
       DeviceValue(a, "boot-ms", WholeValue(0, kMaxSimFcBootMs, ignoredNumber)),
       "fc"},
      {{"--mcu"},
       "NAME",
       "the AVR part by its name in the MCU catalogue, as ATmega328P or m328p (default: v1 m328p, v2 m2560)",
       DeviceValue(a, "mcu", TextValue(ignored)),
       kBoardKinds},
      {{"--fault"},
       "NAME",
       "misbehave: " + ChoiceList(SimBoardFaultNames()) + " (v1 boards have no sequence or checksum)",
       DeviceValue(a, "fault", TextValue(ignored)),
       kBoardKinds},
      {{"--bad-cell"},
       "ADDRESS",
       "a flash cell that never takes a write: an address below the part's flash size, decimal or hexadecimal (0x...)",
       DeviceValue(a, "bad-cell", TextValue(ignored)),
       kBoardKinds},
      {{"--unplug-after"},
       "N",
       "vanish from the line after answering N commands, 0..1000000",
       DeviceValue(a, "unplug-after", WholeValue(0, 1000000, ignoredNumber)),
       std::string("esc, ") + kBoardKinds},
  };
  // With a kind, only the rows scoped to it and the unscoped ones remain; the help keeps them all.
  if (!kind.empty()) std::erase_if(rows, [&kind](const TOptionRow& row) { return !InScope(row.Scope, kind); });
  return rows;
}

// The kind a command line asks for: the first word that is not the value of
// an option, wherever it stands.
std::string KindOf(const std::vector<std::string>& args) {
  // The full table, for every kind, tells which options consume the next word, so that word is
  // never mistaken for the kind.
  TSimArgs unused;
  const TOptionRows rows = SimOptions(unused, "");
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Example: for "--delay 50 esc", "--delay" takes a value, "50" is skipped and "esc" is
    // returned. A lone "-" also counts as a word.
    if (a.size() < 2 || a[0] != '-') return a;
    for (const auto& row : rows)
      if (row.Names.front() == a && !row.Value.empty()) {
        // Skips the option's value; unknown options skip nothing.
        ++i;
        break;
      }
  }
  // No kind word at all; the caller reports "which device?".
  return {};
}

// A board's own refusal, with what it would take: the names are many, so
// they are listed only when one is wrong.
std::string BoardRefusal(const std::string& kind, const std::string& name, const std::string& value, const std::string& error) {
  std::vector<std::string> valid;
  // Each probe builds a fresh board, so an accepted value never carries over into the next test.
  auto probe = [&kind](const std::string& option, const std::string& v) {
    auto board = std::dynamic_pointer_cast<TSimArduinoBoard>(CreateSimDevice(kind));
    std::string ignored;
    return board && board->ApplyOption(option, v, ignored);
  };
  if (name == "mcu") {
    // Catalogue names are deduplicated before probing, and only those the board accepts are kept.
    for (const auto& row : McuCatalogue())
      if (std::find(valid.begin(), valid.end(), row.DeviceName) == valid.end() && probe("mcu", std::string(row.DeviceName)))
        valid.emplace_back(row.DeviceName);
  } else if (name == "fault") {
    for (const auto& fault : SimBoardFaultNames())
      if (probe("fault", fault)) valid.push_back(fault);
  }
  // Other options, or nothing accepted, leave the board's own message as it was.
  if (valid.empty()) return error;
  return "--" + name + " takes " + ChoiceList(valid) + ", not \"" + value + "\"";
}

} // namespace

std::vector<std::string> SimDeviceKindNames() {
  std::vector<std::string> kinds;
  for (const auto& k : SimDeviceKinds()) kinds.push_back(k.Kind);
  return kinds;
}

TOptionRows SimCommandOptions() {
  // Static because the rows' closures refer to it and are returned to the caller.
  static TSimArgs unused;
  return SimOptions(unused, "");
}

std::string SimCommandDetails() {
  std::string text = "    KIND:\n";
  for (const auto& k : SimDeviceKinds())
    text += "      " + k.Kind + std::string(k.Kind.size() < 10 ? 10 - k.Kind.size() : 1, ' ') + k.Description + "\n";
  return text;
}

int RunSimCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  // Decided before parsing, since the option set depends on the kind.
  const std::string kind = KindOf(args);
  TSimDevicePtr device = kind.empty() ? nullptr : CreateSimDevice(kind);
  if (!device) {
    context.Err << "vornix: sim: " << (kind.empty() ? "which device?" : "unknown device \"" + TerminalSafeText(kind) + "\"")
                << " (" << KindList() << ")\n";
    return kExitUsage;
  }
  TSimArgs a;
  std::vector<std::string> positional;
  std::string error;
  // The kind word itself ends up in positional, so one positional word is expected.
  if (!ParseCommandArgs(args, 0, SimOptions(a, kind), positional, error)) {
    // An option of other kinds of device says whose it is.
    std::string owners;
    std::string option;
    for (const auto& row : SimCommandOptions())
      if (error == "unknown option " + row.Names.front()) {
        owners += (owners.empty() ? "" : ", ") + row.Scope;
        option = row.Names.front();
      }
    if (!owners.empty())
      error = option + " is for the " + owners + (owners.find(',') == std::string::npos ? " device" : " devices") + " only";
    context.Err << "vornix: sim: " << TerminalSafeText(error) << "\n";
    return kExitUsage;
  }
  // positional[0] is the kind; anything after it is surplus.
  if (positional.size() > 1) {
    context.Err << "vornix: sim: unknown argument \"" << TerminalSafeText(positional[1]) << "\"\n";
    return kExitUsage;
  }
  a.Faults.DelayMs = static_cast<int>(a.DelayMs);
  a.Faults.Seed = static_cast<std::uint32_t>(a.Seed);
  // Only one of these casts is expected to succeed; that one decides whose ApplyOption takes the
  // options below.
  auto esc = std::dynamic_pointer_cast<TSimEsc>(device);
  auto board = std::dynamic_pointer_cast<TSimArduinoBoard>(device);
  auto fourWay = std::dynamic_pointer_cast<TSim4wayBoard>(device);
  auto fc = std::dynamic_pointer_cast<TSimFlightCtrl>(device);
  // The pair is copied, so canonicalising value does not alter a.DeviceOptions.
  for (auto [name, value] : a.DeviceOptions) {
    // The option's check already accepted the value, so the result is ignored; a name or
    // three-digit form becomes the four-digit hex these devices take.
    if ((esc || fourWay || fc) && name == "mcu") McuIdFrom(value, value);
    if (esc       ? esc->ApplyOption(name, value, error)
        : board   ? board->ApplyOption(name, value, error)
        : fourWay ? fourWay->ApplyOption(name, value, error)
                  : fc && fc->ApplyOption(name, value, error))
      continue;
    // Only boards get the list of accepted values in their refusal.
    context.Err << "vornix: sim: " << TerminalSafeText(board ? BoardRefusal(kind, name, value, error) : error) << "\n";
    return kExitUsage;
  }

  // The serving thread must not take the stop signals: they are awaited here.
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  // Blocked before TPtyHost starts, so threads it creates inherit the block and the signals stay
  // pending for sigwait here.
  pthread_sigmask(SIG_BLOCK, &stop, &previous);
  // A shell starts background jobs with Ctrl+C ignored; an ignored signal
  // never reaches sigwait.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);

  TPtyHost host(device, a.Faults, a.Pace);
  // The earlier mask is restored before returning, since nothing will wait for the signals.
  if (!host.Start(&error)) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    context.Err << "vornix: sim: cannot create a pseudo-terminal: " << error << "\n";
    return kExitFailed;
  }
  // Stdout carries only the slave path, flushed at once because the process then blocks; the
  // human-readable line goes to stderr.
  context.Out << host.SlavePath() << std::endl;
  context.Err << device->Description() << " on " << host.SlavePath() << " (stop with Ctrl+C)" << std::endl;

  if (a.ForMs >= 0) {
    // Splits milliseconds into seconds and nanoseconds: 2500 gives {2, 500000000}.
    timespec wait{static_cast<time_t>(a.ForMs / 1000), static_cast<long>(a.ForMs % 1000 * 1000000)};
    // Ends on a stop signal or on timeout; an EINTR makes it wait again.
    while (sigtimedwait(&stop, nullptr, &wait) < 0 && errno == EINTR) {
    }
  } else {
    int signal = 0;
    // Any one of the three signals ends serving; which one it was does not matter.
    sigwait(&stop, &signal);
  }
  // The host stops before the mask is restored. Both a timeout and a signal count as success.
  host.Stop();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return kExitOk;
}

} // namespace vornix::cli
