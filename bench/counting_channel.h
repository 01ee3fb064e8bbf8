/*
 * Wraps another byte channel and passes every call straight to it, while tallying bytes: Tx grows
 * on each write the inner channel reports as done and Rx on each read. The counters are plain
 * public fields that callers read directly.
 */
#pragma once

#include <cstddef>

#include "channels/byte_channel.h"

namespace vornix {

// Counts what passes a channel in each direction.
class TCountingChannel final : public TByteChannel {
public:
  explicit TCountingChannel(TByteChannelPtr inner) : FInner(std::move(inner)) {}
  bool Open(const std::string& name) override { return FInner->Open(name); }
  void Close() override { FInner->Close(); }
  bool IsOpen() const override { return FInner->IsOpen(); }
  bool SetBaudrate(int baud) override { return FInner->SetBaudrate(baud); }
  int Baudrate() const override { return FInner->Baudrate(); }
  bool SetDTR(bool on) override { return FInner->SetDTR(on); }
  bool SetRTS(bool on) override { return FInner->SetRTS(on); }
  bool Write(const std::uint8_t* data, std::size_t count, int timeoutMs) override {
    const bool ok = FInner->Write(data, count, timeoutMs);
    // A failed write adds nothing, even if some bytes went out; a successful one adds the whole
    // count.
    if (ok) Tx += count;
    return ok;
  }
  std::size_t Read(std::uint8_t* data, std::size_t count, int timeoutMs) override {
    const std::size_t got = FInner->Read(data, count, timeoutMs);
    // A read that times out with 0 bytes leaves Rx as it was.
    Rx += got;
    return got;
  }
  void Purge(bool input, bool output) override { FInner->Purge(input, output); }
  bool IsPresent() const override { return FInner->IsPresent(); }
  std::string LastError() const override { return FInner->LastError(); }
  int LastErrorCode() const override { return FInner->LastErrorCode(); }
  std::int64_t NowMs() const override { return FInner->NowMs(); }
  void Sleep(int ms) override { FInner->Sleep(ms); }

  // Nothing here resets these or guards them across threads; they only grow.
  std::size_t Tx = 0, Rx = 0;

private:
  TByteChannelPtr FInner;
};

} // namespace vornix
