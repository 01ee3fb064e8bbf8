#include "app/form_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace vornix {

namespace {

// How much of a window must lie on a screen for a person to take hold of it.
constexpr int kGripWidth = 100;
constexpr int kGripHeight = 20;

bool Reachable(const QRect& window, const QRect& area) {
  const int overlap = std::min(window.right(), area.right()) - std::max(window.left(), area.left()) + 1;
  // The title bar sits at the top: that edge must be on the screen.
  return window.top() >= area.top() && window.top() + kGripHeight <= area.bottom() &&
         overlap >= std::min(kGripWidth, window.width());
}

// A place saved on a screen that is gone (another monitor, a smaller
// desktop) would open the window where nobody can see or move it: it comes
// onto the nearest screen instead, as close to its place as it fits.
void KeepOnAScreen(QWidget& form) {
  const QRect r = form.geometry();
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (const QScreen* screen : screens)
    if (Reachable(r, screen->availableGeometry())) return;
  const QScreen* target = QGuiApplication::primaryScreen();
  int best = -1;
  for (const QScreen* screen : screens) {
    const QRect area = screen->availableGeometry();
    const int dx = std::max({area.left() - r.left(), r.left() - area.right(), 0});
    const int dy = std::max({area.top() - r.top(), r.top() - area.bottom(), 0});
    if (best < 0 || dx + dy < best) {
      best = dx + dy;
      target = screen;
    }
  }
  if (!target) return;
  const QRect area = target->availableGeometry();
  form.move(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1)),
            std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1)));
}

} // namespace

TFormGeometry FormGeometryOf(const QWidget& form) {
  TFormGeometry g;
  g.Name = form.objectName().toStdString();
  // The normal geometry is what a maximised window returns to.
  const QRect r = form.isMaximized() || form.isMinimized() ? form.normalGeometry() : form.geometry();
  g.Top = r.top();
  g.Left = r.left();
  g.Width = r.width();
  g.Height = r.height();
  g.State = form.isMaximized()   ? TWindowState::wsMaximized
            : form.isMinimized() ? TWindowState::wsMinimized
                                 : TWindowState::wsNormal;
  return g;
}

void ApplyFormGeometry(QWidget& form, const TFormGeometry& g) {
  if (g.State == TWindowState::wsMaximized) {
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    return;
  }
  if (g.Width > 0 && g.Height > 0) form.setGeometry(g.Left, g.Top, g.Width, g.Height);
}

void ReadFormStateSizePos(const TMainIniFile& store, QWidget& form) {
  TFormGeometry g = FormGeometryOf(form);
  g.State = TWindowState::wsNormal;
  store.ReadFormStateSizePos(g);
  ApplyFormGeometry(form, g);
  if (g.State != TWindowState::wsMaximized) KeepOnAScreen(form);
}

void WriteFormStateSizePos(TMainIniFile& store, const QWidget& form) { store.WriteFormStateSizePos(FormGeometryOf(form)); }

} // namespace vornix
