/*
 * Builds a test's CSV file name, zero-padding year modulo 100, month and day to two digits.
 */
#include "manager/test_chart_data.h"

#include "base/format.h"

namespace vornix {

std::string TestCsvFileName(const std::string& test, int year, int month, int day) {
  return FormatMsg("Vornix %s_%s.%s", test, FormatMsg("%.2d%.2d%.2d", year % 100, month, day), "csv");
}

} // namespace vornix
