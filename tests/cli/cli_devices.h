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

inline TDevice MakeDevice(const std::string& interface, int escs) {
  if (interface == "4way") {
    auto board = std::make_shared<TSim4wayBoard>(TSim4wayBoardConfig{.Escs = escs});
    return {board, [board](int n) { return board->Esc(n); }};
  }
  if (interface == "fc") {
    auto fc = std::make_shared<TSimFlightCtrl>(TSimFcConfig{.Escs = escs});
    return {fc, [fc](int n) { return fc->Esc(n); }};
  }
  auto esc = std::make_shared<TSimEsc>();
  return {esc, [esc](int) { return esc; }};
}

} // namespace vornix::cli::test
