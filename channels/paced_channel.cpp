#include "channels/paced_channel.h"

#include <algorithm>

namespace vornix {

TPacedChannel::TPacedChannel(TByteChannelPtr inner, bool halfDuplex) : FInner(std::move(inner)), FHalfDuplex(halfDuplex) {}

std::int64_t TPacedChannel::WireTimeUs(std::size_t bytes, int baud) {
  if (baud <= 0) return 0;
  return static_cast<std::int64_t>(bytes) * 10 * 1000000 / baud;
}

bool TPacedChannel::Open(const std::string& name) {
  FTxFreeUs = FRxFreeUs = FWaitedUntilUs = 0;
  FEchoDueUs.clear();
  return FInner->Open(name);
}

bool TPacedChannel::SetBaudrate(int baud) {
  if (!FInner->SetBaudrate(baud)) return false;
  FBaud = baud;
  return true;
}

void TPacedChannel::Purge(bool input, bool output) {
  FInner->Purge(input, output);
  if (input) FEchoDueUs.clear();
}

std::int64_t TPacedChannel::Book(std::int64_t& lineFreeUs, std::size_t bytes) const {
  lineFreeUs = std::max(lineFreeUs, NowUs()) + WireTimeUs(bytes, FBaud);
  return lineFreeUs;
}

std::int64_t TPacedChannel::NowUs() const { return std::max(FInner->NowMs() * 1000, FWaitedUntilUs); }

void TPacedChannel::WaitUntil(std::int64_t atUs) {
  // Measured on the inner clock, so what is kept below never runs more than
  // a millisecond ahead of it.
  const std::int64_t waitMs = (atUs - FInner->NowMs() * 1000) / 1000;
  if (waitMs > 0) FInner->Sleep(static_cast<int>(waitMs));
  // The clock counts whole milliseconds: keep the part of one that was
  // waited for, or every exchange would lose it.
  FWaitedUntilUs = std::max(FWaitedUntilUs, atUs);
}

bool TPacedChannel::Write(const std::uint8_t* data, std::size_t count, int timeoutMs) {
  const bool fitsInTime = WireTimeUs(count, FBaud) / 1000 <= timeoutMs;
  // The line cannot carry more in the time allowed: send what fits and fail.
  const std::size_t send =
      fitsInTime ? count : static_cast<std::size_t>(std::max(timeoutMs, 0) * static_cast<std::int64_t>(FBaud) / 10000);
  if (send == 0) return fitsInTime;
  if (FHalfDuplex) {
    // The one line carries the host's bytes and the answers alike; bytes
    // that never left have no echo to wait for.
    const std::int64_t startUs = std::max(FTxFreeUs, NowUs());
    if (!FInner->Write(data, send, fitsInTime ? timeoutMs : 0)) return false;
    for (std::size_t i = 1; i <= send; ++i) FEchoDueUs.push_back(startUs + WireTimeUs(i, FBaud));
    FTxFreeUs = startUs + WireTimeUs(send, FBaud);
    return fitsInTime;
  }
  WaitUntil(Book(FTxFreeUs, send));
  const bool ok = FInner->Write(data, send, fitsInTime ? timeoutMs : 0);
  return ok && fitsInTime;
}

std::size_t TPacedChannel::ReadEcho(std::uint8_t* data, std::size_t count, int timeoutMs) {
  // Only the echo of bytes that leave before the deadline can be read.
  const std::int64_t deadlineUs = NowUs() + static_cast<std::int64_t>(std::max(timeoutMs, 0)) * 1000;
  std::size_t want = 0;
  while (want < count && want < FEchoDueUs.size() && FEchoDueUs[want] <= deadlineUs) ++want;
  if (want == 0) {
    WaitUntil(deadlineUs);
    return 0;
  }
  const std::size_t got = FInner->Read(data, want, timeoutMs);
  if (got > 0) {
    WaitUntil(FEchoDueUs[got - 1]);
    FEchoDueUs.erase(FEchoDueUs.begin(), FEchoDueUs.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return got;
}

std::size_t TPacedChannel::Read(std::uint8_t* data, std::size_t count, int timeoutMs) {
  if (FHalfDuplex && !FEchoDueUs.empty()) return ReadEcho(data, count, timeoutMs);
  std::int64_t& lineFreeUs = FHalfDuplex ? FTxFreeUs : FRxFreeUs;
  // Never take more than the line could have carried before the deadline.
  const std::int64_t nowUs = NowUs();
  const std::int64_t budgetUs =
      static_cast<std::int64_t>(std::max(timeoutMs, 0)) * 1000 + std::max<std::int64_t>(nowUs - lineFreeUs, 0);
  const std::size_t fits = FBaud > 0 ? static_cast<std::size_t>(budgetUs * FBaud / 10000000) : count;
  const std::size_t want = std::min(count, std::max<std::size_t>(fits, 1));
  const std::size_t got = FInner->Read(data, want, timeoutMs);
  if (got > 0) WaitUntil(Book(lineFreeUs, got));
  return got;
}

} // namespace vornix
