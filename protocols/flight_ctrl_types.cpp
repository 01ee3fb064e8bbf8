/*
 * Turns firmware variants, motor output protocols, MCU type ids and board OSD values into text by
 * table lookup. The variant functions scan one shared table in both directions, so identifier,
 * name and enum value stay paired. The index-based tables return a fallback for values past their
 * end.
 */
#include "protocols/flight_ctrl_types.h"

#include <utility>

namespace vornix {

namespace {

struct TVariantRow {
  TFCVariant Variant;
  const char* Identifier;
  const char* Name;
};

constexpr TVariantRow kVariants[] = {
    {FCFW_UNKNOWN, "", "Unknown"},      {MULTIWII, "MWII", "MultiWii"},
    {BASEFLIGHT, "BAFL", "Baseflight"}, {CLEANFLIGHT, "CLFL", "Cleanflight"},
    {BETAFLIGHT, "BTFL", "Betaflight"}, {INAVFLIGHT, "INAV", "iNavFlight"},
    {RACEFLIGHT, "RCFL", "Raceflight"}, {DRONIN, "DRON", "dRonin"},
    {ARDUPILOT, "ARDU", "Ardupilot"},   {KISS, "KISS", "KISS"},
};

} // namespace

std::string FCVariantIdentifier(TFCVariant variant) {
  for (const auto& row : kVariants)
    if (row.Variant == variant) return row.Identifier;
  // Reached only for a value that has no row in the table.
  return "";
}

std::string FCVariantName(TFCVariant variant) {
  for (const auto& row : kVariants)
    if (row.Variant == variant) return row.Name;
  return "Unknown";
}

TFCVariant FCVariantFromIdentifier(const std::string& identifier) {
  // Without this check an empty identifier would match FCFW_UNKNOWN's row anyway; the result is
  // the same.
  if (identifier.empty()) return FCFW_UNKNOWN;
  for (const auto& row : kVariants)
    if (identifier == row.Identifier) return row.Variant;
  return FCFW_UNKNOWN;
}

std::string MotorPwmProtocolName(TMotorPwmProtocol protocol) {
  static const char* const names[] = {
      "PWM_TYPE_STANDARD",  "PWM_TYPE_ONESHOT125",  "PWM_TYPE_ONESHOT42", "PWM_TYPE_MULTISHOT",
      "PWM_TYPE_BRUSHED",   "PWM_TYPE_DSHOT150",    "PWM_TYPE_DSHOT300",  "PWM_TYPE_DSHOT600",
      "PWM_TYPE_DSHOT1200", "PWM_TYPE_PROSHOT1000", "PWM_TYPE_DISABLED",
  };
  // The enum ordinal indexes the array, so the names must keep the enum's order. Example:
  // PWM_TYPE_DSHOT600 is 7 and yields "PWM_TYPE_DSHOT600"; a value cast from outside the enum
  // yields "?".
  const auto i = static_cast<std::size_t>(protocol);
  return i < std::size(names) ? names[i] : "?";
}

std::string McuTypeName(std::uint8_t id) {
  static const char* const names[] = {
      "SIMULATOR",        "F103",       "F303",       "F40X",       "F411", "F446", "F722", "F745", "F746", "F765", "H750",
      "H743_REV_UNKNOWN", "H743_REV_Y", "H743_REV_X", "H743_REV_V",
  };
  // The id is the array index. Example: 6 gives "F722", and 15 or above gives "Unknown MCU".
  return id < std::size(names) ? names[id] : "Unknown MCU";
}

std::string BoardOsdName(std::uint8_t value) {
  switch (value) {
  case 0: return "FC";
  case 1: return "OSD";
  case 2: return "FCwOSD";
  default: return "";
  }
}

} // namespace vornix
