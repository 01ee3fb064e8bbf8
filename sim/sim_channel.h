#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "channels/byte_channel.h"
#include "sim/sim_device.h"
#include "sim/sim_faults.h"

namespace vornix {

// Real time, or a virtual clock that jumps ahead whenever a caller would
// wait, so time-outs of seconds cost nothing in a test.
class TSimClock {
public:
  explicit TSimClock(bool isVirtual = false) : FVirtual(isVirtual) {}
  bool IsVirtual() const { return FVirtual; }
  std::int64_t NowMs() const;
  void Sleep(int ms);

private:
  bool FVirtual;
  std::atomic<std::int64_t> FVirtualMs{0};
};

// One simulated line: the device at its end, its faults and clock, and
// whether it is plugged in. Kept apart from the channel so a test (or the
// port list) can reach the device while a serial port owns the channel.
struct TSimLine {
  explicit TSimLine(TSimDevicePtr device, TSimFaults faults = {}, bool virtualClock = false)
      : Device(std::move(device)), Faults(std::move(faults)), Clock(virtualClock) {}

  TSimDevicePtr Device;
  TFaultInjector Faults;
  TSimClock Clock;
  std::atomic<bool> Unplugged{false};
};

using TSimLinePtr = std::shared_ptr<TSimLine>;

// The in-process channel of a sim: port. Calls the device synchronously on
// each write; answers wait in a queue with the time they arrive.
class TSimChannel final : public TByteChannel {
public:
  explicit TSimChannel(TSimLinePtr line);

  bool Open(const std::string& name) override;
  void Close() override;
  bool IsOpen() const override { return FOpen; }
  bool SetBaudrate(int baud) override;
  int Baudrate() const override { return FBaud; }
  bool SetDTR(bool on) override;
  bool SetRTS(bool on) override;
  bool Write(const std::uint8_t* data, std::size_t count, int timeoutMs) override;
  std::size_t Read(std::uint8_t* data, std::size_t count, int timeoutMs) override;
  void Purge(bool input, bool output) override;
  bool IsPresent() const override { return !FLine->Unplugged; }
  std::string LastError() const override { return FLastError; }
  std::int64_t NowMs() const override { return FLine->Clock.NowMs(); }
  void Sleep(int ms) override { FLine->Clock.Sleep(ms); }

  const TSimLinePtr& Line() const { return FLine; }

private:
  struct TPending {
    std::int64_t At;
    std::uint8_t Byte;
  };
  void Queue(const TBytes& answer);
  // A device that vanished takes the line with it.
  void FollowDevice();

  TSimLinePtr FLine;
  bool FOpen = false;
  int FBaud = 19200;
  bool FDTR = false, FRTS = false;
  std::string FLastError;
  std::deque<TPending> FRx;
};

} // namespace vornix
