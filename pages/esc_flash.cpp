/*
 * Builds the flash page: a header, eight hidden row panels that are shown only for the ESC slots
 * the workspace checks, and a footer with the flash and verify buttons. Each refresh resets every
 * shown row. For an ESC whose settings were read, the row then lists each revision of its layout
 * once, picks the first entry that is not a server beta, and checks the row. A run wraps the page
 * in TRunRows, which tells the manager's flash-page flow which slots to take, which image each
 * gets and whether to keep settings, and which colours each slot's label as it progresses. Running
 * keeps an in-progress flag set for the whole run, so the buttons stay off and refreshes only
 * rewrite labels.
 */
#include "pages/esc_flash.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "app/qt_text.h"
#include "app/user_action.h"
#include "app/window_controls.h"
#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "manager/flash_page_run.h"

namespace vornix {

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x008000;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kBlack = 0x000000;
// The actions follow the rows and the connection this often, as an idle update would.
constexpr int kActionUpdateMs = 200;

// A marked ESC keeps the red label that ResetRow gives it and shows its name after the revision,
// while an unmarked one turns black.
bool Marked(const TVornix& s) { return s.IsFlashFailed() || s.IsSettingsRestored(); }

} // namespace

// The page's rows as a run sees them: a checked row with its chosen image
// and keep box, and the label colours that mark how each ESC is doing.
class TfraESCFlash::TRunRows final : public TFlashRunRows {
public:
  // Verify decides both which rows take part and where each row's image comes from.
  TRunRows(TfraESCFlash& page, bool verify) : P(page), Verify(verify) {}
  // A flash needs a checked row with a chosen item, while a verification takes every checked row
  // even with nothing chosen, because its image normally comes from the revision the ESC reports.
  bool Takes(int slot) const override {
    const TESCFlashRec& r = P.Row(slot);
    return r.CheckFlash->isChecked() && (Verify || r.FlashTo->currentIndex() >= 0);
  }
  TBytes ImageFor(int slot) override {
    TFirmwareHexFiles& list = FirmwareHexFiles();
    // Maps the row's item to the entry's position in the list as it is now, through the stored
    // entry id; this gives -1 for no item.
    const int chosen = P.EntryIndex(slot, P.Row(slot).FlashTo->currentIndex());
    if (!Verify) return list.LoadVornixHexResAsBinString(chosen);
    // A verification compares with the revision the ESC reports, whatever the
    // row shows; an ESC whose settings were restored says nothing reliable.
    const TVornix& s = P.Fifm->VornixStoredOf(slot);
    const int index = s.IsSettingsRestored() ? chosen
                                             : list.FindHexListIndexByFWRev(s.FirmwareRev(), TextToBytes(s._Eep_ESC_Layout()),
                                                                            s.ESC_Mode());
    return list.LoadVornixHexResAsBinString(index);
  }
  bool KeepSettings(int slot) const override { return P.Row(slot).CheckKeepSettings->isChecked(); }
  // Working marks blue, done marks green, and any other mark red; SetLabelColour also remembers
  // the colour so that a style change can restore it.
  void Mark(int slot, TFlashRunMark mark) override {
    P.SetLabelColour(slot, mark == frmWorking ? kBlue : mark == frmDone ? kGreen : kRed);
  }

private:
  TfraESCFlash& P;
  bool Verify;
};

TfraESCFlash::TfraESCFlash(QWidget* parent) : QFrame(parent) {
  setObjectName("fraESCFlash");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName("pnlHeader");
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 4);
  lblCurrentESC = new QLabel("Current ESC", header);
  lblCurrentESC->setObjectName("lblCurrentESC");
  lblFlashTo = new QLabel("Flash to:", header);
  lblFlashTo->setObjectName("lblFlashTo");
  QFont bold = lblCurrentESC->font();
  bold.setBold(true);
  lblCurrentESC->setFont(bold);
  lblFlashTo->setFont(bold);
  headerRow->addSpacing(70);
  lblCurrentESC->setFixedWidth(400);
  headerRow->addWidget(lblCurrentESC);
  headerRow->addWidget(lblFlashTo);
  headerRow->addStretch(1);
  column->addWidget(header);

  // All eight rows are built up front, hidden and reset; UpdateWorkspaceNoFlashing later shows
  // only as many as the workspace checks.
  for (int n = 1; n <= 8; ++n) {
    TESCFlashRec& r = RowRef(n);
    r.Panel = new QFrame(this);
    r.Panel->setObjectName(QString("pnlESC%1").arg(n));
    r.Panel->setFixedHeight(RowHeight);
    auto* row = new QHBoxLayout(r.Panel);
    row->setContentsMargins(0, 0, 0, 0);
    r.CheckFlash = new QCheckBox(QString("ESC#%1").arg(n), r.Panel);
    r.CheckFlash->setObjectName(QString("cbxESC%1").arg(n));
    r.CheckFlash->setFixedWidth(70);
    r.CurrentESC = new QLabel(r.Panel);
    r.CurrentESC->setObjectName(QString("lblESCCurrent%1").arg(n));
    // Plain text shows an ESC's layout and name exactly as read, without rich-text interpretation.
    r.CurrentESC->setTextFormat(Qt::PlainText);
    r.CurrentESC->setFont(bold);
    r.CurrentESC->setFixedWidth(400);
    r.FlashTo = new TDropDownComboBox(r.Panel);
    r.FlashTo->setObjectName(QString("ccbFlashFirmware%1").arg(n));
    r.FlashTo->setFixedWidth(170);
    r.FlashTo->setMaxVisibleItems(20);
    r.CheckKeepSettings = new QCheckBox("Keep settings", r.Panel);
    r.CheckKeepSettings->setObjectName(QString("cbxKeepSettings%1").arg(n));
    row->addWidget(r.CheckFlash);
    row->addWidget(r.CurrentESC);
    row->addWidget(r.FlashTo);
    row->addSpacing(8);
    row->addWidget(r.CheckKeepSettings);
    row->addStretch(1);
    column->addWidget(r.Panel);
    r.Panel->hide();
    // Toggling the check runs cbxESCClick directly; ResetRow blocks this signal while unchecking,
    // so clearing a row runs no handler.
    connect(r.CheckFlash, &QCheckBox::toggled, this, [this, n] { cbxESCClick(n); });
    // The handler runs when the drop-down closes, after the person has chosen, and goes through
    // RunUserAction like the buttons do; programmatic index changes elsewhere are signal-blocked.
    connect(r.FlashTo, &TDropDownComboBox::closeUp, this, [this, n] { RunUserAction([this, n] { ccbFlashFirmwareCloseUp(n); }); });
    ResetRow(n);
  }
  column->addStretch(1);

  auto* footer = new QWidget(this);
  footer->setObjectName("pnlFooter");
  auto* buttons = new QHBoxLayout(footer);
  buttons->setContentsMargins(0, 4, 0, 0);
  btnFlashSelectedESC = new QPushButton("Flash Selected ESC", footer);
  btnFlashSelectedESC->setObjectName("actFlashSelectedESC");
  btnVerifySelectedESC = new QPushButton("Verify Selected ESC", footer);
  btnVerifySelectedESC->setObjectName("actVerifySelectedESC");
  // With autoDefault off, neither button becomes the default one that Enter would press.
  for (QPushButton* b : {btnFlashSelectedESC, btnVerifySelectedESC}) {
    b->setAutoDefault(false);
    buttons->addWidget(b, 1);
  }
  column->addWidget(footer);
  connect(btnFlashSelectedESC, &QPushButton::clicked, this, [this] { RunUserAction([this] { FlashSelectedESC(); }); });
  connect(btnVerifySelectedESC, &QPushButton::clicked, this, [this] { RunUserAction([this] { VerifySelectedESC(); }); });

  FActionUpdate = new QTimer(this);
  FActionUpdate->setInterval(kActionUpdateMs);
  connect(FActionUpdate, &QTimer::timeout, this, [this] { UpdateActions(); });
  FActionUpdate->start();
  // Sets the buttons once right away, so they start disabled (no workspace yet) before the first
  // timer tick.
  UpdateActions();
}

// With no workspace the page only clears itself; otherwise every valid ESC is selected, and
// SetCurrentESCNum is told whether this reselection changed the master.
void TfraESCFlash::Init(TESCFlashWorkspace* ifm) {
  Fifm = ifm;
  if (!Fifm) {
    UpdateWorkspace();
    return;
  }
  // Read before the reselection, so that the comparison below can tell whether the master moved.
  const int before = Fifm->GetESCSelectedMasterOrFirstTarget();
  Fifm->DeSelectESCAll();
  Fifm->SelectESCAllValid();
  const int master = Fifm->GetESCSelectedMasterOrFirstTarget();
  Fifm->ClearServerTimeoutList();
  Fifm->SetCurrentESCNum(master, master != before);
  Fifm->UpdateMultiESCInfo();
  Fifm->UpdateInterfaceConnectionState();
}

void TfraESCFlash::UpdateWorkspace() {
  // During a run the rows and their choices must stay as the run sees them, so only the labels and
  // tooltips are refreshed.
  if (IsFlashInProgress || IsVerifyInProgress) UpdateWorkspaceWhileFlashing();
  else UpdateWorkspaceNoFlashing();
  UpdateActions();
}

// n is 1-based; at() throws for 0 or anything above 8.
void TfraESCFlash::SetLabelColour(int n, TColor colour) {
  FLabelColours.at(static_cast<std::size_t>(n - 1)) = colour;
  SetEnabledTextColour(*Row(n).CurrentESC, QPalette::WindowText, ToQColor(colour));
}

void TfraESCFlash::ApplyStyleToControls() {
  // Re-applies each row's remembered colour from FLabelColours instead of resetting them.
  for (int n = 1; n <= 8; ++n) SetLabelColour(n, RowColour(n));
}

// A read ESC whose flash failed reads as "<layout> Rev <revision> <name>"; any other ESC shows no
// name.
std::string TfraESCFlash::LabelText(const TVornix& s) const {
  std::string text = FormatMsg("%s Rev %s", s._Eep_ESC_Layout(), s.FirmwareRevStr());
  if (s.ReadSettingResult() == _SetupReadSuccess && Marked(s)) text += " " + s._Eep_Name();
  return text;
}

// Returns a row to empty: unchecked and disabled, no text, red label, empty combo and empty id
// list; FirmwareIdxs is cleared with the combo so the two stay parallel.
void TfraESCFlash::ResetRow(int n) {
  TESCFlashRec& r = RowRef(n);
  {
    const QSignalBlocker quiet(r.CheckFlash);
    r.CheckFlash->setChecked(false);
  }
  r.CheckFlash->setEnabled(false);
  r.CheckKeepSettings->setChecked(false);
  r.CheckKeepSettings->setEnabled(false);
  r.CurrentESC->clear();
  r.CurrentESC->setToolTip({});
  SetLabelColour(n, kRed);
  {
    const QSignalBlocker quiet(r.FlashTo);
    r.FlashTo->clear();
  }
  r.FirmwareIdxs.clear();
  r.FlashTo->setEnabled(false);
}

void TfraESCFlash::UpdateWorkspaceNoFlashing() {
  // With no workspace max is 0, so no row is shown and the loop below never touches Fifm.
  const int max = Fifm ? Fifm->GetMaxESCNumToCheck() : 0;
  // Panels are hidden and re-shown only when the count changes; a count above 8 shows all eight
  // rows.
  if (max != FMaxESCNumToCheck) {
    for (int n = 1; n <= 8; ++n) Row(n).Panel->hide();
    FMaxESCNumToCheck = max;
    for (int n = std::min(max, 8); n >= 1; --n) Row(n).Panel->show();
  }
  // Every shown row is reset before it is refilled, so a slot whose ESC is no longer found ends up
  // empty, red and unchecked.
  for (int n = 1; n <= std::min(max, 8); ++n) {
    ResetRow(n);
    if (!Fifm->ESCSlot(n).TargetFound) continue;
    const TVornix& s = Fifm->VornixStoredOf(n);
    TESCFlashRec& r = RowRef(n);
    // Only a fully read ESC gets a revision list; for these three read problems the row still
    // shows layout and revision, with a prototype tag when the release kind is wrong, and any
    // other result shows as unknown, both red and unchecked.
    switch (s.ReadSettingResult()) {
    case _SetupReadSuccess:
      SetPlainToolTip(*r.CurrentESC, s.GetInfoString());
      SetPlainText(*r.CurrentESC, LabelText(s));
      if (!Marked(s)) SetLabelColour(n, kBlack);
      FillRow(n, s);
      break;
    case _SetupAlternateKey:
    case _SetupUnsupportedRevision:
    case _SetupMCUid_Error:
      SetPlainToolTip(*r.CurrentESC, Fifm->ESCSlot(n).ButtonHint);
      SetPlainText(*r.CurrentESC, LabelText(s) + (s.IsWrongReleaseKind() ? " *PROTOTYPE*" : ""));
      break;
    default:
      SetPlainToolTip(*r.CurrentESC, Fifm->ESCSlot(n).ButtonHint);
      SetPlainText(*r.CurrentESC, "UNKNOWN ESC");
      break;
    }
  }
}

// Lists each revision of the ESC's layout once, keeping the first list entry seen for each
// revision; the tags mark test, external-file and server entries.
void TfraESCFlash::FillRow(int n, const TVornix& s) {
  TESCFlashRec& r = RowRef(n);
  const std::string layout = s._Eep_ESC_Layout();
  Fifm->AddServerFirmware(layout, s.ESC_Mode());
  TFirmwareHexFiles& list = FirmwareHexFiles();
  const TBytes layoutBytes = TextToBytes(layout);
  std::set<std::string> revisions;
  {
    const QSignalBlocker quiet(r.FlashTo);
    for (int i = 0; i < list.Count(); ++i) {
      if (list.GetESCLayout(i) != layoutBytes) continue;
      const std::string rev = list.GetFirmwareRevStr(i);
      if (!revisions.insert(rev).second) continue;
      std::string item = rev;
      // For example, a beta from a local file reads "<revision> (Test ver.) (ext. file)".
      if (list.GetIsBetaRev(i)) item = FormatMsg("%s (%s)", item, "Test ver.");
      if (!list.GetLocalFileName(i).empty()) item = FormatMsg("%s (%s)", item, "ext. file");
      if (!list.GetServerFileName(i).empty()) item = FormatMsg("%s (%s)", item, "sv");
      r.FlashTo->addItem(ToQString(item));
      r.FirmwareIdxs.push_back(list.GetId(i));
    }
  }
  // A row with no selectable item stays unchecked; otherwise checking it runs cbxESCClick, and
  // keep-settings is offered unless the settings were restored.
  r.FlashTo->setEnabled(r.FlashTo->count() > 0);
  SelectLatestFW_ID(n);
  if (r.FlashTo->currentIndex() < 0) return;
  r.CheckFlash->setEnabled(true);
  r.CheckFlash->setChecked(true);
  if (!s.IsSettingsRestored()) {
    r.CheckKeepSettings->setEnabled(true);
    r.CheckKeepSettings->setChecked(true);
  }
}

// Rewrites only the texts and tooltips of read ESCs and leaves the colours that Mark set and every
// row's choice alone.
void TfraESCFlash::UpdateWorkspaceWhileFlashing() {
  if (!Fifm) return;
  for (int n = 1; n <= 8; ++n) {
    const TVornix& s = Fifm->VornixStoredOf(n);
    if (s.ReadSettingResult() != _SetupReadSuccess) continue;
    SetPlainToolTip(*Row(n).CurrentESC, s.GetInfoString());
    SetPlainText(*Row(n).CurrentESC, LabelText(s));
  }
}

// Items outside the stored ids give -1; otherwise the id is looked up in the list as it stands, so
// re-sorting the list does not shift a row's choice.
int TfraESCFlash::EntryIndex(int n, int item) const {
  const TESCFlashRec& r = Row(n);
  if (item < 0 || item >= static_cast<int>(r.FirmwareIdxs.size())) return -1;
  return FirmwareHexFiles().FindHexListIndexById(r.FirmwareIdxs[static_cast<std::size_t>(item)]);
}

// Takes the first item, in the order FillRow added them, whose entry still exists and is not a
// beta from the server; -1 if there is none.
void TfraESCFlash::SelectLatestFW_ID(int EscNum) {
  TESCFlashRec& r = RowRef(EscNum);
  const TFirmwareHexFiles& list = FirmwareHexFiles();
  int chosen = -1;
  for (int item = 0; item < r.FlashTo->count() && chosen < 0; ++item) {
    const int i = EntryIndex(EscNum, item);
    if (i >= 0 && !(list.GetIsBetaRev(i) && !list.GetServerFileName(i).empty())) chosen = item;
  }
  // Blocked so that the choice is not handled as a person's pick.
  const QSignalBlocker quiet(r.FlashTo);
  r.FlashTo->setCurrentIndex(chosen);
}

void TfraESCFlash::cbxESCClick(int n) {
  TESCFlashRec& r = RowRef(n);
  const bool on = r.CheckFlash->isChecked();
  r.FlashTo->setEnabled(on && r.FlashTo->count() > 0);
  r.CheckKeepSettings->setEnabled(on);
  UpdateActions();
}

// Runs when a row's drop-down closes; a row that gets a choice while still disabled is switched on
// the same way FillRow does it.
void TfraESCFlash::ccbFlashFirmwareCloseUp(int j) {
  if (!Fifm) return;
  // first is the topmost checked row, or 0 if none; only a choice made in that row is copied down.
  int first = 0;
  for (int n = 1; n <= 8 && first == 0; ++n)
    if (Row(n).CheckFlash->isChecked()) first = n;
  TESCFlashRec& r = RowRef(j);
  const int a = r.FlashTo->currentIndex();
  if (a >= 0 && !r.CheckFlash->isEnabled()) {
    r.CheckFlash->setEnabled(true);
    r.CheckFlash->setChecked(true);
    if (!Fifm->VornixStoredOf(j).IsSettingsRestored()) {
      r.CheckKeepSettings->setEnabled(true);
      r.CheckKeepSettings->setChecked(true);
    }
  }
  if (j != first || a < 0) return;
  // The same revision goes to the rows of the same layout below; a row that
  // does not offer it keeps what it has.
  const TFirmwareHexFiles& list = FirmwareHexFiles();
  const std::string revision = list.GetFirmwareRevStr(EntryIndex(j, a));
  // With no revision text there is nothing to match, so no row is changed.
  if (revision.empty()) return;
  const std::string layout = Fifm->VornixStoredOf(j)._Eep_ESC_Layout();
  for (int k = j + 1; k <= 8; ++k) {
    TESCFlashRec& other = RowRef(k);
    // A lower row follows only if its ESC was found, it is checked, and it reports the same layout
    // string.
    if (!Fifm->ESCSlot(k).TargetFound || !other.CheckFlash->isChecked() || Fifm->VornixStoredOf(k)._Eep_ESC_Layout() != layout)
      continue;
    for (int item = 0; item < other.FlashTo->count(); ++item) {
      if (list.GetFirmwareRevStr(EntryIndex(k, item)) != revision) continue;
      // Blocked so the copied choice does not trigger another copy.
      const QSignalBlocker quiet(other.FlashTo);
      other.FlashTo->setCurrentIndex(item);
      break;
    }
  }
}

// Both buttons share one state: off during any run, with no checked row, with no workspace, or
// when the interface is not connected.
void TfraESCFlash::UpdateActions() {
  bool any = false;
  for (int n = 1; n <= 8; ++n) any = any || Row(n).CheckFlash->isChecked();
  const bool enabled = !IsFlashInProgress && !IsVerifyInProgress && any && Fifm && Fifm->InterfaceConnected();
  btnFlashSelectedESC->setEnabled(enabled);
  btnVerifySelectedESC->setEnabled(enabled);
}

// Collects the checked rows whose chosen entry has the revision the ESC reports, skipping an ESC
// whose flash failed unless its settings were restored. For example, rows 2 and 5 give " 2, 5".
// The question is asked only when some row matches.
bool TfraESCFlash::CheckSelectedESCtoFlashSameVersion() {
  const TFirmwareHexFiles& list = FirmwareHexFiles();
  std::string numbers;
  for (int n = 1; n <= 8; ++n) {
    const TESCFlashRec& r = Row(n);
    if (!r.CheckFlash->isChecked() || r.FlashTo->currentIndex() < 0) continue;
    const TVornix& s = Fifm->VornixStoredOf(n);
    if (s.IsFlashFailed() && !s.IsSettingsRestored()) continue;
    const int i = EntryIndex(n, r.FlashTo->currentIndex());
    if (i < 0 || list.GetFirmwareRev(i) != s.FirmwareRev()) continue;
    numbers = numbers.empty() ? FormatMsg("%s %d", numbers, n) : FormatMsg("%s, %d", numbers, n);
  }
  if (numbers.empty()) return false;
  return AskAbortIgnore(FormatMsg("ESC %s and the hex file to flash already have the same firmware revision!\\nPlease "
                                  "consider a VERIFY of the ESC before doing an\\nunnecessary reflashing.\\n",
                                  numbers));
}

// The BLE warning and the same-revision question come before the run, and either one can cancel
// it.
void TfraESCFlash::FlashSelectedESC() {
  if (!Fifm) return;
  if (Fifm->BLEselected() && Fifm->AbortConfirmBLEFlashWarning()) return;
  if (CheckSelectedESCtoFlashSameVersion()) return;
  Running(IsFlashInProgress, [this] {
    TRunRows rows(*this, false);
    RunFlashPageFlash(*Fifm, rows);
  });
}

void TfraESCFlash::VerifySelectedESC() {
  if (!Fifm) return;
  Running(IsVerifyInProgress, [this] {
    TRunRows rows(*this, true);
    RunFlashPageVerify(*Fifm, rows);
  });
}

// A destructor clears the flag and refreshes the buttons, so both are restored even if run throws.
void TfraESCFlash::Running(bool& flag, const std::function<void()>& run) {
  flag = true;
  UpdateActions();
  struct TEnd {
    TfraESCFlash& P;
    bool& Flag;
    ~TEnd() {
      Flag = false;
      P.UpdateActions();
    }
  } end{*this, flag};
  run();
}

} // namespace vornix
