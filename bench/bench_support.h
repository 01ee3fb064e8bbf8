#pragma once

// What the benchmarks share besides their main: the tally of a line whose
// channels come and go, wire time from byte counts, and the real clock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "sim/sim_channel.h"
#include "sim/sim_device.h"

namespace vornix::bench {

inline TWireCounts Minus(const TWireCounts& a, const TWireCounts& b) {
  return {a.ToDevice - b.ToDevice, a.ToHost - b.ToHost, a.Echo - b.Echo};
}

// 10 bits a byte at the baud rate, both directions.
inline double WireMs(const TWireCounts& w, int baud) {
  return static_cast<double>(WireTimeUs(static_cast<std::size_t>(w.ToDevice + w.ToHost), baud)) / 1000.0;
}

// One timed job: whether it worked, what crossed the line and how long it took.
struct TRun {
  bool Ok = false;
  std::string Error;
  TWireCounts Wire;
  std::int64_t DeviceMs = 0;
  double ElapsedMs = 0;
};

// Random bytes, so no link finds an erased block it may skip.
inline TBytes RandomApp(std::size_t bytes) {
  TBytes app(bytes);
  std::mt19937 random(1);
  for (auto& b : app) b = static_cast<std::uint8_t>(random());
  return app;
}

inline double SteadyNowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts what the device hears and says.
class TCountingDevice final : public TSimDevice {
public:
  explicit TCountingDevice(TSimDevicePtr inner) : Inner(std::move(inner)) {}
  std::string Kind() const override { return Inner->Kind(); }
  std::string Description() const override { return Inner->Description(); }
  void Attach() override { Inner->Attach(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    Heard += data.size();
    const std::size_t before = out.size();
    Inner->Receive(data, nowMs, out);
    Spoken += out.size() - before;
  }
  void Tick(std::int64_t nowMs, TBytes& out) override {
    const std::size_t before = out.size();
    Inner->Tick(nowMs, out);
    Spoken += out.size() - before;
  }
  std::int64_t NextTickMs() const override { return Inner->NextTickMs(); }
  void SetBaudrate(int baud) override { Inner->SetBaudrate(baud); }
  void SetLines(bool dtr, bool rts) override { Inner->SetLines(dtr, rts); }
  bool HalfDuplex() const override { return Inner->HalfDuplex(); }
  TWireCounts Counts() const { return {Heard.load(), Spoken.load(), 0}; }

private:
  TSimDevicePtr Inner;
  std::atomic<std::uint64_t> Heard{0}, Spoken{0};
};

} // namespace vornix::bench
