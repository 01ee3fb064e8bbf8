#include "channels/paced_channel.h"

#include <algorithm>

namespace vornix {

TPacedChannel::TPacedChannel(TByteChannelPtr inner) : FInner(std::move(inner)) {}

std::int64_t TPacedChannel::WireTimeUs(std::size_t bytes, int baud) {
  if (baud <= 0) return 0;
  return static_cast<std::int64_t>(bytes) * 10 * 1000000 / baud;
}

bool TPacedChannel::Open(const std::string& name) {
  FTxFreeUs = FRxFreeUs = 0;
  return FInner->Open(name);
}

bool TPacedChannel::SetBaudrate(int baud) {
  if (!FInner->SetBaudrate(baud)) return false;
  FBaud = baud;
  return true;
}

void TPacedChannel::Book(std::int64_t& lineFreeUs, std::size_t bytes) {
  std::int64_t nowUs = FInner->NowMs() * 1000;
  lineFreeUs = std::max(lineFreeUs, nowUs) + WireTimeUs(bytes, FBaud);
  std::int64_t waitMs = (lineFreeUs - nowUs) / 1000;
  if (waitMs > 0) FInner->Sleep(static_cast<int>(waitMs));
}

bool TPacedChannel::Write(const std::uint8_t* data, std::size_t count, int timeoutMs) {
  if (WireTimeUs(count, FBaud) / 1000 > timeoutMs) {
    // The line cannot carry that much in the time allowed: send what fits.
    std::size_t fits = static_cast<std::size_t>(static_cast<std::int64_t>(timeoutMs) * FBaud / 10000);
    if (fits > 0) {
      Book(FTxFreeUs, fits);
      FInner->Write(data, fits, 0);
    }
    return false;
  }
  Book(FTxFreeUs, count);
  return FInner->Write(data, count, timeoutMs);
}

std::size_t TPacedChannel::Read(std::uint8_t* data, std::size_t count, int timeoutMs) {
  // Never take more than the line could have carried before the deadline.
  std::int64_t nowUs = FInner->NowMs() * 1000;
  std::int64_t budgetUs = static_cast<std::int64_t>(timeoutMs) * 1000 + std::max<std::int64_t>(nowUs - FRxFreeUs, 0);
  std::size_t fits = FBaud > 0 ? static_cast<std::size_t>(budgetUs * FBaud / 10000000) : count;
  std::size_t want = std::min(count, std::max<std::size_t>(fits, 1));
  std::size_t got = FInner->Read(data, want, timeoutMs);
  if (got > 0) Book(FRxFreeUs, got);
  return got;
}

} // namespace vornix
