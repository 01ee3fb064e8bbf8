/*
 * Holds the built-in ESC layout tables and the look-ups over them: per-layout override defaults,
 * quirk lists and fixes for misspelled names. EscDefaultsList copies LayoutRows into one
 * TESCDefaultsList on first use. The quirk and name look-ups scan their static arrays directly and
 * compare names exactly, case included.
 */
#include "core/esc_layouts.h"

#include <algorithm>
#include <vector>

namespace vornix {

namespace {

// A short alias so the rows read as a table; 0xFFFF marks a field with no override.
constexpr std::uint16_t N = NoOverride;

struct TLayoutRow {
  const char* Name;
  std::uint16_t Pwm, PwmLo, PwmHi, Timing;
};

// The built-in layouts. Adding a layout is one line here.
constexpr TLayoutRow LayoutRows[] = {
    {"VX_GENERIC_30A", 48, N, N, N}, {"VX_GENERIC_45A", 96, N, N, N}, {"VX_MINI_12A", 128, N, N, N}, {"VX_4IN1_35A", 24, N, N, 0},
    {"VX_4IN1_55A", 48, N, N, 0},    {"VX_WHOOP_5A", 96, N, N, 0},    {"VX_CINE_60A", N, N, N, 0},   {"VX_LR_40A", 16, N, 24, 0},
};

struct TQuirkList {
  TLayoutQuirk Quirk;
  std::vector<std::string_view> Names;
};

// Names here need not appear in LayoutRows. A quirk matches only a layout name spelled exactly the
// same.
const TQuirkList QuirkLists[] = {
    {TLayoutQuirk::LowTempDefault, {"VX_WHOOP_5A", "VX_MINI_12A", "VX_NANO_8A"}},
    {TLayoutQuirk::PowerProtOff, {"VX_CINE_60A", "VX_LR_40A", "VX_HV_80A", "VX_X8_50A"}},
    {TLayoutQuirk::NondampedOn, {"VX_RACE_45A", "VX_RACE_50A"}},
    {TLayoutQuirk::AutoTlmOn, {"VX_TLM_35A", "VX_TLM_45A"}},
    {TLayoutQuirk::Pwm32, {"VX_QUIET_40A"}},
    {TLayoutQuirk::Pwm48, {"VX_HIFREQ_30A"}},
    {TLayoutQuirk::TimingAuto, {"VX_HV_80A", "VX_X8_50A"}},
    {TLayoutQuirk::NoBrakeForce, {"VX_OLD_20A", "VX_OLD_30A"}},
    {TLayoutQuirk::FakeCapabilities, {"VX_PROTO_A", "VX_PROTO_B"}},
    {TLayoutQuirk::CurrentProtNoSense, {"VX_NOSENSE_25A", "VX_NOSENSE_35A"}},
    {TLayoutQuirk::RedBlueSwapped, {"VX_RGB_40A"}},
};

struct TNameFix {
  std::string_view Wrong, Right;
};

constexpr TNameFix NameFixes[] = {
    {"VX_GENRIC_30A", "VX_GENERIC_30A"},
    {"VX_GENERIC_45", "VX_GENERIC_45A"},
    {"VX_4IN1_35_A", "VX_4IN1_35A"},
    {"VX_WHOPP_5A", "VX_WHOOP_5A"},
};

} // namespace

bool TESCDefaultsList::RegisterEscDefaults(std::string_view name, std::uint16_t pwm, std::uint16_t pwmLo, std::uint16_t pwmHi,
                                           std::uint16_t timing) {
  // This linear check keeps each name unique. A duplicate row is refused, and EscDefaultsList
  // ignores that false result.
  if (FindEscDefaults(name) >= 0) return false;
  FRows.push_back(TESCDefaults{std::string(name), pwm, pwmLo, pwmHi, timing});
  return true;
}

int TESCDefaultsList::FindEscDefaults(std::string_view name) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Name == name) return static_cast<int>(i);
  return -1;
}

const TESCDefaultsList& EscDefaultsList() {
  // The lambda runs once, on the first call, under the rules for static locals.
  static const TESCDefaultsList list = [] {
    TESCDefaultsList l;
    for (const TLayoutRow& row : LayoutRows) l.RegisterEscDefaults(row.Name, row.Pwm, row.PwmLo, row.PwmHi, row.Timing);
    return l;
  }();
  return list;
}

bool LayoutHasQuirk(std::string_view layoutName, TLayoutQuirk quirk) {
  for (const TQuirkList& list : QuirkLists)
    if (list.Quirk == quirk) return std::find(list.Names.begin(), list.Names.end(), layoutName) != list.Names.end();
  return false;
}

std::string_view CorrectedLayoutName(std::string_view layoutName) {
  for (const TNameFix& fix : NameFixes)
    if (fix.Wrong == layoutName) return fix.Right;
  // The returned view points at the literal in NameFixes, so it stays valid after the argument is
  // gone.
  return {};
}

} // namespace vornix
