// Reads, writes and verifies a 24 KiB application through the simulated
// 4-way interface board as a user does: the program's own serial code on a
// pseudo-terminal paced at 38400 baud, the board relaying each command to
// its ESC over the ESC's one wire at 19200 baud, the ESC keeping a flash's
// time. The real time it takes is set against the least the work needs: the
// bytes that crossed the line to the board each way (10 bits a byte) and the
// board's own time (its relay to the ESC and the ESC's erasing, programming
// and verifying). A second line per case runs the same work on the
// in-process line, whose clock is virtual.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_support.h"
#include "channels/serial_port.h"
#include "protocols/uni_serial_interface.h"
#include "sim/pty_host.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_channel.h"

namespace vornix {
namespace {

constexpr int kBaud = TUniSerialInterface::kInterfaceBaudrate;
constexpr std::size_t kAppBytes = 24 * 1024;
constexpr std::uint32_t kAppStart = 0x2000;

enum class TJob { Read, WriteVerify };

using bench::TRun;

TBytes App() { return bench::RandomApp(kAppBytes); }

double WireMs(const TWireCounts& w) { return bench::WireMs(w, kBaud); }

// Connects the board's first ESC over the port, prepares it for the job and
// times the job on the clock given; counts tells what crossed the line so far.
template <typename TNowMs, typename TCounts>
TRun Run(TUniSerialInterface& uni, TSim4wayBoard& board, TJob job, TNowMs nowMs, TCounts counts) {
  TRun run;
  uni.SetIsArduino4wayInterface(true);
  if (!uni.ConnectInterface(false) || !uni.SetInterfaceMode(imVornix32_Zyk, false, false) || !uni.ConnectDevice(false)) {
    run.Error = "no connection to the simulated board's ESC";
    return run;
  }
  const TBytes app = App();
  if (job == TJob::Read) board.Esc(1)->SetFlash(kAppStart, app);
  else if (!uni.Send_cmd_DevicePageErase(kAppStart)) {
    run.Error = "erase failed";
    return run;
  }
  const TWireCounts wire0 = counts();
  const std::int64_t worked0 = board.Engine().WorkedMs();
  const double start = nowMs();
  if (job == TJob::Read) {
    TBytes read;
    run.Ok = uni.Send_cmd_DeviceReadFlash(read, kAppStart, kAppBytes) && read == app;
  } else {
    run.Ok = uni.Send_cmd_DeviceWrite(app, kAppStart) && uni.Send_cmd_DeviceVerify(app, kAppStart);
  }
  run.ElapsedMs = nowMs() - start;
  run.Wire = bench::Minus(counts(), wire0);
  run.DeviceMs = board.Engine().WorkedMs() - worked0;
  if (!run.Ok) run.Error = "the job failed";
  uni.DisconnectInterface();
  return run;
}

void Report(benchmark::State& state, const char* what, const TRun& run, const char* clock) {
  const double wireMs = WireMs(run.Wire);
  const double ratio = run.ElapsedMs / (wireMs + static_cast<double>(run.DeviceMs));
  std::printf("4-way %s at %d baud, %s: on the line %llu bytes out, %llu in (%.0f ms); device %lld ms; elapsed %.0f ms; "
              "ratio elapsed/(wire+device) %.3f\n",
              what, kBaud, clock, static_cast<unsigned long long>(run.Wire.ToDevice),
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
TRun OnPty(TJob job) {
  auto board = std::make_shared<TSim4wayBoard>(TSim4wayBoardConfig{.Escs = 1});
  TPtyHost host(board, {}, true);
  TRun failed;
  if (!host.Start(&failed.Error)) return failed;
  const std::string path = host.SlavePath();
  TUniSerialInterface uni;
  uni.ComPort().PortSource = [path] { return std::vector<TPortInfo>{{path, "", ""}}; };
  uni.EnumComPorts(false);
  uni.SetPort(path);
  return Run(uni, *board, job, bench::SteadyNowMs, [&host] { return host.Counts(); });
}

// The same work on the in-process line with its virtual clock.
TRun OnVirtualClock(TJob job) {
  auto board = std::make_shared<TSim4wayBoard>(TSim4wayBoardConfig{.Escs = 1});
  auto line = std::make_shared<TSimLine>(board, TSimFaults{}, true);
  const std::string port = "sim:4way-bench";
  TUniSerialInterface uni;
  TSerialPort& com = uni.ComPort();
  com.PortSource = [port] { return std::vector<TPortInfo>{{port, "", ""}}; };
  com.ChannelFactory = [line](const std::string&) { return std::make_unique<TSimChannel>(line, true); };
  uni.EnumComPorts(false);
  uni.SetPort(port);
  auto now = [&line] { return static_cast<double>(line->Clock.NowUs()) / 1000.0; };
  auto counts = [&com] {
    auto* channel = dynamic_cast<TSimChannel*>(com.Channel());
    return channel ? channel->Counts() : TWireCounts{};
  };
  return Run(uni, *board, job, now, counts);
}

void Case(benchmark::State& state, TJob job) {
  const char* what = job == TJob::WriteVerify ? "write+verify 24576 bytes" : "read 24576 bytes";
  for (auto _ : state) {
    const TRun real = OnPty(job);
    if (!real.Ok) {
      state.SkipWithError(real.Error.c_str());
      break;
    }
    Report(state, what, real, "real time over a pty");
    const TRun simulated = OnVirtualClock(job);
    if (!simulated.Ok) {
      state.SkipWithError(("virtual clock: " + simulated.Error).c_str());
      break;
    }
    Report(state, what, simulated, "virtual clock in-process");
    state.SetIterationTime(real.ElapsedMs / 1000.0);
  }
}

void BM_4wayRead24k(benchmark::State& state) { Case(state, TJob::Read); }
void BM_4wayWriteVerify24k(benchmark::State& state) { Case(state, TJob::WriteVerify); }

BENCHMARK(BM_4wayRead24k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_4wayWriteVerify24k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vornix
