#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "channels/byte_channel.h"
#include "sim/sim_clock.h"
#include "sim/sim_device.h"
#include "sim/sim_faults.h"
#include "sim/sim_wire.h"

namespace vornix {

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

// The in-process channel of a sim: port: a serial port whose wire leads to
// the device. Written bytes wait in the transmitter until they leave (at the
// baud rate when paced, at once otherwise); the device hears them as they
// arrive and its answers come back over the same wire.
class TSimChannel final : public TByteChannel {
public:
  explicit TSimChannel(TSimLinePtr line, bool paced = false);

  bool Open(const std::string& name) override;
  void Close() override;
  bool IsOpen() const override { return FOpen; }
  bool SetBaudrate(int baud) override;
  int Baudrate() const override { return FBaud; }
  bool SetDTR(bool on) override;
  bool SetRTS(bool on) override;
  bool Write(const std::uint8_t* data, std::size_t count, int timeoutMs) override;
  bool Drain(int timeoutMs) override;
  std::size_t Read(std::uint8_t* data, std::size_t count, int timeoutMs) override;
  void Purge(bool input, bool output) override;
  bool IsPresent() const override { return !FLine->Unplugged; }
  std::string LastError() const override { return FLastError; }
  std::int64_t NowMs() const override { return FLine->Clock.NowMs(); }
  void Sleep(int ms) override { FLine->Clock.Sleep(ms); }
  bool HasOwnClock() const override { return true; }

  const TSimLinePtr& Line() const { return FLine; }
  TWireCounts Counts() const { return FWire.Counts(); }

private:
  // Lets the wire catch up with the clock.
  void RunToNow();
  // Waits until atUs, or less when the device may speak on its own first.
  void WaitTowards(std::int64_t atUs);

  TSimLinePtr FLine;
  bool FPaced;
  TSimWire FWire;
  bool FOpen = false;
  int FBaud = 19200;
  bool FDTR = false, FRTS = false;
  std::string FLastError;
};

} // namespace vornix
