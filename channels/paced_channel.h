#pragma once

#include <deque>

#include "channels/byte_channel.h"

namespace vornix {

// Delivers bytes no faster than the baud rate lets them travel (10 bits a
// byte: start, 8 data, stop), in both directions, so a benchmark over a
// simulated device meets the wire's limit.
//
// A half-duplex line (one wire, both ways) carries each byte once: what the
// host sends comes back as echo while it is on the wire, so an echo byte can
// be read as soon as its own byte has left, and the answer follows on the
// same line after the last byte sent.
class TPacedChannel final : public TByteChannel {
public:
  explicit TPacedChannel(TByteChannelPtr inner, bool halfDuplex = false);

  bool Open(const std::string& name) override;
  void Close() override { FInner->Close(); }
  bool IsOpen() const override { return FInner->IsOpen(); }
  bool SetBaudrate(int baud) override;
  int Baudrate() const override { return FInner->Baudrate(); }
  bool SetDTR(bool on) override { return FInner->SetDTR(on); }
  bool SetRTS(bool on) override { return FInner->SetRTS(on); }
  bool Write(const std::uint8_t* data, std::size_t count, int timeoutMs) override;
  std::size_t Read(std::uint8_t* data, std::size_t count, int timeoutMs) override;
  void Purge(bool input, bool output) override;
  bool IsPresent() const override { return FInner->IsPresent(); }
  std::string LastError() const override { return FInner->LastError(); }
  int LastErrorCode() const override { return FInner->LastErrorCode(); }
  std::int64_t NowMs() const override { return FInner->NowMs(); }
  void Sleep(int ms) override { FInner->Sleep(ms); }

  bool HalfDuplex() const { return FHalfDuplex; }

  // Time the bytes need on the wire, in microseconds.
  static std::int64_t WireTimeUs(std::size_t bytes, int baud);

private:
  // Books the bytes on the line from when it is free; returns when the last
  // of them has passed.
  std::int64_t Book(std::int64_t& lineFreeUs, std::size_t bytes) const;
  std::int64_t NowUs() const;
  void WaitUntil(std::int64_t atUs);
  std::size_t ReadEcho(std::uint8_t* data, std::size_t count, int timeoutMs);

  TByteChannelPtr FInner;
  bool FHalfDuplex;
  int FBaud = 19200;
  std::int64_t FTxFreeUs = 0;
  std::int64_t FRxFreeUs = 0;
  std::int64_t FWaitedUntilUs = 0;
  // Half duplex: when each byte sent, not yet read back as echo, has left.
  std::deque<std::int64_t> FEchoDueUs;
};

} // namespace vornix
