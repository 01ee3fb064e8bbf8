#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/sim_4way_engine.h"
#include "sim/sim_device.h"
#include "sim/sim_esc.h"

namespace vornix {

struct TSim4wayBoardConfig {
  int Escs = 4;                     // channels 1..Escs exist
  std::string Profile = "board";    // see Sim4wayProfiles
  bool OneWire = false;             // the host hears every byte it sends (the line gives it back)
  std::uint16_t McuId = 0x3306;     // of every ESC
  std::uint8_t BootloaderRev = 102; // of every ESC
  bool CurrentSense = false;        // every ESC of the layout with a current sensor
  std::set<int> Empty{};            // channels without an ESC
  std::set<int> EightBit{};         // channels holding an 8-bit ESC
  TSim4wayFault Fault = TSim4wayFault::None;
  int FaultAfter = 0;
  int FaultCount = 1;
};

// A stand-alone 4-way interface board on a serial line at 38400 baud, with
// simulated ESCs on its channels.
class TSim4wayBoard final : public TSimDevice {
public:
  static constexpr std::uint16_t kEightBitMcu = 0xF330;

  explicit TSim4wayBoard(TSim4wayBoardConfig config = {});

  std::string Kind() const override { return "4way"; }
  std::string Description() const override { return "Simulated 4-way interface board" + EscCountText(Config().Escs); }
  void Attach() override { FEngine.Reset(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override { FEngine.Receive(data, nowMs, out); }
  void Tick(std::int64_t nowMs, TBytes& out) override { FEngine.Tick(nowMs, out); }
  std::int64_t NextTickMs() const override { return FEngine.NextTickMs(); }
  bool HalfDuplex() const override;

  // Options of the command line: "escs" (1..8), "profile", "wires" (1 or 2),
  // "mcu" (hex identifier of a 32-bit part), "rev", "current-sense", "empty"
  // and "8bit" (lists of channels), "fault", "fault-after", "fault-count".
  // False with a reason for a bad value.
  bool ApplyOption(const std::string& name, const std::string& value, std::string& error);

  TSim4wayBoardConfig Config() const;
  TSim4wayEngine& Engine() { return FEngine; }
  // The ESC on a channel (1-based); null for an empty or missing channel.
  std::shared_ptr<TSimEsc> Esc(int channel) const;

private:
  void Build();

  mutable std::mutex FLock;
  TSim4wayBoardConfig FConfig;
  std::vector<std::shared_ptr<TSimEsc>> FEscs;
  TSim4wayEngine FEngine;
};

} // namespace vornix
