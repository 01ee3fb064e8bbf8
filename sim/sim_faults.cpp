/*
 * Applies fault plans to bytes under one mutex: ToDevice, ToHost and Echo each pass their bytes to
 * Apply with that direction's plan and running position. Echo and ToHost share the to-host plan
 * and position, so echoed bytes use up stream positions too. SetFaults reseeds the generator but
 * keeps the positions and the counts.
 */
#include "sim/sim_faults.h"

namespace vornix {

TFaultInjector::TFaultInjector(TSimFaults faults) : FFaults(std::move(faults)), FRandom(FFaults.Seed) {}

void TFaultInjector::SetFaults(const TSimFaults& faults) {
  std::lock_guard lock(FLock);
  FFaults = faults;
  FRandom.seed(faults.Seed);
}

TSimFaults TFaultInjector::Faults() const {
  std::lock_guard lock(FLock);
  return FFaults;
}

int TFaultInjector::DelayMs() const {
  std::lock_guard lock(FLock);
  return FFaults.DelayMs;
}

std::size_t TFaultInjector::Lost() const {
  std::lock_guard lock(FLock);
  return FLost;
}

std::size_t TFaultInjector::Corrupted() const {
  std::lock_guard lock(FLock);
  return FCorrupted;
}

// Callers hold FLock. Every byte takes a position, whether it is lost or not, and a lost byte is
// never also corrupted. A rate of 0 draws no number, so the random sequence depends on which rates
// are set. A corruption flips one random bit, e.g. bit 3 turns 0x41 into 0x49.
TBytes TFaultInjector::Apply(const TFaultPlan& plan, std::size_t& position, const TBytes& data) {
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::uniform_int_distribution<int> bit(0, 7);
  TBytes out;
  out.reserve(data.size());
  for (std::uint8_t b : data) {
    std::size_t at = position++;
    if (plan.LoseAt.count(at) || (plan.LossRate > 0 && chance(FRandom) < plan.LossRate)) {
      ++FLost;
      continue;
    }
    if (plan.CorruptAt.count(at) || (plan.CorruptRate > 0 && chance(FRandom) < plan.CorruptRate)) {
      b ^= static_cast<std::uint8_t>(1u << bit(FRandom));
      ++FCorrupted;
    }
    out.push_back(b);
  }
  return out;
}

TBytes TFaultInjector::ToDevice(const TBytes& data) {
  std::lock_guard lock(FLock);
  return Apply(FFaults.ToDevice, FToDevicePos, data);
}

TBytes TFaultInjector::ToHost(const TBytes& data) {
  std::lock_guard lock(FLock);
  // Silenced answers still use up their positions and count as lost.
  if (FFaults.Silent) {
    FToHostPos += data.size();
    FLost += data.size();
    return {};
  }
  return Apply(FFaults.ToHost, FToHostPos, data);
}

TBytes TFaultInjector::Echo(const TBytes& data) {
  std::lock_guard lock(FLock);
  return Apply(FFaults.ToHost, FToHostPos, data);
}

} // namespace vornix
