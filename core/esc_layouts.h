#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

inline constexpr std::uint16_t NoOverride = 0xFFFF;

// Per-layout override defaults; NoOverride where the general rule applies.
struct TESCDefaults {
  std::string Name;
  std::uint16_t PwmFrequency = NoOverride;
  std::uint16_t PwmFrequencyLo = NoOverride;
  std::uint16_t PwmFrequencyHi = NoOverride;
  std::uint16_t MotorTiming = NoOverride;
};

// The ESC-layout catalogue: names compared exactly, each registered once.
class TESCDefaultsList {
public:
  void Clear() { FRows.clear(); }
  // False (and nothing changed) when the name is already present.
  bool RegisterEscDefaults(std::string_view name, std::uint16_t pwm, std::uint16_t pwmLo, std::uint16_t pwmHi,
                           std::uint16_t timing);
  // Row index or -1.
  int FindEscDefaults(std::string_view name) const;
  const TESCDefaults& Row(int index) const { return FRows.at(static_cast<std::size_t>(index)); }
  int Count() const { return static_cast<int>(FRows.size()); }

private:
  std::vector<TESCDefaults> FRows;
};

// The process-wide catalogue, filled with the built-in rows on first use.
const TESCDefaultsList& EscDefaultsList();

// Layout-name lists that switch a rule of the parameter catalogue.
enum class TLayoutQuirk {
  LowTempDefault,     // T: temperature protection default 120
  PowerProtOff,       // P: low-RPM power protection off by default
  NondampedOn,        // N: non-damped mode on by default
  AutoTlmOn,          // A: auto telemetry on by default
  Pwm32,              // W32: PWM default 32
  Pwm48,              // W48: PWM default 48
  TimingAuto,         // H: motor timing default 0
  NoBrakeForce,       // B: no programmable brake force on old layouts
  FakeCapabilities,   // F: LED and current options shown without hardware bytes
  CurrentProtNoSense, // C: current protection byte present without current sensing
  RedBlueSwapped,     // L: red and blue LED swapped
};

bool LayoutHasQuirk(std::string_view layoutName, TLayoutQuirk quirk);

// The corrected name of a known misspelled layout name; empty when the name is fine.
std::string_view CorrectedLayoutName(std::string_view layoutName);

} // namespace vornix
