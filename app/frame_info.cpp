/*
 * Builds the progress frame: a scrollable plain-text label, a gauge, and a bottom panel with a
 * screenshot button and Cancel. Init stores the abort callback and applies a first TProgressState.
 * Each later ApplyState mirrors a new state into the widgets and grows the host window when the
 * text changes. Cancel and the host's close callback both reach Abort, which only sets IsAborted
 * and calls the stored callback. Idle drops that callback between steps.
 */
#include "app/frame_info.h"

#include <algorithm>

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "app/screenshot.h"
#include "app/user_action.h"

namespace vornix {

namespace {
const char* const ScreenshotHint = "Click here to save Screenshot and Text to file\n...and copy text to clipboard as well.";
}

TfraInfo::TfraInfo(QWidget* parent) : QWidget(parent) {
  setObjectName("Info");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 4);

  lblText = new QLabel(this);
  lblText->setObjectName("lblText");
  lblText->setTextFormat(Qt::PlainText);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(13);
  lblText->setFont(font);
  lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The label sits in a scroll area, so a text taller than the screen can still be read.
  FScroll = new QScrollArea(this);
  FScroll->setWidget(lblText);
  FScroll->setWidgetResizable(true);
  FScroll->setFrameShape(QFrame::NoFrame);
  layout->addWidget(FScroll, 1);

  gauInfo = new QProgressBar(this);
  gauInfo->setObjectName("gauInfo");
  gauInfo->setFixedHeight(18);
  gauInfo->setAlignment(Qt::AlignCenter);
  gauInfo->setStyleSheet("QProgressBar { background: silver; border: 1px solid gray; color: black; }"
                         "QProgressBar::chunk { background: blue; }");
  layout->addWidget(gauInfo);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName("pnlBottom");
  auto* bottom = new QGridLayout(pnlBottom);
  bottom->setContentsMargins(0, 4, 0, 0);
  btnScreenshot = MakeScreenshotButton(pnlBottom, ToQString(ScreenshotHint));
  btnCancel = new QPushButton("Cancel", pnlBottom);
  btnCancel->setObjectName("btnCancel");
  bottom->addWidget(btnScreenshot, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
  bottom->addWidget(btnCancel, 0, 1, Qt::AlignHCenter);
  // A column as wide as the screenshot button's keeps Cancel centred.
  bottom->setColumnMinimumWidth(2, 20);
  bottom->setColumnStretch(0, 1);
  bottom->setColumnStretch(2, 1);
  layout->addWidget(pnlBottom);

  connect(btnCancel, &QPushButton::clicked, this, [this] { RunUserAction([this] { Abort(); }); });
  connect(btnScreenshot, &QToolButton::clicked, this, [this] { RunUserAction([this] { SaveScreenshotClick(); }); });
  resize(360, 120);
}

void TfraInfo::Init(const TProgressState& state, std::function<void()> onFormInfoAbort) {
  FOnFormInfoAbort = std::move(onFormInfoAbort);
  IsAborted = false;
  ApplyState(state);
}

void TfraInfo::ApplyState(const TProgressState& state) {
  FMode = state.Mode;
  IsAborted = state.IsAborted;
  pnlBottom->setVisible(state.ShowButton);
  btnCancel->setEnabled(!state.IsAborted);
  // A MaxValue of 0 or less becomes 1. Progress is then clamped into the range: with MaxValue 100,
  // a value of 150 shows full and -5 shows empty.
  gauInfo->setRange(0, state.MaxValue > 0 ? state.MaxValue : 1);
  gauInfo->setValue(std::clamp(state.Progress, 0, gauInfo->maximum()));
  // The percentage is written on the gauge only in _progress mode.
  gauInfo->setTextVisible(state.Mode == _progress);
  gauInfo->setFormat("%p%");
  const QString text = ToQString(state.Info);
  // The host is resized only when the text really changes, so repeated states with the same text
  // cause no layout work.
  if (text != lblText->text()) {
    lblText->setText(text);
    // An empty text hides the label entirely, which also takes its height out of AdjustHostSize.
    lblText->setVisible(!text.isEmpty());
    AdjustHostSize();
  }
}

int TfraInfo::MaxValue() const { return gauInfo->maximum(); }
int TfraInfo::Progress() const { return gauInfo->value(); }
std::string TfraInfo::Info() const { return FromQString(lblText->text()); }

void TfraInfo::Idle() {
  // Without the callback, a Cancel or close between steps only sets IsAborted, and Cancel is
  // disabled as well.
  FOnFormInfoAbort = nullptr;
  btnCancel->setEnabled(false);
}

void TfraInfo::DoOnClose(bool& canClose) {
  // The close is always refused; the person's close request becomes an abort.
  canClose = false;
  Abort();
}

void TfraInfo::Abort() {
  IsAborted = true;
  if (FOnFormInfoAbort) FOnFormInfoAbort();
}

void TfraInfo::AdjustHostSize() {
  QWidget* host = window();
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Each side is capped to the primary screen's free area less 100 pixels. An area of 1920 by 1040
  // caps at 1820 by 940; with no screen the cap is 1024 by 768.
  const QSize limit = screen ? screen->availableGeometry().size() - QSize(100, 100) : QSize(1024, 768);
  // A hidden label that still holds text is measured all the same.
  const QSize label = lblText->isVisible() || !lblText->text().isEmpty() ? lblText->sizeHint() : QSize(0, 0);
  const int bottom = pnlBottom->isHidden() ? 0 : pnlBottom->sizeHint().height();
  // Height adds the label, gauge and bottom panel plus 25 pixels; width is the label plus 25.
  const int wantedHeight = bottom + label.height() + gauInfo->height() + 25;
  const int wantedWidth = label.width() + 25;
  const bool capped = wantedHeight > limit.height();
  const QSize wanted(std::min(wantedWidth, limit.width()), std::min(wantedHeight, limit.height()));
  if (host == this) {
    resize(size().expandedTo(wanted));
  } else {
    // The host holds the frame with its borders; it only ever grows.
    const QSize extra = host->size() - size();
    host->resize(host->size().expandedTo(wanted + extra));
  }
  // When the height was capped, the text scrolls to its end so the newest lines stay visible.
  if (capped) FScroll->verticalScrollBar()->setValue(FScroll->verticalScrollBar()->maximum());
}

// The whole window is captured, including the host's frame and title.
void TfraInfo::SaveScreenshotClick() { SaveScreenshot(window(), objectName().toStdString(), Info()); }

} // namespace vornix
