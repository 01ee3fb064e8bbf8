#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sim/sim_4way_board.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"

namespace vornix::cli::test {

// The simulated device of an interface kind (-i 4way, usbcom, fc) and its ESCs by slot.
struct TDevice {
  TSimDevicePtr Device;
  std::function<std::shared_ptr<TSimEsc>(int)> Esc;
};

// With currentSense every ESC is of the layout with a current sensor.
inline TDevice MakeDevice(const std::string& interface, int escs, bool currentSense = false) {
  if (interface == "4way") {
    auto board = std::make_shared<TSim4wayBoard>(TSim4wayBoardConfig{.Escs = escs, .CurrentSense = currentSense});
    return {board, [board](int n) { return board->Esc(n); }};
  }
  if (interface == "fc") {
    auto fc = std::make_shared<TSimFlightCtrl>(TSimFcConfig{.Escs = escs, .CurrentSense = currentSense});
    return {fc, [fc](int n) { return fc->Esc(n); }};
  }
  auto esc = std::make_shared<TSimEsc>(TSimEscConfig{.CurrentSense = currentSense});
  return {esc, [esc](int) { return esc; }};
}

} // namespace vornix::cli::test
