/*
 * Builds the table of simulated device kinds and ties each to a serial port named kSimPortPrefix
 * plus the kind. Each port entry holds one line that its channel factory and its clock functions
 * share, so every channel opened on a port reaches the same device. RegisterSimPorts makes fresh
 * lines for every kind and variant, while RegisterMissingSimPorts adds only the ports not yet
 * found, on paced real-time lines.
 */
#include "sim/sim_catalog.h"

#include "channels/channel_registry.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"
#include "sim/sim_stk500v1.h"
#include "sim/sim_stk500v2.h"

namespace vornix {

const std::vector<TSimDeviceKind>& SimDeviceKinds() {
  // A function-local static built on first call; each Create makes a new device.
  static const std::vector<TSimDeviceKind> kinds = {
      {"echo", "Simulated loop-back device", [] { return std::make_shared<TEchoDevice>(); }},
      {"esc", "Simulated ESC bootloader", [] { return std::make_shared<TSimEsc>(); }},
      {"4way", "Simulated 4-way interface board", [] { return std::make_shared<TSim4wayBoard>(); }},
      {"fc", "Simulated flight controller", [] { return std::make_shared<TSimFlightCtrl>(); }},
      {"stk500v1", "Simulated Arduino board (STK500 v1 bootloader)", [] { return std::make_shared<TSimStk500v1>(); }},
      {"stk500v2", "Simulated Arduino board (STK500 v2 bootloader)", [] { return std::make_shared<TSimStk500v2>(); }},
  };
  return kinds;
}

const std::vector<TSimDeviceKind>& SimPortVariants() {
  // Returns a factory capturing the profile name, so each call builds a new flight controller with
  // that profile.
  auto controller = [](const char* profile) {
    return [profile]() -> TSimDevicePtr {
      TSimFcConfig config;
      config.Profile = profile;
      return std::make_shared<TSimFlightCtrl>(config);
    };
  };
  static const std::vector<TSimDeviceKind> variants = {
      {"fc-pwm", "Simulated flight controller (4 ESCs, PWM)", controller("btfl-pwm")},
      {"fc-3d", "Simulated flight controller (4 ESCs, 3D mode)", controller("btfl-3d")},
  };
  return variants;
}

TSimDevicePtr CreateSimDevice(const std::string& kind) {
  // Only SimDeviceKinds is searched, so port-only variants such as fc-pwm give null here.
  for (const auto& k : SimDeviceKinds())
    if (k.Kind == kind) return k.Create();
  return nullptr;
}

namespace {

TSimPortEntry LineEntry(const std::string& portName, const TSimLinePtr& line, bool pace) {
  // All three lambdas hold the line by shared pointer, so it lives as long as the entry, and every
  // channel made from it shares one device and clock.
  return {portName, line->Device->Description(),
          [line, pace]() -> TByteChannelPtr { return std::make_unique<TSimChannel>(line, pace); },
          [line] { return line->Clock.NowMs(); }, [line](int ms) { line->Clock.Sleep(ms); }};
}

} // namespace

void RegisterSimLine(const std::string& portName, const TSimLinePtr& line, bool pace) {
  RegisterSimPort(LineEntry(portName, line, pace));
}

void RegisterMissingSimPorts() {
  for (const auto* kinds : {&SimDeviceKinds(), &SimPortVariants()})
    for (const auto& k : *kinds) {
      const std::string name = kSimPortPrefix + k.Kind;
      // A port already present keeps its line and device; a new one gets a real-time, paced line.
      if (!FindSimPort(name)) RegisterSimPortOnce(LineEntry(name, std::make_shared<TSimLine>(k.Create()), true));
    }
}

void RegisterSimPorts(bool virtualClock, bool pace) {
  // Each call makes new lines with fresh devices and no faults.
  for (const auto* kinds : {&SimDeviceKinds(), &SimPortVariants()})
    for (const auto& k : *kinds)
      RegisterSimLine(kSimPortPrefix + k.Kind, std::make_shared<TSimLine>(k.Create(), TSimFaults{}, virtualClock), pace);
}

} // namespace vornix
