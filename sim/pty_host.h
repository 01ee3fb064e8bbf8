#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "sim/sim_device.h"
#include "sim/sim_faults.h"
#include "sim/sim_wire.h"

namespace vornix {

// Serves a simulated device on a pseudo-terminal, so a program opens it like
// any serial adapter (the real serial-port path runs end to end). Paced, the
// terminal behaves like an adapter at the rate the program set: bytes take
// their time both ways, and what the program purges from its output before
// it left is lost, as far as the terminal shows it (bytes still in the
// terminal's buffer when the purge comes survive it). On a single wire the
// program hears its own bytes.
class TPtyHost {
public:
  // pace: bytes travel no faster than the line's baud rate allows.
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
  // What crossed the line since it started.
  TWireCounts Counts() const;

private:
  void Serve();
  // Stops serving and closes the terminal; the serving thread ends first.
  void CloseTerminal();

  TSimDevicePtr FDevice;
  TFaultInjector FFaults;
  bool FPace;
  std::unique_ptr<TSimWire> FWire;
  int FMaster = -1;
  int FSlave = -1;
  std::string FSlavePath;
  std::thread FThread;
  std::atomic<bool> FStop{false};
};

} // namespace vornix
