#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "channels/byte_channel.h"

namespace vornix {

// Simulated ports are plugged in from outside this library (the simulated
// devices build on the channels, not the other way round): whoever owns a
// device registers a factory under a "sim:" name, and the port list and the
// serial port find it here.
// An entry without a factory lists a device path that the system's serial
// port serves (a simulated device on a pseudo-terminal).
struct TSimPortEntry {
  std::string Name;        // "sim:esc", "/dev/pts/4"
  std::string Description; // shown as the friendly name
  std::function<TByteChannelPtr()> Create;
  // The clock the simulated line runs on, for whoever waits beside the
  // channel (a virtual clock jumps instead of sleeping); empty: real time.
  std::function<std::int64_t()> NowMs = {};
  std::function<void(int)> SleepMs = {};
};

inline constexpr const char* kSimPortPrefix = "sim:";

bool IsSimPortName(const std::string& name);

// Adds or replaces the entry of that name.
void RegisterSimPort(TSimPortEntry entry);
// Adds the entry unless one of that name is there; true when added.
bool RegisterSimPortOnce(TSimPortEntry entry);
// The entry of that name, if any.
std::optional<TSimPortEntry> FindSimPort(const std::string& name);
void UnregisterSimPort(const std::string& name);
std::vector<TSimPortEntry> RegisteredSimPorts();

// The channel that serves a port name: the registered simulated device for a
// sim: name, else the system's serial port.
TByteChannelPtr CreateChannelFor(const std::string& portName);

// The system's serial port backend (real adapters and pseudo-terminals).
TByteChannelPtr CreateSystemSerialChannel();

} // namespace vornix
