#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "sim/sim_device.h"

namespace vornix {

// The one-wire line from a 4-way interface to the ESC on one of its
// channels, driven as the interface's firmware drives it: a bootloader frame
// out, then the ESC's answer on the same wire once the ESC is done. Runs on
// a clock of its own that starts where the interface began the request, so
// the line's time at 19200 baud and the time the ESC takes add up to the
// interface's own time.
class TSimEscWire {
public:
  static constexpr int kBaud = 19200;

  // esc may be null: an empty channel, where nothing ever answers.
  TSimEscWire(TSimDevice* esc, std::int64_t startUs) : FEsc(esc), FNowUs(startUs) {}

  // Sends frame and waits up to waitMs for `expect` answer bytes (0: no
  // answer awaited); returns what came.
  TBytes Exchange(const TBytes& frame, std::size_t expect, int waitMs);
  std::int64_t NowUs() const { return FNowUs; }

private:
  TSimDevice* FEsc;
  std::int64_t FNowUs;
};

} // namespace vornix
