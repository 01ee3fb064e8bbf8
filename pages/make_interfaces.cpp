/*
 * Builds the page that writes interface firmware into an Arduino board, and keeps its controls in
 * step with each other. Init fills the port, baud and board lists while their signals are blocked,
 * then runs the board-change step itself. That step selects the board's baud rate, and both it and
 * the radio buttons rebuild the firmware file list and the hint texts. FHexFilePaths holds full
 * paths in the same order as the rows of cbxArduHexFiles, so MakeInterface can map the chosen row
 * back to a path before handing the request to FMaker. The port list mirrors ComPort(): it is
 * enumerated again on each drop-down, and the port is updated on close-up.
 */
#include "pages/make_interfaces.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <filesystem>

#include "app/qt_text.h"
#include "app/user_action.h"
#include "app/window_controls.h"
#include "base/format.h"
#include "channels/serial_port.h"
#include "core/vornix_const.h"

namespace vornix {

namespace {

// Tooltip for a whole indicator row; each letter in the row also gets its own tooltip naming its
// interface.
constexpr const char* kRowHint = "Selectable interface options";
// The board the list starts with.
constexpr int kDefaultBoard = 3;
// The only baud rates offered. A board whose Baud is not one of these leaves the baud box with no
// selection, because findText returns -1.
constexpr int kBaudRates[] = {115200, 57600, 19200};

// Background and text colour of one letter cell in an indicator row.
struct TIndicatorColours {
  QColor Background;
  QColor Text;
};

// Atmel kinds on light blue, Vornix32 ones on orange, SiLabs ones on yellow.
TIndicatorColours IndicatorColours(TESCInterfaceType kind) {
  // Any kind not listed here falls to the default colours, including the three Sil kinds that the
  // rows show.
  switch (kind) {
  case _1_Atm_Zyk_Com_Intf:
  case _2_Atm_Zyk_4wif_Intf:
  case _3_Atm_SK_4wif_Intf: return {QColor(0xD3, 0xE4, 0xF8), Qt::blue};
  case _L_Vornix32_Zyk_Com_Intf:
  case _K_Vornix32_Zyk_4wif_Intf: return {QColor(0xFF, 0x80, 0x00), QColor(0x7E, 0x12, 0x45)};
  default: return {QColor(0xFF, 0xFF, 0x80), QColor(0x7E, 0x12, 0x45)};
  }
}

// A drawing of a board: its outline, the MCU and the USB socket.
QLabel* BoardPicture(const char* name, const QColor& board) {
  // The picture is 120 by 64 pixels on a transparent background, so only the drawn shapes show.
  QPixmap pixmap(120, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(board);
  p.setPen(board.darker(150));
  p.drawRoundedRect(QRectF(4, 6, 110, 52), 4, 4);
  // The grey rectangle sits on the left edge (x 0 to 18) and overhangs the board outline, which
  // starts at x 4.
  p.setBrush(QColor(0xC0, 0xC0, 0xC0));
  p.drawRect(QRectF(0, 18, 18, 16));
  p.setBrush(QColor(0x20, 0x20, 0x20));
  p.drawRect(QRectF(52, 22, 34, 20));
  p.setPen(QColor(0xF0, 0xC0, 0x40));
  // Gold pin dots along the top and bottom edges: x runs 30, 36 and so on up to 102, giving 13
  // dots per edge.
  for (int x = 30; x < 108; x += 6) {
    p.drawPoint(x, 10);
    p.drawPoint(x, 54);
  }
  // The painter is ended before the pixmap is handed to the label, so all painting on it is
  // finished.
  p.end();
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setPixmap(pixmap);
  return label;
}

} // namespace

TfraMakeInterfaces::TfraMakeInterfaces(QWidget* parent) : QFrame(parent) {
  setObjectName("fraMakeInterfaces");
  auto* page = new QVBoxLayout(this);

  grbMakeArduino = new QGroupBox("Make Arduino Interface Boards", this);
  grbMakeArduino->setObjectName("grbMakeArduino");
  auto* grid = new QGridLayout(grbMakeArduino);
  auto* lblBoard = new QLabel("Arduino Board:");
  ccbArduinoBoards = new QComboBox;
  ccbArduinoBoards->setObjectName("ccbArduinoBoards");
  auto* lblBaud = new QLabel("Baud:");
  ccbxArduinoBaudrates = new QComboBox;
  ccbxArduinoBaudrates->setObjectName("ccbxArduinoBaudrates");
  grid->addWidget(lblBoard, 0, 0);
  // The board box spans columns 1 and 2. Column 2 is the one stretched below, so this box takes up
  // the spare width.
  grid->addWidget(ccbArduinoBoards, 0, 1, 1, 2);
  grid->addWidget(lblBaud, 0, 3);
  grid->addWidget(ccbxArduinoBaudrates, 0, 4);

  auto* pictures = new QHBoxLayout;
  pictures->addWidget(BoardPicture("imgArduinoNano", QColor(0x1E, 0x5A, 0xA8)));
  pictures->addWidget(BoardPicture("imgArduinoProMini", QColor(0x1F, 0x7A, 0x3C)));
  pictures->addStretch(1);
  grid->addLayout(pictures, 1, 0, 1, 5);

  rdbtnMakeArduino1Wire = new QRadioButton("Arduino Vornix Bootloader");
  rdbtnMakeArduino1Wire->setObjectName("rdbtnMakeArduino1Wire");
  pnlIndicatorArduino1Wire =
      IndicatorRow("pnlIndicatorArduino1Wire", {_1_Atm_Zyk_Com_Intf, _L_Vornix32_Zyk_Com_Intf, _C_Sil_Zyk_Com_Intf});
  rdbtnMakeArduino4Way = new QRadioButton("Arduino 4way-interface");
  rdbtnMakeArduino4Way->setObjectName("rdbtnMakeArduino4Way");
  // 4-way is the starting kind; Kind() returns the 4-way kind whenever the 1-wire button is not
  // checked.
  rdbtnMakeArduino4Way->setChecked(true);
  pnlIndicatorArduino4Way =
      IndicatorRow("pnlIndicatorArduino4Way", {_K_Vornix32_Zyk_4wif_Intf, _2_Atm_Zyk_4wif_Intf, _D_Sil_Zyk_4wif_Intf,
                                               _B_Sil_C2_4wif_Intf, _3_Atm_SK_4wif_Intf});
  grid->addWidget(rdbtnMakeArduino1Wire, 2, 0, 1, 2);
  grid->addWidget(pnlIndicatorArduino1Wire, 2, 2, 1, 3, Qt::AlignLeft);
  grid->addWidget(rdbtnMakeArduino4Way, 3, 0, 1, 2);
  grid->addWidget(pnlIndicatorArduino4Way, 3, 2, 1, 3, Qt::AlignLeft);

  cbxArduHexFiles = new QComboBox;
  cbxArduHexFiles->setObjectName("cbxArduHexFiles");
  grid->addWidget(cbxArduHexFiles, 4, 0, 1, 5);
  btnMakeArduinoInterface = new QPushButton("Make Interface ");
  btnMakeArduinoInterface->setObjectName("btnMakeArduinoInterface");
  // Without this the button could become the default button in a dialog and fire when Enter is
  // pressed.
  btnMakeArduinoInterface->setAutoDefault(false);
  grid->addWidget(btnMakeArduinoInterface, 5, 0, 1, 5);
  grid->setColumnStretch(2, 1);
  page->addWidget(grbMakeArduino);
  page->addStretch(1);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("Port:"));
  cbxComPorts = new TDropDownComboBox;
  // The main window's own port list carries the plain name.
  cbxComPorts->setObjectName("cbxMakeInterfacesComPorts");
  // Reserves room for 24 characters, so long port names stay readable.
  cbxComPorts->setMinimumContentsLength(24);
  bottom->addWidget(cbxComPorts, 1);
  page->addLayout(bottom);

  // Every handler runs through RunUserAction. Changing the baud only re-runs RefreshTexts, because
  // the file list depends on the board and kind alone.
  connect(cbxComPorts, &TDropDownComboBox::dropDown, this, [this] { RunUserAction([this] { cbxComPortsDropDown(); }); });
  connect(cbxComPorts, &TDropDownComboBox::closeUp, this, [this] { RunUserAction([this] { cbxComPortsCloseUp(); }); });
  connect(ccbArduinoBoards, &QComboBox::activated, this, [this] { RunUserAction([this] { ccbArduinoBoardsChange(); }); });
  connect(ccbxArduinoBaudrates, &QComboBox::activated, this, [this] { RunUserAction([this] { RefreshTexts(); }); });
  // Both radio buttons share one handler, since the kind is read back from the 1-wire button's
  // state.
  for (QRadioButton* b : {rdbtnMakeArduino1Wire, rdbtnMakeArduino4Way})
    connect(b, &QRadioButton::clicked, this, [this] { RunUserAction([this] { rdbtnMakeArduinoClick(); }); });
  connect(btnMakeArduinoInterface, &QPushButton::clicked, this, [this] { RunUserAction([this] { MakeInterface(); }); });
}

TfraMakeInterfaces::~TfraMakeInterfaces() = default;

// Builds one row of coloured letter cells, one per interface kind, in the order given.
QWidget* TfraMakeInterfaces::IndicatorRow(const char* name, const std::vector<TESCInterfaceType>& kinds) {
  auto* row = new QWidget;
  row->setObjectName(name);
  SetPlainToolTip(*row, kRowHint);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  for (TESCInterfaceType kind : kinds) {
    std::string letter = InterfaceCaption(kind); // "[K]"
    // Strips the brackets and pads with spaces: the caption "[K]" gives substr(1, 1) = "K", so the
    // cell shows " K " and is named pnlIndicatorArduino4Way_K.
    letter = " " + letter.substr(1, letter.size() - 2) + " ";
    auto* l = new QLabel(ToQString(letter));
    l->setObjectName(QString(name) + "_" + QString::fromStdString(letter).trimmed());
    QFont bold = l->font();
    bold.setBold(true);
    // The cells use bold text at 85% of the label's normal point size.
    bold.setPointSizeF(bold.pointSizeF() * 0.85);
    l->setFont(bold);
    const TIndicatorColours c = IndicatorColours(kind);
    // The Window palette colour is painted only when auto-fill is on; without it the background
    // colour would not show.
    l->setAutoFillBackground(true);
    QPalette palette = l->palette();
    palette.setColor(QPalette::Window, c.Background);
    palette.setColor(QPalette::WindowText, c.Text);
    l->setPalette(palette);
    SetPlainToolTip(
        *l, FormatMsg("Interface option selectable: \"%s\"", std::string(InterfaceCaption(kind)) + " " + InterfaceName(kind)));
    layout->addWidget(l);
  }
  return row;
}

// There are just two outcomes: the 1-wire kind when its button is checked, otherwise the 4-way
// kind.
TInterfaceFirmwareKind TfraMakeInterfaces::Kind() const { return rdbtnMakeArduino1Wire->isChecked() ? ifk1Wire : ifk4Way; }

void TfraMakeInterfaces::FillPortList() {
  std::vector<std::string> ports;
  ComPort().GetComPortFriendlyList(ports);
  // Clearing and refilling would otherwise send index-change signals from the combo box for every
  // step.
  const QSignalBlocker quiet(cbxComPorts);
  cbxComPorts->clear();
  for (const auto& p : ports) cbxComPorts->addItem(ToQString(p));
  // Selects the row the port object itself considers current, so the combo box mirrors ComPort().
  cbxComPorts->setCurrentIndex(ComPort().PortIndex());
}

void TfraMakeInterfaces::Init(const std::string& aPort, bool bTestPortOnEnum) {
  SetPlainToolTip(*ccbArduinoBoards, "Choose the Arduino board to make...");
  TSerialPort& port = ComPort();
  // Set before EnumComPorts, so the flag is in effect for this enumeration.
  port.TestPortOnEnum = bTestPortOnEnum;
  port.EnumComPorts(false);
  // The port is set only after the fresh enumeration. An empty aPort leaves the port's existing
  // choice in place.
  if (!aPort.empty()) port.SetPort(aPort);
  FillPortList();
  SetPlainToolTip(*cbxComPorts, "Select the appropriate COM port for the interface.");

  const QSignalBlocker quietBauds(ccbxArduinoBaudrates);
  ccbxArduinoBaudrates->clear();
  for (int baud : kBaudRates) ccbxArduinoBaudrates->addItem(QString::number(baud));
  const QSignalBlocker quietBoards(ccbArduinoBoards);
  ccbArduinoBoards->clear();
  for (const TArduinoBoard& board : ArduinoBoards()) ccbArduinoBoards->addItem(ToQString(board.Name));
  // With signals blocked, nothing reacts to this change, so the board-change step is called
  // directly on the next line.
  ccbArduinoBoards->setCurrentIndex(kDefaultBoard);
  ccbArduinoBoardsChange();
}

void TfraMakeInterfaces::cbxComPortsDropDown() {
  ComPort().EnumComPorts(false);
  FillPortList();
}

void TfraMakeInterfaces::cbxComPortsCloseUp() {
  // An empty list gives index -1; the port is then left as it was.
  if (cbxComPorts->currentIndex() >= 0) ComPort().SetPortIndex(cbxComPorts->currentIndex());
}

void TfraMakeInterfaces::ccbArduinoBoardsChange() {
  const int row = ccbArduinoBoards->currentIndex();
  if (row >= 0) {
    const TArduinoBoard& board = ArduinoBoards()[static_cast<std::size_t>(row)];
    // Selects the board's own rate, for example Baud 57600 selects row 1 of 115200, 57600 and
    // 19200.
    ccbxArduinoBaudrates->setCurrentIndex(ccbxArduinoBaudrates->findText(QString::number(board.Baud)));
  }
  RefreshFirmwareFiles();
  RefreshTexts();
}

void TfraMakeInterfaces::rdbtnMakeArduinoClick() {
  RefreshFirmwareFiles();
  RefreshTexts();
}

void TfraMakeInterfaces::RefreshTexts() {
  const int row = ccbArduinoBoards->currentIndex();
  // With no board selected, the tooltips and the caption keep their earlier texts.
  if (row < 0) return;
  const std::string name = FromQString(ccbArduinoBoards->currentText());
  // The hint uses the board's default rate, not the rate currently chosen in the box.
  SetPlainToolTip(*ccbxArduinoBaudrates, ArduinoBaudHint(name, ArduinoBoards()[static_cast<std::size_t>(row)].Baud));
  SetPlainToolTip(*btnMakeArduinoInterface, ArduinoMakeButtonHint(Kind(), name));
  btnMakeArduinoInterface->setText(ToQString(ArduinoMakeButtonCaption(Kind())));
}

bool TfraMakeInterfaces::RefreshFirmwareFiles() {
  const QSignalBlocker quiet(cbxArduHexFiles);
  // Both lists are cleared before the early return, so a stale path can never be picked for a
  // board that is not selected.
  cbxArduHexFiles->clear();
  FHexFilePaths.clear();
  const int row = ccbArduinoBoards->currentIndex();
  if (row < 0) return false;
  // The folder depends only on the kind and is kept in FArduHexDir, where ArduHexDir() can read
  // it.
  FArduHexDir = ArduinoFirmwareFolder(Kind());
  FHexFilePaths = ListArduinoFirmwareFiles(FArduHexDir, ArduinoBoards()[static_cast<std::size_t>(row)], Kind());
  // Only the file name is shown, for example "/fw/a.hex" is shown as "a.hex". The full path stays
  // in FHexFilePaths at the same index.
  for (const auto& path : FHexFilePaths) cbxArduHexFiles->addItem(ToQString(std::filesystem::path(path).filename().string()));
  // Preselects the first file, or leaves nothing selected when none was found.
  cbxArduHexFiles->setCurrentIndex(FHexFilePaths.empty() ? -1 : 0);
  return !FHexFilePaths.empty();
}

bool TfraMakeInterfaces::MakeInterface() {
  TMakeInterfaceRequest request;
  // Board may be -1 when no board is selected.
  request.Board = ccbArduinoBoards->currentIndex();
  request.Kind = Kind();
  const int file = cbxArduHexFiles->currentIndex();
  // The range check leaves request.File at its default when no file is selected or the lists are
  // empty.
  if (file >= 0 && file < static_cast<int>(FHexFilePaths.size())) request.File = FHexFilePaths[static_cast<std::size_t>(file)];
  // The baud is sent as the text shown, for example "57600".
  request.BaudText = FromQString(ccbxArduinoBaudrates->currentText());
  return FMaker.MakeInterface(request);
}

} // namespace vornix
