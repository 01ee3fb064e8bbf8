/*
 * Lends a caller's widget to a dialog window for a while and then hands it back. InsertFrame moves
 * the frame into the host's layout and remembers its former parent. ReleaseFrame returns it, and
 * is reached from Release after a modal run, from EndNonModalDlg and from the destructor.
 * ShowModalDlg blocks in exec. ShowNonModalDlg keeps one host in a function-local static pointer
 * and disables the main window until EndNonModalDlg. The close, show and key callbacks are stored
 * on the host before it runs, and done, showEvent and the application-wide event filter consult
 * them.
 */
#include "app/dialog_host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/main_form.h"

namespace vornix {

namespace {

// Holds the single open non-modal host. As a QPointer it reads null once that host is destroyed,
// so a host deleted some other way leaves nothing dangling here.
QPointer<TfrmModalDlg>& NonModalHost() {
  static QPointer<TfrmModalDlg> host;
  return host;
}

// Underscores become blanks, so a frame named Edit_Settings gets the title "Edit Settings".
QString CaptionOf(const QWidget& frame) {
  QString caption = frame.objectName();
  caption.replace(u'_', u' ');
  return caption;
}

// The frame is handed back before the host is deleted, so deleting the host never takes the frame
// with it.
void Release(TfrmModalDlg* host) {
  host->ReleaseFrame();
  host->hide();
  // Later, from the event loop: the release may be asked for from inside one
  // of the host's own handlers.
  host->deleteLater();
}

} // namespace

// The filter is installed on the whole application, not only on this window, so the key preview
// sees presses addressed to any child control. eventFilter keeps only those whose window is this
// host, and the destructor removes the filter.
TfrmModalDlg::TfrmModalDlg(QWidget* owner, bool modal)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FormModalDlg");
  setModal(modal);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  qApp->installEventFilter(this);
}

TfrmModalDlg::~TfrmModalDlg() {
  qApp->removeEventFilter(this);
  ReleaseFrame();
}

// The frame's size is read before the layout takes it in. That size becomes the host's starting
// and minimum size, so the dialog opens as large as the frame was and can only be enlarged.
void TfrmModalDlg::InsertFrame(QWidget* frame) {
  FFrame = frame;
  FFrameParent = frame->parentWidget();
  const QSize size = frame->size();
  layout()->addWidget(frame);
  frame->show();
  setWindowTitle(CaptionOf(*frame));
  // A frame named "Info" gives a host named "FormInfo".
  setObjectName("Form" + frame->objectName());
  FInitWidth = size.width();
  FInitHeight = size.height();
  resize(size);
  setMinimumSize(size);
  setSizeGripEnabled(true);
  CentreOverMainForm(*this);
}

// FFrame is cleared before reparenting, so a second call (the destructor after Release) returns at
// once. If the former parent is gone, the frame is left with no parent.
void TfrmModalDlg::ReleaseFrame() {
  if (!FFrame) return;
  QWidget* frame = FFrame;
  FFrame = nullptr;
  layout()->removeWidget(frame);
  frame->hide();
  frame->setParent(FFrameParent.data());
}

// Every ending passes through here: a result, Escape through reject, or the close box. Setting
// canClose false keeps the window open and drops the result.
void TfrmModalDlg::done(int result) {
  bool canClose = true;
  if (FOnCloseProc) FOnCloseProc(FFrame.data(), canClose);
  if (canClose) QDialog::done(result);
}

// FFirstActivated limits the show callback to the first show; showing the host again after a hide
// does not repeat it.
void TfrmModalDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FFirstActivated) return;
  FFirstActivated = true;
  if (FOnShowProc) FOnShowProc(FFrame.data());
}

bool TfrmModalDlg::eventFilter(QObject* watched, QEvent* event) {
  // A key travels up from the focused control through its parents; the
  // preview sees it once, before the first of them.
  if (event->type() == QEvent::KeyPress && FOnKeyPreview) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
      // If the same event object reaches an ancestor of the widget that last received it, the
      // control did not take the press and it is travelling up the parents, so it is not previewed
      // again.
      const bool passedOn =
          event == FLastKey && FLastKeyReceiver && widget != FLastKeyReceiver && widget->isAncestorOf(FLastKeyReceiver);
      FLastKey = event;
      FLastKeyReceiver = widget;
      // Returning true stops the press here, so the focused control never sees it.
      if (!passedOn && FOnKeyPreview(FFrame.data(), static_cast<QKeyEvent*>(event))) return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

int ShowModalDlg(QWidget* owner, QWidget* frame, bool resizable, TDlgKeyPreview onKeyPreview, TDlgCloseProc onClose,
                 TDlgShowProc onShow) {
  // The parent is the owner's top-level window, or the main form when there is no owner.
  auto* host = new TfrmModalDlg(owner ? owner->window() : MainForm(), true);
  host->InsertFrame(frame);
  // setWindowFlags hides a widget, which does no harm before exec shows it.
  Qt::WindowFlags flags = host->windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (resizable) flags |= Qt::WindowMaximizeButtonHint;
  host->setWindowFlags(flags);
  host->FOnKeyPreview = std::move(onKeyPreview);
  host->FOnCloseProc = std::move(onClose);
  host->FOnShowProc = std::move(onShow);
  const int result = host->exec();
  Release(host);
  return result;
}

bool ShowNonModalDlg(QWidget* owner, QWidget* frame, const std::string& caption, TDlgKeyPreview onKeyPreview,
                     TDlgCloseProc onClose, TDlgShowProc onShow) {
  // Any host still open is ended without asking its frame, so at most one non-modal host exists.
  EndNonModalDlg();
  (void)owner;
  // No parent: a window that belongs to the main window would be disabled
  // with it.
  auto* host = new TfrmModalDlg(nullptr, false);
  host->InsertFrame(frame);
  if (!caption.empty()) host->setWindowTitle(QString::fromStdString(caption));
  host->FOnKeyPreview = std::move(onKeyPreview);
  host->FOnCloseProc = std::move(onClose);
  host->FOnShowProc = std::move(onShow);
  // The host is stored before show, so NonModalDlg already returns it while the first show event
  // and the show callback run.
  NonModalHost() = host;
  host->show();
  if (QWidget* main = MainForm()) main->setEnabled(false);
  return true;
}

// The static pointer and the close callback are cleared before Release, so the frame is never
// asked and a nested call finds no host. The main window is always re-enabled, but raised only
// when a host was open.
bool EndNonModalDlg() {
  TfrmModalDlg* host = NonModalHost();
  NonModalHost() = nullptr;
  if (host) {
    host->FOnCloseProc = nullptr;
    Release(host);
  }
  if (QWidget* main = MainForm()) {
    main->setEnabled(true);
    if (host) {
      main->raise();
      main->activateWindow();
    }
  }
  return host != nullptr;
}

TfrmModalDlg* NonModalDlg() { return NonModalHost().data(); }

// Walks up the parents to the nearest host and ends it through done, so the close callback can
// still refuse. A frame outside any host does nothing.
void SetFrameModalResult(QWidget* frame, int result) {
  for (QWidget* w = frame; w; w = w->parentWidget()) {
    if (auto* host = qobject_cast<TfrmModalDlg*>(w)) {
      host->done(result);
      return;
    }
  }
}

} // namespace vornix
