#pragma once

#include "sim/sim_arduino_board.h"

namespace vornix {

// An Arduino board whose bootloader speaks STK500 version 1 in the compact
// way the boards' bootloaders do: a page write erases the page that holds the
// address and fills it from there, answers come as INSYNC .. OK, a request
// without its end byte is answered NOSYNC and dropped, and commands it does
// not know are simply acknowledged.
class TSimStk500v1 final : public TSimArduinoBoard {
public:
  static constexpr std::uint8_t kVersionMajor = 8;
  static constexpr std::uint8_t kVersionMinor = 0;

  explicit TSimStk500v1(const std::string& mcu = "m328p");

  std::string Kind() const override { return "stk500v1"; }
  std::string Description() const override { return "Simulated Arduino board (STK500 v1 bootloader)"; }

protected:
  void Process(std::int64_t nowMs, TBytes& out) override;
  void Restart() override;
  bool Supports(TSimBoardFault fault) const override;

private:
  // Bytes a command carries between its code and the end byte; 0 while
  // they cannot be told yet.
  std::size_t RequestSize() const;
  void Command(const TBytes& request, std::int64_t nowMs, TBytes& out);

  std::uint32_t FAddress = 0;
  std::uint8_t FExtended = 0;
};

} // namespace vornix
