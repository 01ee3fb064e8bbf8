#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/interrupt.h"
#include "protocols/msp_frames.h"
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

// Asks the run to end with a signal when the controller hears the count-th
// request of the opcode, before it answers.
class TSignalAt final : public TSimDevice {
public:
  TSignalAt(std::shared_ptr<TSimFlightCtrl> fc, std::uint8_t opcode, int signal, int count = 1)
      : Fc(std::move(fc)), Opcode(opcode), Signal(signal), Count(count) {}
  std::string Kind() const override { return Fc->Kind(); }
  std::string Description() const override { return Fc->Description(); }
  void Attach() override { Fc->Attach(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    for (std::uint8_t b : data)
      if (Parser.Feed(b) == TMspFrameParser::TFeed::Frame && Parser.Frame().Opcode == Opcode && ++Heard == Count)
        RequestInterrupt(Signal);
    Fc->Receive(data, nowMs, out);
  }
  void Tick(std::int64_t nowMs, TBytes& out) override { Fc->Tick(nowMs, out); }
  std::int64_t NextTickMs() const override { return Fc->NextTickMs(); }

  std::shared_ptr<TSimFlightCtrl> Fc;
  std::uint8_t Opcode;
  int Signal;
  int Count;
  int Heard = 0;
  TMspFrameParser Parser;
};

} // namespace vornix::cli::test
