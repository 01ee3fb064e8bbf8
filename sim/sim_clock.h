#pragma once

#include <atomic>
#include <cstdint>

namespace vornix {

// Real time, or a virtual clock that jumps ahead whenever a caller would
// wait, so time-outs of seconds cost nothing in a test. Microseconds, so a
// byte at a high baud rate still takes its time.
class TSimClock {
public:
  explicit TSimClock(bool isVirtual = false) : FVirtual(isVirtual) {}
  bool IsVirtual() const { return FVirtual; }
  std::int64_t NowUs() const;
  std::int64_t NowMs() const { return NowUs() / 1000; }
  void Sleep(int ms);
  void SleepUntilUs(std::int64_t atUs);

private:
  bool FVirtual;
  std::atomic<std::int64_t> FVirtualUs{0};
};

} // namespace vornix
