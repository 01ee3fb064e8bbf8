#include "app/event_pump.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "app/dialog_host.h"

namespace vornix {

namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::ShortcutOverride:
  case QEvent::Shortcut:
  case QEvent::ContextMenu:
  case QEvent::InputMethod:
  case QEvent::TabletPress:
  case QEvent::TabletMove:
  case QEvent::TabletRelease:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd: return true;
  default: return false;
  }
}

bool TakesInput(const QWidget* window) {
  return window == NonModalDlg() || window == QApplication::activeModalWidget() || window == QApplication::activePopupWidget();
}

// Sees every event of the application while a pump runs.
class TInputDropper : public QObject {
public:
  using QObject::QObject;
  int Depth = 0;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (Depth == 0 || !IsInput(event->type())) return false;
    // A window of the system hands its input on to the widget it is meant
    // for, which is judged then.
    if (watched->isWindowType()) return false;
    const auto* widget = qobject_cast<const QWidget*>(watched);
    // Anything else (a shortcut of a menu entry) belongs to the window at work.
    return !widget || !TakesInput(widget->window());
  }
};

int gBackground = 0;

TInputDropper* Dropper() {
  static QPointer<TInputDropper> dropper;
  if (!dropper && qApp) {
    dropper = new TInputDropper(qApp);
    qApp->installEventFilter(dropper);
  }
  return dropper;
}

} // namespace

void PumpEvents() {
  if (gBackground > 0) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return;
  }
  TInputDropper* dropper = Dropper();
  if (!dropper) return;
  struct TDepth {
    int& N;
    explicit TDepth(int& n) : N(n) { ++N; }
    ~TDepth() { --N; }
  } depth(dropper->Depth);
  QCoreApplication::processEvents();
}

TBackgroundWork::TBackgroundWork() { ++gBackground; }

TBackgroundWork::~TBackgroundWork() { --gBackground; }

} // namespace vornix
