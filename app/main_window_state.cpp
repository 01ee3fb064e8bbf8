// What the main window shows of the manager's state: caption, status line,
// connection row, ESC buttons, Copy and Paste, the enabled state of every
// control, and the window's size.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/shape.h"
#include "app/window_controls.h"
#include "base/format.h"
#include "base/product.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "core/vornix_const.h"
#include "manager/vornix_interface_manager.h"
#include "pages/esc_combos.h"
#include "pages/esc_flash.h"
#include "pages/esc_table.h"

namespace vornix {

namespace {

// These are the lamp colours for write and read, the off colour used when the panel colour reads
// as 0, and the Copy text colour for a clipboard that matches.
constexpr TColor kLampWrite = 0x0000FF;
constexpr TColor kLampRead = 0x00FF00;
constexpr TColor kPanelWhite = 0xFFFFFF;
constexpr TColor kCopyInSync = 0x008000;
// A status text longer than 130 characters becomes its first 127 characters plus "...", 130 in
// all.
constexpr std::size_t kStatusMax = 130;
constexpr std::size_t kStatusCut = 127;

// Writing is offered only for settings that were read successfully and are not marked as wrong
// release kind, failed flash or restored.
bool Writable(const TVornix& v) {
  return v.ReadSettingResult() == _SetupReadSuccess && !v.IsWrongReleaseKind() && !v.IsFlashFailed() && !v.IsSettingsRestored();
}

void SetButtonTextColour(QWidget& w, const QColor& colour) { SetEnabledTextColour(w, QPalette::ButtonText, colour); }

} // namespace

std::string TfrmVornixSuiteMain::StatusLineText(const std::string& text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly followed by an LF becomes one comma: "Done\r\nOK" gives "Done,OK", while
    // a lone CR or LF is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      line += ',';
      ++i;
    } else {
      line += text[i];
    }
  }
  // The length is checked after the replacement, so a 132-character text with one CR LF becomes
  // 131 characters and is then cut.
  if (line.size() > kStatusMax) line = line.substr(0, kStatusCut) + "...";
  return line;
}

// Returns false before the page control exists, so callbacks during construction see no page.
bool TfrmVornixSuiteMain::IsPage(TPage page) const { return pgcMain && pgcMain->currentIndex() == page; }

void TfrmVornixSuiteMain::DoOnUpdateLastResultMsg(const std::string& text) {
  FLastResultMsg = text;
  ShowStatus();
}

void TfrmVornixSuiteMain::ShowStatus() {
  // Progress text comes before the running step, which comes before the last result; an empty text
  // falls through to the next one.
  const std::string& text = !FProgressText.empty() ? FProgressText : !FStep.empty() ? FStep : FLastResultMsg;
  lblStatusBar->setText(ToQString(StatusLineText(text)));
}

void TfrmVornixSuiteMain::ShowStep(const std::string& step) {
  FStep = step;
  ShowStatus();
}

void TfrmVornixSuiteMain::FollowProgress(const TProgressState* state) {
  // The bar at the right of the status line keeps the progress in sight when
  // its window is moved away or covered.
  if (state) {
    // A maximum below 1 is raised to 1, so the bar never gets a 0..0 range, which would show it as
    // busy. The value is kept within the range.
    const int max = std::max(state->MaxValue, 1);
    pgbInfo->setRange(0, max);
    pgbInfo->setValue(std::clamp(state->Progress, 0, max));
    pgbInfo->show();
  } else {
    // With no progress open, the bar hides and resets, and its text is cleared so the step or
    // result shows again.
    pgbInfo->hide();
    pgbInfo->reset();
  }
  FProgressText = state ? Trim(state->Info) : std::string();
  ShowStatus();
}

void TfrmVornixSuiteMain::DoOnUpdateControlsDisable(bool disable) {
  // While locked, FitWindowToPage does nothing; once the lock ends, the table page is redrawn and
  // the window is fitted.
  FUpdateControlsLocked = disable;
  FSetupPage->SetControlsDisabled(disable);
  FTablePage->SetUpdateLocked(disable);
  if (!disable) FTablePage->UpdateWorkspace();
  // The page may have changed while it was locked.
  if (!disable) FitWindowToPage(false);
}

void TfrmVornixSuiteMain::DoOnSetupToControls() {
  // Settings newly shown on the setup page reach the slot pages as well.
  FSetupPage->UpdateWorkspace();
  RefreshSlotPages();
  // Other settings shown: whether they match the clipboard may have changed.
  DoOnUpdateCopyPasteBtnVisibility();
  FitWindowToPage(false);
}

void TfrmVornixSuiteMain::EnableControls(bool enable) {
  TVornixInterfaceManager& m = *Fifm;
  for (QWidget* w : {static_cast<QWidget*>(btnReadSetup), static_cast<QWidget*>(btnFlash), static_cast<QWidget*>(btnCheck),
                     static_cast<QWidget*>(btnConnect), static_cast<QWidget*>(btnCopy), static_cast<QWidget*>(btnPaste),
                     static_cast<QWidget*>(btnVerify), static_cast<QWidget*>(pgcMain), static_cast<QWidget*>(grbMultipleESC)})
    w->setEnabled(enable);
  menuBar()->setEnabled(enable);
  // Disabling also turns off the port and baud lists and Write setup, whose enabled state
  // otherwise depends on the connection.
  if (!enable) {
    cbxComPorts->setEnabled(false);
    cbxBaudrate->setEnabled(false);
    btnWriteSetup->setEnabled(false);
    return;
  }
  // A port can be chosen only while neither the interface nor a flight controller is connected;
  // the baud rate additionally needs the CF interface kind.
  cbxComPorts->setEnabled(!m.InterfaceConnected() && !m.FlightCtrlConnected());
  cbxBaudrate->setEnabled(m.ESCInterfaceType() == _M_Vornix32_Zyk_CF_Intf && !m.InterfaceConnected() && !m.FlightCtrlConnected());
  // Write setup and the file menu entries are then set by the connection update, which sees the
  // menu bar enabled again.
  DoOnUpdateInterfaceConnectionState();
}

void TfrmVornixSuiteMain::UpdateCaption() {
  TVornixInterfaceManager& m = *Fifm;
  const TESCInterfaceType kind = m.ESCInterfaceType();
  std::string caption = ProductTitle();
  bool hid = false;
  // Only these three kinds add a bracket with name and port to the title. A connected 4-way
  // interface adds its name and version, and the CF kind uses a known 4-way name in place of the
  // kind name.
  if (kind == _K_Vornix32_Zyk_4wif_Intf || kind == _L_Vornix32_Zyk_Com_Intf || kind == _M_Vornix32_Zyk_CF_Intf) {
    std::string name = InterfaceKindName(kind);
    if (kind == _K_Vornix32_Zyk_4wif_Intf && m.InterfaceConnected())
      name += ": " + m.InterfaceName4way() + "v" + m.InterfaceVersion4wayStr();
    if (kind == _M_Vornix32_Zyk_CF_Intf && !m.InterfaceName4way().empty()) name = m.InterfaceName4way();
    // For the Com kind in linker mode, the bracket shows "@HID" in place of the port.
    hid = kind == _L_Vornix32_Zyk_Com_Intf && m.FVTLinkerMode();
    caption += " [" + name + (hid ? std::string(" @HID") : " @" + m.Port()) + "]";
  }
  setWindowTitle(ToQString(caption));
  // In that mode the baud list holds a single "[HID]" entry without data, marked by the "hid"
  // property, so the first normal caption afterwards rebuilds the real list.
  if (hid) {
    lblBaud->clear();
    cbxBaudrate->clear();
    cbxBaudrate->addItem("[HID]");
    cbxBaudrate->setCurrentIndex(0);
    cbxBaudrate->setProperty("hid", true);
    return;
  }
  lblBaud->setText("Baud:");
  if (cbxBaudrate->property("hid").toBool()) {
    cbxBaudrate->setProperty("hid", false);
    FillBaudList();
  }
  // A rate that the list does not hold leaves no entry selected.
  const int i = cbxBaudrate->findData(m.Baudrate());
  if (i >= 0) cbxBaudrate->setCurrentIndex(i);
  else cbxBaudrate->setCurrentIndex(-1);
}

void TfrmVornixSuiteMain::DoOnUpdateInterfaceConnectionState() {
  // Callbacks that arrive before the bottom rows exist do nothing.
  if (!btnConnect) return;
  TVornixInterfaceManager& m = *Fifm;
  const TVornix& work = m.VornixWork();
  const bool connected = m.InterfaceConnected();
  const bool multi = m.InterfaceMultiESCEnabled();
  const bool workRead = work.ReadSettingResult() == _SetupReadSuccess;
  const bool onSetup = IsPage(pgSetup);

  // The setup file entries need the setup page and successfully read settings; the multi-setup
  // entries also need multi ESC support.
  actSaveSetup->setEnabled(onSetup && workRead);
  actReadSetupFile->setEnabled(onSetup && workRead);
  actSaveMultiSetup->setEnabled(onSetup && workRead && multi);
  actReadMultiSetup->setEnabled(onSetup && workRead && multi);
  actBLEEnable->setEnabled(m.ESCInterfaceType() != _L_Vornix32_Zyk_Com_Intf && !connected);
  actBLEMtu->setEnabled(m.BLEselected() && m.BluetoothLEenabled() && connected);
  // Write setup changes only while the menu bar is enabled, so controls disabled by a running
  // action stay disabled.
  if (menuBar()->isEnabled()) btnWriteSetup->setEnabled(m.DeviceConnected() && Writable(work) && m.GetSelectedESCCount() > 0);

  UpdateCaption();
  if (FShownConnected && !connected) {
    // The slots went with the connection: the page shows the empty slot, not
    // the last ESC's settings against nothing.
    FShownConnected = false;
    m.SetCurrentESCNum(m.CurrentESCNum(), true);
  }
  FShownConnected = connected;
  // While connected, the port label gives way to the data lamps.
  lblPort->setVisible(!connected);
  ShowLamps(connected);
  btnConnect->setText(connected ? "Disconnect" : "Connect");
  // The list's selection is left alone while the list is open.
  if (!cbxComPortsDroppingDown) {
    // After the current event: the manager may still be changing its port.
    QTimer::singleShot(0, this, [this] {
      // The test is repeated when the posted call runs, because the list may have opened in the
      // meantime.
      if (!cbxComPortsDroppingDown && Fifm) cbxComPorts->setCurrentIndex(Fifm->PortIndex());
    });
  }
}

void TfrmVornixSuiteMain::ShowLamps(bool show) {
  shpWrite->setVisible(show);
  shpRead->setVisible(show);
}

void TfrmVornixSuiteMain::DoOnDeviceDataFlow(bool Data_write, bool Data_on) {
  // Data flow lights the write or the read lamp in its colour and hides the port label; the end of
  // the flow sets both lamps to the panel's colour.
  if (Data_on) {
    lblPort->hide();
    ShowLamps(true);
    (Data_write ? shpWrite : shpRead)->SetBrushColor(Data_write ? kLampWrite : kLampRead);
    return;
  }
  const TColor panel = ToTColor(palette().color(QPalette::Window));
  // A panel colour value of 0 is replaced by kPanelWhite.
  const TColor off = panel == 0 ? kPanelWhite : panel;
  shpWrite->SetBrushColor(off);
  shpRead->SetBrushColor(off);
}

void TfrmVornixSuiteMain::DoOnUpdateInterfacePanelVisibility() {
  if (!btnConnect) return;
  TVornixInterfaceManager& m = *Fifm;
  const TESCInterfaceType kind = m.ESCInterfaceType();
  const bool connected = m.InterfaceConnected();
  const bool multi = m.InterfaceMultiESCEnabled();
  // The baud list is usable only for the CF kind, while disconnected, with no flight controller
  // connected, and while the menu bar is enabled.
  if (kind != _M_Vornix32_Zyk_CF_Intf) cbxBaudrate->setEnabled(false);
  else cbxBaudrate->setEnabled(!connected && !m.FlightCtrlConnected() && menuBar()->isEnabled());

  const bool setup = IsPage(pgSetup), table = IsPage(pgTable), flash = IsPage(pgFlash), motors = IsPage(pgMotors);
  // Which rows show depends on the page. On the table page, for example, Check, the connection row
  // and the status row show but the button row does not. The ESC group shows on any page when
  // multi ESC is supported.
  grbMultipleESC->setVisible(multi);
  btnCheck->setVisible(multi || flash || table);
  pnlButtons->setVisible(setup);
  pnlConnection->setVisible(setup || table || flash || motors);
  // Connect is hidden on the motor page.
  btnConnect->setVisible(!motors);
  pnlStatus->setVisible(setup || table || flash);
  // Sync entries are usable on the setup and table pages when disconnected or when multi ESC is
  // supported.
  const bool syncs = (setup || table) && (!connected || multi);
  for (QAction* a : FSyncActions) a->setEnabled(syncs);
  FitWindowToPage(false);
}

void TfrmVornixSuiteMain::DoOnUpdateMultiESCButtonVisibility() {
  FMaxESCNumToCheck = Fifm->GetMaxESCNumToCheck();
  // A slot button shows only within the manager's maximum and when its slot asks for it: with a
  // maximum of 4, slots 5 to 8 stay hidden whatever their flag says.
  for (int n = 1; n <= 8; ++n) ESCButton(n)->setVisible(n <= FMaxESCNumToCheck && Fifm->ESCSlot(n).ButtonVisible);
  UpdateGroupCaption();
}

void TfrmVornixSuiteMain::UpdateGroupCaption() {
  TVornixInterfaceManager& m = *Fifm;
  // On the flash page, the group title names no ESC.
  if (IsPage(pgFlash)) {
    grbMultipleESC->setTitle("Multiple ESC");
    return;
  }
  const int selected = m.GetSelectedESCCount();
  // With one slot selected and master or first target 3, the title is "Single ESC#3"; several
  // selected give "Multiple ESC / Master#3"; none gives the plain title.
  if (selected == 1) grbMultipleESC->setTitle(ToQString(FormatMsg("Single ESC#%d", m.GetESCSelectedMasterOrFirstTarget())));
  else if (selected > 1)
    grbMultipleESC->setTitle(ToQString(FormatMsg("Multiple ESC / Master#%d", m.GetESCSelectedMasterOrFirstTarget())));
  else grbMultipleESC->setTitle("Multiple ESC");
}

void TfrmVornixSuiteMain::DoOnUpdateMultiESCInfo() {
  TVornixInterfaceManager& m = *Fifm;
  for (int n = 1; n <= 8; ++n) {
    const TESCrec& slot = m.ESCSlot(n);
    TESCButton* b = ESCButton(n);
    // Each button takes its caption, hint and text colour from its slot.
    b->setText(ToQString(slot.ButtonCaption));
    SetPlainToolTip(*b, slot.ButtonHint);
    SetButtonTextColour(*b, ToQColor(slot.ButtonFontColor));
    // A selected slot looks pressed in.
    b->setCheckable(true);
    b->setChecked(slot.Selected);
  }
  // The pages come first, then visibility, which also updates the group title, and then Copy and
  // Paste.
  RefreshSlotPages();
  DoOnUpdateMultiESCButtonVisibility();
  DoOnUpdateCopyPasteBtnVisibility();
}

void TfrmVornixSuiteMain::RefreshSlotPages() {
  FTablePage->UpdateWorkspace();
  // The flash page is redrawn only while it is the current page.
  if (IsPage(pgFlash)) FFlashPage->UpdateWorkspace();
}

void TfrmVornixSuiteMain::DoOnUpdateCopyPasteBtnVisibility() {
  TVornixInterfaceManager& m = *Fifm;
  const TVornix& work = m.VornixWork();
  const TVornix& clip = m.VornixClipbrd();
  const TMergeOptions& merge = m.MergeOptions();
  // Copy and Paste apply only off the flash page, with multi ESC support and exactly one slot
  // selected.
  const bool possible = !IsPage(pgFlash) && m.InterfaceMultiESCEnabled() && m.GetSelectedESCCount() == 1;
  const bool workRead = work.ReadSettingResult() == _SetupReadSuccess;
  const bool clipRead = clip.ReadSettingResult() == _SetupReadSuccess;
  // equal compares clipboard and work settings under the manager's merge options, and both must
  // have been read successfully.
  const bool equal =
      workRead && clipRead &&
      clip.Compare(&work, false, merge.MotorDir, merge.Throttle, merge.LED, merge.CurrentSenseCalibration, merge.Music, false);
  // Paste shows only when it would change something: writable work settings of the same ESC mode
  // that differ from the clipboard.
  btnPaste->setVisible(possible && clipRead && Writable(work) && clip.ESC_Mode() == work.ESC_Mode() && !equal);
  SetPlainToolTip(*btnPaste, FormatMsg("Paste:\\n%s", clip.GetShortInfoString()));
  btnCopy->setVisible(possible && workRead);
  // Copy's text in kCopyInSync marks a clipboard that already matches the work settings.
  SetButtonTextColour(*btnCopy, equal ? ToQColor(kCopyInSync) : palette().color(QPalette::ButtonText));
  SetPlainToolTip(*btnCopy, clipRead ? FormatMsg("Clipboard:\\n%s", clip.GetShortInfoString())
                                     : std::string("Copy current Vornix paramter values to clipboard"));
}

void TfrmVornixSuiteMain::DoOnESCInterfacetypeChange() {
  const TESCInterfaceType kind = Fifm->ESCInterfaceType();
  // The checks follow the kind the manager holds, so a refused change leaves the old kind checked.
  for (QAction* a : FKindActions) a->setChecked(a->data().toInt() == static_cast<int>(kind));
  // The motor tab is shown only for the CF interface kind.
  pgcMain->setTabVisible(pgMotors, kind == _M_Vornix32_Zyk_CF_Intf);
  FillBaudList();
  DoOnAfterEnumComports();
  DoOnUpdateInterfaceConnectionState();
}

void TfrmVornixSuiteMain::FillBaudList() {
  std::vector<int> rates;
  Fifm->GetBaudrateList(rates, FExpertMode);
  cbxBaudrate->clear();
  for (int r : rates) cbxBaudrate->addItem(QString::number(r), r);
  // A rate that is not in the new list leaves no entry selected.
  cbxBaudrate->setCurrentIndex(cbxBaudrate->findData(Fifm->Baudrate()));
}

void TfrmVornixSuiteMain::DoOnAfterEnumComports() {
  std::vector<std::string> ports;
  Fifm->GetComPortList(ports);
  // Signals stay blocked while the list is rebuilt, so clearing and refilling it start no port
  // change.
  const QSignalBlocker quiet(cbxComPorts);
  cbxComPorts->clear();
  for (const std::string& p : ports) cbxComPorts->addItem(ToQString(p));
  // The selection comes from the manager's index, and the tooltip adds the selected port's entry.
  cbxComPorts->setCurrentIndex(Fifm->PortIndex());
  const std::string selected =
      cbxComPorts->currentIndex() >= 0 ? ports[static_cast<std::size_t>(cbxComPorts->currentIndex())] : "";
  SetPlainToolTip(*cbxComPorts, selected.empty() ? std::string("Choose available serial port here")
                                                 : "Choose available serial port here\n" + selected);
  UpdateCaption();
}

void TfrmVornixSuiteMain::FitWindowToPage(bool force) {
  // Nothing happens while updates are locked or before the setup page exists.
  if (FUpdateControlsLocked || !FSetupPage) return;
  const QSize page = FSetupPage->size();
  // The page area takes the setup frame whole; the overview may need more.
  FSetupScroll->setMinimumSize(page + QSize(2, 2));
  if (isMaximized()) return;
  // The new sizes climb through the nested layouts by posted requests, and
  // the page control passes none on: the window's wanted size is only known
  // once they have arrived and the page control has told its own layout.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  pgcMain->updateGeometry();
  centralWidget()->layout()->activate();
  // A shown window's own layout keeps its minimum size, which would stop a
  // smaller size.
  if (isVisible()) layout()->activate();
  // Only when the page or the rows below it changed: a window the person
  // made larger stays so.
  const QSize wanted = sizeHint().expandedTo(QSize(page.width() + 16, 0));
  // Unless forced, an unchanged wanted size leaves the window as the person sized it.
  if (!force && wanted == FFittedSize) return;
  FFittedSize = wanted;
  resize(wanted);
}

void TfrmVornixSuiteMain::ApplyButtonColours() {
  // The slot buttons stand out from the panel: its colour with the
  // luminance set to 210 when it is very dark or very light, else 20 lower.
  QColor panel = palette().color(QPalette::Window).toHsl();
  // Qt gives lightness on a 0 to 255 scale; this works on a 0 to 240 scale and converts back. A
  // panel lightness of 240 gives 225, which lies between 170 and 230, so it becomes 205 and is
  // stored as 217. A lightness of 255 gives 240, which takes the fixed 210, stored as 223.
  int lum = panel.lightness() * 240 / 255;
  lum = (lum <= 170 || lum >= 230) ? 210 : lum - 20;
  QColor colour = QColor::fromHsl(panel.hslHue(), panel.hslSaturation(), lum * 255 / 240);
  for (QWidget* w : std::initializer_list<QWidget*>{btnCopy, btnPaste}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Button, colour);
    w->setPalette(p);
  }
  for (TESCButton* b : FESCButtons) {
    QPalette p = b->palette();
    p.setColor(QPalette::Button, colour);
    b->setPalette(p);
  }
}

} // namespace vornix
