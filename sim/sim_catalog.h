#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/sim_channel.h"
#include "sim/sim_device.h"

namespace vornix {

// The kinds of simulated device the program can play.
struct TSimDeviceKind {
  std::string Kind; // "echo", later "esc", "4way", "fc", ...
  std::string Description;
  std::function<TSimDevicePtr()> Create;
};

const std::vector<TSimDeviceKind>& SimDeviceKinds();
// Devices that are only ports, not kinds of `vornix sim`: flight controllers
// of other motor protocols, so that what only they allow (the throttle
// calibration of PWM ESCs, 3D mode) can be tried in-process too ("sim:fc-pwm").
const std::vector<TSimDeviceKind>& SimPortVariants();
// Null for an unknown kind.
TSimDevicePtr CreateSimDevice(const std::string& kind);

// Lists every kind as a "sim:KIND" port. Each port keeps one device for the
// life of the process, so the device remembers its state across opens, as
// hardware does. pace: bytes travel no faster than the baud rate allows.
void RegisterSimPorts(bool virtualClock = false, bool pace = false);

// The same, once per process: a port already registered (by an earlier
// command, or by a test with a line of its own) stays as it is. These are the
// ports people try the program on, so their lines run at the baud rate like
// the devices they stand for.
void RegisterMissingSimPorts();

// Registers one port on a line of the caller's making (tests).
void RegisterSimLine(const std::string& portName, const TSimLinePtr& line, bool pace = false);

} // namespace vornix
