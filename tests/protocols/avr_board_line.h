#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"

namespace vornix::test {

// Sits between the host and a simulated board: keeps every request the host
// wrote, and lets a test answer a request itself instead of the board.
class TTappedBoard final : public TSimDevice {
public:
  explicit TTappedBoard(TSimDevicePtr board) : Board(std::move(board)) {}
  std::string Kind() const override { return Board->Kind(); }
  std::string Description() const override { return Board->Description(); }
  void Attach() override { Board->Attach(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    Requests.push_back(data);
    if (Override && Override(data, out)) return;
    Board->Receive(data, nowMs, out);
  }
  void Tick(std::int64_t nowMs, TBytes& out) override { Board->Tick(nowMs, out); }
  void SetBaudrate(int baud) override { Board->SetBaudrate(baud); }
  void SetLines(bool dtr, bool rts) override { Board->SetLines(dtr, rts); }
  bool Vanished() const override { return Board->Vanished(); }

  // The requests whose first byte is cmd, in order.
  std::vector<TBytes> RequestsOf(std::uint8_t cmd) const {
    std::vector<TBytes> out;
    for (const auto& r : Requests)
      if (!r.empty() && r[0] == cmd) out.push_back(r);
    return out;
  }

  TSimDevicePtr Board;
  std::vector<TBytes> Requests;
  // True when it answered (out may stay empty: no answer at all).
  std::function<bool(const TBytes& request, TBytes& out)> Override;
};

// A board on an in-process line with a virtual clock, reached through a
// serial port as the programmers use it.
template <class TBoard> class TAvrBoardLine {
public:
  explicit TAvrBoardLine(std::shared_ptr<TBoard> board, const std::string& name = "sim:avr-under-test")
      : Board(std::move(board)), Tap(std::make_shared<TTappedBoard>(Board)),
        Line(std::make_shared<TSimLine>(Tap, TSimFaults{}, true)), FName(name) {
    RegisterSimLine(FName, Line);
    Port.PortSource = [name] { return std::vector<TPortInfo>{{name, "", ""}}; };
    Port.EnumComPorts(false);
    Port.SetPort(FName);
    Port.SetBaudrate(115200);
  }
  ~TAvrBoardLine() {
    Port.Close();
    UnregisterSimPort(FName);
  }
  TAvrBoardLine(const TAvrBoardLine&) = delete;
  TAvrBoardLine& operator=(const TAvrBoardLine&) = delete;

  std::shared_ptr<TBoard> Board;
  std::shared_ptr<TTappedBoard> Tap;
  TSimLinePtr Line;
  TSerialPort Port;

private:
  std::string FName;
};

} // namespace vornix::test
