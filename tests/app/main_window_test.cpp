/*
 * Tests the main window built over a settings file in a temporary folder. They cover its title,
 * how it saves its place and window state on close for the next window, and how a saved place no
 * screen shows is moved back. They also cover how the log window is switched on and off and
 * remembered, that the window paints before loading the firmware list, and that closing during a
 * running user action waits for it to end. Tests that check persistence open the store again after
 * the first window is gone, so they read what that window wrote to the file.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/form_geometry.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/main_window.h"
#include "app/program_start.h"
#include "app/user_action.h"
#include "base/main_ini_file.h"
#include "log/message_log.h"
#include "pages/esc_combos.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
  // Each call opens "s.ini" in the test's temporary folder anew, with the program folders resolved
  // under that same folder. A store opened after a window closed therefore reads what that window
  // wrote.
  std::unique_ptr<TMainIniFile> Store() {
    return std::make_unique<TMainIniFile>(FDir.File("s.ini"), ResolveAppFolders(FDir.Path(), {FDir.Path(), "", "", ""}), true,
                                          true);
  }
  // Temporary folder holding the settings file for one test.
  test::TTempDir FDir;
};

TEST_F(MainWindowTest, IsTitledWithTheProductTitleAndTheInterface) {
  auto store = Store();
  TfrmVornixSuiteMain window(*store);
  // The flight-controller kind is selected when the file names none.
  EXPECT_EQ(window.windowTitle().toStdString(), "VornixSuite32 32.8.1.2  [FC-4way @...]");
}

// The window system appends a display name given to the toolkit to every
// window's title; the main window's caption already carries the title.
TEST(ProgramIdentity, WindowsKeepTheirOwnTitles) {
  // The toolkit's name is saved here and set back at the end, so later tests in the same process
  // start with the name they had.
  const QString name = QGuiApplication::applicationName();
  SetProgramIdentity();
  EXPECT_EQ(QGuiApplication::applicationName(), "VornixSuite32");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName())
      << "a display name of its own is appended to every title";
  QGuiApplication::setApplicationName(name);
}

TEST_F(MainWindowTest, ClosingStoresThePlaceAndTheNextWindowTakesIt) {
  {
    auto store = Store();
    TfrmVornixSuiteMain window(*store);
    // The scope below ends before the second store opens, so the place written on close (40, 60,
    // 700 by 500) must come from the file itself.
    window.setGeometry(40, 60, 700, 500);
    window.close();
  }
  auto store = Store();
  EXPECT_EQ(store->ReadInteger("frmVornixSuiteMain", "Width", 0), 700);
  // 0 is the normal state, as opposed to 2 for maximised in a later test.
  EXPECT_EQ(store->ReadInteger("frmVornixSuiteMain", "WindowState", -1), 0);
  TfrmVornixSuiteMain window(*store);
  EXPECT_EQ(window.geometry(), QRect(40, 60, 700, 500));
}

// A place saved on a monitor that is gone, or far outside the desktop.
TEST_F(MainWindowTest, APlaceNoScreenShowsIsMovedOntoAScreen) {
  // Every case is placed relative to the primary screen's usable area, so the rows hold on any
  // desktop size.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct TRow {
    const char* What;
    QRect Saved;
  };
  for (const TRow& row : {TRow{"far right and down", QRect(area.right() + 3000, area.bottom() + 2000, 500, 400)},
                          TRow{"left of every screen", QRect(-4000, area.top() + 10, 500, 400)},
                          TRow{"title bar above the screen", QRect(area.left() + 50, area.top() - 300, 500, 400)}}) {
    SCOPED_TRACE(row.What);
    auto store = Store();
    store->WriteFormStateSizePos({"frmVornixSuiteMain", row.Saved.top(), row.Saved.left(), row.Saved.width(),
                                  row.Saved.height(), TWindowState::wsNormal});
    TfrmVornixSuiteMain window(*store);
    const QRect shown = window.geometry();
    // The window keeps its size; its top must lie on the screen at least 20 pixels above the
    // bottom, and at least 100 pixels of its width must overlap the screen. Example: a left of
    // -4000 with width 500 ends near -3500, so the overlap is negative and it must move.
    EXPECT_EQ(shown.size(), row.Saved.size()) << "only moved";
    EXPECT_GE(shown.top(), area.top());
    EXPECT_LE(shown.top(), area.bottom() - 20);
    EXPECT_GE(std::min(shown.right(), area.right()) - std::max(shown.left(), area.left()), 100);
  }
  // A place partly off the screen stays as it was.
  auto store = Store();
  // Starts 200 pixels left of the screen's right edge, so 200 of its 500 pixels overlap, above the
  // 100-pixel minimum; it is left where it was.
  const QRect partly(area.right() - 200, area.top() + 40, 500, 400);
  store->WriteFormStateSizePos({"frmVornixSuiteMain", partly.top(), partly.left(), partly.width(), partly.height(),
                                TWindowState::wsNormal});
  TfrmVornixSuiteMain window(*store);
  EXPECT_EQ(window.geometry(), partly);
}

TEST_F(MainWindowTest, MaximisedWindowKeepsItsNormalPlaceInTheFile) {
  auto store = Store();
  store->WriteFormStateSizePos({"frmVornixSuiteMain", 10, 20, 640, 480, TWindowState::wsNormal});
  // A plain widget with the window's object name writes and reads the same section of the file.
  QWidget w;
  w.setObjectName("frmVornixSuiteMain");
  w.setWindowState(Qt::WindowMaximized);
  // The earlier normal place must survive a maximised write: the state becomes 2 but the width
  // stays 640.
  WriteFormStateSizePos(*store, w);
  EXPECT_EQ(store->ReadInteger("frmVornixSuiteMain", "WindowState", -1), 2);
  EXPECT_EQ(store->ReadInteger("frmVornixSuiteMain", "Width", 0), 640);

  QWidget restored;
  restored.setObjectName("frmVornixSuiteMain");
  ReadFormStateSizePos(*store, restored);
  EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
}

TEST_F(MainWindowTest, HostsTheSetupPageAndSwitchesTheLogWindow) {
  auto store = Store();
  {
    TfrmVornixSuiteMain window(*store);
    // The window registers itself as the main form while it exists; after the scope ends the test
    // checks that the registration is cleared.
    EXPECT_EQ(MainForm(), &window);
    ASSERT_EQ(window.Pages()->count(), 6);
    EXPECT_EQ(window.Pages()->tabText(0), "ESC Setup");
    EXPECT_EQ(window.Pages()->currentIndex(), 0);
    EXPECT_NE(window.Pages()->widget(0)->findChild<TfraESCCombos*>(), nullptr);

    // The stay-on-top action is off while no log window exists; switching the log on creates the
    // window and enables it.
    EXPECT_FALSE(window.LogStayOnTopAction()->isEnabled());
    window.EnableLogAction()->trigger();
    ASSERT_NE(LogForm(), nullptr);
    EXPECT_TRUE(LogIsOn());
    EXPECT_TRUE(window.LogStayOnTopAction()->isEnabled());
    EXPECT_FALSE(LogForm()->MayClose()) << "only the main window closes it";
    window.LogStayOnTopAction()->trigger();
    EXPECT_TRUE(LogForm()->StayOnTop());
    // Closing the main window also closes the log window, and the file keeps both the log's on
    // state and its stay-on-top state.
    window.close();
    EXPECT_EQ(LogForm(), nullptr);
  }
  EXPECT_EQ(MainForm(), nullptr);
  EXPECT_TRUE(store->LogOn());
  EXPECT_TRUE(store->LogStayOnTop());

  // The next window opens the log as it was left.
  {
    TfrmVornixSuiteMain window(*store);
    ASSERT_NE(LogForm(), nullptr);
    EXPECT_TRUE(LogForm()->StayOnTop());
    // A second trigger switches the log off, closing its window; the file then records it as off.
    window.EnableLogAction()->trigger();
    EXPECT_EQ(LogForm(), nullptr);
    EXPECT_FALSE(LogIsOn());
    window.close();
  }
  EXPECT_FALSE(store->LogOn());
}

// The window is on the screen before the slow part of its start: the
// firmware list is loaded once the window has painted itself.
TEST_F(MainWindowTest, PaintsBeforeItLoadsTheFirmwareList) {
  auto store = Store();
  TfrmVornixSuiteMain window(*store);
  std::vector<std::string> atPaint;
  // Records the status text at each paint; returning false lets every paint go through.
  struct TPaints : QObject {
    std::function<void()> Seen;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) Seen();
      return false;
    }
  } paints;
  paints.Seen = [&] { atPaint.push_back(window.StatusText().toStdString()); };
  window.installEventFilter(&paints);
  window.show();
  const auto outcome = [&] {
    const QString status = window.StatusText();
    return status == "ESC Data loaded." || status == "Loading ESC Data FAILED.";
  };
  // Waits for at least one paint and a final load status; either outcome counts, only the order
  // matters. The first recorded paint must still show an empty status.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !atPaint.empty() && outcome(); }));
  window.removeEventFilter(&paints);
  ASSERT_FALSE(atPaint.empty());
  EXPECT_EQ(atPaint.front(), "") << "painted with the list not loaded yet";
}

TEST_F(MainWindowTest, ClosingUnderARunningActionWaitsForItsEnd) {
  auto store = Store();
  TfrmVornixSuiteMain window(*store);
  window.show();
  // Close is asked for while a user action runs and is held back; the loop then gives up to 100
  // event rounds for the held close to finish.
  RunUserAction([&] {
    window.close();
    EXPECT_TRUE(window.isVisible()) << "not closed under the operation";
  });
  for (int i = 0; i < 100 && window.isVisible(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace vornix
