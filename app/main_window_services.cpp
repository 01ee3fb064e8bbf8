/*
 * Gives the interface manager the window's settings store and a busy cursor that restores only an
 * existing override.
 */
#include "app/main_window_services.h"

#include <QApplication>

namespace vornix {

void TWindowManagerServices::SetBusyCursor(bool busy) {
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

} // namespace vornix
