/*
 * Gives time in microseconds, from the steady clock or from a virtual counter that only
 * SleepUntilUs moves forward.
 */
#include "sim/sim_clock.h"

#include <chrono>
#include <thread>

namespace vornix {

std::int64_t TSimClock::NowUs() const {
  if (FVirtual) return FVirtualUs;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TSimClock::Sleep(int ms) {
  if (ms > 0) SleepUntilUs(NowUs() + static_cast<std::int64_t>(ms) * 1000);
}

void TSimClock::SleepUntilUs(std::int64_t atUs) {
  if (FVirtual) {
    std::int64_t now = FVirtualUs;
    // The compare-and-swap loop only raises the counter: if another thread has already passed
    // atUs, it stops, so virtual time never runs backward.
    while (now < atUs && !FVirtualUs.compare_exchange_weak(now, atUs)) {
    }
    return;
  }
  const std::int64_t waitUs = atUs - NowUs();
  if (waitUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
}

} // namespace vornix
