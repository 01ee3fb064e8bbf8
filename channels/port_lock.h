#pragma once

#include <string>

namespace vornix {

// Who has a port open, as far as can be known: a process id and its
// program's name, both empty when nobody else is seen.
struct TPortHolder {
  int Pid = 0;
  std::string Program;
};

// A port is driven by one link at a time: two flashes interleaved on one ESC
// leave it without a working image. Inside this program every port name
// (simulated ones too) is taken here; another program is kept off a serial
// device by its exclusive open and lock file, which the system's serial port
// backend takes when it opens.
class TPortLock {
public:
  TPortLock() = default;
  ~TPortLock() { Release(); }
  TPortLock(const TPortLock&) = delete;
  TPortLock& operator=(const TPortLock&) = delete;

  // False when another link of this program holds the port.
  bool Acquire(const std::string& portName);
  void Release();
  bool Held() const { return !FName.empty(); }

private:
  std::string FName; // the key it is held under
};

// One name for a port however it is given (a link, a relative path).
std::string PortLockKey(const std::string& portName);

// The process that holds a serial device: the one named by the device's lock
// file, else one that has the device open. Never this process.
TPortHolder FindPortHolder(const std::string& path);

// The refusal, naming the port and, when known, its holder.
std::string PortInUseText(const std::string& port, const TPortHolder& holder, bool thisProgram);

} // namespace vornix
