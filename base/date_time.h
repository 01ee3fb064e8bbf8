#pragma once

#include <string>

namespace vornix {

// Dates as the settings file keeps them: days since 1899-12-30, the fraction
// being the time of day, in local time.
using TDateTime = double;

TDateTime Now();
// "2026-12-15 14:03:07"
std::string DateTimeToText(TDateTime value);

inline constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a day number

} // namespace vornix
