// Writes and verifies a 24 KiB application through the direct ESC link to
// the simulated ESC over a line paced to 19200 baud, and sets the time it
// took against the time its bytes need on the wire. The line runs on the
// simulated clock, so the figure is the protocol's own (turnarounds, waits,
// echo) and does not depend on how busy the machine is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "channels/paced_channel.h"
#include "channels/serial_port.h"
#include "protocols/zyk_interface.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"

namespace vornix {
namespace {

constexpr int kBaud = 19200;
constexpr std::size_t kAppBytes = 24 * 1024;

// Counts what passes the channel in each direction.
class TCountingChannel final : public TByteChannel {
public:
  explicit TCountingChannel(TByteChannelPtr inner) : FInner(std::move(inner)) {}
  bool Open(const std::string& name) override { return FInner->Open(name); }
  void Close() override { FInner->Close(); }
  bool IsOpen() const override { return FInner->IsOpen(); }
  bool SetBaudrate(int baud) override { return FInner->SetBaudrate(baud); }
  int Baudrate() const override { return FInner->Baudrate(); }
  bool SetDTR(bool on) override { return FInner->SetDTR(on); }
  bool SetRTS(bool on) override { return FInner->SetRTS(on); }
  bool Write(const std::uint8_t* data, std::size_t count, int timeoutMs) override {
    const bool ok = FInner->Write(data, count, timeoutMs);
    if (ok) Tx += count;
    return ok;
  }
  std::size_t Read(std::uint8_t* data, std::size_t count, int timeoutMs) override {
    const std::size_t got = FInner->Read(data, count, timeoutMs);
    Rx += got;
    return got;
  }
  void Purge(bool input, bool output) override { FInner->Purge(input, output); }
  bool IsPresent() const override { return FInner->IsPresent(); }
  std::string LastError() const override { return FInner->LastError(); }
  std::int64_t NowMs() const override { return FInner->NowMs(); }
  void Sleep(int ms) override { FInner->Sleep(ms); }

  std::size_t Tx = 0, Rx = 0;

private:
  TByteChannelPtr FInner;
};

void WriteAndVerify(benchmark::State& state, bool oneWire) {
  for (auto _ : state) {
    auto esc = std::make_shared<TSimEsc>(TSimEscConfig{.OneWire = oneWire});
    auto line = std::make_shared<TSimLine>(esc, TSimFaults{}, true);
    const std::string port = "sim:esc-bench";
    TCountingChannel* counter = nullptr;
    {
      TZykInterface zyk;
      zyk.SetOneWire(oneWire);
      TSerialPort& com = zyk.Bootloader().ComPort();
      com.PortSource = [port] { return std::vector<TPortInfo>{{port, "", ""}}; };
      com.ChannelFactory = [&](const std::string&) {
        auto c = std::make_unique<TCountingChannel>(
            std::make_unique<TPacedChannel>(std::make_unique<TSimChannel>(line), line->Device->HalfDuplex()));
        counter = c.get();
        return c;
      };
      zyk.EnumComPorts(false);
      zyk.SetPort(port);
      zyk.SetBaudrate(kBaud);
      if (!zyk.ConnectDevice(false) || !zyk.Send_cmd_DevicePageErase(0x2000)) {
        state.SkipWithError("no connection to the simulated ESC");
        break;
      }
      TBytes app(kAppBytes);
      std::mt19937 random(1);
      for (auto& b : app) b = static_cast<std::uint8_t>(random());

      const std::size_t tx0 = counter->Tx, rx0 = counter->Rx;
      const std::int64_t start = line->Clock.NowMs();
      const auto cpuStart = std::chrono::steady_clock::now();
      const bool ok = zyk.Send_cmd_DeviceWrite(app, 0x2000) && zyk.Send_cmd_DeviceVerify(app, 0x2000);
      const double cpuMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cpuStart).count();
      const std::int64_t elapsedMs = line->Clock.NowMs() - start;
      if (!ok) {
        state.SkipWithError("write or verify failed");
        break;
      }
      const std::size_t tx = counter->Tx - tx0;
      // On one wire the host reads its own bytes back; they crossed the wire once.
      const std::size_t rx = counter->Rx - rx0 - (oneWire ? tx : 0);
      const std::size_t wireBytes = tx + rx;
      const double wireMs = static_cast<double>(TPacedChannel::WireTimeUs(wireBytes, kBaud)) / 1000.0;
      const double ratio = static_cast<double>(elapsedMs) / wireMs;
      std::printf("%s: write+verify %zu bytes at %d baud: elapsed %lld ms, on the wire %zu bytes (%zu out, %zu in) = %.0f ms, "
                  "ratio elapsed/wire %.3f (processing %.0f ms)\n",
                  oneWire ? "1-wire" : "2-wire", kAppBytes, kBaud, static_cast<long long>(elapsedMs), wireBytes, tx, rx, wireMs,
                  ratio, cpuMs);
      state.SetIterationTime(static_cast<double>(elapsedMs) / 1000.0);
      state.counters["wire_bytes"] = static_cast<double>(wireBytes);
      state.counters["ratio"] = ratio;
      zyk.DisconnectDevice();
    }
  }
}

void BM_BootloaderWriteVerify24k_OneWire(benchmark::State& state) { WriteAndVerify(state, true); }
void BM_BootloaderWriteVerify24k_TwoWire(benchmark::State& state) { WriteAndVerify(state, false); }

BENCHMARK(BM_BootloaderWriteVerify24k_OneWire)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootloaderWriteVerify24k_TwoWire)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vornix

BENCHMARK_MAIN();
