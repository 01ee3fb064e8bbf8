/*
 * A frame that wraps a QChart with one X and one Y value axis and a footer label below it. Each
 * series added is attached to both axes and also kept in FSeries, so DropBefore and Rescale can
 * walk its points. Callers add points, may trim old ones with DropBefore, then call Rescale to fit
 * the axes. SavePng and PrintPreview both render the frame as drawn, footer included.
 */
#include "pages/test_chart.h"

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <limits>

namespace vornix {

TfraTestChart::TfraTestChart(QWidget* parent) : QFrame(parent) {
  FChart = new QChart;
  FChart->legend()->setAlignment(Qt::AlignRight);
  FAxisX = new QValueAxis;
  FAxisY = new QValueAxis;
  FAxisY->setLabelFormat("%.0f");
  FChart->addAxis(FAxisX, Qt::AlignBottom);
  FChart->addAxis(FAxisY, Qt::AlignLeft);
  FView = new QChartView(FChart, this);
  FView->setObjectName("chtView");
  FView->setRenderHint(QPainter::Antialiasing);
  lblFooter = new QLabel(this);
  lblFooter->setObjectName("lblFooter");
  lblFooter->setAlignment(Qt::AlignCenter);
  lblFooter->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FView, 1);
  layout->addWidget(lblFooter);
}

void TfraTestChart::SetTitle(const QString& title) { FChart->setTitle(title); }
QString TfraTestChart::Title() const { return FChart->title(); }

void TfraTestChart::SetFooter(const QString& footer) {
  lblFooter->setText(footer);
  // An empty footer hides the label, so the chart gets the full height.
  lblFooter->setVisible(!footer.isEmpty());
}

QString TfraTestChart::Footer() const { return lblFooter->text(); }

void TfraTestChart::SetAxisTitles(const QString& x, const QString& y) {
  FAxisX->setTitleText(x);
  FAxisY->setTitleText(y);
}

int TfraTestChart::AddSeries(const QString& name) {
  auto* series = new QLineSeries;
  series->setName(name);
  FChart->addSeries(series);
  series->attachAxis(FAxisX);
  series->attachAxis(FAxisY);
  FSeries.push_back(series);
  return SeriesCount() - 1;
}

void TfraTestChart::RemoveAllSeries() {
  // QChart deletes the series it removes, so FSeries is cleared right after to leave no dangling
  // pointers for AddPoint, DropBefore or Rescale.
  FChart->removeAllSeries();
  FSeries.clear();
}

void TfraTestChart::AddPoint(int series, double x, double y) { Series(series)->append(x, y); }

void TfraTestChart::DropBefore(double x) {
  for (QLineSeries* series : FSeries) {
    // Points are taken to be in ascending x order: counting stops at the first point at or right
    // of x. For example, x values 1,2,3,4 with x=3 drop two points.
    int drop = 0;
    while (drop < series->count() && series->at(drop).x() < x) ++drop;
    if (drop > 0) series->removePoints(0, drop);
  }
}

void TfraTestChart::Rescale() {
  double minX = std::numeric_limits<double>::max(), maxX = std::numeric_limits<double>::lowest();
  // Y starts at 0 on both ends, so the Y range always includes zero: points with y 200..900 give
  // 0..945 before nice numbers are applied.
  double minY = 0, maxY = 0;
  bool any = false;
  for (const QLineSeries* series : FSeries)
    for (const QPointF& p : series->points()) {
      any = true;
      minX = std::min(minX, p.x());
      maxX = std::max(maxX, p.x());
      minY = std::min(minY, p.y());
      maxY = std::max(maxY, p.y());
    }
  if (!any) return;
  // A flat line or a single point still gets axes with some room.
  FAxisX->setRange(minX, maxX > minX ? maxX : minX + 1);
  FAxisY->setRange(minY, maxY > minY ? maxY * 1.05 : minY + 1);
  FAxisY->applyNiceNumbers();
}

bool TfraTestChart::SavePng(const QString& fileName) { return grab().save(fileName, "PNG"); }

void TfraTestChart::PrintPreview() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintPreviewDialog preview(&printer, this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
    QPainter painter(target);
    const QPixmap picture = grab();
    const QRect page = painter.viewport();
    // The picture is scaled to the page keeping its aspect ratio. Setting the window to the
    // picture's pixel rectangle maps drawing at pixel coordinates onto that scaled viewport.
    const QSize size = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    painter.setWindow(picture.rect());
    painter.drawPixmap(0, 0, picture);
  });
  preview.exec();
}

} // namespace vornix
