/*
 * Drives the make-interfaces page the way a person would: pointer moves, clicks, arrow keys and
 * Enter on the page's own widgets, with the page shown so its lists can open. The fixture builds
 * and initialises one page per test and keeps the name of at most one simulated serial line, which
 * it registers for a board and unregisters on replacement and at teardown. The first tests check
 * the starting board, rate, kind and file lists, the indicator letters, and how the chosen board
 * and firmware kind change rates, files, captions and hints. The later tests flash simulated
 * STK500v1 and STK500v2 boards, through a registered line or a pseudo-terminal, answer the
 * scripted Yes question, and compare the start of the board's flash with the decoded hex image.
 */
#include <gmock/gmock.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>

#include "app/qt_text.h"
#include "app/window_controls.h"
#include "base/app_folders.h"
#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "firmware/hex_file.h"
#include "pages/make_interfaces.h"
#include "sim/pty_host.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_stk500v1.h"
#include "sim/sim_stk500v2.h"
#include "tests/support/demo_interface_folders.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;

// A tooltip as it reads: the toolkit gets it as markup.
std::string ToolTipText(const QWidget& w) {
  // The toolkit holds the tooltip as markup, so it is parsed as HTML to drop the tags, and
  // non-breaking spaces become plain spaces so the text compares equal to ordinary strings.
  QTextDocument doc;
  doc.setHtml(w.toolTip());
  return FromQString(doc.toPlainText().replace(QChar::Nbsp, u' '));
}

// Item texts in list order; an empty box gives an empty vector, which is how the Leonardo case,
// with no firmware files, is compared.
std::vector<std::string> Items(const QComboBox& box) {
  std::vector<std::string> items;
  for (int i = 0; i < box.count(); ++i) items.push_back(FromQString(box.itemText(i)));
  return items;
}

class MakeInterfacesPage : public ::testing::Test {
protected:
  // The page is resized and shown before Init; Pick asserts that a click opens a combo box's list,
  // which needs the page on screen.
  MakeInterfacesPage() {
    Page.resize(700, 420);
    Page.show();
    Page.Init("", false);
  }
  ~MakeInterfacesPage() override {
    // FServed stays empty unless Serve registered a line, so tests that never serve a board
    // unregister nothing.
    if (!FServed.empty()) UnregisterSimPort(FServed);
  }
  template <class T = QWidget> T* Find(const char* name) const {
    // A missing child records a non-fatal failure naming it and returns null; the test carries on.
    T* w = Page.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static void MovePointer(QWidget* widget, QPoint at) {
    // QTest::mouseMove is followed by polling until the global cursor position equals the point
    // mapped from the widget, and the test fails if qWaitFor times out first.
    QTest::mouseMove(widget, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == widget->mapToGlobal(at); }));
  }
  // Opens the list with a click, walks to the row that starts with text
  // with the arrow keys and takes it with Enter.
  void Pick(QComboBox* box, const std::string& text) {
    // The pointer is placed over the box, and confirmed there, before the click that should open
    // its list.
    MovePointer(box, box->rect().center());
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible()) << "the click did not open the list";
    // MatchStartsWith takes the first row that begins with text, so a full board name or a port
    // name both select their row.
    const int i = box->findText(ToQString(text), Qt::MatchStartsWith);
    ASSERT_GE(i, 0) << text << " not listed";
    // Home puts the current row at 0, and the loop then presses Down once per row; for i = 3 that
    // is three presses, checked by the next assert.
    QTest::keyClick(list, Qt::Key_Home);
    for (int row = list->currentIndex().row(); row < i; ++row) QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), i);
    QTest::keyClick(list, Qt::Key_Return);
    // The list reports its closing from the event loop.
    QApplication::processEvents();
    const bool stillOpen = list->isVisible();
    // A popup still open is hidden before the failing assert returns, so it cannot swallow input
    // in later steps.
    if (stillOpen) box->hidePopup();
    ASSERT_FALSE(stillOpen) << "Enter on the row did not take";
    ASSERT_EQ(box->currentIndex(), i);
  }
  // QAbstractButton covers both push and radio buttons; QTest clicks at the widget's centre.
  void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
  // A simulated board behind a port of its own, picked in the page's list.
  void Serve(const std::shared_ptr<TSimArduinoBoard>& board) {
    // Only one simulated line is registered at a time, always under the same name, which is also
    // the port the flash question names.
    if (!FServed.empty()) UnregisterSimPort(FServed);
    FServed = "sim:page-board";
    RegisterSimLine(FServed, std::make_shared<TSimLine>(board, TSimFaults{}, true));
    // The new line must appear in the page's port list for Pick to find it, and the assert checks
    // that the page's port took it.
    Pick(Find<QComboBox>("cbxMakeInterfacesComPorts"), FServed);
    ASSERT_EQ(Page.ComPort().Port(), FServed);
  }

  // The page reads the demonstration files the build writes beside the programs.
  test::TDemoInterfaceFolders Folders;
  TfraMakeInterfaces Page;

private:
  std::string FServed;
};

TEST_F(MakeInterfacesPage, StartsOnTheOldNanoWithItsRateFilesAndTexts) {
  EXPECT_EQ(Find<QGroupBox>("grbMakeArduino")->title(), "Make Arduino Interface Boards");
  auto* boards = Find<QComboBox>("ccbArduinoBoards");
  // 28 boards, with the old-bootloader Nano chosen, its 57600 rate and the 4-way kind with its one
  // Nano file; no port is selected, so PortIndex is -1.
  EXPECT_EQ(boards->count(), 28);
  EXPECT_EQ(boards->currentText(), "Nano w/ ATmega328 (old Bootloader)");
  EXPECT_EQ(boards->toolTip(), PlainToolTip("Choose the Arduino board to make..."));
  EXPECT_THAT(Items(*Find<QComboBox>("ccbxArduinoBaudrates")), ::testing::ElementsAre("115200", "57600", "19200"));
  EXPECT_EQ(Find<QComboBox>("ccbxArduinoBaudrates")->currentText(), "57600");
  EXPECT_TRUE(Find<QRadioButton>("rdbtnMakeArduino4Way")->isChecked());
  EXPECT_THAT(Items(*Find<QComboBox>("cbxArduHexFiles")), ::testing::ElementsAre("4wArduino_Nano_16_demo.hex"));
  EXPECT_EQ(Find<QPushButton>("btnMakeArduinoInterface")->text(), "Arduino 4way-interface");
  EXPECT_EQ(Find<QComboBox>("cbxMakeInterfacesComPorts")->toolTip(),
            PlainToolTip("Select the appropriate COM port for the interface."));
  EXPECT_EQ(Page.ComPort().PortIndex(), -1);
}

TEST_F(MakeInterfacesPage, IndicatorRowsShowTheKindsEachFirmwareServes) {
  struct TLetter {
    const char* Row;
    const char* Letter;
    const char* Hint;
    QColor Background;
    QColor Text;
  };
  const QColor blue(0xD3, 0xE4, 0xF8), orange(0xFF, 0x80, 0x00), yellow(0xFF, 0xFF, 0x80), wine(0x7E, 0x12, 0x45);
  // Each entry names the row, the letter, the hint and the label's two colours; the 1-Wire row has
  // three letters and the 4-way row five, matching the label counts checked below.
  const TLetter letters[] = {
      {"pnlIndicatorArduino1Wire", "1", "[1] ATMEL Vornix Bootloader (USB/Com)", blue, Qt::blue},
      {"pnlIndicatorArduino1Wire", "L", "[L] Vornix32 Bootloader (USB/Com)", orange, wine},
      {"pnlIndicatorArduino1Wire", "C", "[C] SILABS Vornix Bootloader (USB/Com)", yellow, wine},
      {"pnlIndicatorArduino4Way", "K", "[K] Vornix32 Bootloader (4way-if)", orange, wine},
      {"pnlIndicatorArduino4Way", "2", "[2] ATMEL Vornix Bootloader (4way-if)", blue, Qt::blue},
      {"pnlIndicatorArduino4Way", "D", "[D] SILABS Vornix Bootloader (4way-if)", yellow, wine},
      {"pnlIndicatorArduino4Way", "B", "[B] SILABS C2 (4way-if)", yellow, wine},
      {"pnlIndicatorArduino4Way", "3", "[3] ATMEL SK Bootloader (4way-if)", blue, Qt::blue},
  };
  for (const char* row : {"pnlIndicatorArduino1Wire", "pnlIndicatorArduino4Way"}) {
    EXPECT_EQ(Find(row)->toolTip(), PlainToolTip("Selectable interface options"));
    EXPECT_EQ(Find(row)->findChildren<QLabel*>().size(), std::string(row).find("1Wire") != std::string::npos ? 3 : 5);
  }
  for (const TLetter& l : letters) {
    SCOPED_TRACE(l.Hint);
    // The label's object name is the row's name, an underscore and the letter, for example
    // "pnlIndicatorArduino4Way_K".
    auto* label = Find<QLabel>((std::string(l.Row) + "_" + l.Letter).c_str());
    ASSERT_NE(label, nullptr);
    // The letter is shown with one space on each side.
    EXPECT_EQ(label->text().toStdString(), std::string(" ") + l.Letter + " ");
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(ToolTipText(*label), std::string("Interface option selectable: \"") + l.Hint + "\"");
    EXPECT_EQ(label->palette().color(QPalette::Window), l.Background);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), l.Text);
  }
}

TEST_F(MakeInterfacesPage, TheBoardChosenSetsRateFilesAndHints) {
  struct TCase {
    const char* Board;
    const char* Baud;
    std::vector<std::string> Files;
  };
  // The boards are picked in turn on the same page, so each case starts from the state the case
  // before it left.
  const TCase cases[] = {
      {"Mega 2560 or Mega ADK w/ ATmega2560", "115200", {"4wArduino_m2560_16_demo.hex"}},
      {"Uno w/ ATmega328", "115200", {"4wArduino_m328p_multi_16_demo.hex", "4wArduino_m328p_16_demo.hex"}},
      {"Mini w/ ATmega328", "115200", {"4wArduino_m328p_multi_16_demo.hex", "4wArduino_m328p_16_demo.hex"}},
      {"Nano w/ ATmega328 (new Bootloader)", "115200", {"4wArduino_Nano_16_demo.hex"}},
      {"LilyPad w/ ATmega168", "19200", {"4wArduino_m168_8_demo.hex"}},
      {"Leonardo w/ ATmega32u4", "57600", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Board);
    Pick(Find<QComboBox>("ccbArduinoBoards"), c.Board);
    auto* bauds = Find<QComboBox>("ccbxArduinoBaudrates");
    EXPECT_EQ(bauds->currentText().toStdString(), c.Baud);
    EXPECT_EQ(bauds->toolTip(),
              PlainToolTip(std::string("Default baud rate for \"Arduino ") + c.Board + "\" board is: " + c.Baud));
    EXPECT_EQ(Items(*Find<QComboBox>("cbxArduHexFiles")), c.Files);
    // No files leaves the box with no current item (-1), and HexFilePaths has one path per listed
    // file.
    EXPECT_EQ(Find<QComboBox>("cbxArduHexFiles")->currentIndex(), c.Files.empty() ? -1 : 0);
    EXPECT_EQ(Page.HexFilePaths().size(), c.Files.size());
  }
}

TEST_F(MakeInterfacesPage, TheFirmwareKindSetsCaptionHintAndFiles) {
  Click("rdbtnMakeArduino1Wire");
  auto* button = Find<QPushButton>("btnMakeArduinoInterface");
  EXPECT_EQ(button->text(), "Arduino Vornix Bootloader");
  // The hint names the board still selected, the old Nano, and changes wording with the kind.
  EXPECT_EQ(button->toolTip(), PlainToolTip("Flash \"Arduino Nano w/ ATmega328 (old Bootloader)\" \nwith USB/UART 1-Wire bridge "
                                            "firmware.\n\nUse to connect ESC over:\n- Vornix32 bootloader\n- Atmel/SiLabs "
                                            "Vornix bootloader"));
  EXPECT_THAT(Items(*Find<QComboBox>("cbxArduHexFiles")), ::testing::ElementsAre("Arduino1Wire_Nano_328.hex"));
  // The 1-Wire kind lists files from the Arduino 1-Wire folder in place of the 4-way files.
  EXPECT_EQ(Page.ArduHexDir(), AppFolders().Arduino1WireFolder);
  Click("rdbtnMakeArduino4Way");
  EXPECT_EQ(button->text(), "Arduino 4way-interface");
  EXPECT_EQ(button->toolTip(), PlainToolTip("Flash \"Arduino Nano w/ ATmega328 (old Bootloader)\" \nwith VornixSuite "
                                            "4way-interface firmware.\n\nUse to connect ESC over either:\n- Vornix32 "
                                            "bootloader\n- SiLabs C2 interface\n- Atmel/SiLabs Vornix bootloader\n- Atmel "
                                            "SimonK bootloader"));
  EXPECT_THAT(Items(*Find<QComboBox>("cbxArduHexFiles")), ::testing::ElementsAre("4wArduino_Nano_16_demo.hex"));
}

// A person picks port, board and kind, presses the button and answers Yes.
TEST_F(MakeInterfacesPage, MakesEverySimulatedBoardBothKindsOfInterface) {
  // V2 chooses the STK500v2 simulation, set only for the Mega 2560; the other boards use STK500v1.
  struct TCase {
    const char* Board;
    const char* Mcu;
    bool V2;
  };
  // Five boards times two kinds gives ten flashes, each against a fresh simulated board.
  for (const TCase& c : {TCase{"Uno w/ ATmega328", "m328p", false}, TCase{"Diecimila or Duemilanove w/ ATmega168", "m168", false},
                         TCase{"NG or older w/ ATmega8", "m8", false}, TCase{"Mega (ATmega1280)", "m1280", false},
                         TCase{"Mega 2560 or Mega ADK w/ ATmega2560", "m2560", true}}) {
    for (const char* kind : {"rdbtnMakeArduino4Way", "rdbtnMakeArduino1Wire"}) {
      SCOPED_TRACE(std::string(c.Board) + " " + kind);
      std::shared_ptr<TSimArduinoBoard> board;
      if (c.V2) board = std::make_shared<TSimStk500v2>(c.Mcu);
      else board = std::make_shared<TSimStk500v1>(c.Mcu);
      Pick(Find<QComboBox>("ccbArduinoBoards"), c.Board);
      // The simulated bootloader is set to the rate the page shows for the board just picked.
      board->SetBootloaderBaud(Find<QComboBox>("ccbxArduinoBaudrates")->currentText().toInt());
      Serve(board);
      Click(kind);
      ASSERT_FALSE(Page.HexFilePaths().empty());
      // The path and the shown file name are taken before pressing the button: the path to decode
      // the image, the name for the expected question.
      const std::string file = Page.HexFilePaths().front();
      const std::string name = FromQString(Find<QComboBox>("cbxArduHexFiles")->currentText());
      TScriptedInteraction user;
      // Each \\n in the source leaves a backslash and an n in the compared text; the closing
      // message names the 4-way or the USB/Com bootloader by the kind chosen.
      user.ExpectQuestion(TQuestionKind::qkYesNo,
                          std::string("Flash \"Arduino\\n\\n\"") + c.Board + "\" at sim:page-board with:\\n\\n" + name + "?",
                          true)
          .ExpectMessage(TMessageKind::mkInfo,
                         std::string("Arduino flashed sucsessfully.\\n\\nPlease select \"Vornix32 Bootloader (") +
                             (std::string(kind).find("4Way") != std::string::npos ? "4way-if" : "USB/Com") + ")\" Interface.");
      Click("btnMakeArduinoInterface");
      user.Verify();
      const TBytes image = LoadHexFileBinary(file);
      const TBytes flash = board->Flash();
      // Only the first image.size() bytes of the board's flash are compared with the decoded hex
      // image.
      EXPECT_EQ(TBytes(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(image.size())), image);
      // After flashing, the page's port is no longer connected.
      EXPECT_FALSE(Page.ComPort().Connected());
    }
  }
}

// A board on a pseudo-terminal, listed among the system's ports, at its pace.
TEST_F(MakeInterfacesPage, MakesABoardOnAPseudoTerminal) {
  auto board = std::make_shared<TSimStk500v2>("m2560");
  TPtyHost host(board, {}, true);
  std::string error;
  // Start fills error when it fails, and the assert prints it.
  ASSERT_TRUE(host.Start(&error)) << error;
  // The port source is replaced so the page's list holds only the pseudo-terminal's slave path,
  // captured by value.
  Page.ComPort().PortSource = [path = host.SlavePath()] { return std::vector<TPortInfo>{{path, "pseudo-terminal", ""}}; };
  Pick(Find<QComboBox>("cbxMakeInterfacesComPorts"), host.SlavePath());
  ASSERT_EQ(Page.ComPort().Port(), host.SlavePath());
  Pick(Find<QComboBox>("ccbArduinoBoards"), "Mega 2560 or Mega ADK w/ ATmega2560");
  TScriptedInteraction user;
  // The 4-way kind is still the page's starting choice, so the Mega 2560's 4-way file is named and
  // the 4way-if bootloader is asked for.
  user.ExpectQuestion(TQuestionKind::qkYesNo,
                      "Flash \"Arduino\\n\\n\"Mega 2560 or Mega ADK w/ ATmega2560\" at " + host.SlavePath() +
                          " with:\\n\\n4wArduino_m2560_16_demo.hex?",
                      true)
      .ExpectMessage(TMessageKind::mkInfo,
                     "Arduino flashed sucsessfully.\\n\\nPlease select \"Vornix32 Bootloader (4way-if)\" Interface.");
  Click("btnMakeArduinoInterface");
  user.Verify();
  const TBytes image = LoadHexFileBinary(Page.HexFilePaths().front());
  const TBytes flash = board->Flash();
  EXPECT_EQ(TBytes(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(image.size())), image);
}

TEST_F(MakeInterfacesPage, WithoutAPortNothingIsTried) {
  TScriptedInteraction user;
  // No port was picked, so pressing the button only shows this error.
  user.ExpectMessage(TMessageKind::mkError, "Please select a valid COM port first");
  Click("btnMakeArduinoInterface");
}

} // namespace
} // namespace vornix
