#include "sim/sim_channel.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vornix {

std::int64_t TSimClock::NowMs() const {
  if (FVirtual) return FVirtualMs;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TSimClock::Sleep(int ms) {
  if (ms <= 0) return;
  if (FVirtual) FVirtualMs += ms;
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TSimChannel::TSimChannel(TSimLinePtr line) : FLine(std::move(line)) {}

bool TSimChannel::Open(const std::string&) {
  if (FLine->Unplugged) {
    FLastError = "No such device";
    return false;
  }
  FOpen = true;
  FRx.clear();
  FLine->Device->Attach();
  return true;
}

void TSimChannel::Close() {
  FOpen = false;
  FRx.clear();
}

bool TSimChannel::SetBaudrate(int baud) {
  if (baud <= 0) return false;
  FBaud = baud;
  FLine->Device->SetBaudrate(baud);
  return true;
}

bool TSimChannel::SetDTR(bool on) {
  FDTR = on;
  FLine->Device->SetLines(FDTR, FRTS);
  return FOpen;
}

bool TSimChannel::SetRTS(bool on) {
  FRTS = on;
  FLine->Device->SetLines(FDTR, FRTS);
  return FOpen;
}

void TSimChannel::FollowDevice() {
  if (FLine->Device->Vanished()) FLine->Unplugged = true;
}

void TSimChannel::Queue(const TBytes& answer) {
  TBytes arrived = FLine->Faults.ToHost(answer);
  std::int64_t at = NowMs() + FLine->Faults.DelayMs();
  for (std::uint8_t b : arrived) FRx.push_back({at, b});
}

bool TSimChannel::Write(const std::uint8_t* data, std::size_t count, int) {
  if (!FOpen || FLine->Unplugged) {
    FLastError = "No such device";
    return false;
  }
  TBytes heard = FLine->Faults.ToDevice(BytesFromBuffer(data, count));
  TBytes answer;
  if (!heard.empty()) FLine->Device->Receive(heard, NowMs(), answer);
  FollowDevice();
  Queue(answer);
  return true;
}

std::size_t TSimChannel::Read(std::uint8_t* data, std::size_t count, int timeoutMs) {
  if (!FOpen || FLine->Unplugged) return 0;
  std::int64_t deadline = NowMs() + std::max(timeoutMs, 0);
  std::size_t got = 0;
  for (;;) {
    TBytes spoken;
    FLine->Device->Tick(NowMs(), spoken);
    FollowDevice();
    Queue(spoken);
    while (got < count && !FRx.empty() && FRx.front().At <= NowMs()) {
      data[got++] = FRx.front().Byte;
      FRx.pop_front();
    }
    std::int64_t now = NowMs();
    if (got == count || now >= deadline || FLine->Unplugged) break;
    // Sleep to the next answer or the deadline, in small steps so a device
    // that speaks on its own is heard in time.
    std::int64_t until = FRx.empty() ? deadline : std::min(deadline, FRx.front().At);
    Sleep(static_cast<int>(std::clamp<std::int64_t>(until - now, 1, 5)));
  }
  return got;
}

void TSimChannel::Purge(bool input, bool) {
  if (!input) return;
  // Only what has arrived is dropped; answers still on their way come later.
  std::int64_t now = NowMs();
  std::erase_if(FRx, [now](const TPending& p) { return p.At <= now; });
}

} // namespace vornix
