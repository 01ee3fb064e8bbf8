/*
 * Builds the firmware image chooser and narrows the built-in image list down to the target ESC.
 * Init reads the ESC's setup and refuses it with an error box and an ESilentAbort when the read
 * failed, the release kind is wrong or the read was not a clean success. Otherwise it fills the
 * mode, layout and revision combos and then the image list. The revision combo refills the list
 * when its selection changes or its drop-down closes. OK maps the chosen item back to its
 * firmware-list index through the stored entry id, and ShowFlashAssistant turns the outcome into
 * that index, -1 or -2.
 */
#include "pages/flash_assistant.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/dialog_host.h"
#include "app/main_form.h"
#include "app/qt_text.h"
#include "app/screenshot.h"
#include "app/window_controls.h"
#include "base/format.h"
#include "base/silent_abort.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "firmware/firmware_hex_files.h"

namespace vornix {

namespace {

constexpr TColor kTeal = 0x808000;
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kCream = 0xF0FBFF;
// Item data role that holds each entry's firmware-list id.
constexpr int kEntryRole = Qt::UserRole;
constexpr int kHintTimeMs = 2000;
const char* const kAllRevisions = "All Vornix_32 Revisions";
const char* const kLatestRevision = "Latest Vornix_32 Revision";
// Indexed by the ESC mode number 0..2; Init shows UNKNOWN MODE for anything higher.
const char* const kModeNames[] = {"MAIN", "TAIL", "MULTI"};

// The error box, then the end of the dialog before it is shown.
[[noreturn]] void Refuse(const std::string& text) {
  ShowError(text);
  // ShowFlashAssistant catches this, so the caller gets -1 and no dialog appears.
  throw ESilentAbort();
}

QLabel* Caption(QWidget* parent, const char* text) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

QLabel* Value(QWidget* parent, const char* name, TColor colour) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  SetEnabledTextColour(*l, QPalette::WindowText, ToQColor(colour));
  return l;
}

} // namespace

TfraFlashAssistant::TfraFlashAssistant(QWidget* parent) : QFrame(parent) {
  setObjectName("Flash_Assistant");
  resize(637, 338);
  setMinimumSize(320, 240);
  auto* column = new QVBoxLayout(this);

  lblCurrentESC = Value(this, "lblCurrentESC", 0);
  column->addWidget(lblCurrentESC);
  auto* grid = new QGridLayout;
  lblLayout = Value(this, "lblLayout", kBlue);
  lblType = Value(this, "lblType", kBlue);
  lblRev = Value(this, "lblRev", kBlue);
  grid->addWidget(Caption(this, "Current:"), 0, 0);
  grid->addWidget(lblLayout, 0, 1);
  grid->addWidget(lblType, 0, 2);
  grid->addWidget(Caption(this, "Firmware Rev.:"), 0, 3);
  grid->addWidget(lblRev, 0, 4);
  cbbSelectESC = new QComboBox(this);
  cbbSelectESC->setObjectName("cbbSelectESC");
  cbbSelectESC->setMaxVisibleItems(30);
  cbbSelectESC->setEnabled(false);
  cbbSelectESCMode = new QComboBox(this);
  cbbSelectESCMode->setObjectName("cbbSelectESCMode");
  cbbSelectESCMode->setEnabled(false);
  cbbSelectVornixRevision = new TDropDownComboBox(this);
  cbbSelectVornixRevision->setObjectName("cbbSelectVornixRevision");
  cbbSelectVornixRevision->setMaxVisibleItems(30);
  grid->addWidget(Caption(this, "Flash to:"), 1, 0);
  grid->addWidget(cbbSelectESC, 1, 1);
  grid->addWidget(cbbSelectESCMode, 1, 2);
  grid->addWidget(cbbSelectVornixRevision, 1, 3, 1, 2);
  column->addLayout(grid);

  lbBuildInHexFiles = new QListWidget(this);
  lbBuildInHexFiles->setObjectName("lbBuildInHexFiles");
  // Two columns: the items flow down and wrap into the next.
  lbBuildInHexFiles->setFlow(QListView::TopToBottom);
  lbBuildInHexFiles->setWrapping(true);
  lbBuildInHexFiles->setResizeMode(QListView::Adjust);
  lbBuildInHexFiles->setUniformItemSizes(true);
  QFont listFont = lbBuildInHexFiles->font();
  listFont.setPixelSize(13);
  listFont.setBold(true);
  lbBuildInHexFiles->setFont(listFont);
  QPalette listColours = lbBuildInHexFiles->palette();
  listColours.setColor(QPalette::Base, ToQColor(kCream));
  listColours.setColor(QPalette::Text, ToQColor(kBlue));
  lbBuildInHexFiles->setPalette(listColours);
  column->addWidget(lbBuildInHexFiles, 1);

  auto* buttons = new QHBoxLayout;
  QToolButton* shot = MakeScreenshotButton(this, "Click here to save Screenshot");
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnIgnore = new QPushButton("Ignore", this);
  btnIgnore->setObjectName("btnIgnore");
  buttons->addWidget(shot);
  buttons->addStretch(1);
  for (QPushButton* b : {btnOK, btnCancel, btnIgnore}) buttons->addWidget(b);
  column->addLayout(buttons);

  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(lbBuildInHexFiles, &QListWidget::itemDoubleClicked, this, [this] { btnOKClick(); });
  // Cancel and Ignore only set the result; OK goes through btnOKClick, which checks the selection
  // first.
  connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(btnIgnore, &QPushButton::clicked, this, [this] { SetModalResult(mrIgnore); });
  connect(shot, &QToolButton::clicked, this, [this] { SaveScreenshot(window(), FromQString(objectName())); });
  // Opening the revision drop-down jumps to the preferred revision each time; closing it or any
  // index change refills the image list.
  connect(cbbSelectVornixRevision, &TDropDownComboBox::dropDown, this, [this] { ChoosePreferredRevision(); });
  connect(cbbSelectVornixRevision, &TDropDownComboBox::closeUp, this, [this] { FillHexFileList(); });
  connect(cbbSelectVornixRevision, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { FillHexFileList(); });
  // Hints here follow the mouse quickly: they stay 2 s.
  for (QWidget* w : findChildren<QWidget*>()) w->setToolTipDuration(kHintTimeMs);
}

bool TfraFlashAssistant::Init(int ADeviceIDConnected, const TVornix& aVornix, int ATargetNum, const std::string& VornixRevToPrefer,
                              const std::string& ATitle, int* ApSelectedHexListIndex) {
  FTargetNum = ATargetNum;
  FTargetVornix = &aVornix;
  FPreferFirmwareRev = VornixRevToPrefer;
  FTitle = ATitle;
  FpSelectedHexListIndex = ApSelectedHexListIndex;
  FCurrentMCU_DeviceID = ADeviceIDConnected;
  // Reset before the checks, so a second Init on the same frame starts from the unknown state.
  FCurrentESCMode = -1;
  FCurrentVornixRevision = "X.X";
  FCurrentESCLayoutDescription = "UNKNOWN";
  FCurrentESCDescriptionMode = "UNKNOWN MODE";
  SetPlainToolTip(*lbBuildInHexFiles, ExpandEscapes(" LEFT to select a specific firmware."));

  const TSetupStatus status = aVornix.ReadSettingResult();
  // A failed read is refused before the layout is read, so its message names no layout.
  if (status >= _SetupReadFailed) Refuse(FormatMsg("Unknown ESC \"%s\"", "UNKNOWN"));
  // 0 means the caller passed no device ID, and the ESC's own MCU ID is used.
  if (FCurrentMCU_DeviceID == 0) FCurrentMCU_DeviceID = aVornix.MCU_DeviceID();
  FCurrentESCLayoutDescription = aVornix._Eep_ESC_Layout();
  FCurrentVornixRevision = aVornix.FirmwareRevStr();
  // Checked before the success test, so this case gets its own message naming the layout.
  if (aVornix.IsWrongReleaseKind())
    Refuse(FormatMsg("Unable to handle target ESC \"%s\" %s", FCurrentESCLayoutDescription, "pre-release Rev31.x prototype sample"));
  if (status != _SetupReadSuccess) Refuse(FormatMsg("Unknown ESC \"%s\"", FCurrentESCLayoutDescription));

  // Only the low seven bits select the mode; 0..2 have names, and anything higher is shown as
  // UNKNOWN MODE.
  FCurrentESCMode = aVornix.ESC_Mode() & 0x7F;
  const char* modeName = FCurrentESCMode <= 2 ? kModeNames[FCurrentESCMode] : "UNKNOWN MODE";
  FCurrentESCDescriptionMode = FCurrentESCLayoutDescription + " " + modeName;

  SetPlainText(*lblCurrentESC, "Target ESC #" + std::to_string(ATargetNum) + ":");
  QString name = ToQString(ATitle + " for " + "Target ESC No " + std::to_string(ATargetNum));
  // Spaces become underscores: title "Flash" and target 2 give Flash_for_Target_ESC_No_2, the name
  // the screenshot button saves under.
  setObjectName(name.replace(u' ', u'_'));

  SetPlainText(*lblLayout, FCurrentESCLayoutDescription);
  SetPlainText(*lblRev, FCurrentVornixRevision);
  SetPlainText(*lblType, modeName);
  // Mode 0 shows teal, 1 red and any other value blue.
  SetEnabledTextColour(*lblType, QPalette::WindowText,
                       ToQColor(FCurrentESCMode == 0 ? kTeal : FCurrentESCMode == 1 ? kRed : kBlue));

  // Order matters: the revision combo filters by the layout combo's selection, and the image list
  // needs all three.
  FillModeCombo();
  FillLayoutCombo();
  {
    // Blocks currentIndexChanged so filling and choosing do not each refill the list; the single
    // FillHexFileList below does it once.
    const QSignalBlocker quiet(cbbSelectVornixRevision);
    FillRevisionCombo();
    ChoosePreferredRevision();
  }
  FillHexFileList();
  return true;
}

void TfraFlashAssistant::FillModeCombo() {
  cbbSelectESCMode->clear();
  cbbSelectESCMode->addItems({"MAIN, TAIL, MULTI", "MAIN", "TAIL", "MULTI"});
  // Index 0 is the all-modes entry, so mode m sits at m + 1: a TAIL ESC (mode 1) selects TAIL.
  cbbSelectESCMode->setCurrentIndex(FCurrentESCMode + 1);
}

void TfraFlashAssistant::FillLayoutCombo() {
  // Only the ESC's own layout is offered, once, and only if at least one built-in image has it;
  // otherwise the combo stays empty, its index is -1 and FillHexFileList shows nothing.
  cbbSelectESC->clear();
  const TFirmwareHexFiles& list = FirmwareHexFiles();
  const QString target = ToQString(FCurrentESCLayoutDescription);
  for (int i = 0; i < list.Count(); ++i) {
    const QString layout = ToQString(BytesToText(list.GetESCLayout(i)));
    if (layout == target && cbbSelectESC->findText(layout) < 0) cbbSelectESC->addItem(layout);
  }
  cbbSelectESC->setCurrentIndex(cbbSelectESC->findText(target));
}

void TfraFlashAssistant::FillRevisionCombo() {
  const QSignalBlocker quiet(cbbSelectVornixRevision);
  cbbSelectVornixRevision->clear();
  const TFirmwareHexFiles& list = FirmwareHexFiles();
  // With FFirstESCEntryIndex at 0 this is true whenever a layout is selected; with none selected,
  // the revisions of every layout are listed.
  const bool layoutChosen = cbbSelectESC->currentIndex() >= FFirstESCEntryIndex;
  const std::string layout = FromQString(cbbSelectESC->currentText());
  std::vector<std::string> items, betas;
  for (int i = 0; i < list.Count(); ++i) {
    if (layoutChosen && BytesToText(list.GetESCLayout(i)) != layout) continue;
    const std::string rev = list.GetFirmwareRevStr(i);
    if (std::find(items.begin(), items.end(), rev) != items.end()) continue;
    // Only betas with a server file go to the separate list; other betas are listed among the
    // ordinary revisions.
    if (!list.GetServerFileName(i).empty() && list.GetIsBetaRev(i)) {
      if (std::find(betas.begin(), betas.end(), rev) == betas.end()) betas.push_back(rev);
      continue;
    }
    items.push_back(rev);
  }
  SortStrings(items);
  // The server's betas stand first, highest first.
  SortStrings(betas);
  // Inserting each one at the front reverses the sorted betas, so the last one sorted ends up
  // first.
  for (const std::string& beta : betas) items.insert(items.begin(), beta);
  // The two fixed entries end up at index 0 (all) and 1 (latest), the indices that FillHexFileList
  // and ChoosePreferredRevision rely on.
  items.insert(items.begin(), kLatestRevision);
  items.insert(items.begin(), kAllRevisions);
  for (const std::string& item : items) cbbSelectVornixRevision->addItem(ToQString(item));
  // Selects the last entry; Init and the drop-down then move to the preferred revision.
  cbbSelectVornixRevision->setCurrentIndex(cbbSelectVornixRevision->count() - 1);
}

void TfraFlashAssistant::ChoosePreferredRevision() {
  // An empty or unlisted preference falls back to index 1, the latest-revision entry.
  const int preferred = FPreferFirmwareRev.empty() ? -1 : cbbSelectVornixRevision->findText(ToQString(FPreferFirmwareRev));
  cbbSelectVornixRevision->setCurrentIndex(preferred >= 0 ? preferred : 1);
}

void TfraFlashAssistant::FillHexFileList() {
  lbBuildInHexFiles->clear();
  // With no device ID or no layout the list stays empty.
  if (FCurrentMCU_DeviceID <= 0 || cbbSelectESC->currentIndex() < 0) return;
  const TFirmwareHexFiles& list = FirmwareHexFiles();
  const std::string layout = FromQString(cbbSelectESC->currentText());
  const int mode = cbbSelectESCMode->currentIndex();
  const int revision = cbbSelectVornixRevision->currentIndex();
  std::string wanted;
  // Latest means the last combo entry: with All, Latest, 3.1, 3.2 it filters for 3.2; with no
  // revisions listed the last entry is the Latest entry itself and no image matches. Index 0
  // filters by nothing.
  if (revision == 1) wanted = FromQString(cbbSelectVornixRevision->itemText(cbbSelectVornixRevision->count() - 1));
  else if (revision >= 2) wanted = FromQString(cbbSelectVornixRevision->currentText());
  for (int i = 0; i < list.Count(); ++i) {
    if (BytesToText(list.GetESCLayout(i)) != layout) continue;
    // Mode index 0 lets every mode through; index k keeps mode k - 1.
    if (mode > 0 && list.GetESCMode(i) != mode - 1) continue;
    if (revision >= 1 && list.GetFirmwareRevStr(i) != wanted) continue;
    auto* item = new QListWidgetItem(ToQString(list.GetDescription(i)), lbBuildInHexFiles);
    // The entry itself: two modes may share a description.
    item->setData(kEntryRole, QVariant::fromValue<qulonglong>(list.GetId(i)));
  }
}

void TfraFlashAssistant::btnOKClick() {
  // Cleared first, so any early return leaves -1 for the caller.
  if (FpSelectedHexListIndex) *FpSelectedHexListIndex = -1;
  // A lone image counts as chosen without a click.
  if (lbBuildInHexFiles->count() == 1) lbBuildInHexFiles->setCurrentRow(0);
  QListWidgetItem* chosen = lbBuildInHexFiles->currentItem();
  if (!chosen || !chosen->isSelected()) {
    ShowInfo("Please select a Hex File from the List first.");
    // The result is reset here without being passed to the frame host, so this click gives the
    // dialog no result.
    FModalResult = mrNone;
    return;
  }
  // The stored id, not the row, identifies the image, since the list shows a filtered subset and
  // descriptions may repeat.
  const int index = FirmwareHexFiles().FindHexListIndexById(chosen->data(kEntryRole).toULongLong());
  if (FpSelectedHexListIndex) *FpSelectedHexListIndex = index;
  SetModalResult(mrOk);
}

void TfraFlashAssistant::SetModalResult(int result) {
  FModalResult = result;
  // Kept locally for ModalResult and also passed to the frame host.
  SetFrameModalResult(this, result);
}

int ShowFlashAssistant(int ADeviceIDConnected, const TVornix& aVornix, int ATargetNum, const std::string& VornixRevToPrefer,
                       const std::string& ATitle) {
  // The caller has added the server's images for the ESC's layout already.
  try {
    TfraFlashAssistant frame;
    int index = -1;
    if (!frame.Init(ADeviceIDConnected, aVornix, ATargetNum, VornixRevToPrefer, ATitle, &index)) return -1;
    switch (ShowModalDlg(MainForm(), &frame, false)) {
    // The index was written by btnOKClick through the pointer given to Init.
    case mrOk: return index;
    case mrIgnore: return -2;
    default: return -1;
    }
  } catch (...) {
    // Also reached by the ESilentAbort from Refuse, after its error box has been shown.
    return -1;
  }
}

} // namespace vornix
