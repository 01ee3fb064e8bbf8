#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vornix {

// What a measured motor test's chart shows, worked out without a window so
// that the command line and the tests see the same.
struct TTestChartSeries {
  std::string Name;
  std::vector<std::pair<double, double>> Points;
};

struct TTestChartData {
  std::string Title;
  std::string Footer;
  std::vector<TTestChartSeries> Series;
};

// "Vornix <test>_<yymmdd>.csv"
std::string TestCsvFileName(const std::string& test, int year, int month, int day);

} // namespace vornix
