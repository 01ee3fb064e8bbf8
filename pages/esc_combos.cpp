/*
 * Builds and runs a settings page that shows one controller's parameter set as a grid of group
 * boxes, most holding a value label over a rounded shape, undo and default buttons, and often a
 * scroll bar. BuildControls creates the widgets under fixed object names, and BindControls finds
 * them again by those names to fill FGroups and connect their signals, so the two must agree on
 * every prefix. UpdateWorkspace refreshes the whole page from Work() and Stored(). User edits go
 * through ScrollBarChanged or the click handlers into StoreValue, which writes Work() and then
 * refreshes the value, enable states and undo/default buttons. The FUpdating flag, set through
 * TUpdating, keeps the handlers from acting on changes the page makes to its own controls.
 */
#include "pages/esc_combos.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/qt_text.h"
#include "app/shape.h"
#include "app/user_action.h"
#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"

namespace vornix {

namespace {

// ValueOrange fills a value shape while its parameter is enabled; Gray marks unknown text, unlit
// lamps and lamps of an unknown colour.
constexpr TColor ValueOrange = 0x4F88FF;
constexpr TColor Gray = 0x808080;

// A text longer than its field ("25.5% per millisecond", a name of 16 wide
// letters) is drawn smaller, down to 6 pt, rather than cut: the field's
// group's font, or a smaller one that shows the text whole in room pixels.
void FitFont(QWidget& field, const QString& text, int room) {
  // Starting from the parent's font rather than the field's own lets a field that was shrunk for a
  // long text grow back once the text gets shorter, because setFont below changes the field's
  // font. Each pass measures at the current size and steps down half a point. For instance, a 9 pt
  // text too wide at 9 and 8.5 but fitting at 8 ends at 8; the loop never sets a size below 6.
  QFont font = field.parentWidget() ? field.parentWidget()->font() : field.font();
  for (qreal size = font.pointSizeF(); size > 6 && QFontMetrics(font).horizontalAdvance(text) > room; size -= 0.5)
    font.setPointSizeF(size - 0.5);
  field.setFont(font);
}

void FitValueText(QLabel& label, const std::string& text) {
  // The width is measured on the label's own QString after setting it, so it matches the text
  // actually drawn; 6 pixels of the label's width are kept free.
  SetPlainText(label, text);
  FitFont(label, label.text(), label.width() - 6);
}

// The room a line edit gives its text: inside its frame and its own margins,
// and one pixel for the cursor after the last letter.
int TextRoom(const QLineEdit& edit) {
  // The frame is counted on both sides. The margins come from the edit itself, and a further 2
  // pixels are taken at each side.
  const int frame = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &edit);
  const QMargins margins = edit.textMargins();
  return edit.width() - 2 * frame - margins.left() - margins.right() - 2 * 2 - 1;
}
constexpr TColor Navy = 0x800000;
constexpr TColor Blue = 0xFF0000;
constexpr TColor Red = 0x0000FF;
// Smallest gap that ScrollBarChanged and ValidateThrottlePair keep between the minimum and maximum
// throttle values.
constexpr std::uint16_t MinThrottleDifference = 140;

// ConnectGroup sets these as tool tips first; ShowUndoDefault clears them whenever a button is
// disabled.
const char* const UndoHint = "Undo changes";
const char* const DefaultHint = "Restore factory default value";
// Shown as the Misc group's tool tip while the throttle calibration parameter is disabled.
const char* const ThrottleCalDisabledHint = "Programming by TX is ignored when Motor Direction is set to Bidirectional.";
// These three messages go straight to ShowWarning when a validator finds a bad combination and
// resets the values.
const char* const InvalidThrottleMsg =
    "Invalid Min/Max Throttle parameter value combination was found\\nParameters will be set to default.";
const char* const InvalidPwmMsg =
    "Invalid Low/High PWM Frequency value combination was found\\nParameters will be set to default.";
const char* const InvalidCenterMsg = "Invalid PPM Center Throttle parameter value was found\\nParameter will be set to default.";

// Where each parameter's group sits before gaps are closed, in the order of
// the grid's columns.
struct TGridEntry {
  TVornixParameterID Id;
  int Col, Row;
};
// Each entry becomes one group box in BuildControls and sets its first cell in LayoutGroups. Row 1
// of columns 1 to 3 is left for the Name, Info and Misc groups. The two PWM frequency entries
// share column 4, row 5; PlaceAt checks for occupancy only when closing gaps, so both land there
// without a warning.
constexpr TGridEntry GridTable[] = {
    {Eep_Pgm_Rampup_Pwr_ID, 1, 2},       {Eep_Pgm_Temp_Prot_ID, 1, 3},         {Eep_Pgm_Enable_Power_Prot_ID, 1, 4},
    {Eep_Pgm_Volt_Prot_ID, 1, 5},        {Eep_Pgm_Curr_Prot_ID, 1, 6},         {Eep_Pgm_Sine_Mode_ID, 1, 7},
    {Eep_Pgm_SBUS_Channel_ID, 1, 8},     {Eep_Pgm_Direction_ID, 2, 2},         {Eep_Pgm_Demag_Comp_ID, 2, 3},
    {Eep_Pgm_Comm_Timing_ID, 2, 4},      {Eep_Pgm_Max_Acceleration_ID, 2, 5},  {Eep_Pgm_Curr_Sense_Cal_ID, 2, 6},
    {Eep_Pgm_Auto_Tlm_Mode_ID, 2, 7},    {Eep_Pgm_SPORT_Physical_ID_ID, 2, 8}, {Eep_Pgm_Min_Throttle_ID, 3, 2},
    {Eep_Pgm_Max_Throttle_ID, 3, 3},     {Eep_Pgm_Center_Throttle_ID, 3, 4},   {Eep_Pgm_Brake_On_Stop_ID, 3, 5},
    {Eep_Pgm_Nondamped_Mode_ID, 3, 6},   {Eep_Pgm_Stall_Prot_ID, 3, 7},        {Eep_Pgm_LED_Control_ID, 4, 1},
    {Eep_Pgm_Beep_Strength_ID, 4, 2},    {Eep_Pgm_Beacon_Strength_ID, 4, 3},   {Eep_Pgm_Beacon_Delay_ID, 4, 4},
    {Eep_Pgm_Pwm_Frequency_Lo_ID, 4, 5}, {Eep_Pgm_Pwm_Frequency_ID, 4, 5},     {Eep_Pgm_Pwm_Frequency_Hi_ID, 4, 6},
    {Eep_Note_Config_ID, 4, 7},
};

// Groups with a scroll bar; the LED and music groups have lamps and an
// editor instead.
bool HasScrollBar(TVornixParameterID id) { return id != Eep_Pgm_LED_Control_ID && id != Eep_Note_Config_ID; }

// Lamp colours by the hardware LED-capable value.
TColor LampColour(std::uint16_t capable) {
  switch (capable) {
  case _LedRed: return 0x0000FF;
  case _LedGreen: return 0x00FF00;
  case _LedBlue: return 0xFF9751;
  case _LedYellow: return 0x00FFFF;
  // Any other capability value is drawn gray, the same as an unlit lamp.
  default: return Gray;
  }
}

// Case-insensitive, so names made as "sbtnUndo_..." still match the lower-case prefixes used in
// BindControls.
bool StartsWithText(const QString& name, const char* prefix) { return name.startsWith(prefix, Qt::CaseInsensitive); }

QToolButton* MakeSmallButton(QWidget* parent, const QString& name, const QIcon& icon, const char* text) {
  // The object name matters: BindControls sorts buttons by it, and UndoClick and DefaultClick
  // refuse a button whose name lacks "undo" or "default".
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(icon);
  b->setText(text);
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  b->setAutoRaise(true);
  // Every button starts in the undo slot; callers move the default button to x 158.
  b->setGeometry(134, 15, 20, 20);
  return b;
}

void SetTextColour(QWidget& w, TColor colour) { SetEnabledTextColour(w, QPalette::WindowText, ToQColor(colour)); }

// Shows defaults while no manager is connected.
class TEmptyWorkspace : public TESCSetupWorkspace {
public:
  // Both parameter sets are default-constructed and live as long as the single instance.
  TVornix& VornixWork() override { return FWork; }
  const TVornix& VornixStored() const override { return FStored; }
  // Makes the top bar read "ESC 1" while no manager is set.
  int CurrentESCNum() const override { return 1; }
  TConnectionMode CurrentConnectionMode() const override { return con_None; }
  // Never reached from MusicClick, which returns early when no manager is set.
  bool DoShowMusicEditor() override { return false; }

private:
  TVornix FWork, FStored;
};

TEmptyWorkspace& EmptyWorkspace() {
  // Function-local static: built on first use and shared by every page.
  static TEmptyWorkspace empty;
  return empty;
}

// Builds the Info group's tool tip. A failed read gives only a short notice; otherwise the first
// line says valid or invalid, followed by the layout, firmware and connection lines and a list of
// the hardware features found.
std::string InfoHint(const TVornix& w, int slot, TConnectionMode mode) {
  if (w.ReadSettingResult() >= _SetupReadFailed) return FormatMsg("Setup data still invalid.\\nPlease Read a valid ESC Setup");
  // Any one of a partial read, a failed flash, restored settings or the wrong release kind marks
  // the setup as invalid, while still showing its details.
  const bool invalid =
      w.ReadSettingResult() != _SetupReadSuccess || w.IsFlashFailed() || w.IsSettingsRestored() || w.IsWrongReleaseKind();
  std::string h =
      invalid ? FormatMsg("Invalid ESC Setup loaded for ESC# %d:", slot) : FormatMsg("Valid ESC Setup loaded for ESC# %d:", slot);
  h += FormatMsg("\\n%s", w._Eep_ESC_Layout());
  h += FormatMsg("\\nwith %s rev: %s", "Vornix_32", w.FirmwareRevStr());
  h += FormatMsg("\\n(Eep_Layout_Rev %d)", w._Eep_Layout_Revision());
  // The connection line appears only when connected or when a bootloader revision is known.
  if (mode != con_None || w.BootloaderRev != 0)
    h += FormatMsg("\\n%s %s", ConnectionModeName(mode), BootloaderRevText(w.BootloaderRev));
  // Input protocol and frame counters are added only for layout revision 41 and later.
  if (w._Eep_Layout_Revision() >= 41) {
    h += FormatMsg("\\n       Input Protocol: %s", InputProtocolName(w.InputProtocol));
    h += FormatMsg("\\n       Input Frames Good: %u / Bad: %u", w.DshotGoodFrames, w.DshotBadFrames);
  }
  h += FormatMsg("\\n\\nto be used for Multicopter motors");
  h += FormatMsg("\\n\\nSpecial ESC hardware info:\\n");
  h += FormatMsg("- supports \"Damped\" mode");
  h += w.IsParameterValid(Eep_Pgm_Nondamped_Mode_ID) ? FormatMsg(" (switchable to \"Non Damped Mode\")")
                                                     : FormatMsg(" (always enabled)");
  if (w.IsProgrammableBrakeForceCapable()) h += FormatMsg("\\n- supports \"Programmable brake force\"");
  if (w.IsParameterValid(Eep_Pgm_LED_Control_ID) && !w.IsShowLEDOptionFake()) h += FormatMsg("\\n- supports \"LED Control\"");
  if (w.IsParameterValid(Eep_Pgm_Volt_Prot_ID)) h += FormatMsg("\\n- supports \"Low Voltage Protection\"");
  // The "NOT supports" line appears only when the current-protection option is not shown as
  // supported.
  if (w.IsParameterValid(Eep_Pgm_Curr_Prot_ID) && !w.IsShowCurrentProtOptionFake())
    h += FormatMsg("\\n- supports \"Current Protection\"");
  else if (w.IsCurrentProtectionFalselyHardEnabled()) h += FormatMsg("\\n- NOT supports \"Current Protection\"");
  if (w.IsProgrammablePwmFreqMinMaxCapable()) h += FormatMsg("\\n- supports \"Extended PWM Frequency range\"");
  if (w.IsParameterValid(Eep_Pgm_SPORT_Physical_ID_ID)) h += FormatMsg("\\n- supports \"S.PORT\"");
  return h;
}

// Keeps the change handlers quiet and the page from repainting while the
// controls are filled.
class TUpdating {
public:
  // The previous flag and repaint state are saved, so a nested TUpdating restores what the outer
  // one set rather than clearing it early.
  TUpdating(QWidget& page, bool& flag) : FPage(page), FFlag(flag), FWas(flag), FRepaint(page.updatesEnabled()) {
    FFlag = true;
    FPage.setUpdatesEnabled(false);
  }
  ~TUpdating() {
    FFlag = FWas;
    FPage.setUpdatesEnabled(FRepaint);
  }
  // Not copyable, so the restore in the destructor runs exactly once per scope.
  TUpdating(const TUpdating&) = delete;
  TUpdating& operator=(const TUpdating&) = delete;

private:
  QWidget& FPage;
  bool& FFlag;
  bool FWas;
  bool FRepaint;
};

} // namespace

// The order is required: BindControls looks up the widgets that BuildControls made, and
// Init(nullptr) then fills them from the empty workspace with the page disabled.
TfraESCCombos::TfraESCCombos(QWidget* parent) : QFrame(parent) {
  setObjectName("fraESCCombos");
  BuildControls();
  BindControls();
  Init(nullptr);
}

// n counts from 1; an n outside the array makes at() throw.
QLabel* TfraESCCombos::LedLabel(int n) const { return FLedLabels.at(static_cast<std::size_t>(n - 1)); }

// The groups are made here and found again by their names, as every group
// box named "grb_" + a parameter's key name belongs to that parameter.
void TfraESCCombos::BuildControls() {
  lblESCNum = new QLabel(this);
  lblESCNum->setObjectName("lblESCNum");
  lblESCNum->setTextFormat(Qt::PlainText);
  // The top strip of height InfoBarHeight holds the number and layout labels; CellOrigin starts
  // the grid below it.
  lblESCNum->setGeometry(8, 3, 60, InfoBarHeight - 4);
  QFont bold = lblESCNum->font();
  bold.setBold(true);
  lblESCNum->setFont(bold);
  lblLayout = new QLabel(this);
  lblLayout->setObjectName("lblLayout");
  lblLayout->setTextFormat(Qt::PlainText);
  // The layout label spans three grid columns.
  lblLayout->setGeometry(70, 3, 3 * ColStep, InfoBarHeight - 4);
  lblLayout->setFont(bold);

  // Made once for all the groups: each is read from the style's image files,
  // which for a hundred buttons would hold up the window's first showing.
  const QIcon undoIcon = style()->standardIcon(QStyle::SP_ArrowBack);
  const QIcon defaultIcon = style()->standardIcon(QStyle::SP_DialogResetButton);
  for (const TGridEntry& e : GridTable) {
    // The key's "Eep_" prefix is stripped for the child names, so "shp_", "lbl_", "scb_" and the
    // button names use the rest.
    const QString key = QString::fromStdString(ParameterKeyName(e.Id));
    const QString tail = key.mid(4); // without "Eep_"
    auto* box = new QGroupBox(this);
    box->setObjectName("grb_" + key);
    box->resize(GroupWidth, GroupHeight);
    auto* shape = new TShape(TShape::stRoundRect, box);
    shape->setObjectName("shp_" + tail);
    shape->setGeometry(6, 17, 124, 18);
    shape->SetBrushColor(ValueOrange);
    // Same rectangle as the shape; created later, so Qt stacks it on top and the text sits over
    // the fill.
    auto* label = new TClickLabel(box);
    label->setObjectName("lbl_" + tail);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(6, 17, 124, 18);
    MakeSmallButton(box, "sbtnUndo_" + tail, undoIcon, "Undo");
    MakeSmallButton(box, "sbtnDefault_" + tail, defaultIcon, "Default")->move(158, 15);
    if (HasScrollBar(e.Id)) {
      auto* bar = new QScrollBar(Qt::Horizontal, box);
      bar->setObjectName("scb_" + tail);
      bar->setGeometry(6, 37, 173, 15);
    }
  }

  // LED lamps and their labels below the value text.
  QGroupBox* led = findChild<QGroupBox*>("grb_" + QString::fromStdString(ParameterKeyName(Eep_Pgm_LED_Control_ID)));
  for (int i = 0; i < 4; ++i) {
    auto* lamp = new TShape(TShape::stCircle, led);
    lamp->setObjectName(QStringLiteral("shpLED%1").arg(i + 1));
    // Each lamp and its label take 31 pixels; ShowLeds sizes the value label to match (31 per
    // lamp, minus 3).
    lamp->setGeometry(8 + 31 * i, 38, 12, 12);
    auto* text = new TClickLabel(led);
    text->setObjectName(QStringLiteral("lblLED%1").arg(i + 1));
    text->setGeometry(22 + 31 * i, 36, 18, 16);
    QFont small = text->font();
    // Two points smaller, but never below 6.
    small.setPointSize(std::max(6, small.pointSize() - 2));
    text->setFont(small);
    FLedLamps[static_cast<std::size_t>(i)] = lamp;
    FLedLabels[static_cast<std::size_t>(i)] = text;
    // i is captured by value; LedClicked counts lamps from 1, and both the lamp and its label
    // toggle it.
    connect(lamp, &TShape::clicked, this, [this, i] { RunUserAction([&] { LedClicked(i + 1); }); });
    connect(text, &TClickLabel::clicked, this, [this, i] { RunUserAction([&] { LedClicked(i + 1); }); });
  }

  QGroupBox* music = findChild<QGroupBox*>("grb_" + QString::fromStdString(ParameterKeyName(Eep_Note_Config_ID)));
  btnMusicEditor = new QPushButton("Music Editor", music);
  btnMusicEditor->setObjectName("btnMusicEditor");
  // The music group has no scroll bar (see HasScrollBar), so this button takes that row.
  btnMusicEditor->setGeometry(6, 36, 173, 17);
  btnMusicEditor->setToolTip("Click to enter the Music Editor");
  connect(btnMusicEditor, &QPushButton::clicked, this, [this] { RunUserAction([this] { MusicClick(); }); });

  grbName = new QGroupBox("Name", this);
  grbName->setObjectName("grbName");
  grbName->resize(GroupWidth, GroupHeight);
  edtName = new QLineEdit(grbName);
  edtName->setObjectName("edtName");
  edtName->setGeometry(6, 20, 124, 22);
  edtName->setMaxLength(16);
  // The name field holds 16 bytes of 8-bit text; only printable ASCII keeps
  // one character to one byte and shows alike everywhere.
  edtName->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\x20-\\x7E]{0,16}")), edtName));
  btnNameUndo = MakeSmallButton(grbName, "sbtnUndo_Name", undoIcon, "Undo");
  btnNameDef = MakeSmallButton(grbName, "sbtnDefault_Name", defaultIcon, "Default");
  btnNameDef->move(158, 15);
  // textEdited fires only for typing, not for setText, so the page's own setText calls never come
  // back into NameEdited.
  connect(edtName, &QLineEdit::textEdited, this, [this](const QString& t) { RunUserAction([&] { NameEdited(t); }); });
  // textChanged fires for both typing and setText, so the font is refitted after programmatic
  // changes as well.
  connect(edtName, &QLineEdit::textChanged, this, [this](const QString& t) { FitFont(*edtName, t, TextRoom(*edtName)); });
  // The name group carries its own buttons and handlers because BindControls skips it: "grbName"
  // lacks the "grb_Eep_" prefix.
  connect(btnNameUndo, &QToolButton::clicked, this, [this] { RunUserAction([this] { UndoClick(btnNameUndo, Eep_Name_ID); }); });
  connect(btnNameDef, &QToolButton::clicked, this, [this] { RunUserAction([this] { DefaultClick(btnNameDef, Eep_Name_ID); }); });

  grbInfo = new QGroupBox("Info", this);
  grbInfo->setObjectName("grbInfo");
  grbInfo->resize(GroupWidth, GroupHeight);
  // Plain-text labels 16 pixels high, all children of the Info group.
  auto makeInfoLabel = [this](const char* name, int x, int y, int w) {
    auto* l = new QLabel(grbInfo);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(x, y, w, 16);
    return l;
  };
  lblInfoFor = makeInfoLabel("lblInfoFor", 8, 17, 22);
  lblInfoMode = makeInfoLabel("lblInfoMode", 30, 17, 80);
  lblInfoMotors = makeInfoLabel("lblInfoMotors", 110, 17, 60);
  lblInfoFirmware = makeInfoLabel("lblInfoFirmware", 8, 35, 62);
  lblInfoRevLabel = makeInfoLabel("lblInfoRevLabel", 70, 35, 60);
  lblInfoRev = makeInfoLabel("lblInfoRev", 130, 35, 50);
  lblInfoFor->setText("for");
  lblInfoMotors->setText("Motors");
  lblInfoFirmware->setText("Vornix_32");

  grbMisc = new QGroupBox("Misc", this);
  grbMisc->setObjectName("grbMisc");
  grbMisc->resize(GroupWidth, GroupHeight);
  chbThrottleCal = new QCheckBox(grbMisc);
  // Named after the parameter key, but grbMisc is not bound by BindControls; the Misc buttons are
  // connected here instead.
  chbThrottleCal->setObjectName("chb_" + QString::fromStdString(ParameterKeyName(Eep_Pgm_Enable_Throttle_Cal_ID)));
  chbThrottleCal->setGeometry(6, 20, 128, 22);
  QFont smaller = chbThrottleCal->font();
  // 90% of the normal size so the caption fits beside the buttons.
  smaller.setPointSizeF(smaller.pointSizeF() * 0.9);
  chbThrottleCal->setFont(smaller);
  btnMiscUndo = MakeSmallButton(grbMisc, "sbtnUndo_Misc", undoIcon, "Undo");
  btnMiscDef = MakeSmallButton(grbMisc, "sbtnDefault_Misc", defaultIcon, "Default");
  btnMiscDef->move(158, 15);
  // clicked is not emitted by setChecked, so refreshing the box from StoreValue or UpdateWorkspace
  // does not call the handler again.
  connect(chbThrottleCal, &QCheckBox::clicked, this, [this](bool on) { RunUserAction([&] { ThrottleCalClicked(on); }); });
  connect(btnMiscUndo, &QToolButton::clicked, this,
          [this] { RunUserAction([this] { UndoClick(btnMiscUndo, Eep_Pgm_Enable_Throttle_Cal_ID); }); });
  connect(btnMiscDef, &QToolButton::clicked, this,
          [this] { RunUserAction([this] { DefaultClick(btnMiscDef, Eep_Pgm_Enable_Throttle_Cal_ID); }); });
}

void TfraESCCombos::BindControls() {
  // Only the page's direct children, so group boxes nested deeper are never taken as parameter
  // groups.
  for (QGroupBox* box : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QString name = box->objectName();
    if (!StartsWithText(name, "grb_Eep_")) continue;
    // mid(4) drops "grb_" and leaves the parameter's key name.
    const TVornixParameterID id = ParameterIdByKeyName(name.mid(4).toStdString());
    // The name group is handled on its own.
    if (id == Eep_Invalid_ID || id == Eep_Name_ID) continue;
    TVornixParameterControlGroup& g = FGroups[id];
    g.GroupBox = box;
    for (QObject* child : box->children()) {
      const QString n = child->objectName();
      // Children with other names, such as the LED lamps "shpLED1" and the music button, match no
      // prefix and stay unbound.
      if (StartsWithText(n, "scb_")) g.scBar = qobject_cast<QScrollBar*>(child);
      else if (StartsWithText(n, "lbl_")) g.lbl = qobject_cast<TClickLabel*>(child);
      else if (StartsWithText(n, "shp_")) g.shp = qobject_cast<TShape*>(child);
      else if (StartsWithText(n, "sbtnundo")) g.btnUndo = qobject_cast<QToolButton*>(child);
      else if (StartsWithText(n, "sbtndefault")) g.btnDef = qobject_cast<QToolButton*>(child);
      // Every child of the box, bound or not, is tagged with the parameter ID.
      child->setProperty("ParameterID", static_cast<int>(id));
    }
    box->setProperty("ParameterID", static_cast<int>(id));
    ConnectGroup(id);
  }
}

void TfraESCCombos::ConnectGroup(TVornixParameterID id) {
  TVornixParameterControlGroup& g = FGroups[id];
  if (g.scBar)
    connect(g.scBar, &QScrollBar::valueChanged, this, [this, id](int v) {
      if (!FUpdating) RunUserAction([&] { ScrollBarChanged(id, v); });
    });
  if (g.btnUndo) {
    g.btnUndo->setToolTip(UndoHint);
    QToolButton* b = g.btnUndo;
    // The button is passed along so UndoClick can check its object name.
    connect(b, &QToolButton::clicked, this, [this, b, id] { RunUserAction([&] { UndoClick(b, id); }); });
  }
  if (g.btnDef) {
    g.btnDef->setToolTip(DefaultHint);
    QToolButton* b = g.btnDef;
    connect(b, &QToolButton::clicked, this, [this, b, id] { RunUserAction([&] { DefaultClick(b, id); }); });
  }
  if (id == Eep_Note_Config_ID && g.lbl) {
    // Clicking or double-clicking the music value label opens the editor, the same as the Music
    // Editor button.
    connect(g.lbl, &TClickLabel::clicked, this, [this] { RunUserAction([this] { MusicClick(); }); });
    connect(g.lbl, &TClickLabel::doubleClicked, this, [this] { RunUserAction([this] { MusicClick(); }); });
  }
}

void TfraESCCombos::Init(TESCSetupWorkspace* manager) {
  FManager = manager;
  // Without a manager the page is disabled and shows the empty workspace's defaults.
  setEnabled(manager != nullptr);
  UpdateWorkspace();
}

// Callers always get a workspace: the shared empty one stands in while no manager is set.
TESCSetupWorkspace& TfraESCCombos::Manager() const { return FManager ? *FManager : EmptyWorkspace(); }

// Columns and rows count from 1. Column 2, row 3 gives x = 5 + ColStep and y = InfoBarHeight + 3 +
// 2 × RowStep.
QPoint TfraESCCombos::CellOrigin(int col, int row) { return {5 + ColStep * (col - 1), InfoBarHeight + 3 + RowStep * (row - 1)}; }

QPoint TfraESCCombos::Cell(TVornixParameterID id) const {
  // The Name, throttle calibration and Info groups are not in FGroups, so their boxes are picked
  // here; Eep_Invalid_ID stands for the Info group, as in LayoutGroups.
  QGroupBox* box = id == Eep_Name_ID                      ? grbName
                   : id == Eep_Pgm_Enable_Throttle_Cal_ID ? grbMisc
                   : id == Eep_Invalid_ID                 ? grbInfo
                                                          : FGroups[id].GroupBox;
  const auto found = FCells.find(box);
  // A box that was never placed gives QPoint(), that is (0, 0).
  return found == FCells.end() ? QPoint() : found->second;
}

void TfraESCCombos::UpdateWorkspace() {
  TUpdating updating(*this, FUpdating);
  const TVornix& w = Work();

  FillTopBar();
  for (int i = 0; i < ParameterCount; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    TVornixParameterControlGroup& g = FGroups[id];
    if (!g.GroupBox) continue;
    // Visibility must be set before LayoutGroups, because PlaceAt's occupancy check and
    // SizeAndTabOrder both go by isHidden.
    g.GroupBox->setVisible(w.IsParameterValid(id));
    g.GroupBox->setTitle(ToQString(ParameterCaption(id)));
    // Ranges are set before ShowValue below, so a new value is not clamped to the old range; any
    // clamping signal here is muted by FUpdating.
    if (g.scBar) g.scBar->setRange(w.GetParameterMin(id), w.GetParameterMax(id));
    SetPlainToolTip(*g.GroupBox, w.GetParameterHint(id));
  }
  LayoutGroups();
  FillInfoGroup();

  chbThrottleCal->setVisible(w.IsParameterValid(Eep_Pgm_Enable_Throttle_Cal_ID));
  chbThrottleCal->setText(ToQString(ParameterCaption(Eep_Pgm_Enable_Throttle_Cal_ID)));
  SetPlainToolTip(*chbThrottleCal, w.GetParameterHint(Eep_Pgm_Enable_Throttle_Cal_ID));

  SetPlainToolTip(*grbName, FormatMsg("ESC# %d - Name:\\nName of the individual ESC.\\nMay help to avoid confusion.",
                                      Manager().CurrentESCNum()));
  // The name cannot be edited after a failed flash or with restored settings.
  grbName->setEnabled(!w.IsFlashFailed() && !w.IsSettingsRestored());
  // setText is skipped when the text already matches, because it would move the cursor and clear
  // the edit's undo history.
  if (edtName->text() != ToQString(w._Eep_Name())) edtName->setText(ToQString(w._Eep_Name()));

  // Every ID is tried; ShowValue skips IDs without a bound group.
  for (int i = 0; i < ParameterCount; ++i) ShowValue(static_cast<TVornixParameterID>(i));
  chbThrottleCal->setChecked(w.GetParameterValue(Eep_Pgm_Enable_Throttle_Cal_ID) == 1);
  ShowLeds();
  ShowEnableStates();
  ShowUndoDefault();
  // Runs last, as it reads the final positions and visibility.
  SizeAndTabOrder();
}

// Redoes only the parts that set colours, from constants or from the palette, without laying the
// grid out again.
void TfraESCCombos::ApplyStyleToControls() {
  TUpdating updating(*this, FUpdating);
  FillTopBar();
  FillInfoGroup();
  ShowLeds();
  ShowEnableStates();
}

// The page stays disabled whenever no manager is set, whatever disable says.
void TfraESCCombos::SetControlsDisabled(bool disable) { setEnabled(!disable && FManager != nullptr); }

void TfraESCCombos::FillTopBar() {
  const TVornix& w = Work();
  SetPlainText(*lblESCNum, FormatMsg("ESC %d", Manager().CurrentESCNum()));
  std::string layout = w._Eep_ESC_Layout();
  if (layout.empty()) {
    SetPlainText(*lblLayout, "Unknown ESC");
    SetTextColour(*lblLayout, Gray);
  } else {
    // Underscores become spaces, so "A_B" shows as "A B".
    std::replace(layout.begin(), layout.end(), '_', ' ');
    SetPlainText(*lblLayout, layout);
    SetTextColour(*lblLayout, Navy);
  }
}

void TfraESCCombos::FillInfoGroup() {
  const TVornix& w = Work();
  // Reset on every call, so a "Proto:" or "Beta:" label from an earlier setup does not linger.
  lblInfoRevLabel->setText("Revision:");
  SetTextColour(*lblInfoRevLabel, 0x000000);
  // A failed read shows placeholders in gray instead of a revision.
  if (w.ReadSettingResult() >= _SetupReadFailed) {
    lblInfoMode->setText("???");
    lblInfoRev->setText("xx.x");
    SetTextColour(*lblInfoMode, Gray);
    SetTextColour(*lblInfoRev, Gray);
  } else {
    SetPlainText(*lblInfoRev, w.FirmwareRevStr());
    SetTextColour(*lblInfoRev, 0x000000);
    // The wrong release kind takes precedence over beta; both show the label in Red.
    if (w.IsWrongReleaseKind()) {
      lblInfoRevLabel->setText("Proto:");
      SetTextColour(*lblInfoRevLabel, Red);
    } else if (w.IsVornix32Beta()) {
      lblInfoRevLabel->setText("Beta:");
      SetTextColour(*lblInfoRevLabel, Red);
    }
    lblInfoMode->setText("Multicopter");
    SetTextColour(*lblInfoMode, Blue);
  }
  SetPlainToolTip(*grbInfo, InfoHint(w, Manager().CurrentESCNum(), Manager().CurrentConnectionMode()));
}

void TfraESCCombos::LayoutGroups() {
  // Cleared first, so boxes placed by an earlier layout do not count when checking occupancy.
  FCells.clear();
  PlaceAt(Eep_Name_ID, grbName, 1, 1, false);
  PlaceAt(Eep_Invalid_ID, grbInfo, 2, 1, false);
  PlaceAt(Eep_Pgm_Enable_Throttle_Cal_ID, grbMisc, 3, 1, false);
  // First pass: every table entry goes to its table cell without checks, hidden or not.
  for (const TGridEntry& e : GridTable) PlaceAt(e.Id, FGroups[e.Id].GroupBox, e.Col, e.Row, false);

  // Missing sensors leave holes in the first columns; the groups below
  // move up into them.
  const TVornix& w = Work();
  const bool volt = w.IsParameterValid(Eep_Pgm_Volt_Prot_ID);
  const bool curr = w.IsParameterValid(Eep_Pgm_Curr_Prot_ID);
  auto move = [this](TVornixParameterID id, int col, int row) { PlaceAt(id, FGroups[id].GroupBox, col, row, true); };
  // With neither sensor, column 1 rows 5 and 6 are empty. Sine mode, auto telemetry, stall
  // protection and S.PORT each move up, and the SBUS group goes to column 1 row 7, or to column 3
  // row 6 when the non-damped group is absent.
  if (!volt && !curr) {
    move(Eep_Pgm_Sine_Mode_ID, 1, 5);
    move(Eep_Pgm_Auto_Tlm_Mode_ID, 1, 6);
    move(Eep_Pgm_Stall_Prot_ID, 2, 6);
    if (w.IsParameterValid(Eep_Pgm_Nondamped_Mode_ID)) move(Eep_Pgm_SBUS_Channel_ID, 1, 7);
    else move(Eep_Pgm_SBUS_Channel_ID, 3, 6);
    move(Eep_Pgm_SPORT_Physical_ID_ID, 2, 7);
  } else if (!curr) {
    move(Eep_Pgm_Sine_Mode_ID, 1, 6);
    move(Eep_Pgm_Auto_Tlm_Mode_ID, 2, 6);
    move(Eep_Pgm_Stall_Prot_ID, 1, 7);
    move(Eep_Pgm_SBUS_Channel_ID, 2, 7);
    move(Eep_Pgm_SPORT_Physical_ID_ID, 3, 7);
  }
  // Without the high PWM frequency group, the music group moves up into column 4, row 6.
  if (!w.IsParameterValid(Eep_Pgm_Pwm_Frequency_Hi_ID)) move(Eep_Note_Config_ID, 4, 6);
}

void TfraESCCombos::PlaceAt(TVornixParameterID id, QGroupBox* box, int col, int row, bool closingGap) {
  (void)id;
  if (!box) return;
  // Columns and rows count from 1 up to MaxCol and MaxRow; anything else throws.
  if (col < 1 || col > MaxCol || row < 1 || row > MaxRow) throw std::logic_error("Col/Row exceed matrix");
  // Only a visible box that is moving into a gap is checked, and only against visible boxes. A
  // clash shows a warning, but the box is placed anyway.
  if (closingGap && !box->isHidden()) {
    for (const auto& [other, cell] : FCells)
      if (other != box && !other->isHidden() && cell == QPoint(col, row)) {
        ShowWarning("Col/Row occupied in matrix");
        break;
      }
  }
  FCells[box] = QPoint(col, row);
  box->move(CellOrigin(col, row));
}

void TfraESCCombos::ShowValue(TVornixParameterID id) {
  TVornixParameterControlGroup& g = FGroups[id];
  if (!g.GroupBox) return;
  const TVornix& w = Work();
  const std::uint16_t value = w.GetParameterValue(id);
  // The flag is saved and set around setValue so the scroll bar's valueChanged is ignored, even
  // when called outside a TUpdating scope.
  const bool wasUpdating = FUpdating;
  FUpdating = true;
  if (g.scBar) g.scBar->setValue(value);
  FUpdating = wasUpdating;
  if (g.lbl) FitValueText(*g.lbl, w.GetParameterValueDesc(id, value));
}

void TfraESCCombos::ShowLeds() {
  const TVornix& w = Work();
  const bool valid = w.IsParameterValid(Eep_Pgm_LED_Control_ID);
  // A zero count hides all four lamps when the LED parameter is not valid.
  const int count = valid ? w._HW_LED_Count() : 0;
  const std::uint16_t control = w.GetParameterValue(Eep_Pgm_LED_Control_ID);
  for (int i = 0; i < 4; ++i) {
    TShape* lamp = FLedLamps[static_cast<std::size_t>(i)];
    TClickLabel* text = FLedLabels[static_cast<std::size_t>(i)];
    lamp->setVisible(i < count);
    text->setVisible(i < count);
    // Each lamp owns two bits and is lit only when both are set: lamp index 2 uses 3 << 4, that is
    // bits 4 and 5.
    const unsigned bits = 3u << (2 * i);
    const bool on = (control & bits) == bits;
    // The per-lamp capability IDs are taken as consecutive from Eep_Hw_LED_Capable_0_ID.
    const auto capable =
        static_cast<TLedColor>(w.GetParameterValue(static_cast<TVornixParameterID>(Eep_Hw_LED_Capable_0_ID + i)));
    lamp->SetBrushColor(on ? LampColour(w.FixedHw_LED_Capable_Value(capable)) : Gray);
    text->setText(on ? "On" : "Off");
  }
  // The value text spans the lamps.
  if (TClickLabel* lbl = FGroups[Eep_Pgm_LED_Control_ID].lbl; lbl && count > 0) {
    // The value label and its shape cover exactly the visible lamps: two lamps give 31 × 2 − 3 =
    // 59 pixels. With no lamps they keep their last size.
    const int width = 31 * count - 3;
    lbl->setGeometry(6, 17, width, 18);
    FGroups[Eep_Pgm_LED_Control_ID].shp->setGeometry(6, 17, width, 18);
  }
}

void TfraESCCombos::ShowEnableStates() {
  const TVornix& w = Work();
  // A disabled value shape takes the window colour, so it disappears into the panel.
  const TColor panel = ToTColor(palette().color(QPalette::Window));
  for (int i = 0; i < ParameterCount; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    TVornixParameterControlGroup& g = FGroups[id];
    if (!g.GroupBox) continue;
    // A parameter counts as enabled only when both checks agree.
    const bool enabled = w.IsParameterEnabled(id) && w.IsParameterHardEnabled(id);
    // The music shape is also blanked while the editor is open.
    const bool musicOpen = id == Eep_Note_Config_ID && FMusicEditorOpen;
    if (g.shp) g.shp->SetBrushColor(enabled && !musicOpen ? ValueOrange : panel);
    if (g.scBar) {
      g.scBar->setEnabled(enabled);
      // The hint is removed while the bar is disabled.
      SetPlainToolTip(*g.scBar, enabled ? w.GetParameterHint(id) : std::string());
    }
  }
  const bool calEnabled = w.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID);
  chbThrottleCal->setEnabled(calEnabled);
  SetPlainToolTip(*grbMisc, calEnabled ? w.GetParameterHint(Eep_Pgm_Enable_Throttle_Cal_ID) : ThrottleCalDisabledHint);
}

void TfraESCCombos::ShowUndoDefault() {
  const TVornix& w = Work();
  const TVornix& s = Stored();
  // Missing buttons are skipped, and a disabled button shows no tool tip.
  auto set = [](QToolButton* b, bool enabled, const char* hint) {
    if (!b) return;
    b->setEnabled(enabled);
    b->setToolTip(enabled ? hint : "");
  };
  for (int i = 0; i < ParameterCount; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    TVornixParameterControlGroup& g = FGroups[id];
    if (!g.GroupBox) continue;
    // Undo is offered when the working value differs from the stored one, and default when it is
    // not already the default.
    bool undo = w.GetParameterValue(id) != s.GetParameterValue(id);
    bool def = !w.IsParameterValueDefault(id);
    // The music group also compares the note array, so a change to either part enables its
    // buttons.
    if (id == Eep_Note_Config_ID) {
      undo = w._Eep_Note_Array() != s._Eep_Note_Array() || w.GetParameterValue(id) != s.GetParameterValue(id);
      def = !(w.IsParameterValueDefault(Eep_Note_Array_ID) && w.IsParameterValueDefault(id));
    }
    set(g.btnUndo, undo, UndoHint);
    set(g.btnDef, def, DefaultHint);
  }
  set(btnNameUndo, w._Eep_Name() != s._Eep_Name(), UndoHint);
  set(btnNameDef, !w._Eep_Name().empty(), DefaultHint);
  // Both Misc buttons stay disabled while calibration itself is disabled.
  const bool cal = w.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID);
  set(btnMiscUndo,
      cal && w.GetParameterValue(Eep_Pgm_Enable_Throttle_Cal_ID) != s.GetParameterValue(Eep_Pgm_Enable_Throttle_Cal_ID),
      UndoHint);
  set(btnMiscDef, cal && !w.IsParameterValueDefault(Eep_Pgm_Enable_Throttle_Cal_ID), DefaultHint);
  TVornixParameterControlGroup& music = FGroups[Eep_Note_Config_ID];
  // Hidden, not just disabled, while the music editor is open.
  if (music.btnUndo) music.btnUndo->setVisible(!FMusicEditorOpen);
  if (music.btnDef) music.btnDef->setVisible(!FMusicEditorOpen);
}

void TfraESCCombos::SizeAndTabOrder() {
  // Starts with a 1-pixel strip as tall as the top bar, so the page always covers that bar.
  QRect used(0, 0, 1, InfoBarHeight);
  std::vector<std::pair<QPoint, QGroupBox*>> order;
  for (const auto& [box, cell] : FCells) {
    if (box->isHidden()) continue;
    used |= box->geometry();
    order.emplace_back(cell, box);
  }
  // QRect::right() and bottom() are the last pixel inside, so the page gets 6 and 4 pixels more
  // than the groups use.
  setFixedSize(used.right() + 6, used.bottom() + 4);
  // Column by column, top to bottom.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first.x() != b.first.x() ? a.first.x() < b.first.x() : a.first.y() < b.first.y();
  });
  QWidget* previous = nullptr;
  for (const auto& entry : order) {
    // findChildren returns every nested widget of the box; widgets that take no focus, such as
    // labels, are left out of the chain, which runs on from one box to the next.
    for (QWidget* w : entry.second->findChildren<QWidget*>()) {
      if (w->focusPolicy() == Qt::NoFocus) continue;
      if (previous) QWidget::setTabOrder(previous, w);
      previous = w;
    }
  }
}

void TfraESCCombos::StoreValue(TVornixParameterID id, std::uint16_t value) {
  // The value is written first; everything after only redraws from Work().
  Work().SetParameterValue(id, value);
  {
    // Inner scope, so FUpdating and repainting are restored before update() asks for the repaint.
    TUpdating updating(*this, FUpdating);
    ShowValue(id);
    if (id == Eep_Pgm_LED_Control_ID) ShowLeds();
    if (id == Eep_Pgm_Enable_Throttle_Cal_ID) chbThrottleCal->setChecked(Work().GetParameterValue(id) == 1);
    // Direction, beacon strength and sine mode switch other settings on and
    // off; refreshing every enable state covers them all.
    ShowEnableStates();
    ShowUndoDefault();
  }
  update();
}

void TfraESCCombos::ScrollBarChanged(TVornixParameterID id, int position) {
  // Positions the page sets on its own bars, or any call made while FUpdating is set, are ignored.
  if (FUpdating) return;
  TVornix& w = Work();
  int value = position;
  switch (id) {
  case Eep_Pgm_Min_Throttle_ID: {
    // A bad pair is reset to defaults by the validator and this move is dropped.
    if (!ValidateThrottlePair()) return;
    const int max = w.GetParameterValue(Eep_Pgm_Max_Throttle_ID);
    // The minimum is pushed down to keep the gap: with the maximum at 1000, a minimum of 900
    // becomes 860. No adjustment happens while the maximum is below the gap.
    if (max >= MinThrottleDifference && max - value < MinThrottleDifference) value = max - MinThrottleDifference;
    // A low maximum would push the minimum out of its range: the minimum
    // stops at its lowest value and the maximum moves up instead.
    const int lowest = w.GetParameterMin(id);
    if (value < lowest) {
      value = lowest;
      // The maximum is stored before the minimum. For instance, with a lowest minimum of 20 and a
      // maximum of 150, a minimum of 10 becomes 20 and the maximum becomes 160.
      StoreValue(Eep_Pgm_Max_Throttle_ID, static_cast<std::uint16_t>(lowest + MinThrottleDifference));
    }
    break;
  }
  case Eep_Pgm_Max_Throttle_ID: {
    if (!ValidateThrottlePair()) return;
    const int min = w.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
    // At least the minimum plus 140, at most the parameter's maximum, which wins if the two
    // conflict. With the minimum at 100, 200 becomes 240.
    value = std::min<int>(std::max(value, min + MinThrottleDifference), w.GetParameterMax(id));
    break;
  }
  case Eep_Pgm_Center_Throttle_ID: {
    if (!ValidateCenter()) return;
    const int min = w.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
    const int max = w.GetParameterValue(Eep_Pgm_Max_Throttle_ID);
    // Strictly between the two. ValidateCenter returns true only when min < center < max, so max −
    // min is at least 2 and clamp's lower bound never passes its upper bound.
    value = std::clamp(value, min + 1, max - 1);
    break;
  }
  case Eep_Pgm_Pwm_Frequency_Lo_ID:
    if (!ValidatePwmPair()) return;
    // Lo may not pass Hi, and Hi below may not drop under Lo.
    value = std::min<int>(value, w.GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID));
    break;
  case Eep_Pgm_Pwm_Frequency_Hi_ID:
    if (!ValidatePwmPair()) return;
    value = std::max<int>(value, w.GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID));
    break;
  default: break;
  }
  // Every other parameter stores the bar position as its value.
  StoreValue(id, static_cast<std::uint16_t>(value));
}

bool TfraESCCombos::ValidateThrottlePair() {
  TVornix& w = Work();
  const int min = w.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
  const int max = w.GetParameterValue(Eep_Pgm_Max_Throttle_ID);
  // The pair is sound when the minimum is below the maximum, the maximum is at least 140, and the
  // minimum leaves 140 below the largest allowed maximum. Anything else resets both.
  if (min < max && max >= MinThrottleDifference && min <= w.GetParameterMax(Eep_Pgm_Max_Throttle_ID) - MinThrottleDifference)
    return true;
  ShowWarning(InvalidThrottleMsg);
  w.SetParameterValueToDefault(Eep_Pgm_Min_Throttle_ID);
  w.SetParameterValueToDefault(Eep_Pgm_Max_Throttle_ID);
  // Both go through StoreValue after the reset, so labels, bars and buttons show the defaults.
  StoreValue(Eep_Pgm_Min_Throttle_ID, w.GetParameterValue(Eep_Pgm_Min_Throttle_ID));
  StoreValue(Eep_Pgm_Max_Throttle_ID, w.GetParameterValue(Eep_Pgm_Max_Throttle_ID));
  // False tells the caller to drop the user's move, which was made against the bad values.
  return false;
}

bool TfraESCCombos::ValidatePwmPair() {
  TVornix& w = Work();
  // With either PWM limit absent there is no pair to check.
  if (!w.IsParameterValid(Eep_Pgm_Pwm_Frequency_Lo_ID) || !w.IsParameterValid(Eep_Pgm_Pwm_Frequency_Hi_ID)) return true;
  // Only the low byte of the high value is compared with the low value.
  if ((w.GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID) & 0xFF) >= w.GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID)) return true;
  ShowWarning(InvalidPwmMsg);
  w.SetParameterValueToDefault(Eep_Pgm_Pwm_Frequency_Lo_ID);
  w.SetParameterValueToDefault(Eep_Pgm_Pwm_Frequency_Hi_ID);
  StoreValue(Eep_Pgm_Pwm_Frequency_Lo_ID, w.GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID));
  StoreValue(Eep_Pgm_Pwm_Frequency_Hi_ID, w.GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID));
  return false;
}

bool TfraESCCombos::ValidateCenter() {
  // Without a sound pair there is no center to keep between them.
  if (!ValidateThrottlePair()) return false;
  TVornix& w = Work();
  int min = w.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
  int max = w.GetParameterValue(Eep_Pgm_Max_Throttle_ID);
  const int center = w.GetParameterValue(Eep_Pgm_Center_Throttle_ID);
  if (min < center && center < max) return true;
  ShowWarning(InvalidCenterMsg);
  // Fewer than 2 apart leaves no value strictly between, so the pair is reset to defaults first.
  if (max - min < 2) {
    w.SetParameterValueToDefault(Eep_Pgm_Min_Throttle_ID);
    w.SetParameterValueToDefault(Eep_Pgm_Max_Throttle_ID);
    StoreValue(Eep_Pgm_Min_Throttle_ID, w.GetParameterValue(Eep_Pgm_Min_Throttle_ID));
    StoreValue(Eep_Pgm_Max_Throttle_ID, w.GetParameterValue(Eep_Pgm_Max_Throttle_ID));
    min = w.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
    max = w.GetParameterValue(Eep_Pgm_Max_Throttle_ID);
  }
  // The default when it lies between them, else the middle.
  const int def = w.GetParameterValueDefault(Eep_Pgm_Center_Throttle_ID);
  // With min 100 and max 1000, a default of 1500 lies outside, so the center becomes 100 + 450 =
  // 550.
  const int fixed = min < def && def < max ? def : min + (max - min) / 2;
  StoreValue(Eep_Pgm_Center_Throttle_ID, static_cast<std::uint16_t>(fixed));
  // Still false after the repair, so the caller drops its move.
  return false;
}

void TfraESCCombos::NameEdited(const QString& text) {
  if (FUpdating) return;
  TVornix& w = Work();
  // The text is trimmed before being stored.
  if (!w.Set_Eep_Name(Trim(FromQString(text)))) {
    // A reserved marker was refused (and told); the field shows the name kept.
    TUpdating updating(*this, FUpdating);
    edtName->setText(ToQString(w._Eep_Name()));
  }
  // The buttons are refreshed whether or not the name was accepted.
  TUpdating updating(*this, FUpdating);
  ShowUndoDefault();
}

void TfraESCCombos::ThrottleCalClicked(bool checked) {
  if (FUpdating) return;
  StoreValue(Eep_Pgm_Enable_Throttle_Cal_ID, checked ? 1 : 0);
}

void TfraESCCombos::LedClicked(int lamp) {
  TVornix& w = Work();
  // Clicks on lamps beyond the hardware's LED count, or with no LED parameter, do nothing.
  if (!w.IsParameterValid(Eep_Pgm_LED_Control_ID) || lamp < 1 || lamp > w._HW_LED_Count()) return;
  const unsigned bits = 3u << (2 * (lamp - 1));
  unsigned value = w.GetParameterValue(Eep_Pgm_LED_Control_ID);
  // A lamp with both bits set is cleared; otherwise both bits are set. Lamp 2 with value 0x04 uses
  // bits 0x0C and becomes 0x0C.
  value = (value & bits) == bits ? value & ~bits : value | bits;
  StoreValue(Eep_Pgm_LED_Control_ID, static_cast<std::uint16_t>(value));
}

void TfraESCCombos::UndoClick(QObject* button, TVornixParameterID id) {
  // The button's name must contain "undo"; otherwise an internal error is shown and nothing
  // changes.
  if (!button || !button->objectName().contains("undo", Qt::CaseInsensitive)) {
    ShowError("Internal Error: sbtnUNDO_Click");
    return;
  }
  const TVornix& s = Stored();
  TVornix& w = Work();
  switch (id) {
  case Eep_Name_ID:
    w.Set_Eep_Name(s._Eep_Name());
    {
      TUpdating updating(*this, FUpdating);
      edtName->setText(ToQString(w._Eep_Name()));
      ShowUndoDefault();
    }
    return;
  // Undo in the music group opens the editor instead of restoring a value.
  case Eep_Note_Config_ID: MusicClick(); return;
  case Eep_Pgm_Enable_Throttle_Cal_ID:
  // These two have no scroll bar, so the stored value is written directly.
  case Eep_Pgm_LED_Control_ID: StoreValue(id, s.GetParameterValue(id)); return;
  // Other values go through ScrollBarChanged, so the throttle, center and PWM rules also apply to
  // the restored value.
  default: ScrollBarChanged(id, s.GetParameterValue(id)); return;
  }
}

void TfraESCCombos::DefaultClick(QObject* button, TVornixParameterID id) {
  if (!button || !button->objectName().contains("default", Qt::CaseInsensitive)) {
    ShowError("Internal Error: sbtnDEFAULT_Click");
    return;
  }
  TVornix& w = Work();
  switch (id) {
  case Eep_Name_ID:
    w.Set_Eep_Name("");
    {
      TUpdating updating(*this, FUpdating);
      edtName->setText(QString());
      ShowUndoDefault();
    }
    return;
  case Eep_Note_Config_ID: MusicClick(); return;
  case Eep_Pgm_Enable_Throttle_Cal_ID:
  // Defaults are taken from the stored set.
  case Eep_Pgm_LED_Control_ID: StoreValue(id, Stored().GetParameterValueDefault(id)); return;
  default: ScrollBarChanged(id, Stored().GetParameterValueDefault(id)); return;
  }
}

void TfraESCCombos::MusicClick() {
  // Without a manager there is no editor to show.
  if (!FManager) return;
  // While set, the music shape is blanked and its undo and default buttons are hidden.
  FMusicEditorOpen = true;
  {
    TUpdating updating(*this, FUpdating);
    ShowEnableStates();
    ShowUndoDefault();
  }
  // The destructor runs however the function ends, including when DoShowMusicEditor throws. It
  // clears the flag and redraws the music group from whatever the editor left in Work().
  struct TReopen {
    TfraESCCombos* Page;
    ~TReopen() {
      Page->FMusicEditorOpen = false;
      TUpdating updating(*Page, Page->FUpdating);
      Page->ShowValue(Eep_Note_Config_ID);
      Page->ShowEnableStates();
      Page->ShowUndoDefault();
    }
  } reopen{this};
  // The return value is not used; the refresh in TReopen happens either way.
  FManager->DoShowMusicEditor();
}

} // namespace vornix
