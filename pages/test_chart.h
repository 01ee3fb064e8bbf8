#pragma once

#include <QFrame>
#include <QString>
#include <vector>

class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace vornix {

// A chart of measured values: a title, line series on axes that fit the
// data, a footer line, a print preview and a PNG of what it shows. The live
// RPM chart of the motor page and the measured motor tests draw on it.
class TfraTestChart : public QFrame {
  Q_OBJECT

public:
  explicit TfraTestChart(QWidget* parent = nullptr);

  void SetTitle(const QString& title);
  QString Title() const;
  void SetFooter(const QString& footer);
  QString Footer() const;
  void SetAxisTitles(const QString& x, const QString& y);

  // The index of the new series.
  int AddSeries(const QString& name);
  int SeriesCount() const { return static_cast<int>(FSeries.size()); }
  QLineSeries* Series(int index) const { return FSeries.at(static_cast<std::size_t>(index)); }
  void RemoveAllSeries();
  void AddPoint(int series, double x, double y);
  // Drops every point left of x: a chart of the last seconds.
  void DropBefore(double x);
  // The axes span the data of every series.
  void Rescale();
  QValueAxis* AxisX() const { return FAxisX; }
  QValueAxis* AxisY() const { return FAxisY; }

  bool SavePng(const QString& fileName);
  void PrintPreview();

private:
  QChart* FChart = nullptr;
  QChartView* FView = nullptr;
  QLabel* lblFooter = nullptr;
  QValueAxis* FAxisX = nullptr;
  QValueAxis* FAxisY = nullptr;
  std::vector<QLineSeries*> FSeries;
};

} // namespace vornix
