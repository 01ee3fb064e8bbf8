#include "sim/sim_esc_wire.h"

#include <algorithm>

#include "channels/paced_channel.h"

namespace vornix {

TBytes TSimEscWire::Exchange(const TBytes& frame, std::size_t expect, int waitMs) {
  // The ESC hears the frame once its last byte has crossed the wire.
  FNowUs += TPacedChannel::WireTimeUs(frame.size(), kBaud);
  TBytes answer;
  if (!FEsc) {
    if (expect > 0) FNowUs += static_cast<std::int64_t>(waitMs) * 1000;
    return answer;
  }
  std::size_t echo = FEsc->HalfDuplex() ? frame.size() : 0;
  auto take = [&](const TBytes& heard) {
    const std::size_t skip = std::min(echo, heard.size());
    echo -= skip;
    answer.insert(answer.end(), heard.begin() + static_cast<std::ptrdiff_t>(skip), heard.end());
  };
  TBytes heard;
  FEsc->Receive(frame, FNowUs / 1000, heard);
  take(heard);
  // The ESC may take its time (erasing, programming) or answer in parts.
  const std::int64_t deadlineUs = FNowUs + static_cast<std::int64_t>(waitMs) * 1000;
  while (answer.size() < expect && FNowUs < deadlineUs) {
    FNowUs += 1000;
    heard.clear();
    FEsc->Tick(FNowUs / 1000, heard);
    take(heard);
  }
  FNowUs += TPacedChannel::WireTimeUs(answer.size(), kBaud);
  return answer;
}

} // namespace vornix
