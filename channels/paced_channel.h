#pragma once

#include "channels/byte_channel.h"

namespace vornix {

// Delivers bytes no faster than the baud rate lets them travel (10 bits a
// byte: start, 8 data, stop), in both directions, so a benchmark over a
// simulated device meets the wire's limit.
class TPacedChannel final : public TByteChannel {
public:
  explicit TPacedChannel(TByteChannelPtr inner);

  bool Open(const std::string& name) override;
  void Close() override { FInner->Close(); }
  bool IsOpen() const override { return FInner->IsOpen(); }
  bool SetBaudrate(int baud) override;
  int Baudrate() const override { return FInner->Baudrate(); }
  bool SetDTR(bool on) override { return FInner->SetDTR(on); }
  bool SetRTS(bool on) override { return FInner->SetRTS(on); }
  bool Write(const std::uint8_t* data, std::size_t count, int timeoutMs) override;
  std::size_t Read(std::uint8_t* data, std::size_t count, int timeoutMs) override;
  void Purge(bool input, bool output) override { FInner->Purge(input, output); }
  bool IsPresent() const override { return FInner->IsPresent(); }
  std::string LastError() const override { return FInner->LastError(); }
  int LastErrorCode() const override { return FInner->LastErrorCode(); }
  std::int64_t NowMs() const override { return FInner->NowMs(); }
  void Sleep(int ms) override { FInner->Sleep(ms); }

  // Time the bytes need on the wire, in microseconds.
  static std::int64_t WireTimeUs(std::size_t bytes, int baud);

private:
  // Waits until the line is free again, then books the bytes on it.
  void Book(std::int64_t& lineFreeUs, std::size_t bytes);

  TByteChannelPtr FInner;
  int FBaud = 19200;
  std::int64_t FTxFreeUs = 0;
  std::int64_t FRxFreeUs = 0;
};

} // namespace vornix
