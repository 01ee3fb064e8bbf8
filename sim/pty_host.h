#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "sim/sim_device.h"
#include "sim/sim_faults.h"

namespace vornix {

// Serves a simulated device on a pseudo-terminal, so a program opens it like
// any serial adapter (the real serial-port path runs end to end).
class TPtyHost {
public:
  // pace: answers leave no faster than the line's baud rate allows.
  explicit TPtyHost(TSimDevicePtr device, TSimFaults faults = {}, bool pace = false);
  ~TPtyHost();
  TPtyHost(const TPtyHost&) = delete;
  TPtyHost& operator=(const TPtyHost&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();
  // The path to open: "/dev/pts/7".
  const std::string& SlavePath() const { return FSlavePath; }
  // Pulls the plug: the terminal goes from the system. A device that
  // vanishes on its own (TSimDevice::Vanished) pulls it the same way.
  void Unplug();
  TFaultInjector& Faults() { return FFaults; }
  const TSimDevicePtr& Device() const { return FDevice; }

private:
  void Serve();
  // Stops serving and closes the terminal; the serving thread ends first.
  void CloseTerminal();

  TSimDevicePtr FDevice;
  TFaultInjector FFaults;
  bool FPace;
  int FMaster = -1;
  int FSlave = -1;
  std::string FSlavePath;
  std::thread FThread;
  std::atomic<bool> FStop{false};
};

} // namespace vornix
