#pragma once

#include <QLabel>
#include <QWidget>

#include "log/log_tree.h"

namespace vornix {

// A filled shape behind a value text or as a lamp; a click on it is reported.
class TShape : public QWidget {
  Q_OBJECT

public:
  enum TShapeType { stRoundRect, stCircle };

  explicit TShape(TShapeType type, QWidget* parent = nullptr);

  void SetBrushColor(TColor colour);
  TColor BrushColor() const { return FBrush; }
  void SetPenColor(TColor colour);

signals:
  void clicked();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  TShapeType FType;
  TColor FBrush = 0xFFFFFF;
  TColor FPen = 0x808080;
};

// A label that reports clicks and double clicks, so the box around it can
// forward them.
class TClickLabel : public QLabel {
  Q_OBJECT

public:
  explicit TClickLabel(QWidget* parent = nullptr);

signals:
  void clicked();
  void doubleClicked();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace vornix
