#include "sim/sim_esc_wire.h"

#include <algorithm>

#include "channels/byte_channel.h"

namespace vornix {

TBytes TSimEscWire::Exchange(const TBytes& frame, std::size_t expect, int waitMs) {
  // The ESC hears the frame once its last byte has crossed the wire.
  FNowUs += WireTimeUs(frame.size(), kBaud);
  TBytes answer;
  const std::int64_t deadlineUs = FNowUs + static_cast<std::int64_t>(expect > 0 ? waitMs : 0) * 1000;
  if (!FEsc) {
    FNowUs = deadlineUs;
    return answer;
  }
  FEsc->Receive(frame, FNowUs / 1000, answer);
  // The ESC tells when it will speak (its work done, a restart waited out).
  while (answer.size() < expect && FNowUs < deadlineUs) {
    const std::int64_t next = FEsc->NextTickMs();
    const std::int64_t atUs = next == kSimNever ? deadlineUs : std::clamp(next * 1000, FNowUs, deadlineUs);
    const bool moved = atUs > FNowUs;
    FNowUs = atUs;
    const std::size_t before = answer.size();
    FEsc->Tick(FNowUs / 1000, answer);
    if (!moved && answer.size() == before) FNowUs += 1000;
  }
  FNowUs += WireTimeUs(answer.size(), kBaud);
  return answer;
}

} // namespace vornix
