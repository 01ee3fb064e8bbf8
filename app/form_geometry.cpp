#include "app/form_geometry.h"

namespace vornix {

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
}

void WriteFormStateSizePos(TMainIniFile& store, const QWidget& form) { store.WriteFormStateSizePos(FormGeometryOf(form)); }

} // namespace vornix
