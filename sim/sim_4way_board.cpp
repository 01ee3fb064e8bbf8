/*
 * Assembles a simulated 4-way interface board from its config. Build creates a simulated ESC for
 * each channel, or leaves a hole, and hands them to the engine with the chosen profile and fault;
 * the device calls forward to that engine. ApplyOption checks one command-line option against a
 * copy of the config under the lock, and only a good value is stored and followed by a full
 * rebuild.
 */
#include "sim/sim_4way_board.h"

#include <algorithm>

#include "base/text.h"

namespace vornix {

namespace {

// Splits on commas and requires every piece to be a channel in 1..kMaxChannels. For "2,4": piece
// "2" ends at the comma at 1, piece "4" runs to the end at 3, and at becomes 4, which ends the
// loop.
bool ParseChannelList(const std::string& text, std::set<int>& channels) {
  // On failure the set is left partly filled; ApplyOption passes a copy of the config, so the
  // stored config is unaffected.
  channels.clear();
  std::size_t at = 0;
  // Using <= also reads the piece after a final comma, so a trailing comma yields an empty piece
  // that must still parse as a channel.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const int channel = StrToIntIfDigits(text.substr(at, comma - at), -1);
    if (channel < 1 || channel > static_cast<int>(TSim4wayEngine::kMaxChannels)) return false;
    channels.insert(channel);
    at = comma + 1;
  }
  return !channels.empty();
}

} // namespace

TSim4wayBoard::TSim4wayBoard(TSim4wayBoardConfig config) : FConfig(std::move(config)) { Build(); }

// Rebuilding replaces every ESC object and resets the engine's channel selection and connections,
// so ESC pointers taken earlier through Esc no longer belong to the board.
void TSim4wayBoard::Build() {
  std::vector<TSimDevicePtr> channels;
  FEscs.clear();
  for (int channel = 1; channel <= FConfig.Escs; ++channel) {
    // The pointer stays null for a channel listed in Empty, and the engine gets that null as the
    // channel's device; EightBit is checked first, so it wins over Empty.
    std::shared_ptr<TSimEsc> esc;
    // An ESC hangs on one signal wire.
    if (FConfig.EightBit.count(channel)) esc = std::make_shared<TSimEsc>(TSimEscConfig{.McuId = kEightBitMcu, .OneWire = true});
    else if (!FConfig.Empty.count(channel))
      esc = std::make_shared<TSimEsc>(TSimEscConfig{
          .McuId = FConfig.McuId, .BootloaderRev = FConfig.BootloaderRev, .OneWire = true, .CurrentSense = FConfig.CurrentSense});
    FEscs.push_back(esc);
    channels.push_back(esc);
  }
  FEngine.SetChannels(std::move(channels));
  const TSim4wayProfile* profile = FindSim4wayProfile(FConfig.Profile);
  // An unknown profile id falls back to the first profile in the list.
  FEngine.SetProfile(profile ? *profile : Sim4wayProfiles().front());
  FEngine.SetFault(FConfig.Fault, FConfig.FaultAfter, FConfig.FaultCount);
}

bool TSim4wayBoard::HalfDuplex() const {
  std::lock_guard lock(FLock);
  return FConfig.OneWire;
}

TSim4wayBoardConfig TSim4wayBoard::Config() const {
  std::lock_guard lock(FLock);
  return FConfig;
}

std::shared_ptr<TSimEsc> TSim4wayBoard::Esc(int channel) const {
  std::lock_guard lock(FLock);
  if (channel < 1 || channel > static_cast<int>(FEscs.size())) return nullptr;
  return FEscs[static_cast<std::size_t>(channel - 1)];
}

// Works on a copy, so a rejected value leaves the running board exactly as it was.
bool TSim4wayBoard::ApplyOption(const std::string& name, const std::string& value, std::string& error) {
  std::lock_guard lock(FLock);
  TSim4wayBoardConfig config = FConfig;
  if (name == "escs") {
    config.Escs = StrToIntIfDigits(value, -1);
    if (config.Escs < 1 || config.Escs > static_cast<int>(TSim4wayEngine::kMaxChannels)) {
      error = "escs must be 1..8";
      return false;
    }
  } else if (name == "profile") {
    if (!FindSim4wayProfile(value)) {
      std::string names;
      for (const auto& p : Sim4wayProfiles()) names += (names.empty() ? "" : ", ") + p.Id;
      error = "unknown profile \"" + value + "\" (" + names + ")";
      return false;
    }
    config.Profile = value;
  } else if (name == "wires") {
    if (value != "1" && value != "2") {
      error = "wires must be 1 or 2";
      return false;
    }
    config.OneWire = value == "1";
  } else if (name == "mcu") {
    if (!ParseSimEscMcu(value, config.McuId, error)) return false;
  } else if (name == "rev") {
    if (!ParseSimEscBootloaderRev(value, config.BootloaderRev, error)) return false;
  } else if (name == "current-sense") {
    // Takes no value: any value given turns current sensing on.
    config.CurrentSense = true;
  } else if (name == "empty" || name == "8bit") {
    if (!ParseChannelList(value, name == "empty" ? config.Empty : config.EightBit)) {
      error = name + " needs a list of channels 1..8 (\"2,4\")";
      return false;
    }
  } else if (name == "fault") {
    if (!Sim4wayFaultFromName(value, config.Fault)) {
      error = "unknown fault \"" + value + "\" (" + Sim4wayFaultNames() + ")";
      return false;
    }
  } else if (name == "fault-after" || name == "fault-count") {
    const int number = StrToIntIfDigits(value, -1);
    // fault-after may be 0, meaning the first request is hit; fault-count must be at least 1.
    if (number < 0 || (name == "fault-count" && number < 1)) {
      error = name + " needs a number of requests";
      return false;
    }
    (name == "fault-after" ? config.FaultAfter : config.FaultCount) = number;
  } else {
    error = "unknown option \"" + name + "\"";
    return false;
  }
  // Every accepted option rebuilds the ESCs and the engine, so their state so far is lost.
  FConfig = config;
  Build();
  return true;
}

} // namespace vornix
