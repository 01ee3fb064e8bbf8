// The motor test page in the real window with the real interface manager, on
// the simulated flight controller served in process on a virtual clock: the
// slider rules, the frame a slider sends, the telemetry grid, status texts
// and buttons per motor protocol, and every way motor control ends.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QSpinBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <map>
#include <set>

#include "app/window_controls.h"
#include "pages/calibrate_esc_start.h"
#include "pages/cf_motor_test.h"
#include "pages/motor_control.h"
#include "pages/test_chart.h"
#include "protocols/flight_ctrl_intf.h"
#include "tests/app/sim_window_rig.h"
#include "tests/protocols/fc_link.h"
#include "tests/support/modal_answer.h"

namespace vornix {
namespace {

using test::MakeSimFc;
using test::TRecordedDevice;
using test::TSimWindowRig;

// The name the rig registers the simulated device under; ChoosePort selects it in the window.
constexpr const char* kPort = "sim:fc-motors";

TBytes Frame(std::initializer_list<int> bytes) { return test::Hex(bytes); }

bool Contains(const TBytes& haystack, const TBytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Counts the MSP_SET_MOTOR requests in the controller's journal; tests compare the count before
// and after a move to tell whether the move sent a frame.
int SetMotorCount(const TSimFlightCtrl& fc) {
  int n = 0;
  for (const auto& r : fc.Journal())
    if (r.Opcode == MSP_SET_MOTOR) ++n;
  return n;
}

// Tells of every request the controller hears, while the host waits for it.
class THeard final : public TSimDevice {
public:
  explicit THeard(TSimDevicePtr inner) : Inner(std::move(inner)) {}
  std::string Kind() const override { return Inner->Kind(); }
  std::string Description() const override { return Inner->Description(); }
  void Attach() override { Inner->Attach(); }
  // OnRequest runs before the inner device sees the bytes, so a test can act while the host is
  // still waiting for that reply.
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    if (OnRequest) OnRequest();
    Inner->Receive(data, nowMs, out);
  }
  void Tick(std::int64_t nowMs, TBytes& out) override { Inner->Tick(nowMs, out); }
  std::int64_t NextTickMs() const override { return Inner->NextTickMs(); }
  TSimDevicePtr Inner;
  std::function<void()> OnRequest;
};

// Each test builds the chain simulator, THeard, TRecordedDevice; the rig talks to the recorder, so
// Recorder holds every byte the host sent while Sim keeps its own request journal.
class MotorPage : public ::testing::Test {
protected:
  // Builds a fresh chain and window each call, so loops can reopen after Rig.reset().
  void Open(const std::vector<std::pair<std::string, std::string>>& options = {}) {
    Sim = MakeSimFc(options);
    Heard = std::make_shared<THeard>(Sim);
    Recorder = std::make_shared<TRecordedDevice>(Heard);
    Rig = std::make_unique<TSimWindowRig>(Recorder, kPort, _M_Vornix32_Zyk_CF_Intf);
    Rig->ChoosePort();
    Rig->Window->Pages()->setCurrentIndex(TfrmVornixSuiteMain::pgMotors);
    Page = Rig->Window->MotorPage();
    ASSERT_NE(Page, nullptr);
    ASSERT_TRUE(Page->ActivateBox()->isEnabled());
  }
  void Activate() {
    Page->ActivateBox()->click();
    ASSERT_TRUE(Page->Active()) << ::testing::PrintToString(Rig->User.Messages);
    ASSERT_TRUE(Page->ActivateBox()->isChecked());
    // The poll runs whenever the program is idle, and only while active.
    EXPECT_TRUE(Page->IdleTimer()->isActive());
    EXPECT_EQ(Page->IdleTimer()->interval(), 0);
    // The outputs stored at activation are what every exit must put back.
    Stored = Page->Session()->StoredMotors();
  }
  // Runs the event loop until the idle poll has run once more.
  void Polled() {
    const int before = static_cast<int>(Sim->Journal().size());
    // Waits until at least two new requests have reached the controller, then lets the window
    // handle their results.
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<int>(Sim->Journal().size()) > before + 1; }));
    QApplication::processEvents();
  }
  void MoveSlider(int column, int value) {
    TfraMotorControl* c = Page->MotorControl(column);
    // The slider is upside down: a value of 1300 puts it at position 700.
    c->Slider()->setValue(2000 - value); // the range 1000..2000, the top is the highest value
  }
  void Spin(int value) {
    MoveSlider(9, value);
    // Column 9 is the master; after it lands, 1.5 s of virtual time lets every ESC spin up past
    // 10000 rpm before one more poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sim->MotorValue(1) == value; }));
    Rig->Line->Clock.Sleep(1500);
    for (int n = 1; n <= Sim->Config().Escs; ++n) ASSERT_GT(Sim->MotorRpm(n, Rig->Line->Clock.NowMs()), 10000u) << n;
    Polled();
  }
  void ExpectRestoredAndStill() {
    EXPECT_FALSE(Page->Active());
    EXPECT_FALSE(Page->ActivateBox()->isChecked());
    EXPECT_FALSE(Page->IdleTimer()->isActive());
    // Outputs 1 to 8 must hold exactly the values stored at activation.
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Stored[n]) << n;
    // After 3 s of virtual time every motor must read 0 rpm.
    Rig->Line->Clock.Sleep(3000);
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorRpm(n, Rig->Line->Clock.NowMs()), 0u) << n;
    // Neither warning may appear on an ordinary exit; only an unplug gives one.
    EXPECT_FALSE(Rig->User.Has("Motors may still be running")) << ::testing::PrintToString(Rig->User.Messages);
    EXPECT_FALSE(Rig->User.Has("found running")) << ::testing::PrintToString(Rig->User.Messages);
  }
  QString Cell(int row, int column) const {
    const QTableWidgetItem* item = Page->TelemetryGrid()->item(row, column);
    // Empty text when the cell has no item yet.
    return item ? item->text() : QString();
  }

  std::shared_ptr<TSimFlightCtrl> Sim;
  std::shared_ptr<THeard> Heard;
  std::shared_ptr<TRecordedDevice> Recorder;
  std::unique_ptr<TSimWindowRig> Rig;
  TfraCFMotorTest* Page = nullptr;
  TFC_MOTOR Stored{};
};

// --- sliders -------------------------------------------------------------------

TEST_F(MotorPage, OneSliderMoveSendsItsFrameOnTheNextPoll) {
  Open();
  Activate();
  // Clears the recorded bytes so only what is sent after the move is searched.
  Recorder->Forget();
  MoveSlider(1, 1500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Sim->MotorValue(1) == 1500; }));
  // Output 1 at 1500, the other active ones at the lowest command, no value
  // for the outputs without a motor.
  EXPECT_TRUE(Contains(Recorder->Heard, Frame({0x24, 0x4D, 0x3C, 0x10, 0xD6, 0xDC, 0x05, 0xE8, 0x03, 0xE8, 0x03,
                                               0xE8, 0x03, 0,    0,    0,    0,    0,    0,    0,    0,    0xF4})));
  // Unticking ends motor control before the window is torn down.
  Page->ActivateBox()->click();
}

TEST_F(MotorPage, SliderRules) {
  Open({{"escs", "2"}});
  Activate();
  // Four columns in MSP mode; the outputs without a motor cannot be moved.
  for (int n = 1; n <= 8; ++n) {
    // MSP mode shows four columns even with two ESCs, but only the two with a motor are enabled.
    EXPECT_EQ(Page->MotorControl(n)->isVisibleTo(Page), n <= 4) << n;
    EXPECT_EQ(Page->MotorControl(n)->isEnabled(), n <= 2) << n;
  }
  EXPECT_TRUE(Page->MotorControl(9)->isEnabled());
  EXPECT_EQ(Page->MotorControl(9)->Head()->text(), "M");
  EXPECT_EQ(Page->MotorControl(9)->Head()->toolTip(), "Master controlls all Motors at once");
  EXPECT_EQ(Page->MotorControl(3)->Head()->toolTip(), "Controlls Motor #3");

  struct TMove {
    int Column, Value;
    bool Sent;
    int Output1, Output3; // what the controller then holds
  };
  // The moves run in order, each from the state the one before left, so 1301 is judged as a single
  // step from the 1300 just sent.
  const TMove moves[] = {
      {9, 1300, true, 1300, 0},  // the master moves the active outputs only
      {9, 1301, false, 1300, 0}, // one step is not sent
      {9, 2000, true, 2000, 0},  // the ends always are
      {9, 1999, false, 2000, 0}, {1, 1000, true, 1000, 0},
      {1, 1001, false, 1000, 0}, {3, 1700, false, 1000, 0}, // a column without a motor sends nothing
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(::testing::Message() << "column " << m.Column << " to " << m.Value);
    const int before = SetMotorCount(*Sim);
    MoveSlider(m.Column, m.Value);
    // Two polls give a change that was sent time to reach the controller before the count is
    // compared.
    Polled();
    Polled();
    EXPECT_EQ(SetMotorCount(*Sim) > before, m.Sent);
    EXPECT_EQ(Sim->MotorValue(1), m.Output1);
    EXPECT_EQ(Sim->MotorValue(3), m.Output3);
  }
  Page->ActivateBox()->click();
  ExpectRestoredAndStill();
}

TEST_F(MotorPage, EveryActiveOutputOfALargerCraftHasAColumn) {
  Open({{"escs", "6"}});
  Activate();
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Page->MotorControl(n)->isVisibleTo(Page), n <= 6) << n;
  // The master column must drive all six active outputs.
  Spin(1400);
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(Sim->MotorValue(n), 1400) << n;
  Page->ActivateBox()->click();
  ExpectRestoredAndStill();
}

// --- telemetry, status and buttons -----------------------------------------------------

TEST_F(MotorPage, TheGridShowsWhatEachProfileReports) {
  struct TCase {
    const char* Profile;
    std::vector<QString> Labels;
  };
  // The profile decides which telemetry rows exist; "btfl-pwm" reports none, so grid and chart are
  // hidden.
  const TCase cases[] = {
      {"btfl", {"RPM", "IVP (%)"}},
      {"btfl-1.41", {"eRPM", "Temp (C)"}},
      {"btfl-esc-sensor", {"RPM", "IVP (%)", "Temp (C)", "Volt (V)", "Amp (A)", "Used (mAh)"}},
      {"btfl-pwm", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Profile);
    Open({{"profile", c.Profile}});
    Activate();
    QTableWidget* grid = Page->TelemetryGrid();
    EXPECT_EQ(grid->isVisibleTo(Page), !c.Labels.empty());
    EXPECT_EQ(Page->RpmChart()->isVisibleTo(Page), !c.Labels.empty());
    if (!c.Labels.empty()) {
      ASSERT_EQ(grid->rowCount(), static_cast<int>(c.Labels.size()));
      // Column 4 holds the row labels; column c shows entry c + 1 of the telemetry data, so column
      // 1 is checked against entry 2 and column 2 against entry 3.
      ASSERT_EQ(grid->columnCount(), 5);
      for (int r = 0; r < grid->rowCount(); ++r) EXPECT_EQ(Cell(r, 4), c.Labels[static_cast<std::size_t>(r)]);
      Spin(1500);
      const TFC_ESC_TLM_DATA tlm = Page->Session()->Fc().GetESCTlmData();
      EXPECT_EQ(Cell(0, 1), QString::number(tlm[2].RPM));
      EXPECT_GT(Cell(0, 1).toInt(), 1000);
      // Hundredths with two decimals, whole numbers as they are.
      const std::map<QString, QString> expected = {
          {"IVP (%)", QString::asprintf("%.2f", tlm[3].IVP / 100.0)},
          {"Volt (V)", QString::asprintf("%.2f", tlm[3].VOLT / 100.0)},
          {"Amp (A)", QString::asprintf("%.2f", tlm[3].CUR / 100.0)},
          {"Temp (C)", QString::number(tlm[3].TEMP)},
          {"Used (mAh)", QString::number(tlm[3].CONS)},
      };
      // Rows after the first are matched by their label, not by position, so each profile's order
      // only has to agree with its label list.
      for (int r = 1; r < grid->rowCount(); ++r) EXPECT_EQ(Cell(r, 2), expected.at(Cell(r, 4))) << Cell(r, 4).toStdString();
      EXPECT_EQ(expected.at("Volt (V)").split('.').last().size(), 2);
      // The live chart follows the active motors.
      ASSERT_EQ(Page->RpmChart()->SeriesCount(), 4);
      EXPECT_GT(Page->RpmChart()->Series(0)->count(), 0);
    } else {
      // Without the grid the motor controls get the room, at least 270 pixels high.
      EXPECT_GE(Page->MotorControl(1)->height(), 270);
    }
    Page->ActivateBox()->click();
    ExpectRestoredAndStill();
    // Closes the window so the next case opens on a new one.
    Rig.reset();
  }
}

TEST_F(MotorPage, StatusAndButtonsFollowTheMotorProtocol) {
  struct TCase {
    const char* Profile;
    bool Calibrate, Tests;
    const char* Caption;
    const char* Status;
  };
  const TCase cases[] = {
      {"btfl-pwm", true, false, "Calibrate ESCs", "Controls enabled"},
      {"btfl", false, true, "(DSHOT/3D)", "Controls enabled"},
      {"btfl-3d", false, false, "(DSHOT/3D)", "3D mode - Controls enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Profile);
    Open({{"profile", c.Profile}});
    // Before activation the page reports no controller, and the test buttons stay disabled even in
    // expert mode.
    EXPECT_EQ(Page->StatusLabel()->text(), "FC disconnected");
    Rig->Window->findChild<QAction*>("actExpertMode")->trigger();
    for (QPushButton* b : {Page->CalibrateButton(), Page->AltSpeedButton(), Page->ThroLinearityButton(), Page->RpmNoiseButton()})
      EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    Activate();
    Polled();
    EXPECT_EQ(Page->StatusLabel()->text(), c.Status);
    // The cycle time the simulated controller reports.
    EXPECT_EQ(Page->CycleTimeLabel()->text(), "312");
    EXPECT_EQ(Page->CalibrateButton()->isEnabled(), c.Calibrate);
    EXPECT_EQ(Page->CalibrateButton()->text(), c.Caption);
    EXPECT_TRUE(Page->AltSpeedButton()->isEnabled());
    EXPECT_TRUE(Page->AltSpeedButton()->isVisibleTo(Page));
    EXPECT_EQ(Page->ThroLinearityButton()->isEnabled(), c.Tests);
    EXPECT_EQ(Page->RpmNoiseButton()->isEnabled(), c.Tests);
    Page->ActivateBox()->click();
    EXPECT_EQ(Page->StatusLabel()->text(), "FC disconnected");
    EXPECT_EQ(Page->CalibrateButton()->text(), "Calibrate ESCs");
    EXPECT_FALSE(Page->AltSpeedButton()->isEnabled());
    // The second trigger turns expert mode off again, which hides the alternate-speed button.
    Rig->Window->findChild<QAction*>("actExpertMode")->trigger();
    EXPECT_FALSE(Page->AltSpeedButton()->isVisibleTo(Page));
    Rig.reset();
  }
}

TEST_F(MotorPage, ATestButtonPressedDuringAPollStartsThatTestAfterIt) {
  Open();
  Rig->Window->findChild<QAction*>("actExpertMode")->trigger();
  Activate();
  std::vector<TfraCFMotorTest::TMotorTest> started;
  Page->OnStartTest = [&](TfraCFMotorTest::TMotorTest test) { started.push_back(test); };
  // Pressed while the controller answers a poll.
  bool pressed = false;
  // Clicks the button at most once, from inside a request of a running poll; the test must not
  // start there but only after that poll.
  Heard->OnRequest = [&] {
    if (!pressed && Page->Session()->PollIsBusy()) {
      pressed = true;
      Page->RpmNoiseButton()->click();
      EXPECT_TRUE(started.empty());
    }
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !started.empty(); }));
  Heard->OnRequest = nullptr;
  EXPECT_EQ(started, std::vector<TfraCFMotorTest::TMotorTest>{TfraCFMotorTest::mtRpmNoise});
  Page->ActivateBox()->click();
}

// "Calibrate ESCs" opens the dialog with the controller's active outputs and
// values; only what the person leaves ticked goes to the values chosen.
TEST_F(MotorPage, CalibrationTakesTheOutputsAndValuesChosenInTheDialog) {
  Open({{"profile", "btfl-pwm"}});
  Activate();
  ASSERT_TRUE(Page->CalibrateButton()->isEnabled());
  // Answers yes to both prompts, power off and power on.
  Rig->User.Answer = true; // power off, power on
  std::set<std::pair<std::uint16_t, std::uint16_t>> seen;
  // Records the pair of outputs 1 and 2 at each progress step, so the values the calibration
  // passed through can be checked afterwards.
  Rig->User.OnProgressChanged = [&] { seen.insert({Sim->MotorValue(1), Sim->MotorValue(2)}); };
  test::TModalAnswer<QDialog> answer([](QDialog& dialog) {
    auto* frame = dialog.findChild<TfraCalibrateESCStart*>();
    ASSERT_NE(frame, nullptr);
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(frame->MotorBox(n)->isChecked(), n <= 4) << n;
    EXPECT_EQ(frame->MinimumEdit()->value(), 1000);
    EXPECT_EQ(frame->MaximumEdit()->value(), 2000);
    QCheckBox* first = frame->MotorBox(1);
    // Unticks output 1; one Down press then takes the maximum from 2000 to 1990.
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    frame->MaximumEdit()->setFocus();
    QTest::keyClick(frame->MaximumEdit(), Qt::Key_Down);
    QTest::mouseClick(frame->OKButton(), Qt::LeftButton);
  });
  QTest::mouseClick(Page->CalibrateButton(), Qt::LeftButton);
  // Done once the dialog was answered and the idle poll runs again, with up to 60 s allowed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.Answered() && Page->IdleTimer()->isActive(); }, 60000));
  Rig->User.OnProgressChanged = nullptr;
  EXPECT_TRUE(Rig->User.Has("? Power ON ESCs, Click OK to continue...")) << ::testing::PrintToString(Rig->User.Messages);
  // Output 1 stayed at its stored value; output 2 went to 1990, then 1000.
  EXPECT_TRUE(seen.count({Stored[1], 1990})) << ::testing::PrintToString(seen);
  EXPECT_TRUE(seen.count({Stored[1], 1000})) << ::testing::PrintToString(seen);
  // Every recorded pair keeps output 1 at its stored value, since it was unticked.
  for (const auto& s : seen) EXPECT_EQ(s.first, Stored[1]);
  Page->ActivateBox()->click();
  ExpectRestoredAndStill();
}

// --- every way motor control ends ---------------------------------------------------------

TEST_F(MotorPage, EveryExitPathRestoresTheOutputsAndTheMotorsStop) {
  using TAction = std::function<void(TSimWindowRig&, TfraCFMotorTest&, TSimFlightCtrl&)>;
  struct TPath {
    const char* Name;
    TAction Take;
  };
  // Helpers turn a button name or a controller fault into an exit action of the common shape.
  auto click = [](const char* name) {
    return [name](TSimWindowRig& rig, TfraCFMotorTest&, TSimFlightCtrl&) { rig.Button(name)->click(); };
  };
  auto fault = [](TSimFcFault f) { return [f](TSimWindowRig&, TfraCFMotorTest&, TSimFlightCtrl& fc) { fc.SetFault(f); }; };
  const TPath paths[] = {
      {"untick", [](TSimWindowRig&, TfraCFMotorTest& page, TSimFlightCtrl&) { page.ActivateBox()->click(); }},
      {"leave the tab", [](TSimWindowRig& rig, TfraCFMotorTest&,
                           TSimFlightCtrl&) { rig.Window->Pages()->setCurrentIndex(TfrmVornixSuiteMain::pgSetup); }},
      {"close the window", [](TSimWindowRig& rig, TfraCFMotorTest&, TSimFlightCtrl&) { rig.Window->close(); }},
      {"change the port",
       [](TSimWindowRig& rig, TfraCFMotorTest&, TSimFlightCtrl&) { emit rig.Find<QComboBox>("cbxComPorts")->activated(0); }},
      {"change the baud rate",
       [](TSimWindowRig& rig, TfraCFMotorTest&, TSimFlightCtrl&) { emit rig.Find<QComboBox>("cbxBaudrate")->activated(0); }},
      {"change the interface kind",
       [](TSimWindowRig& rig, TfraCFMotorTest&, TSimFlightCtrl&) {
         // Picks the 4-way interface, away from the flight-controller interface the page needs.
         rig.Window->findChild<QAction*>(QString("actInterface%1").arg(static_cast<int>(_K_Vornix32_Zyk_4wif_Intf)))->trigger();
       }},
      {"Read Setup", click("btnReadSetup")},
      {"Check", click("btnCheck")},
      {"an ESC button",
       [](TSimWindowRig& rig, TfraCFMotorTest&, TSimFlightCtrl&) { emit rig.Window->ESCButton(2)->mouseDown(2, false, false); }},
      {"silence", fault(TSimFcFault::Silence)},
      {"a bad checksum", fault(TSimFcFault::BadChecksum)},
      {"an error reply", fault(TSimFcFault::ErrorReply)},
      {"arming", [](TSimWindowRig&, TfraCFMotorTest&, TSimFlightCtrl& fc) { fc.SetArmed(true); }},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.Name);
    Open();
    Activate();
    Spin(1600);
    path.Take(*Rig, *Page, *Sim);
    // Every path must end motor control within 1 s of being taken.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Page->Active(); }, 1000));
    ExpectRestoredAndStill();
    Rig.reset();
  }
}

TEST_F(MotorPage, AnUnplugSaysMotorsMayStillRun) {
  Open();
  Activate();
  Spin(1600);
  // An unplugged line cannot carry the outputs back, so, unlike the ordinary exits, the page must
  // warn that motors may still run.
  Rig->Line->Unplugged = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Page->Active(); }));
  EXPECT_TRUE(Rig->User.Has("Motors may still be running")) << ::testing::PrintToString(Rig->User.Messages);
  EXPECT_EQ(Page->StatusLabel()->text(), "FC disconnected");
}

// A picture of the page with four motors spinning, for a person to look at:
// VORNIX_SCREENSHOT names the file (under a real display, e.g. xvfb-run).
TEST_F(MotorPage, Screenshot) {
  Open();
  Activate();
  Rig->Window->resize(900, 1000);
  MoveSlider(1, 1300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Sim->MotorValue(1) == 1300; }));
  // Forty rounds of 250 ms of virtual time, with motors 2 to 4 started at rounds 8, 16 and 24, so
  // the chart shows staggered starts.
  for (int s = 0; s < 40; ++s) {
    Rig->Line->Clock.Sleep(250);
    Polled();
    if (s == 8) MoveSlider(2, 1500);
    if (s == 16) MoveSlider(3, 1700);
    if (s == 24) MoveSlider(4, 1900);
  }
  QApplication::processEvents();
  const char* kept = std::getenv("VORNIX_SCREENSHOT");
  const std::string path = kept && *kept ? std::string(kept) : Rig->Dir.File("motors.png");
  // Saves the grabbed window as PNG at the chosen path or in the rig's folder.
  ASSERT_TRUE(Rig->Window->grab().save(QString::fromStdString(path), "PNG"));
  EXPECT_TRUE(std::filesystem::exists(path));
  Page->ActivateBox()->click();
  ExpectRestoredAndStill();
}

} // namespace
} // namespace vornix
