// Reads, writes and verifies a 24 KiB application through the simulated
// 4-way interface board on a pseudo-terminal, with the program's own serial
// code: 38400 baud to the board, 19200 on the ESC's wire. Sets the wall-clock
// time against the time the bytes need on the line to the board plus the
// board's own time (its relay to the ESC and the ESC's work).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <random>

#include "bench/counting_channel.h"
#include "channels/channel_registry.h"
#include "channels/paced_channel.h"
#include "channels/serial_port.h"
#include "protocols/uni_serial_interface.h"
#include "sim/pty_host.h"
#include "sim/sim_4way_board.h"

namespace vornix {
namespace {

constexpr int kBaud = TUniSerialInterface::kInterfaceBaudrate;
constexpr std::size_t kAppBytes = 24 * 1024;
constexpr std::uint32_t kAppStart = 0x2000;

enum class TPhase { Read, WriteVerify };

void ThroughTheBoard(benchmark::State& state, TPhase phase) {
  for (auto _ : state) {
    auto board = std::make_shared<TSim4wayBoard>(TSim4wayBoardConfig{.Escs = 1});
    // The line is paced on the program's side, in both directions: the
    // pseudo-terminal hands the board each request at once.
    TPtyHost host(board, {}, false);
    std::string error;
    if (!host.Start(&error)) {
      state.SkipWithError(("no pseudo-terminal: " + error).c_str());
      break;
    }
    TBytes app(kAppBytes);
    std::mt19937 random(1);
    for (auto& b : app) b = static_cast<std::uint8_t>(random());
    TCountingChannel* counter = nullptr;
    {
      TUniSerialInterface uni;
      const std::string path = host.SlavePath();
      uni.ComPort().PortSource = [path] { return std::vector<TPortInfo>{{path, "", ""}}; };
      uni.ComPort().ChannelFactory = [&](const std::string&) {
        auto c = std::make_unique<TCountingChannel>(std::make_unique<TPacedChannel>(CreateSystemSerialChannel()));
        counter = c.get();
        return c;
      };
      uni.EnumComPorts(false);
      uni.SetPort(path);
      uni.SetIsArduino4wayInterface(true);
      if (!uni.ConnectInterface(false) || !uni.SetInterfaceMode(imVornix32_Zyk, false, false) || !uni.ConnectDevice(false)) {
        state.SkipWithError("no connection to the simulated board's ESC");
        break;
      }
      if (phase == TPhase::Read) board->Esc(1)->SetFlash(kAppStart, app);
      else if (!uni.Send_cmd_DevicePageErase(kAppStart)) {
        state.SkipWithError("erase failed");
        break;
      }

      const std::size_t tx0 = counter->Tx, rx0 = counter->Rx;
      const std::int64_t device0 = board->Engine().DeviceTimeUs();
      const auto start = std::chrono::steady_clock::now();
      bool ok;
      if (phase == TPhase::Read) {
        TBytes read;
        ok = uni.Send_cmd_DeviceReadFlash(read, kAppStart, kAppBytes) && read == app;
      } else {
        ok = uni.Send_cmd_DeviceWrite(app, kAppStart) && uni.Send_cmd_DeviceVerify(app, kAppStart);
      }
      const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!ok) {
        state.SkipWithError("the transfer failed");
        break;
      }
      const std::size_t tx = counter->Tx - tx0, rx = counter->Rx - rx0;
      const double wireMs = static_cast<double>(TPacedChannel::WireTimeUs(tx + rx, kBaud)) / 1000.0;
      const double deviceMs = static_cast<double>(board->Engine().DeviceTimeUs() - device0) / 1000.0;
      const double ratio = elapsedMs / (wireMs + deviceMs);
      std::printf("4-way %s %zu bytes: %zu bytes on the line at %d baud (%zu out, %zu in) = %.0f ms, device %.0f ms, "
                  "elapsed %.0f ms, ratio elapsed/(wire+device) %.3f\n",
                  phase == TPhase::Read ? "read" : "write+verify", kAppBytes, tx + rx, kBaud, tx, rx, wireMs, deviceMs, elapsedMs,
                  ratio);
      state.SetIterationTime(elapsedMs / 1000.0);
      state.counters["wire_bytes"] = static_cast<double>(tx + rx);
      state.counters["wire_ms"] = wireMs;
      state.counters["device_ms"] = deviceMs;
      state.counters["ratio"] = ratio;
    }
  }
}

void BM_4wayRead24k(benchmark::State& state) { ThroughTheBoard(state, TPhase::Read); }
void BM_4wayWriteVerify24k(benchmark::State& state) { ThroughTheBoard(state, TPhase::WriteVerify); }

BENCHMARK(BM_4wayRead24k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_4wayWriteVerify24k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vornix

int main(int argc, char** argv) {
  // The system's serial port runs on Qt's event machinery.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
