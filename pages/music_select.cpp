/*
 * A modal frame that picks, per ESC 1..8, one section of a script file from a combo box holding a
 * blank entry plus every section name. ShowMusicSelect builds the frame and Init fills the boxes
 * and hides the rows of inactive ESCs. OK writes the chosen names back into the caller's vector
 * through the stored pointer; Abort leaves that vector untouched.
 */
#include "pages/music_select.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/dialog_host.h"
#include "app/qt_text.h"
#include "app/screenshot.h"
#include "app/user_action.h"

namespace vornix {

namespace {

const char* const ScreenshotHint = "Click here to save Screenshot\n...and copy it to clipboard as well.";

} // namespace

TfraMusicSelect::TfraMusicSelect(QWidget* parent) : QFrame(parent) {
  setObjectName("Select_Music");
  auto* column = new QVBoxLayout(this);
  for (int n = 1; n <= 8; ++n) {
    auto* row = new QWidget(this);
    row->setObjectName(QString("pnlESC%1").arg(n));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(QString("ESC#%1").arg(n), row));
    auto* box = new QComboBox(row);
    box->setObjectName(QString("cbbMusic%1").arg(n));
    box->setMinimumContentsLength(16);
    line->addWidget(box, 1);
    column->addWidget(row);
    // Both arrays are indexed by ESC number minus one; ComboBox() and Row() read them back with
    // at(), so ESC 0 or 9 throws instead of reading past the end.
    PanelAr[static_cast<std::size_t>(n - 1)] = row;
    ComboBoxAr[static_cast<std::size_t>(n - 1)] = box;
  }
  auto* buttons = new QHBoxLayout;
  QToolButton* shot = MakeScreenshotButton(this, ScreenshotHint);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnAbort = new QPushButton("Abort", this);
  btnAbort->setObjectName("btnAbort");
  btnAbort->setAutoDefault(false);
  buttons->addWidget(shot);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnAbort);
  column->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] { RunUserAction([this] { btnOKClick(); }); });
  connect(btnAbort, &QPushButton::clicked, this, [this] { RunUserAction([this] { btnAbortClick(); }); });
  connect(shot, &QToolButton::clicked, this, [this] { RunUserAction([this] { btnSaveScreenshotClick(); }); });
  resize(sizeHint());
}

void TfraMusicSelect::Init(std::vector<std::string>& AMusicList, int ESCNum, const TESCBool& AActiveESCs) {
  // Only the address is kept: btnOKClick overwrites this vector later, so it has to outlive the
  // frame, as it does in ShowMusicSelect.
  FMusicList = &AMusicList;
  const std::array<std::string, 8> chosen = PreselectMusicSections(AMusicList, ESCNum);
  for (int n = 1; n <= 8; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    QComboBox* box = ComboBoxAr[i];
    box->clear();
    // Index 0 is the blank entry, meaning no tune for that ESC. An empty preselection picks it,
    // while a name missing from the list makes findText return -1 and leaves the box with no
    // current item.
    box->addItem(QString());
    for (const std::string& section : AMusicList) box->addItem(ToQString(section));
    box->setCurrentIndex(chosen[i].empty() ? 0 : box->findText(ToQString(chosen[i]), Qt::MatchExactly));
    PanelAr[i]->setVisible(AActiveESCs[i]);
  }
  resize(sizeHint());
}

void TfraMusicSelect::SetModalResult(int result) {
  FModalResult = result;
  SetFrameModalResult(this, result);
}

void TfraMusicSelect::btnOKClick() {
  std::vector<std::string> chosen;
  // isVisibleTo(this) judges the row against the frame itself, so it works before the frame is on
  // screen. A row hidden for an inactive ESC gives an empty name, and the result always has eight
  // entries, one per ESC.
  for (std::size_t i = 0; i < ComboBoxAr.size(); ++i)
    chosen.push_back(PanelAr[i]->isVisibleTo(this) ? FromQString(ComboBoxAr[i]->currentText()) : std::string());
  if (FMusicList) *FMusicList = chosen;
  SetModalResult(mrOk);
}

void TfraMusicSelect::btnAbortClick() { SetModalResult(mrAbort); }

void TfraMusicSelect::btnSaveScreenshotClick() { SaveScreenshot(window(), objectName().toStdString()); }

bool ShowMusicSelect(std::vector<std::string>& AMusicList, int ESCNum, const TESCBool& AActiveESCs, QWidget* owner) {
  TfraMusicSelect frame;
  frame.Init(AMusicList, ESCNum, AActiveESCs);
  return ShowModalDlg(owner, &frame, false) == mrOk;
}

} // namespace vornix
