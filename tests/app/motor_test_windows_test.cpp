// The measured motor test windows over the motor page, in the real window on
// the simulated flight controller served in process: a run started with
// RUN, charts and export, and every way a person ends a run (the button,
// a key, a mouse button, closing the window) ending at the stored values.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QValueAxis>
#include <QtTest/QTest>
#include <csignal>
#include <filesystem>

#include "app/dialog_host.h"
#include "app/file_dialogs.h"
#include "base/app_folders.h"
#include "pages/alternate_speed_test.h"
#include "pages/cf_motor_test.h"
#include "pages/fc_rpm_noise.h"
#include "pages/fc_throttle_linearity.h"
#include "pages/test_chart.h"
#include "protocols/flight_ctrl_intf.h"
#include "tests/app/sim_window_rig.h"
#include "tests/protocols/fc_link.h"
#include "tests/support/child_process.h"

namespace vornix {
namespace {

using test::MakeSimFc;
using test::TSimWindowRig;

// Name under which the rig registers the simulated line; ChoosePort picks exactly this entry from
// the window's port list.
constexpr const char* kPort = "sim:fc-linearity";

// Tells of every request the controller hears, while the host waits for it.
class TOnRequest final : public TSimDevice {
public:
  // Wraps the simulated controller and forwards every call to Inner; the fixture keeps the same
  // object as Sim, so the journal and motor values read there are the ones this device serves.
  explicit TOnRequest(std::shared_ptr<TSimFlightCtrl> inner) : Inner(std::move(inner)) {}
  std::string Kind() const override { return Inner->Kind(); }
  std::string Description() const override { return Inner->Description(); }
  void Attach() override { Inner->Attach(); }
  // Hook runs after Inner has handled the request and written its reply, so it sees the motor
  // values that request just set. It runs while the host is still waiting for that reply, so a
  // click or close made here lands in the middle of a running test.
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    Inner->Receive(data, nowMs, out);
    if (Hook) Hook();
  }
  // Timing is passed through untouched, so wrapping does not change when the controller's own
  // ticks fall on the line's clock.
  void Tick(std::int64_t nowMs, TBytes& out) override { Inner->Tick(nowMs, out); }
  std::int64_t NextTickMs() const override { return Inner->NextTickMs(); }
  std::shared_ptr<TSimFlightCtrl> Inner;
  // Empty by default; a test that sets it must clear it before its captured locals go out of
  // scope.
  std::function<void()> Hook;
};

class MotorTestWindow : public ::testing::Test {
protected:
  // The order matters: folders before the window reads them, the port before the motor page can
  // talk to the controller, and the page active before any test window is opened from it.
  void SetUp() override {
    // The process's folders are set once at a program's start; here the
    // test's own.
    Folders = AppFolders();
    // Points the settings folder into the test's temporary home, so the ini files written below
    // are the ones the windows restore from.
    SetAppFolders(ResolveAppFolders(Home.Path(), {Home.Path(), "", "", ""}));
    // No answer lag on the controller; the command-line test starts its simulator with the same
    // option so both produce the same data.
    Sim = MakeSimFc({{"lag-ms", "0"}});
    Device = std::make_shared<TOnRequest>(Sim);
    // The rig serves Device rather than Sim, so every request passes through the hook.
    Rig = std::make_unique<TSimWindowRig>(Device, kPort, _M_Vornix32_Zyk_CF_Intf);
    Rig->ChoosePort();
    Rig->Window->Pages()->setCurrentIndex(TfrmVornixSuiteMain::pgMotors);
    Page = Rig->Window->MotorPage();
    Rig->Window->findChild<QAction*>("actExpertMode")->trigger();
    Page->ActivateBox()->click();
    // A failed activation ends the test here, before any window is opened.
    ASSERT_TRUE(Page->Active());
    // A short staircase, from a set the person restores with the real controls.
    std::filesystem::create_directories(AppFolders().SettingsFolder);
    // With RampToTHR 1000, StepWidthTHR 100 and MaxTHR 1250 the staircase stops at 1200, since the
    // next step, 1300, would pass the maximum; the ramp down then goes in steps of
    // DecreaseStepTHR, 5.
    test::WriteFileText(AppFolders().SettingsFolder + TfraFCThrottleLinearity::kIniFileName,
                        "[short]\nWaitBeforeStart=0\nRampToTHR=1000\nWaitAtRamp=100\nStepWidthTHR=100\nStepSettleTime=20\n"
                        "MaxTHR=1250\nAverageCount=1\nDecreaseStepTHR=5\nMotor=2\n");
  }
  void TearDown() override {
    // Page is null if SetUp stopped before it was found; otherwise the motors are deactivated
    // before the folders are put back.
    if (Page && Page->Active()) Page->ActivateBox()->click();
    SetAppFolders(Folders);
  }
  // Opens the window with the button and runs inside(frame) in its loop; the
  // test closes the window at the end unless inside did.
  template <class TFrame = TfraFCThrottleLinearity>
  void InWindow(const std::type_identity_t<std::function<void(TFrame&)>>& inside, QPushButton* button = nullptr) {
    // Answers yes to the question shown before the window opens.
    Rig->User.Answer = true; // the serious warning
    bool ran = false;
    // The click below does not return until the window has closed, so this timer fires inside the
    // window's own loop, once the window is up.
    QTimer::singleShot(0, [&] {
      auto* frame = FindFrame<TFrame>();
      ASSERT_NE(frame, nullptr);
      ran = true;
      inside(*frame);
      // Closes the host only if inside left it open; a second close of a closed host is avoided.
      if (auto* host = qobject_cast<TfrmModalDlg*>(frame->window()); host && host->isVisible()) host->CloseDialog();
    });
    QTest::mouseClick(button ? button : Page->ThroLinearityButton(), Qt::LeftButton);
    // False if the window never opened or its frame was not found.
    EXPECT_TRUE(ran);
    EXPECT_EQ(FindFrame<TFrame>(), nullptr);
  }
  // Only frames whose window is visible count, so a frame left behind by a closed window is not
  // found; the first match wins.
  template <class TFrame = TfraFCThrottleLinearity> static TFrame* FindFrame() {
    for (QWidget* w : QApplication::allWidgets())
      if (auto* f = qobject_cast<TFrame*>(w); f && f->window()->isVisible()) return f;
    return nullptr;
  }
  // selectAll makes the typed name replace the combo's text instead of appending to it; the
  // Restore button is found by its caption.
  static void RestoreSet(QWidget& frame, const char* name) {
    auto* combo = frame.findChild<QComboBox*>("cbxSettings");
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), name);
    QPushButton* restore = nullptr;
    for (auto* b : frame.findChildren<QPushButton*>())
      if (b->text() == "Restore") restore = b;
    ASSERT_TRUE(restore && restore->isEnabled());
    QTest::mouseClick(restore, Qt::LeftButton);
  }
  // Decodes motor n's value from each MSP_SET_MOTOR request since the last ClearJournal; each
  // motor takes two bytes, so motor 2 is read at offset 2.
  std::vector<int> Sent(int motor) const {
    std::vector<int> values;
    for (const auto& r : Sim->Journal())
      if (r.Opcode == MSP_SET_MOTOR) values.push_back(GetMSPdata_u16(r.Data, static_cast<std::size_t>(2 * (motor - 1))));
    return values;
  }

  test::TTempDir Home;
  TAppFolders Folders;
  std::shared_ptr<TSimFlightCtrl> Sim;
  std::shared_ptr<TOnRequest> Device;
  std::unique_ptr<TSimWindowRig> Rig;
  TfraCFMotorTest* Page = nullptr;
};

TEST_F(MotorTestWindow, RunDrawsTheChartAndExportsTheCsv) {
  const std::string csv = Home.File("lin.csv");
  InWindow([&](TfraFCThrottleLinearity& frame) {
    RestoreSet(frame, "short");
    EXPECT_TRUE(frame.findChild<QCheckBox*>("cbxMotor2")->isChecked());
    // Clears the journal so Sent holds only this run's commands, not those sent on activation or
    // restore.
    Sim->ClearJournal();
    // The click returns once the run has finished, so its results can be checked right after.
    QTest::mouseClick(frame.findChild<QPushButton*>("btnRunTest"), Qt::LeftButton);
    // Two commands at the ramp target 1000, then the staircase steps 1100 and 1200.
    std::vector<int> expected = {1000, 1000, 1100, 1200};
    // The ramp down from 1200 by 5 gives 1200, 1195, and so on to 1005: forty values.
    for (int v = 1200; v > 1000; v -= 5) expected.push_back(v);
    expected.push_back(1000);
    EXPECT_EQ(Sent(2), expected);
    // One point per staircase step: 1000, 1100 and 1200.
    ASSERT_EQ(frame.TestData().size(), 3u);
    EXPECT_EQ(frame.Chart()->Title(), "Throttle Linearity Chart");
    EXPECT_EQ(frame.Chart()->SeriesCount(), 2);
    EXPECT_EQ(frame.Chart()->Footer(), "Motor #2 / 1000 - 1200 thr / step: 100 @20 ms / avg: 1 ");
    // The handler stands in for the save dialog and hands back the test's path; the previous
    // handler is put back right after the click.
    auto before = SetFileDialogHandler([&](const TFileDialogSpec& spec) {
      EXPECT_EQ(spec.DefaultExt, "csv");
      EXPECT_EQ(spec.FileName.rfind("Vornix ThrottleLinearityTest_", 0), 0u);
      return std::optional<TFileDialogAnswer>(TFileDialogAnswer{csv, 0});
    });
    QTest::mouseClick(frame.findChild<QPushButton*>("btnExportData"), Qt::LeftButton);
    SetFileDialogHandler(before);
    EXPECT_EQ(test::ReadFileText(csv), LinearityCsv(frame.TestData()));
  });
  // After the window has closed, all eight motors are back at the values the session stored;
  // StoredMotors is indexed from 1.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Page->Session()->StoredMotors()[n]) << n;
}

// The command line over a pseudo-terminal, on `vornix sim fc` with the same
// motor model, and the window, from the same stored set: the same file.
TEST_F(MotorTestWindow, TheCommandLineOverATerminalWritesTheWindowsFile) {
  const std::string windowCsv = Home.File("window.csv");
  InWindow([&](TfraFCThrottleLinearity& frame) {
    RestoreSet(frame, "short");
    QTest::mouseClick(frame.findChild<QPushButton*>("btnRunTest"), Qt::LeftButton);
    ASSERT_EQ(frame.TestData().size(), 3u);
    auto before = SetFileDialogHandler(
        [&](const TFileDialogSpec&) { return std::optional<TFileDialogAnswer>(TFileDialogAnswer{windowCsv, 0}); });
    QTest::mouseClick(frame.findChild<QPushButton*>("btnExportData"), Qt::LeftButton);
    SetFileDialogHandler(before);
  });
  // Read after InWindow has returned, so the window and its run have ended.
  const std::string window = test::ReadFileText(windowCsv);
  ASSERT_FALSE(window.empty());

  // Its own home, holding the same set.
  test::TTempDir cliHome;
  test::WriteInterfaceSettings(cliHome, "ExtendedWaitTimeOnFCconnect=0\n");
  // Copies the window's ini into the command line's settings folder, so "short" restores the same
  // staircase there.
  test::WriteFileText(cliHome.File("Settings/") + TfraFCThrottleLinearity::kIniFileName,
                      test::ReadFileText(AppFolders().SettingsFolder + TfraFCThrottleLinearity::kIniFileName));
  test::TChildProcess sim;
  // An empty path means the simulator did not come up on a pseudo-terminal.
  const std::string pty = test::ServeSim(sim, cliHome.Path(), {"fc", "--lag-ms", "0"});
  ASSERT_FALSE(pty.empty());
  const std::string cliCsv = cliHome.File("cli.csv");
  test::TChildProcess vornix;
  ASSERT_TRUE(vornix.Start(test::ProgramPath("vornix"), {"--home", cliHome.Path(), "-y", "-i", "fc", "-p", pty, "motors",
                                                         "linearity", "--set", "short", "--csv", cliCsv}));
  ASSERT_TRUE(vornix.Wait(60000));
  EXPECT_EQ(vornix.ExitCode(), 0) << vornix.Err();
  // The two files must match byte for byte.
  EXPECT_EQ(test::ReadFileText(cliCsv), window);
  // Ends the simulator and waits for it to exit, so the child does not outlive the test.
  sim.Signal(SIGINT);
  EXPECT_TRUE(sim.Wait(60000));
}

TEST_F(MotorTestWindow, EveryWayAPersonEndsARunEndsAtTheStoredValues) {
  enum TWay { Button, Key, Mouse, Close };
  // Each way opens a fresh window; the simulator and its stored values carry over from one way to
  // the next.
  for (TWay way : {Button, Key, Mouse, Close}) {
    SCOPED_TRACE(way);
    InWindow([&](TfraFCThrottleLinearity& frame) {
      RestoreSet(frame, "short");
      Sim->ClearJournal();
      QPushButton* run = frame.findChild<QPushButton*>("btnRunTest");
      // Guards the hook so the person acts only once, on the first qualifying request.
      bool ended = false;
      // Once the test motor turns, the person ends the run.
      Device->Hook = [&] {
        // Motor 2 first reaches 1100 at the second staircase step, so the run is stopped in the
        // middle of the staircase.
        if (ended || Sim->MotorValue(2) < 1100) return;
        ended = true;
        // While a run is going, the run button reads STOP.
        EXPECT_EQ(run->text(), "STOP");
        switch (way) {
        case Button: QTest::mouseClick(run, Qt::LeftButton); break;
        case Key: QTest::keyClick(frame.findChild<QComboBox*>("cbxSettings"), Qt::Key_Space); break;
        case Mouse: QTest::mouseClick(frame.Chart(), Qt::RightButton); break;
        case Close: qobject_cast<TfrmModalDlg*>(frame.window())->CloseDialog(); break;
        }
      };
      // Returns once the run has ended, whichever way ended it.
      QTest::mouseClick(run, Qt::LeftButton);
      // Cleared before ended and run, which the hook captures, go out of scope.
      Device->Hook = nullptr;
      EXPECT_TRUE(ended);
      EXPECT_FALSE(frame.TestRunning());
      // Stopped in the staircase: no ramp-down, straight back.
      EXPECT_EQ(Sent(2).back(), 1000);
      // Stopping at 1100 leaves only a few commands, such as 1000, 1000, 1100 and 1000; a ramp
      // down would have added about twenty.
      EXPECT_LT(Sent(2).size(), 6u);
      for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Page->Session()->StoredMotors()[n]) << n;
      if (way == Close) {
        // The window closes after the run's end, not under it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return FindFrame() == nullptr; }));
      }
    });
    // Checked after each window has closed, before the next way starts.
    EXPECT_FALSE(Sim->AnyMotorRunning());
  }
}

TEST_F(MotorTestWindow, AlternateSpeedSwingsTheTickedMotorsAndEndsAtTheStoredValues) {
  test::WriteFileText(AppFolders().SettingsFolder + "AltSpeedTest.ini",
                      "[swing]\nWaitBeforeStart=0\nWaitAtRamp=0\nStep1ToTHR=1100\nStep2ToTHR=1400\nLoopCount=5\n"
                      "Motor1=0\nMotor2=0\nMotor3=1\nMotor8=1\n");
  InWindow<TfraAlternateSpeedTest>(
      [&](TfraAlternateSpeedTest& frame) {
        RestoreSet(frame, "swing");
        // Output 8 drives no motor: its stored tick is dropped.
        EXPECT_TRUE(frame.findChild<QCheckBox*>("cbxMotor3")->isChecked());
        EXPECT_FALSE(frame.findChild<QCheckBox*>("cbxMotor8")->isChecked());
        Sim->ClearJournal();
        QTest::mouseClick(frame.findChild<QPushButton*>("btnRunTest"), Qt::LeftButton);
        std::vector<int> expected;
        // Five loops of 1100 then 1400, then 1000 once: eleven commands in all.
        for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {1100, 1400});
        expected.push_back(1000);
        EXPECT_EQ(Sent(3), expected);
        // Motor 1 is not ticked, so each of the eleven commands holds it at 1000.
        EXPECT_EQ(Sent(1), std::vector<int>(11, 1000));
      },
      Page->AltSpeedButton());
  EXPECT_FALSE(Sim->AnyMotorRunning());
}

TEST_F(MotorTestWindow, NoiseWindowRecordsAndClosingMidRunWaitsForTheEnd) {
  test::WriteFileText(AppFolders().SettingsFolder + TfraFcRpmNoise::kIniFileName,
                      "[one]\nWaitBeforeStart=0\nWaitAtFirstRamp=0\nRampActivate_1=0\nRampActivate_2=1\nRampToTHR_2=1500\n"
                      "RampHoldTime2=200\nRampActivate_3=0\nRampActivate_4=0\nRampActivate_5=0\nMotor=1\n");
  InWindow<TfraFcRpmNoise>(
      [&](TfraFcRpmNoise& frame) {
        RestoreSet(frame, "one");
        // Ramp 1 is off in the set, so its throttle field is disabled.
        EXPECT_FALSE(frame.findChild<QSpinBox*>("sedTHR_1")->isEnabled());
        QTest::mouseClick(frame.findChild<QPushButton*>("btnRunTest"), Qt::LeftButton);
        // The first run, started without a hook, has to record data before the chart is checked.
        ASSERT_FALSE(frame.TestData().empty());
        EXPECT_EQ(frame.Chart()->Title(), "RPM Chart");
        QTest::mouseClick(frame.findChild<QCheckBox*>("cbxChartYMinZero"), Qt::LeftButton);
        // Ticking the box moves the chart's Y axis minimum to 0.
        EXPECT_EQ(frame.Chart()->AxisY()->min(), 0);
        // Closed while the motor turns: the run ends first, then the window.
        Device->Hook = [&] {
          // The first request seen with motor 1 at 1500 clears the hook, so the window is closed
          // only once.
          if (Sim->MotorValue(1) == 1500) {
            Device->Hook = nullptr;
            qobject_cast<TfrmModalDlg*>(frame.window())->CloseDialog();
            // The close is asked for but held back while the run still owns the window.
            EXPECT_TRUE(frame.window()->isVisible());
          }
        };
        QTest::mouseClick(frame.findChild<QPushButton*>("btnRunTest"), Qt::LeftButton);
        // By the time the click returns, the run has ended and motor 1 is back at 1000.
        EXPECT_EQ(Sim->MotorValue(1), 1000);
        // Only then does the window go, through the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return FindFrame<TfraFcRpmNoise>() == nullptr; }));
      },
      Page->RpmNoiseButton());
  EXPECT_FALSE(Sim->AnyMotorRunning());
}

} // namespace
} // namespace vornix
