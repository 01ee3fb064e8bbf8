// The chart frame the motor page and the measured motor tests draw on.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineSeries>
#include <QValueAxis>

#include "pages/test_chart.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

// Each step works on the state the step before left: title and footer, two series of 41 points,
// fitting the axes, a sliding window, saving a PNG, then clearing.
TEST(TestChart, SeriesOnAxesThatFitTheirDataAndAPicture) {
  TfraTestChart chart;
  chart.resize(600, 400);
  chart.SetTitle("Throttle linearity");
  chart.SetFooter("ESC#1 32.8");
  EXPECT_EQ(chart.Title(), "Throttle linearity");
  EXPECT_EQ(chart.Footer(), "ESC#1 32.8");
  const int rpm = chart.AddSeries("RPM");
  const int current = chart.AddSeries("Current");
  ASSERT_EQ(chart.SeriesCount(), 2);
  for (int t = 0; t <= 40; ++t) {
    // t runs from 0 to 40, so RPM peaks at 40000. After Rescale the X axis should span exactly 0
    // to 40, and the Y axis must reach at least 40000.
    chart.AddPoint(rpm, t, 1000.0 * t);
    chart.AddPoint(current, t, 0.5 * t);
  }
  chart.Rescale();
  EXPECT_DOUBLE_EQ(chart.AxisX()->min(), 0);
  EXPECT_DOUBLE_EQ(chart.AxisX()->max(), 40);
  EXPECT_GE(chart.AxisY()->max(), 40000);
  // A sliding window keeps the last points only.
  chart.DropBefore(10);
  // DropBefore(10) removes x = 0..9 from every series, which leaves 41 − 10 = 31 points in each.
  EXPECT_EQ(chart.Series(rpm)->count(), 31);
  EXPECT_DOUBLE_EQ(chart.Series(current)->at(0).x(), 10);
  chart.Rescale();
  EXPECT_DOUBLE_EQ(chart.AxisX()->min(), 10);

  test::TTempDir dir;
  const QString file = QString::fromStdString(dir.File("chart.png"));
  ASSERT_TRUE(chart.SavePng(file));
  const QImage picture(file);
  ASSERT_FALSE(picture.isNull());
  // The picture is saved in device pixels, so a 600×400 chart on a display with ratio 2 gives a
  // 1200×800 image.
  EXPECT_EQ(picture.size(), chart.size() * chart.devicePixelRatio());

  chart.RemoveAllSeries();
  EXPECT_EQ(chart.SeriesCount(), 0);
}

} // namespace
} // namespace vornix
