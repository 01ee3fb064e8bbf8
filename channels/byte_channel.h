#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace vornix {

// The one blocking byte link the protocols talk through: a real serial
// adapter, a pseudo-terminal or a simulated device. Every call returns in
// bounded time; no call ever waits without a deadline.
class TByteChannel {
public:
  virtual ~TByteChannel() = default;

  // Opens the device by its port name (a device path or a sim: name) with
  // 8 data bits, no parity, one stop bit and no flow control.
  virtual bool Open(const std::string& name) = 0;
  // Always releases the device, also when it has vanished.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  virtual bool SetBaudrate(int baud) = 0;
  // The rate in effect (0 when unknown).
  virtual int Baudrate() const = 0;
  // A line the device cannot drive (a pseudo-terminal has none) is no
  // failure: the request simply has no effect.
  virtual bool SetDTR(bool on) = 0;
  virtual bool SetRTS(bool on) = 0;

  // Hands every byte to the port's transmitter before timeoutMs passes;
  // false on error or time-out. The bytes may still be on their way out.
  virtual bool Write(const std::uint8_t* data, std::size_t count, int timeoutMs) = 0;
  // Waits until every byte written has left the port, at most timeoutMs;
  // false when some are still queued then.
  virtual bool Drain(int timeoutMs) = 0;
  // Reads up to count bytes, waiting until count are in or timeoutMs passed
  // (0 = take what is there). Returns the number read; 0 on time-out or error.
  virtual std::size_t Read(std::uint8_t* data, std::size_t count, int timeoutMs) = 0;
  // input: drops what has arrived and was not read; output: drops what was
  // written and has not begun to leave.
  virtual void Purge(bool input, bool output) = 0;

  // False once the device has gone from the system (adapter unplugged,
  // pseudo-terminal master closed, simulated device detached).
  virtual bool IsPresent() const = 0;
  virtual std::string LastError() const = 0;
  // The system's error code of the last failure, 0 when none.
  virtual int LastErrorCode() const { return 0; }

  // The clock the time-outs run on: a simulated device may run on a virtual
  // clock, so waits that would take seconds cost nothing in a test.
  virtual std::int64_t NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  // Inline, like the whole interface: a backend loaded at run time
  // (qt_channels.h) implements it without reaching into the program.
  virtual void Sleep(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  // NowMs and Sleep run on a clock of the channel's own (a simulated line),
  // not the system's.
  virtual bool HasOwnClock() const { return false; }
};

// Waits ms as the channel counts time; a wait on the system's clock ends
// early when the run is asked to end (the next read acts on the request).
void SleepOnChannel(TByteChannel& channel, int ms);

using TByteChannelPtr = std::unique_ptr<TByteChannel>;

// Time bytes take on a serial line: a start bit, eight data bits and a stop
// bit each. 0 for an unknown rate.
inline std::int64_t WireTimeUs(std::size_t bytes, int baud) {
  return baud > 0 ? static_cast<std::int64_t>(bytes) * 10 * 1000000 / baud : 0;
}

} // namespace vornix
