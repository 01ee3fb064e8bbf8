/*
 * Shows a Yes/No question as a stack of labels above a row holding a screenshot button and Yes and
 * No. Init fills the labels from five texts, hides those left empty, hides Yes when there is a
 * severe warning and colours the title. Stack then places the labels by hand with setGeometry, not
 * with a layout, taking heights from heightForWidth. ShowConfirmFlash shows the frame modally, and
 * its show callback FitToContent restacks, sizes the host window to the content and centres it;
 * Yes and No pass their modal result on to the host.
 */
#include "pages/confirm_flash.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/dialog_host.h"
#include "app/main_form.h"
#include "app/qt_text.h"
#include "app/screenshot.h"
#include "base/format.h"
#include "log/log_tree.h"

namespace vornix {

namespace {

constexpr TColor kWarningBack = 0xB3FFFF;
constexpr TColor kSkyBlue = 0xF0CAA6;
constexpr TColor kNavy = 0x800000;
constexpr TColor kRed = 0x0000FF;
constexpr int kTitleHeight = 28;
constexpr int kFlashToHeight = 45;

// Plain text keeps the text from being read as rich text; word wrap makes heightForWidth usable in
// Stack, and auto-fill makes the palette's Window colour paint.
QLabel* MakeLabel(QWidget* parent, const char* name, int pixelSize, bool bold) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(Qt::AlignCenter);
  l->setWordWrap(true);
  l->setAutoFillBackground(true);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  l->setFont(f);
  return l;
}

void SetColours(QLabel& l, TColor back, TColor text) {
  QPalette p = l.palette();
  p.setColor(QPalette::Window, ToQColor(back));
  p.setColor(QPalette::WindowText, ToQColor(text));
  l.setPalette(p);
}

// Each text stands with an empty line above and below it.
void SetPadded(QLabel& l, const std::string& text) { SetPlainText(l, FormatMsg("\\n%s\\n", text)); }

} // namespace

TfraConfirmFlash::TfraConfirmFlash(QWidget* parent) : QFrame(parent) {
  setObjectName("Confirm_Flash");
  setMinimumWidth(320);
  lblWarningTitle = MakeLabel(this, "lblWarningTitle", 16, true);
  lblWarningTitle->setText("W A R N I N G");
  lbSevereWarning = MakeLabel(this, "lbSevereWarning", 13, false);
  lblWarning = MakeLabel(this, "lblWarning", 13, false);
  lblInfo = MakeLabel(this, "lblInfo", 13, false);
  lblFlashTo = MakeLabel(this, "lblFlashTo", 16, true);
  lblFlashTo2 = MakeLabel(this, "lblFlashTo2", 13, false);
  SetColours(*lbSevereWarning, kWarningBack, 0);
  SetColours(*lblWarning, kWarningBack, 0);
  SetColours(*lblFlashTo, kSkyBlue, kNavy);
  SetColours(*lblFlashTo2, kSkyBlue, kNavy);
  // The info text uses the palette's button colour as its background instead of a set colour.
  lblInfo->setBackgroundRole(QPalette::Button);

  pnlBottomButtons = new QWidget(this);
  pnlBottomButtons->setObjectName("pnlBottomButtons");
  auto* row = new QHBoxLayout(pnlBottomButtons);
  QToolButton* shot = MakeScreenshotButton(pnlBottomButtons, "Click here to save Screenshot");
  btnYes = new QPushButton("&Yes", pnlBottomButtons);
  btnYes->setObjectName("btnYes");
  btnYes->setDefault(true);
  btnNo = new QPushButton("&No", pnlBottomButtons);
  btnNo->setObjectName("btnNo");
  row->addWidget(shot, 0, Qt::AlignBottom);
  row->addStretch(1);
  row->addWidget(btnYes);
  row->addWidget(btnNo);
  row->addStretch(1);
  connect(btnYes, &QPushButton::clicked, this, [this] { SetModalResult(mrYes); });
  connect(btnNo, &QPushButton::clicked, this, [this] { SetModalResult(mrNo); });
  connect(shot, &QToolButton::clicked, this, [this] { SaveScreenshot(window(), "Confirm_Flash"); });
  // Lays the frame out even before a real Init: with empty texts the title, warnings and detail
  // are hidden and Yes is shown.
  Init({}, {}, {}, {}, {});
}

void TfraConfirmFlash::Init(const std::string& ASevereWarning, const std::string& AWarning, const std::string& AConfirmFlashMsg,
                            const std::string& AFlashToInfo, const std::string& AFlashToDetail) {
  // Yes is shown only when there is no severe warning, so only No can answer then.
  btnYes->setVisible(ASevereWarning.empty());
  SetPadded(*lblInfo, AConfirmFlashMsg);
  SetPadded(*lblFlashTo, AFlashToInfo);
  SetPadded(*lblFlashTo2, AFlashToDetail);
  lblFlashTo2->setVisible(!AFlashToDetail.empty());
  SetPadded(*lbSevereWarning, ASevereWarning);
  lbSevereWarning->setVisible(!ASevereWarning.empty());
  SetPadded(*lblWarning, AWarning);
  lblWarning->setVisible(!AWarning.empty());
  lblWarningTitle->setVisible(!ASevereWarning.empty() || !AWarning.empty());
  // The title's background is red only for a severe warning.
  SetColours(*lblWarningTitle, ASevereWarning.empty() ? kWarningBack : kRed, 0);
  Stack();
}

void TfraConfirmFlash::Stack() {
  // The width is at least FrameWidth. Each shown label sits at y with its fixed or word-wrapped
  // height, and y moves down by it; e.g. title 28, info 60 and flash-to 45 put the buttons at y =
  // 133 and make the frame 188 high.
  const int w = std::max(width(), FrameWidth);
  int y = 0;
  auto place = [&](QLabel* l, int fixedHeight) {
    if (l->isHidden()) {
      // A hidden detail still takes its one pixel.
      if (l == lblFlashTo2) l->setGeometry(0, y, w, 1);
      return;
    }
    const int h = fixedHeight > 0 ? fixedHeight : l->heightForWidth(w);
    l->setGeometry(0, y, w, h);
    y += h;
  };
  place(lblWarningTitle, kTitleHeight);
  place(lbSevereWarning, 0);
  place(lblWarning, 0);
  place(lblInfo, 0);
  place(lblFlashTo, kFlashToHeight);
  place(lblFlashTo2, 0);
  pnlBottomButtons->setGeometry(0, y, w, ButtonRowHeight);
  resize(w, y + ButtonRowHeight);
}

// bottom() is y + height - 1, so adding 1 gives the height, e.g. 133 + 55 - 1 + 1 = 188.
int TfraConfirmFlash::ContentHeight() const { return pnlBottomButtons->geometry().bottom() + 1; }

void TfraConfirmFlash::FitToContent() {
  Stack();
  QWidget* host = window();
  // A frame that is its own window has no host to fit.
  if (host == this) return;
  // The minimum height is cleared so the host can also shrink to the content.
  host->setMinimumHeight(0);
  host->resize(host->width(), ContentHeight());
  CentreOverMainForm(*host);
}

void TfraConfirmFlash::SetModalResult(int result) {
  FModalResult = result;
  SetFrameModalResult(this, result);
}

bool ShowConfirmFlash(const std::string& ASevereWarning, const std::string& AWarning, const std::string& AConfirmFlashMsg,
                      const std::string& AFlashToInfo, const std::string& AFlashToDetail) {
  // The frame lives on the stack; its result is read only after the modal call returns.
  TfraConfirmFlash frame;
  frame.Init(ASevereWarning, AWarning, AConfirmFlashMsg, AFlashToInfo, AFlashToDetail);
  const int result = ShowModalDlg(MainForm(), &frame, false, {}, {},
                                  [&frame](QWidget*) { frame.FitToContent(); });
  return result == mrYes;
}

} // namespace vornix
