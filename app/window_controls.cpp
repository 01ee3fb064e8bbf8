#include "app/window_controls.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace vornix {

TESCButton::TESCButton(int number, QWidget* parent) : QToolButton(parent), FNumber(number) {
  setObjectName(QString("sbtnESC%1").arg(number));
  setText(QString::number(number));
}

void TESCButton::mousePressEvent(QMouseEvent* event) {
  const bool right = event->button() == Qt::RightButton;
  if (right || event->button() == Qt::LeftButton) {
    event->accept();
    emit mouseDown(FNumber, right, event->modifiers().testFlag(Qt::ShiftModifier));
    return;
  }
  QToolButton::mousePressEvent(event);
}

void TDropDownComboBox::showPopup() {
  emit dropDown();
  QComboBox::showPopup();
}

void TDropDownComboBox::hidePopup() {
  // The box also closes its list when it is disabled, mostly with none open.
  const bool open = view()->window()->isVisible();
  QComboBox::hidePopup();
  if (open) QMetaObject::invokeMethod(this, &TDropDownComboBox::closeUp, Qt::QueuedConnection);
}

void TDropDownComboBox::keyPressEvent(QKeyEvent* event) {
  // Opening the list from the keyboard and moving the focus on stay possible.
  const int key = event->key();
  const bool opens =
      key == Qt::Key_F4 || ((key == Qt::Key_Down || key == Qt::Key_Up) && event->modifiers().testFlag(Qt::AltModifier));
  if (opens || key == Qt::Key_Tab || key == Qt::Key_Backtab) QComboBox::keyPressEvent(event);
  else event->accept();
}

} // namespace vornix
