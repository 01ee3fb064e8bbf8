// The Check of all eight ESC slots as the window's Check button runs it: the
// interface manager over the flight-controller client, with four ESCs behind
// a simulated flight controller on a pseudo-terminal paced at the
// controller's 115200 baud. The controller relays each 4-way command to its
// ESC over the ESC's one wire at 19200 baud, so the ESCs' answers and timing
// apply. The real time the Check takes is set against the least it needs: the
// bytes that crossed the line each way (10 bits a byte), the controller's own
// time (its relay to the ESCs and their work), and the pause the 4-way
// protocol prescribes before each ESC connect attempt (100 ms, for the ESC to
// restart after its reset). A second line runs the same Check on the
// in-process line, whose clock is virtual.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "base/user_interaction.h"
#include "bench/bench_support.h"
#include "channels/channel_registry.h"
#include "manager/vornix_interface_manager.h"
#include "protocols/four_way_frames.h"
#include "sim/pty_host.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_flight_ctrl.h"

namespace vornix {
namespace {

constexpr int kBaud = 115200;
constexpr int kEscs = 4;
// The 4-way client's pause before each device init.
constexpr int kInitPauseMs = 100;

struct TRun {
  bool Ok = false;
  std::string Error;
  TWireCounts Wire;
  std::int64_t DeviceMs = 0;
  std::int64_t PauseMs = 0;
  double ElapsedMs = 0;
};

double WireMs(const TWireCounts& w) { return bench::WireMs(w, kBaud); }

// Connects the controller's passthrough on the port, then times the Check of
// slots 1..8 on the clock given; counts tells what crossed the line so far.
template <typename TNowMs, typename TCounts>
TRun Run(const std::string& port, TSimFlightCtrl& fc, std::shared_ptr<TSystemManagerServices> services, TNowMs nowMs,
         TCounts counts) {
  TRun run;
  TVornixInterfaceManager m(CreateLinkClients(), services);
  // The automatic wait after the switch to passthrough, as a user sets it for a quick controller.
  m.SetExtendedWaitTimeOnFCconnect(0);
  m.SetESCInterfacetype(_M_Vornix32_Zyk_CF_Intf);
  m.EnumComPorts(false, false);
  m.SetPort(port);
  if (m.Port() != port || !m.DoConnectInterface(false)) {
    run.Error = "no passthrough to the simulated controller's ESCs";
    return run;
  }
  const TWireCounts wire0 = counts();
  const std::int64_t worked0 = fc.Engine().WorkedMs();
  fc.Engine().ClearJournal();
  const double start = nowMs();
  m.CheckMultiESC(1, 8, false);
  run.ElapsedMs = nowMs() - start;
  run.Wire = bench::Minus(counts(), wire0);
  run.DeviceMs = fc.Engine().WorkedMs() - worked0;
  for (const auto& request : fc.Engine().Journal())
    if (request.Cmd == CmdToWire(TSerialInterfaceCmd_ID::_DeviceInitFlash)) run.PauseMs += kInitPauseMs;
  run.Ok = m.GetESCTargetsCount() == kEscs && m.GetSelectedESCCount() == kEscs;
  if (!run.Ok) run.Error = "the Check did not find the four ESCs";
  m.DoDisconnectInterface();
  return run;
}

void Report(benchmark::State& state, const TRun& run, const char* clock) {
  const double wireMs = WireMs(run.Wire);
  const double needMs = wireMs + static_cast<double>(run.DeviceMs + run.PauseMs);
  const double ratio = run.ElapsedMs / needMs;
  std::printf("Check of 8 slots, %d ESCs behind the flight controller at %d baud, %s: on the line %llu bytes out, %llu in "
              "(%.0f ms); device %lld ms; protocol pauses %lld ms; elapsed %.0f ms; ratio elapsed/(wire+device+pauses) %.3f "
              "(without the pauses %.3f)\n",
              kEscs, kBaud, clock, static_cast<unsigned long long>(run.Wire.ToDevice),
              static_cast<unsigned long long>(run.Wire.ToHost), wireMs, static_cast<long long>(run.DeviceMs),
              static_cast<long long>(run.PauseMs), run.ElapsedMs, ratio,
              run.ElapsedMs / (wireMs + static_cast<double>(run.DeviceMs)));
  std::fflush(stdout);
  if (clock[0] == 'r') {
    state.counters["ratio"] = ratio;
    state.counters["wire_ms"] = wireMs;
    state.counters["device_ms"] = static_cast<double>(run.DeviceMs);
    state.counters["pause_ms"] = static_cast<double>(run.PauseMs);
  } else {
    state.counters["virtual_ratio"] = ratio;
  }
}

// The user's way: the system's serial port on the pseudo-terminal.
TRun OnPty() {
  auto fc = std::make_shared<TSimFlightCtrl>(TSimFcConfig{.Escs = kEscs});
  TPtyHost host(fc, {}, true);
  TRun failed;
  if (!host.Start(&failed.Error)) return failed;
  const std::string path = host.SlavePath();
  // Listed beside the system's ports for this run, as vornix lists a terminal it is given.
  RegisterSimPort({path, "", nullptr});
  TRun run = Run(path, *fc, std::make_shared<TSystemManagerServices>(), bench::SteadyNowMs, [&host] { return host.Counts(); });
  UnregisterSimPort(path);
  return run;
}

// The same Check on the in-process line with its virtual clock.
TRun OnVirtualClock() {
  auto fc = std::make_shared<TSimFlightCtrl>(TSimFcConfig{.Escs = kEscs});
  auto counting = std::make_shared<bench::TCountingDevice>(fc);
  auto line = std::make_shared<TSimLine>(counting, TSimFaults{}, true);
  const std::string port = "sim:fc-bench";
  RegisterSimLine(port, line, true);
  auto services = std::make_shared<TSystemManagerServices>();
  services->SetClock([line] { return line->Clock.NowMs(); }, [line](int ms) { line->Clock.Sleep(ms); });
  auto now = [&line] { return static_cast<double>(line->Clock.NowUs()) / 1000.0; };
  TRun run = Run(port, *fc, services, now, [counting] { return counting->Counts(); });
  UnregisterSimPort(port);
  return run;
}

// Questions and boxes get the safe answers; none is expected.
class TQuietUser final : public TUserInteraction {
public:
  void ShowMessage(TMessageKind, const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool Ask(TQuestionKind kind, const std::string&) override { return SafeAnswer(kind); }
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
};

void BM_CheckEightSlotsFourEscsBehindTheController(benchmark::State& state) {
  TQuietUser user;
  TUserInteractionScope scope(user);
  for (auto _ : state) {
    const TRun real = OnPty();
    if (!real.Ok) {
      state.SkipWithError(real.Error.c_str());
      break;
    }
    Report(state, real, "real time over a pty");
    const TRun simulated = OnVirtualClock();
    if (!simulated.Ok) {
      state.SkipWithError(("virtual clock: " + simulated.Error).c_str());
      break;
    }
    Report(state, simulated, "virtual clock in-process");
    state.SetIterationTime(real.ElapsedMs / 1000.0);
  }
}

BENCHMARK(BM_CheckEightSlotsFourEscsBehindTheController)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vornix
