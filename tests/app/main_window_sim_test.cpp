// The main window with the real manager on simulated devices: caption and
// pages per interface kind, the port list, the ESC buttons' selection rules,
// the status line, aborted actions and closing.
#include <gmock/gmock.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <set>

#include "base/bytes.h"
#include "base/product.h"
#include "base/silent_abort.h"
#include "log/message_log.h"
#include "pages/esc_combos.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_catalog.h"
#include "sim/sim_esc.h"
#include "tests/app/sim_window_rig.h"
#include "tests/support/log_session.h"
#include "tests/support/modal_answer.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TSimWindowRig;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Collects the numbers of slots 1 to 8 whose Selected flag is set; slots are numbered from 1. With
// ESCs 1, 2 and 4 selected the result is {1, 2, 4}.
std::set<int> SelectedSlots(TVornixInterfaceManager& m) {
  std::set<int> s;
  for (int n = 1; n <= 8; ++n)
    if (m.ESCSlot(n).Selected) s.insert(n);
  return s;
}

TEST(MainWindowSim, CaptionAndPagesFollowTheInterfaceKind) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  QTabWidget* pages = rig.Window->Pages();
  struct TRow {
    TESCInterfaceType Kind;
    const char* Short;
    bool Motors;
  };
  // The flight controller names its 4-way server, "FC-4way" until it is reached.
  for (const TRow& row : {TRow{_L_Vornix32_Zyk_Com_Intf, "USB/Com", false}, TRow{_K_Vornix32_Zyk_4wif_Intf, "4way-if", false},
                          TRow{_M_Vornix32_Zyk_CF_Intf, "FC-4way", true}}) {
    SCOPED_TRACE(row.Short);
    // Each interface entry is named "actInterface" followed by the kind's enum value as a number.
    auto* entry = rig.Window->findChild<QAction*>(QString("actInterface%1").arg(static_cast<int>(row.Kind)));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    EXPECT_EQ(rig.M().ESCInterfaceType(), row.Kind);
    EXPECT_TRUE(entry->isChecked());
    // Before any port is chosen, the caption shows "@..." in place of a port.
    EXPECT_EQ(rig.Window->windowTitle().toStdString(), ProductTitle() + " [" + row.Short + " @...]");
    // Only the flight-controller kind shows the motors page; the other four pages are visible for
    // every kind and expert tools for none.
    EXPECT_EQ(pages->isTabVisible(TfrmVornixSuiteMain::pgMotors), row.Motors);
    for (int page : {TfrmVornixSuiteMain::pgSetup, TfrmVornixSuiteMain::pgTable, TfrmVornixSuiteMain::pgFlash,
                     TfrmVornixSuiteMain::pgMakeInterfaces})
      EXPECT_TRUE(pages->isTabVisible(page)) << pages->tabText(page).toStdString();
    EXPECT_FALSE(pages->isTabVisible(TfrmVornixSuiteMain::pgExpertTools));
  }

  rig.ChoosePort();
  rig.Click("btnConnect");
  ASSERT_TRUE(rig.M().InterfaceConnected());
  EXPECT_THAT(rig.Window->windowTitle().toStdString(), StartsWith(ProductTitle() + " ["));
  EXPECT_THAT(rig.Window->windowTitle().toStdString(), HasSubstr(" @sim:fc]"));
  EXPECT_THAT(rig.Window->windowTitle().toStdString(), ::testing::Not(HasSubstr("FC-4way")))
      << "the 4-way server's own name once reached";
  // Once connected, the button turns into Disconnect, and the port and baud-rate boxes are locked
  // until the connection ends.
  EXPECT_EQ(rig.Button("btnConnect")->text(), "Disconnect");
  EXPECT_FALSE(rig.Find<QLabel>("lblPort")->isVisible()) << "the lamps stand in for the label";
  EXPECT_FALSE(rig.Find<QComboBox>("cbxComPorts")->isEnabled());
  EXPECT_FALSE(rig.Find<QComboBox>("cbxBaudrate")->isEnabled());
  EXPECT_TRUE(rig.Find<QGroupBox>("grbMultipleESC")->isVisible());
}

TEST(MainWindowSim, PortListShowsTheSimulatedDevicesAfterTheRealPorts) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ChoosePort();
  auto* ports = rig.Find<QComboBox>("cbxComPorts");
  int fc = -1;
  bool simSeen = false;
  for (int i = 0; i < ports->count(); ++i) {
    const std::string text = ports->itemText(i).toStdString();
    // simSeen turns true at the first simulated row, so any real port found after it fails the
    // check.
    const bool sim = text.rfind("sim:", 0) == 0;
    EXPECT_TRUE(sim || !simSeen) << text << " listed after a simulated device";
    simSeen = simSeen || sim;
    // The trailing space makes the prefix match a row whose port is exactly sim:fc, followed by
    // its description.
    if (text.rfind("sim:fc ", 0) == 0) fc = i;
  }
  ASSERT_GE(fc, 0);
  EXPECT_EQ(ports->itemText(fc).toStdString(), "sim:fc Simulated flight controller (4 ESCs)");
}

// The row a person picks is the port, whether clicked in the list, reached
// there with the keys or turned to with the wheel on the closed box: the box,
// the caption and the next Connect follow it. The list sets its row only after
// it has closed.
TEST(MainWindowSim, APortPickedByMouseKeysOrWheelIsTheOneConnected) {
  // Two devices, so each pick changes the port.
  RegisterSimLine("sim:esc", std::make_shared<TSimLine>(std::make_shared<TSimEsc>(), TSimFaults{}, true));
  // The destructor removes the extra simulated port even when an ASSERT leaves the test early, so
  // later tests do not list it.
  struct TUnregister {
    ~TUnregister() { UnregisterSimPort("sim:esc"); }
  } unregister;
  auto fc = test::FourEscController();
  TSimWindowRig rig(fc, "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  auto* ports = rig.Find<TDropDownComboBox>("cbxComPorts");
  // A pick must show in three places: the box's text starts with the port and a space, the manager
  // holds the port, and the caption ends with "@port]".
  const auto shows = [&](const std::string& port) {
    EXPECT_THAT(ports->currentText().toStdString(), StartsWith(port + " "));
    EXPECT_EQ(rig.M().Port(), port);
    EXPECT_THAT(rig.Window->windowTitle().toStdString(), HasSubstr(" @" + port + "]"));
  };
  const auto rowOf = [&](const char* port) {
    // findText gives -1 for a port that is not listed; the EXPECT records that failure and the -1
    // is returned unchanged.
    const int row = ports->findText(port, Qt::MatchStartsWith);
    EXPECT_GE(row, 0) << port << " not listed";
    return row;
  };

  rig.PickPort("sim:esc");
  shows("sim:esc");
  rig.PickPort("sim:fc");
  shows("sim:fc");

  // Keys in the open list: to the ESC's row and Enter.
  TSimWindowRig::OpenList(ports);
  ASSERT_TRUE(ports->view()->isVisible());
  // One arrow key per row between the two entries: with sim:fc at row 3 and sim:esc at row 5 this
  // presses Down twice.
  for (int row = rowOf("sim:fc"), to = rowOf("sim:esc"); row != to; row += row < to ? 1 : -1)
    QTest::keyClick(ports->view(), row < to ? Qt::Key_Down : Qt::Key_Up);
  QTest::keyClick(ports->view(), Qt::Key_Return);
  // Events are processed after Return because the list sets its row only after it has closed.
  QApplication::processEvents();
  ASSERT_FALSE(ports->view()->isVisible());
  shows("sim:esc");
  // The wheel loop counts from the ESC's row, so it cannot run meaningfully if the key pick
  // failed.
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the wheel starts from the ESC";

  // The wheel on the closed box, a notch a row, back to the controller.
  for (int row = rowOf("sim:esc"), to = rowOf("sim:fc"); row != to; row += row < to ? 1 : -1) {
    const QPointF at = QRectF(ports->rect()).center();
    // A vertical delta of 120 is one notch. Negative, it turns down a row and positive, up a row;
    // sendEvent delivers it at once.
    QWheelEvent notch(at, ports->mapToGlobal(at), QPoint(), QPoint(0, row < to ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(ports, &notch);
  }
  shows("sim:fc");

  rig.Click("btnConnect");
  EXPECT_TRUE(rig.M().InterfaceConnected()) << ::testing::PrintToString(rig.User.Messages);
  // Connecting to the controller's port puts the simulated controller into passthrough.
  EXPECT_EQ(fc->Mode(), TSimFcMode::Passthrough);
  EXPECT_THAT(rig.Window->windowTitle().toStdString(), HasSubstr(" @sim:fc]"));
}

// Opening the list only looks at the ports; an abort that ends the look
// must not leave the option of testing ports switched off, to be stored so.
TEST(MainWindowSim, AnAbortWhileThePortListOpensKeepsThePortTestOption) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.M().SetTestPortOnEnum(true);
  // The hook throws at the port enumeration that opening the list starts. The abort does not reach
  // the test, since the check below still runs.
  rig.M().OnBeforeEnumComports = [] { throw ESilentAbort(); };
  auto* ports = rig.Find<TDropDownComboBox>("cbxComPorts");
  ports->showPopup();
  ports->hidePopup();
  EXPECT_TRUE(rig.M().TestPortOnEnum());
}

TEST(MainWindowSim, StatusLineJoinsLinesAndCutsLongTexts) {
  struct TRow {
    std::string In, Out;
  };
  const std::string long200(200, 'x');
  for (const TRow& row :
       {TRow{"Write OK.", "Write OK."}, TRow{"ESC#1 ok\r\nESC#2 ok", "ESC#1 ok,ESC#2 ok"},
        TRow{std::string(130, 'y'), std::string(130, 'y')}, TRow{std::string(131, 'y'), std::string(127, 'y') + "..."},
        TRow{long200, long200.substr(0, 127) + "..."}})
    EXPECT_EQ(TfrmVornixSuiteMain::StatusLineText(row.In), row.Out);

  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.M().SetLastResultMsg(long200);
  // A message set on the manager reaches the status line cut by the same rule.
  EXPECT_EQ(rig.Window->StatusText().toStdString(), long200.substr(0, 127) + "...");
}

// Four ESCs behind the controller; the one on output 3 has its settings
// erased, so it is found but cannot take part.
class ESCButtons : public ::testing::Test {
protected:
  void SetUp() override {
    auto fc = test::FourEscController();
    auto esc3 = fc->Esc(3);
    // Filling the settings page with 0xFF erases ESC 3's settings; it still answers, so all four
    // are counted below.
    esc3->SetFlash(esc3->SettingsAddress(), FilledBytes(0xFF, esc3->PageSize()));
    Rig = std::make_unique<TSimWindowRig>(fc, "sim:fc", _M_Vornix32_Zyk_CF_Intf);
    Rig->ConnectAndCheck();
    ASSERT_EQ(Rig->M().GetMaxESCNumToCheck(), 4);
  }
  void Press(int n, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
    TESCButton* b = Rig->Window->ESCButton(n);
    // A hidden button fails here instead of taking a press that changes nothing.
    ASSERT_TRUE(b->isVisible());
    QTest::mousePress(b, button, mods);
    QTest::mouseRelease(b, button, mods);
  }
  std::unique_ptr<TSimWindowRig> Rig;
};

TEST_F(ESCButtons, LeftRightAndShiftClicksSelectByTheRules) {
  // With four ESCs found, buttons 1 to 4 show and 5 to 8 stay hidden.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Rig->Window->ESCButton(n)->isVisible(), n <= 4) << n;
  struct TRow {
    const char* What;
    int Start; // right-clicked first: selected alone
    int Button;
    Qt::MouseButton Mouse;
    Qt::KeyboardModifiers Mods;
    std::set<int> Selected;
    const char* Caption;
  };
  const TRow rows[] = {
      {"right selects alone", 1, 4, Qt::RightButton, {}, {4}, "Single ESC#4"},
      {"left adds a usable ESC", 1, 2, Qt::LeftButton, {}, {1, 2}, "Multiple ESC / Master#1"},
      {"left keeps the only selected ESC", 1, 1, Qt::LeftButton, {}, {1}, "Single ESC#1"},
      {"left does not add an erased ESC", 1, 3, Qt::LeftButton, {}, {1}, "Single ESC#1"},
      {"shift selects up to the button, skipping the erased",
       1,
       4,
       Qt::LeftButton,
       Qt::ShiftModifier,
       {1, 2, 4},
       "Multiple ESC / Master#1"},
      {"shift starts at the master", 2, 4, Qt::LeftButton, Qt::ShiftModifier, {2, 4}, "Multiple ESC / Master#2"},
      {"right selects even an erased ESC", 1, 3, Qt::RightButton, {}, {3}, "Single ESC#3"},
      // The erased master is dropped, never selected again.
      {"shift from an unusable master", 3, 4, Qt::LeftButton, Qt::ShiftModifier, {1, 2, 4}, "Multiple ESC / Master#1"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    // Every row starts from a single ESC chosen with the right button, so rows do not depend on
    // each other's selection.
    Press(row.Start, Qt::RightButton);
    ASSERT_EQ(SelectedSlots(Rig->M()), std::set<int>{row.Start});
    Press(row.Button, row.Mouse, row.Mods);
    EXPECT_EQ(SelectedSlots(Rig->M()), row.Selected);
    EXPECT_EQ(Rig->Find<QGroupBox>("grbMultipleESC")->title().toStdString(), row.Caption);
    // Each visible button's checked state must mirror the manager's selection.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(Rig->Window->ESCButton(n)->isChecked(), row.Selected.count(n) == 1) << n;
  }
}

TEST_F(ESCButtons, ClicksAreIgnoredOnTheFlashPage) {
  Press(2, Qt::RightButton);
  // Entering the page selects every usable ESC; a click changes nothing then.
  Rig->Window->Pages()->setCurrentIndex(TfrmVornixSuiteMain::pgFlash);
  // ESC 3 is erased, so entering the page selects 1, 2 and 4; more than one shows the right-click
  // on 2 was overridden.
  const std::set<int> usable = SelectedSlots(Rig->M());
  EXPECT_GT(usable.size(), 1u);
  Press(4, Qt::RightButton);
  EXPECT_EQ(SelectedSlots(Rig->M()), usable);
  // On this page the caption names no master.
  EXPECT_EQ(Rig->Find<QGroupBox>("grbMultipleESC")->title(), "Multiple ESC");
  EXPECT_FALSE(Rig->Button("btnCopy")->isVisible());
  EXPECT_TRUE(Rig->Button("btnCheck")->isVisible());
  EXPECT_FALSE(Rig->Find<QWidget>("pnlButtons")->isVisible()) << "Read, Write, Flash and Verify belong to the setup page";
}

TEST_F(ESCButtons, CopyAndPasteShowForOneSelectedESC) {
  QPushButton* copy = Rig->Button("btnCopy");
  QPushButton* paste = Rig->Button("btnPaste");
  // After Check three usable ESCs are selected, and copying needs exactly one.
  EXPECT_FALSE(copy->isVisible()) << "three ESCs are selected";
  Press(2, Qt::RightButton);
  EXPECT_TRUE(copy->isVisible());
  EXPECT_FALSE(paste->isVisible()) << "the clipboard holds nothing";
  EXPECT_FALSE(copy->toolTip().contains("Clipboard:"));
  copy->click();
  EXPECT_THAT(copy->toolTip().toStdString(), HasSubstr("Clipboard:"));
  // Right after copying, the settings shown equal the clipboard, so there is nothing to paste.
  EXPECT_FALSE(paste->isVisible()) << "the clipboard equals the settings shown";

  // Another ESC with a different volume: its settings can take the clipboard's.
  Press(4, Qt::RightButton);
  TVornix& work = Rig->M().VornixWork();
  const std::uint16_t volume = work.GetParameterValue(Eep_Pgm_Beep_Strength_ID);
  // The volume is raised by 5 through the page's scroll bar so ESC 4's settings differ from the
  // clipboard.
  Rig->Window->SetupPage()->Group(Eep_Pgm_Beep_Strength_ID).scBar->setValue(volume + 5);
  // The visibility is updated by hand so the paste button reflects the changed value before it is
  // checked.
  Rig->M().UpdateCopyPasteBtnVisibility();
  ASSERT_TRUE(paste->isVisible());
  paste->click();
  // Paste puts back the clipboard's value, which equals the volume read before the +5 here; the
  // settings then match the clipboard again, and paste hides.
  EXPECT_EQ(work.GetParameterValue(Eep_Pgm_Beep_Strength_ID), volume);
  EXPECT_FALSE(paste->isVisible());
}

TEST_F(ESCButtons, EnteringTheMotorsPageAsksToCloseTheConnection) {
  QTabWidget* pages = Rig->Window->Pages();
  const std::string question = "? Found active interface connection, close connection?";
  Rig->User.Messages.clear();
  Rig->User.Answer = false;
  pages->setCurrentIndex(TfrmVornixSuiteMain::pgMotors);
  // The question is recorded with a "? " prefix; answering it false keeps the setup page and the
  // connection.
  EXPECT_EQ(Rig->User.Messages, std::vector<std::string>{question});
  EXPECT_EQ(pages->currentIndex(), TfrmVornixSuiteMain::pgSetup) << "Cancel stays";
  EXPECT_TRUE(Rig->M().InterfaceConnected());

  Rig->User.Answer = true;
  pages->setCurrentIndex(TfrmVornixSuiteMain::pgMotors);
  EXPECT_FALSE(Rig->M().InterfaceConnected());
  // The switch to the motors page may land only after pending events are handled, so up to 50
  // rounds are allowed.
  for (int i = 0; i < 50 && pages->currentIndex() != TfrmVornixSuiteMain::pgMotors; ++i) QApplication::processEvents();
  EXPECT_EQ(pages->currentIndex(), TfrmVornixSuiteMain::pgMotors) << "entered once disconnected";
  EXPECT_FALSE(Rig->Find<QWidget>("pnlStatus")->isVisible());
  EXPECT_FALSE(Rig->Button("btnConnect")->isVisible());
  // Off line, the status panel and Connect button hide and the connection panel shows.
  EXPECT_TRUE(Rig->Find<QWidget>("pnlConnection")->isVisible());
}

// Disconnecting empties the slots: the page shows the empty slot, not the
// last ESC's settings, and connecting again lights no Undo button against
// settings nobody has read.
TEST(MainWindowSim, DisconnectClearsTheSetupPage) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ConnectAndCheck();
  TfraESCCombos* page = rig.Window->SetupPage();
  auto* layout = page->findChild<QLabel*>("lblLayout");
  // After ConnectAndCheck the page shows a known layout and a name, so the emptying below can be
  // seen.
  ASSERT_NE(layout->text().toStdString(), "Unknown ESC");
  ASSERT_FALSE(page->NameEdit()->text().isEmpty());
  // Gathers the names of undo buttons on the page that are enabled.
  auto litUndo = [&] {
    std::vector<std::string> lit;
    for (QToolButton* b : page->findChildren<QToolButton*>())
      if (b->objectName().startsWith("sbtnUndo") && b->isEnabled()) lit.push_back(b->objectName().toStdString());
    return lit;
  };
  // The first click disconnects; the second connects again without a Check, so nothing has been
  // read.
  rig.Click("btnConnect");
  ASSERT_FALSE(rig.M().InterfaceConnected());
  EXPECT_EQ(layout->text().toStdString(), "Unknown ESC");
  EXPECT_TRUE(page->NameEdit()->text().isEmpty());
  rig.Click("btnConnect");
  ASSERT_TRUE(rig.M().InterfaceConnected());
  EXPECT_EQ(layout->text().toStdString(), "Unknown ESC");
  EXPECT_EQ(litUndo(), std::vector<std::string>{});
}

// The page grows and shrinks with the settings it shows, and the rows below
// it with the connection; the window follows, so no empty band stays.
TEST(MainWindowSim, TheWindowFitsThePageAfterCheckAndDisconnect) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  auto* area = rig.Find<QWidget>("tbsESCSetup");
  TfraESCCombos* page = rig.Window->SetupPage();
  // Events are processed first so the layout has resized; the band is the tab area's height minus
  // the page's, and at most 4 pixels may remain.
  auto band = [&] {
    QApplication::processEvents();
    return area->height() - page->height();
  };
  rig.ConnectAndCheck();
  ASSERT_TRUE(rig.User.Has("Found Multiple ESC configuration:"));
  EXPECT_LE(band(), 4) << "after Check";
  rig.Click("btnConnect");
  ASSERT_FALSE(rig.M().InterfaceConnected());
  EXPECT_LE(band(), 4) << "after Disconnect";
}

TEST(MainWindowSim, AnAbortedActionEndsQuietlyAndLeavesTheWindowUsable) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ChoosePort();
  // Once the interface is up, the action ends with the silent abort, as a
  // box of a lower layer that aborts ends it.
  auto shown = rig.M().OnUpdateInterfaceConnectionState;
  bool armed = true;
  // The first time the hook runs with the interface up it throws before calling the window's own
  // handler; after that it passes every call through.
  rig.M().OnUpdateInterfaceConnectionState = [&] {
    if (armed && rig.M().InterfaceConnected()) {
      armed = false;
      throw ESilentAbort();
    }
    shown();
  };
  rig.Click("btnConnect");
  EXPECT_FALSE(armed);
  EXPECT_TRUE(rig.User.Messages.empty()) << "the abort shows nothing more: " << rig.User.Messages.front();
  // After the abort, these buttons, the menu and the pages take input again, no progress window
  // stays open and no busy cursor remains.
  for (const char* name : {"btnConnect", "btnReadSetup", "btnCheck"}) EXPECT_TRUE(rig.Button(name)->isEnabled()) << name;
  EXPECT_TRUE(rig.Window->menuBar()->isEnabled());
  EXPECT_TRUE(rig.Window->Pages()->isEnabled());
  EXPECT_FALSE(ProgressShown());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor is taken away";

  rig.M().OnUpdateInterfaceConnectionState = shown;
  // The abort came after the interface was up, so the connection stands; the next Connect
  // therefore disconnects and the one after connects again.
  ASSERT_TRUE(rig.M().InterfaceConnected());
  rig.Click("btnConnect");
  EXPECT_FALSE(rig.M().InterfaceConnected()) << "the next action disconnects";
  rig.Click("btnConnect");
  EXPECT_TRUE(rig.M().InterfaceConnected()) << ::testing::PrintToString(rig.User.Messages);
}

// Ends the action with the silent abort at the first chance the log gives
// the window after the line that begins with `after`, as a click taken in
// while the log lets the window run would.
class TAbortAfterLogLine : public TLogObserver {
public:
  // The observer is added on construction and removed on destruction, so it watches only while the
  // object lives.
  explicit TAbortAfterLogLine(std::string after) : FAfter(std::move(after)) { MessageLog().AddObserver(this); }
  ~TAbortAfterLogLine() override { MessageLog().RemoveObserver(this); }
  void LogLineAdded(const TLogNode& node) override {
    // FDone keeps a line that matches after the abort from arming it again, so the abort happens
    // once.
    if (!FDone && node.Text.rfind(FAfter, 0) == 0) FArmed = true;
  }
  void LogProcessMessages() override {
    if (!FArmed) return;
    FArmed = false;
    FDone = true;
    // Throwing from the log's chance to let the window run unwinds the action that wrote the line,
    // as an abort from a lower layer would.
    throw ESilentAbort();
  }
  bool Done() const { return FDone; }

private:
  std::string FAfter;
  bool FArmed = false, FDone = false;
};

TEST(MainWindowSim, AConnectAbortedWhileTheControllerEntersPassthroughCanBeMadeAgain) {
  auto fc = test::FourEscController();
  TSimWindowRig rig(fc, "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ChoosePort();
  // The abort is keyed to a line of the log, so a log session is held open for the whole test.
  test::TLogSession log;
  {
    // The controller has answered the passthrough request and its 4-way
    // server the handshake; the client waits for it to settle.
    TAbortAfterLogLine abort("Waiting: ");
    rig.Click("btnConnect");
    ASSERT_TRUE(abort.Done());
  }
  // The controller is left in passthrough while the manager counts itself disconnected; the next
  // connect must cope with that state.
  EXPECT_EQ(fc->Mode(), TSimFcMode::Passthrough);
  EXPECT_FALSE(rig.M().InterfaceConnected());
  EXPECT_EQ(rig.Button("btnConnect")->text(), "Connect");
  EXPECT_TRUE(rig.User.Messages.empty()) << rig.User.Messages.front();

  rig.Click("btnConnect");
  EXPECT_TRUE(rig.M().InterfaceConnected()) << ::testing::PrintToString(rig.User.Messages);
  // No refusal from the controller appears, although it was already in passthrough.
  EXPECT_FALSE(rig.User.Has("Initialization of flight controller denied!"));
  rig.Click("btnCheck");
  EXPECT_TRUE(rig.User.Has("Found Multiple ESC configuration:")) << ::testing::PrintToString(rig.User.Messages);
}

TEST(MainWindowSim, ClosingWhileConnectedAsksAndDisconnects) {
  auto fc = test::FourEscController();
  TSimWindowRig rig(fc, "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ChoosePort();
  rig.Click("btnConnect");
  ASSERT_EQ(fc->Mode(), TSimFcMode::Passthrough);
  // The boxes are the window's own, answered as a person answers them.
  TQtUserInteraction boxes;
  TUserInteractionScope scope(boxes);
  const auto answer = [](QMessageBox::StandardButton button) {
    return [button](QMessageBox& box) {
      EXPECT_EQ(box.text().toStdString(), "Found active interface connection, close application anyway?");
      box.button(button)->click();
    };
  };
  {
    test::TModalAnswer<QMessageBox> cancel(answer(QMessageBox::Cancel));
    rig.Window->close();
  }
  // Cancel keeps both the window and the connection.
  EXPECT_TRUE(rig.Window->isVisible());
  EXPECT_TRUE(rig.M().InterfaceConnected());
  {
    test::TModalAnswer<QMessageBox> ok(answer(QMessageBox::Ok));
    rig.Window->close();
  }
  EXPECT_FALSE(rig.Window->isVisible());
  EXPECT_FALSE(rig.M().InterfaceConnected());
  EXPECT_NE(fc->Mode(), TSimFcMode::Passthrough) << "the controller was told to leave passthrough";
  // Closing with Ok stores the manager's settings; the interface type is read back from the rig's
  // store.
  EXPECT_EQ(rig.Store->InterfaceType(), _M_Vornix32_Zyk_CF_Intf) << "the manager's settings were written";
}

TEST(MainWindowSim, OptionBoxesAskUntilTheAnswerFits) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  auto trigger = [&](const char* name) {
    auto* a = rig.Window->findChild<QAction*>(name);
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
  };
  const char* waitCaption = "Timespan for waiting after connect FC";
  const char* waitPrompt = "Enter ms (min. 260 ms / 0 = automatic 5000 ms):";
  {
    // Each ExpectInput answers the next input box in order, and Verify checks every scripted
    // answer was used.
    test::TScriptedInteraction user;
    // "3" is below the 260 ms minimum, so the box asks again; "0" is accepted and means the
    // automatic wait.
    user.ExpectInput(waitCaption, waitPrompt, "3").ExpectInput(waitCaption, waitPrompt, "0");
    trigger("actWaitTime");
    user.Verify();
    EXPECT_EQ(rig.M().ExtendedWaitTimeOnFCconnect(), 0) << "automatic";
  }
  {
    test::TScriptedInteraction user;
    // Text that is no number is asked again; 700 is accepted and stored.
    user.ExpectInput(waitCaption, waitPrompt, "soon").ExpectInput(waitCaption, waitPrompt, "700");
    trigger("actWaitTime");
    user.Verify();
    EXPECT_EQ(rig.M().ExtendedWaitTimeOnFCconnect(), 700);
    // std::nullopt answers as Cancel, which leaves the stored value as it was.
    user.ExpectInput(waitCaption, waitPrompt, std::nullopt);
    trigger("actWaitTime");
    EXPECT_EQ(rig.M().ExtendedWaitTimeOnFCconnect(), 700) << "Cancel changes nothing";
  }
  {
    test::TScriptedInteraction user;
    const char* caption = "Number of retries when connecting ESC";
    const char* prompt = "Range is 1 to 10 (Default = 5):";
    // 0 and 11 fall outside 1 to 10 and are asked again; 7 is taken.
    user.ExpectInput(caption, prompt, "0").ExpectInput(caption, prompt, "11").ExpectInput(caption, prompt, "7");
    trigger("actRetries");
    user.Verify();
    EXPECT_EQ(rig.M().ConnectDeviceRetry(), 7);
  }
  {
    test::TScriptedInteraction user;
    const char* caption = "Interval for update checks";
    const char* prompt = "Enter number of days (\"Cancel\" = off):";
    // "x" is no number of days and is asked again; 3 sets the interval and checks the menu entry.
    user.ExpectInput(caption, prompt, "x").ExpectInput(caption, prompt, "3");
    trigger("actAutoCheckUpdates");
    user.Verify();
    EXPECT_EQ(rig.Window->AutoCheckForUpdates(), 3);
    EXPECT_TRUE(rig.Window->findChild<QAction*>("actAutoCheckUpdates")->isChecked());
    // Here Cancel turns the update check off: the interval becomes 0 and the entry is unchecked.
    user.ExpectInput(caption, prompt, std::nullopt);
    trigger("actAutoCheckUpdates");
    EXPECT_EQ(rig.Window->AutoCheckForUpdates(), 0) << "Cancel switches the check off";
    EXPECT_FALSE(rig.Window->findChild<QAction*>("actAutoCheckUpdates")->isChecked());
  }
}

} // namespace
} // namespace vornix
