/*
 * Keeps the main window in a guarded pointer, which reads as null once that widget is destroyed.
 * Other windows are centred over its frame, or over the primary screen's free area when it is
 * hidden or absent.
 */
#include "app/main_form.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace vornix {

namespace {
QPointer<QWidget>& Form() {
  static QPointer<QWidget> form;
  return form;
}
} // namespace

void SetMainForm(QWidget* form) { Form() = form; }

QWidget* MainForm() { return Form().data(); }

void CentreOverMainForm(QWidget& window) {
  QRect area;
  if (QWidget* main = MainForm(); main && main->isVisible()) area = main->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  else return;
  const QSize size = window.frameGeometry().size();
  window.move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

} // namespace vornix
