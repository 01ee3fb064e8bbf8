#pragma once

#include <cstdint>

namespace vornix {

// A periodic timer the owner drives: it polls Due() with the time of its own
// clock (a channel may run on a virtual one), so no event loop is needed and
// a tick can only happen where the owner lets it.
class TKeepAliveTimer {
public:
  void SetInterval(int ms) { FInterval = ms; }
  int Interval() const { return FInterval; }
  bool Enabled() const { return FEnabled; }
  // A period of 0 or less never fires.
  void Start(std::int64_t nowMs) {
    FEnabled = FInterval > 0;
    FNextMs = nowMs + FInterval;
  }
  void Stop() { FEnabled = false; }
  // True once a full period has passed since the start or the last tick;
  // the next period starts now.
  bool Due(std::int64_t nowMs) {
    if (!FEnabled || nowMs < FNextMs) return false;
    FNextMs = nowMs + FInterval;
    return true;
  }
  std::int64_t NextDueMs() const { return FNextMs; }

private:
  int FInterval = 0;
  bool FEnabled = false;
  std::int64_t FNextMs = 0;
};

} // namespace vornix
