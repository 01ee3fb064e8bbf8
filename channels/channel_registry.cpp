/*
 * Keeps a process-wide, mutex-guarded list of simulated port entries keyed by name and picks the
 * channel for a port name from it, falling back to the system's serial port. SleepOnChannel waits
 * on the channel's own clock when it has one, otherwise on the system's.
 */
#include "channels/channel_registry.h"

#include <algorithm>
#include <mutex>

#include "base/interrupt.h"
#include "base/user_interaction.h"

namespace vornix {

namespace {

struct TRegistry {
  std::mutex Lock;
  std::vector<TSimPortEntry> Entries;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

} // namespace

// A request to end the run cuts a wait on the system's clock short; the next
// read acts on it.
void SleepOnChannel(TByteChannel& channel, int ms) {
  // The wait is split into slices timed by the channel's NowMs; a channel with its own clock moves
  // through its own Sleep.
  WaitProcessingMessages(
      ms, [&channel] { return channel.NowMs(); },
      [&channel](int slice) {
        if (channel.HasOwnClock()) channel.Sleep(slice);
        else SleepUnlessInterrupted(slice);
      });
}

bool IsSimPortName(const std::string& name) { return name.rfind(kSimPortPrefix, 0) == 0; }

void RegisterSimPort(TSimPortEntry entry) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  auto it = std::find_if(r.Entries.begin(), r.Entries.end(), [&](const TSimPortEntry& e) { return e.Name == entry.Name; });
  if (it != r.Entries.end()) *it = std::move(entry);
  else r.Entries.push_back(std::move(entry));
}

// The check and the insert share one lock, so two callers with the same name cannot both add.
bool RegisterSimPortOnce(TSimPortEntry entry) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  if (std::any_of(r.Entries.begin(), r.Entries.end(), [&](const TSimPortEntry& e) { return e.Name == entry.Name; })) return false;
  r.Entries.push_back(std::move(entry));
  return true;
}

std::optional<TSimPortEntry> FindSimPort(const std::string& name) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  for (const auto& e : r.Entries)
    if (e.Name == name) return e;
  return std::nullopt;
}

void UnregisterSimPort(const std::string& name) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  std::erase_if(r.Entries, [&](const TSimPortEntry& e) { return e.Name == name; });
}

std::vector<TSimPortEntry> RegisteredSimPorts() {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  return r.Entries;
}

// The factory is copied out under the lock and called after it is released, so a factory may use
// the registry itself; no entry, or one without a factory, yields the system serial channel.
TByteChannelPtr CreateChannelFor(const std::string& portName) {
  std::function<TByteChannelPtr()> create;
  {
    auto& r = Registry();
    std::lock_guard lock(r.Lock);
    for (const auto& e : r.Entries)
      if (e.Name == portName) create = e.Create;
  }
  if (create) return create();
  return CreateSystemSerialChannel();
}

} // namespace vornix
