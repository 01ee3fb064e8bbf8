/*
 * Draws a filled circle or rounded rectangle over the whole widget in its brush and pen colours
 * and repaints only when a colour really changes. Left presses are reported as clicked and still
 * handed on to the base class, and TClickLabel, which shows plain text, does the same for left
 * presses and left double presses.
 */
#include "app/shape.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/qt_text.h"

namespace vornix {

TShape::TShape(TShapeType type, QWidget* parent) : QWidget(parent), FType(type) {}

void TShape::SetBrushColor(TColor colour) {
  if (colour == FBrush) return;
  FBrush = colour;
  update();
}

void TShape::SetPenColor(TColor colour) {
  if (colour == FPen) return;
  FPen = colour;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(ToQColor(FPen));
  p.setBrush(ToQColor(FBrush));
  // Inset by half a pixel so the antialiased outline lies inside the widget instead of being half
  // cut off at its edges.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (FType == stCircle) p.drawEllipse(r);
  else p.drawRoundedRect(r, 6, 6);
}

void TShape::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  QWidget::mousePressEvent(event);
}

TClickLabel::TClickLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TClickLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  QLabel::mousePressEvent(event);
}

void TClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
  QLabel::mouseDoubleClickEvent(event);
}

} // namespace vornix
