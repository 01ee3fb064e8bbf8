#pragma once

#include "sim/sim_arduino_board.h"

namespace vornix {

// An Arduino board whose bootloader speaks STK500 version 2 as the large
// boards' bootloaders do: framed messages (a frame with a wrong token or
// checksum is dropped unanswered), the signature through CMD_SPI_MULTI, the
// address moving on by itself, and a page erased ahead of every block
// programmed, from page 0 onward each time programming starts (reset, sign-on,
// enter programming mode, chip erase) whatever the block's address. Commands it
// does not know are answered with STATUS_CMD_FAILED.
class TSimStk500v2 final : public TSimArduinoBoard {
public:
  static constexpr std::size_t kMaxBody = 275;
  static constexpr const char* kSignOnText = "AVRISP_2";

  explicit TSimStk500v2(const std::string& mcu = "m2560");

  std::string Kind() const override { return "stk500v2"; }
  std::string Description() const override { return "Simulated Arduino board (STK500 v2 bootloader)"; }

protected:
  void Process(std::int64_t nowMs, TBytes& out) override;
  void Restart() override;
  bool Supports(TSimBoardFault) const override { return true; }

private:
  void Command(std::uint8_t sequence, const TBytes& body, std::int64_t nowMs, TBytes& out);
  void Reply(std::uint8_t sequence, const TBytes& body, std::int64_t nowMs, TBytes& out, int busyMs = 0);
  std::uint8_t FuseByte(std::uint8_t c1, std::uint8_t c2) const;

  std::uint32_t FAddress = 0;
  std::uint32_t FEraseAddress = 0;
};

} // namespace vornix
