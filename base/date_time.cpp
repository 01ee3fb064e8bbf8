/*
 * Turns the system clock into TDateTime day numbers in local time and back into text.
 */
#include "base/date_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace vornix {

TDateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::time_t t = tv.tv_sec;
  std::tm local{};
  localtime_r(&t, &local);
  // Adding tm_gmtoff shifts the count to local wall-clock time; at UTC+1 it adds 3600 seconds.
  double seconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) + tv.tv_usec / 1e6;
  return kUnixEpochDays + seconds / 86400.0;
}

std::string DateTimeToText(TDateTime value) {
  auto seconds = static_cast<std::time_t>(std::llround((value - kUnixEpochDays) * 86400.0));
  std::tm tm{};
  // gmtime_r, because the local offset is already in the number, so no second shift takes place.
  gmtime_r(&seconds, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

} // namespace vornix
