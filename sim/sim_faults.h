#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>

#include "base/bytes.h"

namespace vornix {

// Faults on one direction of a simulated line. Rates act at random (seeded,
// so a run repeats); the positions act on the byte of that number in the
// stream (counted from 0 since the line was made).
struct TFaultPlan {
  double LossRate = 0;
  double CorruptRate = 0;
  std::set<std::size_t> LoseAt;
  std::set<std::size_t> CorruptAt;
};

struct TSimFaults {
  TFaultPlan ToDevice; // host -> device
  TFaultPlan ToHost;   // device -> host
  int DelayMs = 0;     // every answer arrives this much later
  bool Silent = false; // the device hears but never answers
  std::uint32_t Seed = 1;
};

// Applies a TSimFaults to the bytes of a line; shared between the line and
// whoever changes the faults while it runs.
class TFaultInjector {
public:
  explicit TFaultInjector(TSimFaults faults = {});

  void SetFaults(const TSimFaults& faults);
  TSimFaults Faults() const;
  int DelayMs() const;

  // Returns what is left of the bytes after the faults of that direction.
  TBytes ToDevice(const TBytes& data);
  TBytes ToHost(const TBytes& data);
  // The host's own bytes heard back on a single wire: they share the faults
  // of the way to the host, but a silent device cannot silence the wire.
  TBytes Echo(const TBytes& data);

  std::size_t Lost() const;
  std::size_t Corrupted() const;

private:
  TBytes Apply(const TFaultPlan& plan, std::size_t& position, const TBytes& data);

  mutable std::mutex FLock;
  TSimFaults FFaults;
  std::mt19937 FRandom;
  std::size_t FToDevicePos = 0, FToHostPos = 0;
  std::size_t FLost = 0, FCorrupted = 0;
};

} // namespace vornix
