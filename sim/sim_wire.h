#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "sim/sim_device.h"
#include "sim/sim_faults.h"

namespace vornix {

// What crossed a simulated wire since it was made.
struct TWireCounts {
  std::uint64_t ToDevice = 0; // bytes the host sent
  std::uint64_t ToHost = 0;   // bytes the device said
  std::uint64_t Echo = 0;     // the host's own bytes heard back on one wire
};

// The wire between a host's serial port and a simulated device, in time.
// Paced at a baud rate, each byte takes its time in both directions: the
// device hears the host's bytes as they arrive and its answers come back one
// after another. On a single wire (a half-duplex device) both directions
// share the line and the host hears each of its own bytes as it passes.
// Unpaced, bytes take no time. The device's own time (NextTickMs) is kept to
// the microsecond, whenever the wire is looked at.
//
// Whoever serves the device (the in-process channel, the pseudo-terminal
// host) hands over the host's bytes, lets time run with Advance and takes
// what reached the host. One thread drives it; Counts may be read from any.
class TSimWire {
public:
  TSimWire(TSimDevicePtr device, TFaultInjector& faults);

  // 0 (or unpaced): bytes take no time.
  void SetBaudrate(int baud);
  // Nothing on the wire from nowUs on; the device's line kind is read again.
  void Reset(std::int64_t nowUs);

  // The host's transmitter takes the bytes at nowUs; they leave one after
  // another once the line is free.
  void Send(const std::uint8_t* data, std::size_t count, std::int64_t nowUs);
  // When the last byte handed over will have left the host's port.
  std::int64_t SentByUs() const;
  // An output purge: what has not begun to leave is dropped.
  void DropUnsent(std::int64_t nowUs);
  // An input purge: what reached the host is dropped; bytes on their way
  // still come.
  void DropArrived(std::int64_t nowUs);

  // Lets time run to nowUs: the device hears what reached it, is ticked
  // when it asked to be and says what it says, all in the order it happens.
  void Advance(std::int64_t nowUs);
  // Takes up to count bytes that reached the host by nowUs.
  std::size_t Take(std::uint8_t* data, std::size_t count, std::int64_t nowUs);
  // The next moment after nowUs that anything happens on the wire: a byte
  // reaches the host, the host's bytes reach the device, or the device
  // asked for a tick. kSimNever when only new input can change anything.
  std::int64_t NextEventUs(std::int64_t nowUs) const;

  TWireCounts Counts() const;

private:
  struct TTxByte {
    std::int64_t StartNs, ArriveNs;
    std::uint8_t Byte;
  };
  struct TRxByte {
    std::int64_t ArriveNs;
    std::uint8_t Byte;
  };

  std::int64_t TxFreeNs() const;
  std::int64_t RxFreeNs() const;
  void EchoPassed(std::int64_t nowNs);
  void DeliverChunk();
  void TickDevice(std::int64_t nowMs);
  void Schedule(const TBytes& said, std::int64_t atNs);
  void InsertRx(std::int64_t atNs, std::uint8_t byte);

  TSimDevicePtr FDevice;
  TFaultInjector& FFaults;
  std::int64_t FByteNs = 0;
  bool FHalfDuplex = false;
  std::deque<TTxByte> FTx;         // sent by the host, not yet heard by the device
  std::deque<std::size_t> FChunks; // FTx in the pieces the host sent: the device hears each whole
  std::size_t FEchoed = 0;         // leading bytes of FTx the host heard back (one wire)
  std::deque<TRxByte> FRx;         // on the way to the host, or there and not taken
  std::int64_t FTxEndNs = 0, FRxEndNs = 0;
  std::atomic<std::uint64_t> FToDevice{0}, FToHost{0}, FEcho{0};
};

} // namespace vornix
