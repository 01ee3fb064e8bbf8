#include "sim/sim_wire.h"

#include <algorithm>

#include "channels/byte_channel.h"

namespace vornix {

namespace {

constexpr std::int64_t kNsPerMs = 1000000;

std::int64_t CeilUs(std::int64_t ns) { return ns >= 0 ? (ns + 999) / 1000 : ns / 1000; }

// A device's time in milliseconds on the wire's nanosecond scale.
std::int64_t MsToNs(std::int64_t ms) { return ms >= kSimNever / kNsPerMs ? kSimNever : ms * kNsPerMs; }

} // namespace

TSimWire::TSimWire(TSimDevicePtr device, TFaultInjector& faults) : FDevice(std::move(device)), FFaults(faults) {
  FHalfDuplex = FDevice->HalfDuplex();
}

void TSimWire::SetBaudrate(int baud) { FByteNs = baud > 0 ? 10LL * 1000000000LL / baud : 0; }

void TSimWire::Reset(std::int64_t nowUs) {
  FTx.clear();
  FChunks.clear();
  FEchoed = 0;
  FRx.clear();
  FTxEndNs = FRxEndNs = nowUs * 1000;
  FHalfDuplex = FDevice->HalfDuplex();
}

std::int64_t TSimWire::TxFreeNs() const { return FHalfDuplex ? std::max(FTxEndNs, FRxEndNs) : FTxEndNs; }

std::int64_t TSimWire::RxFreeNs() const { return FHalfDuplex ? std::max(FTxEndNs, FRxEndNs) : FRxEndNs; }

void TSimWire::Send(const std::uint8_t* data, std::size_t count, std::int64_t nowUs) {
  if (count == 0) return;
  std::int64_t t = std::max(nowUs * 1000, TxFreeNs());
  for (std::size_t i = 0; i < count; ++i, t += FByteNs) FTx.push_back({t, t + FByteNs, data[i]});
  FChunks.push_back(count);
  FTxEndNs = t;
}

std::int64_t TSimWire::SentByUs() const { return CeilUs(FTxEndNs); }

void TSimWire::DropUnsent(std::int64_t nowUs) {
  const std::int64_t now = nowUs * 1000;
  while (!FTx.empty() && FTx.back().StartNs > now) {
    FTx.pop_back();
    if (--FChunks.back() == 0) FChunks.pop_back();
  }
  FEchoed = std::min(FEchoed, FTx.size());
  FTxEndNs = FTx.empty() ? std::min(FTxEndNs, now) : FTx.back().ArriveNs;
}

void TSimWire::DropArrived(std::int64_t nowUs) {
  const std::int64_t now = nowUs * 1000;
  while (!FRx.empty() && FRx.front().ArriveNs <= now) FRx.pop_front();
}

void TSimWire::InsertRx(std::int64_t atNs, std::uint8_t byte) {
  if (FRx.empty() || FRx.back().ArriveNs <= atNs) {
    FRx.push_back({atNs, byte});
    return;
  }
  auto at = std::upper_bound(FRx.begin(), FRx.end(), atNs, [](std::int64_t t, const TRxByte& b) { return t < b.ArriveNs; });
  FRx.insert(at, {atNs, byte});
}

void TSimWire::Schedule(const TBytes& said, std::int64_t atNs) {
  if (said.empty()) return;
  FToHost += said.size();
  const TBytes arrived = FFaults.ToHost(said);
  const std::int64_t start = std::max(atNs + static_cast<std::int64_t>(FFaults.DelayMs()) * kNsPerMs, RxFreeNs());
  std::int64_t t = start;
  for (std::uint8_t b : arrived) InsertRx(t += FByteNs, b);
  // Bytes lost on the way took their time on the line all the same.
  FRxEndNs = std::max(t, start + static_cast<std::int64_t>(said.size()) * FByteNs);
}

void TSimWire::EchoPassed(std::int64_t nowNs) {
  if (!FHalfDuplex) return;
  // The host hears its byte as it passes, whatever the device makes of it.
  for (; FEchoed < FTx.size() && FTx[FEchoed].ArriveNs <= nowNs; ++FEchoed) {
    for (std::uint8_t e : FFaults.Echo({FTx[FEchoed].Byte})) InsertRx(FTx[FEchoed].ArriveNs, e);
    ++FEcho;
  }
}

void TSimWire::DeliverChunk() {
  const std::size_t n = FChunks.front();
  FChunks.pop_front();
  TBytes sent(n);
  for (std::size_t i = 0; i < n; ++i) sent[i] = FTx[i].Byte;
  const std::int64_t at = FTx[n - 1].ArriveNs;
  FTx.erase(FTx.begin(), FTx.begin() + static_cast<std::ptrdiff_t>(n));
  FEchoed = FEchoed > n ? FEchoed - n : 0;
  FToDevice += n;
  const TBytes heard = FFaults.ToDevice(sent);
  TBytes said;
  // The device counts milliseconds; it cannot act before the last byte is in.
  if (!heard.empty()) FDevice->Receive(heard, (at + kNsPerMs - 1) / kNsPerMs, said);
  Schedule(said, at);
}

void TSimWire::TickDevice(std::int64_t nowMs) {
  TBytes said;
  FDevice->Tick(nowMs, said);
  Schedule(said, MsToNs(nowMs));
}

void TSimWire::Advance(std::int64_t nowUs) {
  const std::int64_t now = nowUs * 1000;
  EchoPassed(now);
  std::int64_t lastTickMs = -1;
  for (;;) {
    // A device hears what the host sent in one piece once its last byte is in.
    const std::int64_t txAt = FChunks.empty() ? kSimNever : FTx[FChunks.front() - 1].ArriveNs;
    std::int64_t tickMs = FDevice->NextTickMs();
    // A tick that changed nothing is not asked for again at once.
    if (tickMs <= lastTickMs) tickMs = kSimNever;
    const std::int64_t tickAt = MsToNs(tickMs);
    if (std::min(txAt, tickAt) > now) break;
    if (txAt <= tickAt) {
      DeliverChunk();
    } else {
      TickDevice(tickMs);
      lastTickMs = tickMs;
    }
  }
  // Devices that keep their own time without saying when are ticked as it passes.
  TickDevice(nowUs / 1000);
}

std::size_t TSimWire::Take(std::uint8_t* data, std::size_t count, std::int64_t nowUs) {
  const std::int64_t now = nowUs * 1000;
  std::size_t n = 0;
  while (n < count && !FRx.empty() && FRx.front().ArriveNs <= now) {
    data[n++] = FRx.front().Byte;
    FRx.pop_front();
  }
  return n;
}

std::int64_t TSimWire::NextEventUs(std::int64_t nowUs) const {
  const std::int64_t now = nowUs * 1000;
  std::int64_t next = kSimNever;
  auto consider = [&](std::int64_t t) {
    if (t > now) next = std::min(next, t);
  };
  for (const TRxByte& b : FRx)
    if (b.ArriveNs > now) {
      consider(b.ArriveNs);
      break;
    }
  if (!FChunks.empty()) consider(FTx[FChunks.front() - 1].ArriveNs);
  // On one wire each byte comes back to the host as it passes.
  if (FHalfDuplex && FEchoed < FTx.size()) consider(FTx[FEchoed].ArriveNs);
  consider(MsToNs(FDevice->NextTickMs()));
  return next == kSimNever ? kSimNever : CeilUs(next);
}

TWireCounts TSimWire::Counts() const { return {FToDevice.load(), FToHost.load(), FEcho.load()}; }

} // namespace vornix
