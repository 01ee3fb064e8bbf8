// Flashes and reads the simulated ESC as a user does: the program's own
// serial code on a pseudo-terminal, with the ESC behind it keeping an
// adapter's pace at 19200 baud and a flash's time. The real time it takes is
// set against the least the work needs: the bytes that crossed the wire each
// way (10 bits a byte at the baud rate) and the time the ESC spent erasing,
// programming and verifying. A second line per case runs the same work on
// the in-process line, whose clock is virtual.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_support.h"
#include "channels/serial_port.h"
#include "protocols/zyk_interface.h"
#include "sim/pty_host.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"

namespace vornix {
namespace {

constexpr int kBaud = 19200;
constexpr std::size_t kAppBytes = 24 * 1024;

enum class TJob { WriteVerify, ReadAll };

using bench::TRun;

TBytes App() { return bench::RandomApp(kAppBytes); }

double WireMs(const TWireCounts& w) { return bench::WireMs(w, kBaud); }

// Connects over the port, prepares the ESC for the job, and times the job
// on the clock given; counts tells what crossed the wire so far.
template <typename TNowMs, typename TCounts> TRun Run(TZykInterface& zyk, TSimEsc& esc, TJob job, TNowMs nowMs, TCounts counts) {
  TRun run;
  if (!zyk.ConnectDevice(false)) {
    run.Error = "no connection to the simulated ESC";
    return run;
  }
  const TBytes app = App();
  if (job == TJob::WriteVerify && !zyk.Send_cmd_DevicePageErase(0x2000)) {
    run.Error = "erase failed";
    return run;
  }
  const TWireCounts wire0 = counts();
  const std::int64_t worked0 = esc.WorkedMs();
  const double start = nowMs();
  if (job == TJob::WriteVerify) {
    run.Ok = zyk.Send_cmd_DeviceWrite(app, 0x2000) && zyk.Send_cmd_DeviceVerify(app, 0x2000);
  } else {
    TBytes all;
    run.Ok = zyk.Send_cmd_DeviceReadFlash(all, 0, 0) && all == esc.Flash();
  }
  run.ElapsedMs = nowMs() - start;
  run.Wire = bench::Minus(counts(), wire0);
  run.DeviceMs = esc.WorkedMs() - worked0;
  if (!run.Ok) run.Error = "the job failed";
  zyk.DisconnectDevice();
  return run;
}

void Report(benchmark::State& state, const char* what, bool oneWire, const TRun& run, const char* clock) {
  const double wireMs = WireMs(run.Wire);
  const double ratio = run.ElapsedMs / (wireMs + static_cast<double>(run.DeviceMs));
  std::printf("%s %s at %d baud, %s: on the wire %llu bytes out, %llu in (%.0f ms); device %lld ms; elapsed %.0f ms; "
              "ratio elapsed/(wire+device) %.3f\n",
              oneWire ? "1-wire" : "2-wire", what, kBaud, clock, static_cast<unsigned long long>(run.Wire.ToDevice),
              static_cast<unsigned long long>(run.Wire.ToHost), wireMs, static_cast<long long>(run.DeviceMs), run.ElapsedMs,
              ratio);
  std::fflush(stdout);
  if (clock[0] == 'r') {
    state.counters["ratio"] = ratio;
    state.counters["wire_ms"] = wireMs;
    state.counters["device_ms"] = static_cast<double>(run.DeviceMs);
  } else {
    state.counters["virtual_ratio"] = ratio;
  }
}

// The user's way: the system's serial port on the pseudo-terminal.
TRun OnPty(TJob job, bool oneWire) {
  auto esc = std::make_shared<TSimEsc>(TSimEscConfig{.OneWire = oneWire});
  TPtyHost host(esc, {}, true);
  TRun failed;
  if (!host.Start(&failed.Error)) return failed;
  const std::string path = host.SlavePath();
  TZykInterface zyk;
  zyk.SetOneWire(oneWire);
  zyk.Bootloader().ComPort().PortSource = [path] { return std::vector<TPortInfo>{{path, "", ""}}; };
  zyk.EnumComPorts(false);
  zyk.SetPort(path);
  zyk.SetBaudrate(kBaud);
  return Run(zyk, *esc, job, bench::SteadyNowMs, [&host] { return host.Counts(); });
}

// The same work on the in-process line with its virtual clock.
TRun OnVirtualClock(TJob job, bool oneWire) {
  auto esc = std::make_shared<TSimEsc>(TSimEscConfig{.OneWire = oneWire});
  auto line = std::make_shared<TSimLine>(esc, TSimFaults{}, true);
  const std::string port = "sim:esc-bench";
  TZykInterface zyk;
  zyk.SetOneWire(oneWire);
  TSerialPort& com = zyk.Bootloader().ComPort();
  com.PortSource = [port] { return std::vector<TPortInfo>{{port, "", ""}}; };
  com.ChannelFactory = [line](const std::string&) { return std::make_unique<TSimChannel>(line, true); };
  zyk.EnumComPorts(false);
  zyk.SetPort(port);
  zyk.SetBaudrate(kBaud);
  auto now = [&line] { return static_cast<double>(line->Clock.NowUs()) / 1000.0; };
  auto counts = [&com] {
    auto* channel = dynamic_cast<TSimChannel*>(com.Channel());
    return channel ? channel->Counts() : TWireCounts{};
  };
  return Run(zyk, *esc, job, now, counts);
}

void Case(benchmark::State& state, TJob job, bool oneWire) {
  const char* what = job == TJob::WriteVerify ? "write+verify 24576 bytes" : "read 32768 bytes";
  for (auto _ : state) {
    const TRun real = OnPty(job, oneWire);
    if (!real.Ok) {
      state.SkipWithError(real.Error.c_str());
      break;
    }
    Report(state, what, oneWire, real, "real time over a pty");
    const TRun simulated = OnVirtualClock(job, oneWire);
    if (!simulated.Ok) {
      state.SkipWithError(("virtual clock: " + simulated.Error).c_str());
      break;
    }
    Report(state, what, oneWire, simulated, "virtual clock in-process");
    state.SetIterationTime(real.ElapsedMs / 1000.0);
  }
}

void BM_WriteVerify24k_OneWire(benchmark::State& state) { Case(state, TJob::WriteVerify, true); }
void BM_WriteVerify24k_TwoWire(benchmark::State& state) { Case(state, TJob::WriteVerify, false); }
void BM_Read32k_OneWire(benchmark::State& state) { Case(state, TJob::ReadAll, true); }
void BM_Read32k_TwoWire(benchmark::State& state) { Case(state, TJob::ReadAll, false); }

BENCHMARK(BM_WriteVerify24k_OneWire)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteVerify24k_TwoWire)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read32k_OneWire)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read32k_TwoWire)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vornix
