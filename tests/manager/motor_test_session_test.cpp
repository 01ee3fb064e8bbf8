// Motor control through the flight controller as the motor test page drives
// it, against the simulated controller on a virtual clock: the slider rules,
// activation, the poll, every way motor control ends, and the throttle
// calibration.
#include <gmock/gmock.h>

#include "manager/motor_slider.h"
#include "manager/motor_test_session.h"
#include "tests/protocols/fc_link.h"

namespace vornix {
namespace {

using test::MakeSimFc;
using test::TFcLink;
using test::TScriptedInteraction;

// --- the slider ------------------------------------------------------------------

TEST(MotorSliderRules, OneStepIsNoiseTheEndsAlwaysCount) {
  // One row per move: Before is set through Reported first, then Moved is driven with the slider
  // position for the new value, and Sent is what Moved must return.
  struct TCase {
    int Before; // the value the slider holds
    int Moved;  // the value the person moves it to
    bool Sent;
  };
  // A move of one step either way from 1500 is dropped, and two steps or more are sent. A move
  // onto 1000 or 2000 is always sent, even from one step away and even when the value does not
  // change, as in 1000 to 1000.
  const TCase cases[] = {
      {1500, 1501, false}, {1500, 1499, false}, {1500, 1502, true}, {1500, 1300, true},
      {1001, 1000, true},  {1999, 2000, true},  {1000, 1000, true}, {2000, 2000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Before << " -> " << c.Moved);
    TMotorSliderRules slider;
    slider.Init(1000, 2000);
    // Reported must take the starting value, or the row would test the wrong starting state.
    ASSERT_TRUE(slider.Reported(c.Before));
    // The value is turned into a position first because Moved takes positions, as the page's
    // slider gives them.
    EXPECT_EQ(slider.Moved(slider.ValueToPosition(c.Moved)), c.Sent);
    // A dropped move leaves the held value as it was. A sent one replaces it.
    EXPECT_EQ(slider.ValuePPM(), c.Sent ? c.Moved : c.Before);
  }
}

TEST(MotorSliderRules, TheTopIsTheHighestValueAndLowValuesMeanNoMotor) {
  TMotorSliderRules slider;
  // With the range 1070 to 2000, positions run from 0 to 930 and count down from the top, so a
  // value is 2000 minus the position. For example, 1500 lies at 500.
  slider.Init(1070, 2000);
  EXPECT_EQ(slider.PositionToValue(0), 2000);
  EXPECT_EQ(slider.PositionToValue(930), 1070);
  EXPECT_EQ(slider.ValueToPosition(1500), 500);
  ASSERT_TRUE(slider.Reported(1400));
  // A report one step away from the held value is not taken either, so 1400 stays.
  EXPECT_FALSE(slider.Reported(1401));
  EXPECT_EQ(slider.ValuePPM(), 1400);
  // Zero, a negative value and anything below the range minimum of 1070 are all taken, and all
  // read back as 0, meaning no motor.
  for (int inactive : {0, -1, 1069}) {
    // Each round first goes back to 0, so the report of 1400 is a change every time and the assert
    // holds.
    slider.Reported(0);
    ASSERT_TRUE(slider.Reported(1400));
    EXPECT_TRUE(slider.Reported(inactive)) << inactive;
    EXPECT_EQ(slider.ValuePPM(), 0) << inactive;
  }
}

// --- the session on the simulated controller ----------------------------------------

class MotorSession : public ::testing::Test {
protected:
  // The order matters. Activation must succeed, and the stored values are read right after it,
  // before anything is sent. Every later check that motor control ended compares against these
  // values. The poll is switched on last.
  void Start(const std::vector<std::pair<std::string, std::string>>& options = {}) {
    Sim = MakeSimFc(options);
    Link = std::make_unique<TFcLink>(Sim);
    Session = std::make_unique<TMotorTestSession>(*Link->Fc);
    ASSERT_TRUE(Session->Activate());
    Stored = Session->StoredMotors();
    Session->SetPollEnabled(true);
  }
  // Every active output to a value, sent by the next poll; the motors spin up.
  void Spin(int value) {
    // MasterChanged only records the value. The poll sends it.
    Session->MasterChanged(value);
    ASSERT_EQ(Session->Poll(), TMotorTestSession::TPoll::Done);
    // The controller is given 1500 ms on the virtual clock to spin up before the second poll reads
    // the motors back.
    Link->Wait(1500);
    ASSERT_EQ(Session->Poll(), TMotorTestSession::TPoll::Done);
    // Only the configured number of ESCs is checked, since outputs beyond them stay at 0.
    for (int n = 1; n <= Sim->Config().Escs; ++n) ASSERT_GT(Sim->MotorRpm(n, Link->Now()), 10000u) << n;
  }
  // Motor control ended: every output as at activation, the motors run down.
  void ExpectRestoredAndStill() {
    EXPECT_FALSE(Session->Active());
    // All eight outputs are checked, including unused ones, which must be back at the 0 they held
    // at activation.
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Stored[n]) << n;
    // The 3000 ms wait gives the motors time to run down before their speed is read.
    Link->Wait(3000);
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorRpm(n, Link->Now()), 0u) << n;
    // Ending motor control must also close the MSP interface.
    EXPECT_FALSE(Link->Fc->InterfaceConnectedMSP());
  }

  // Holds the messages and questions a test expects. Verify checks them against what the session
  // actually showed.
  TScriptedInteraction User;
  std::shared_ptr<TSimFlightCtrl> Sim;
  std::unique_ptr<TFcLink> Link;
  std::unique_ptr<TMotorTestSession> Session;
  // Indexed by output number 1 to 8, as every loop here reads it. It is filled by Start at
  // activation.
  TFC_MOTOR Stored{};
};

TEST_F(MotorSession, ActivationStoresTheValuesOfStillMotors) {
  Start({{"escs", "6"}});
  // With six ESCs, outputs 1 to 6 are stored at 1000 (still motors) and outputs 7 and 8 at 0.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Stored[n], n <= 6 ? 1000 : 0) << n;
  // The average covers only the six enabled outputs. Counting all eight, with two at 0, would give
  // 750.
  EXPECT_EQ(Session->InitialMotorAvgValue(), 1000);
  EXPECT_EQ(Session->EnabledMotorCount(), 6);
  EXPECT_TRUE(Session->MotorShown(4));
  EXPECT_TRUE(Session->MotorShown(6));
  EXPECT_FALSE(Session->MotorShown(7));
  Session->DeActivate();
}

TEST_F(MotorSession, TheMasterMovesEveryActiveOutputAndAColumnItsOwn) {
  Start({{"escs", "6"}});
  Session->MasterChanged(1300);
  // The master value leaves a send pending until the next poll.
  EXPECT_TRUE(Session->RequestSetMotors());
  // Nothing goes out before the poll.
  EXPECT_EQ(Sim->MotorValue(1), 1000);
  ASSERT_EQ(Session->Poll(), TMotorTestSession::TPoll::Done);
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), n <= 6 ? 1300 : 0) << n;
  TFC_MOTOR columns{};
  // The column values run 1110, 1120, up to 1180 for outputs 1 to 8. Only the six active outputs
  // take theirs, and 7 and 8 stay at 0.
  for (int n = 1; n <= 8; ++n) columns[n] = static_cast<std::uint16_t>(1100 + 10 * n);
  Session->MotorsChanged(columns);
  ASSERT_EQ(Session->Poll(), TMotorTestSession::TPoll::Done);
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), n <= 6 ? 1100 + 10 * n : 0) << n;
  Session->DeActivate();
}

TEST_F(MotorSession, UntickingRestoresTheStoredValues) {
  Start();
  Spin(1600);
  Session->DeActivate();
  ExpectRestoredAndStill();
}

TEST_F(MotorSession, AFaultWhilePollingEndsMotorControl) {
  // Each fault kind is injected in turn after 0, 1 or 2 good replies inside one poll. Each
  // combination gets a fresh controller and session.
  for (TSimFcFault fault : {TSimFcFault::Silence, TSimFcFault::BadChecksum, TSimFcFault::ErrorReply}) {
    for (int after : {0, 1, 2}) { // status, motors, telemetry
      SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(fault) << " after " << after);
      Start();
      Spin(1600);
      Sim->SetFault(fault, after, 1);
      // One faulty reply is enough for the poll to report Failed and put every output back.
      EXPECT_EQ(Session->Poll(), TMotorTestSession::TPoll::Failed);
      ExpectRestoredAndStill();
      // No message is set up as expected for these faults, so Verify checks that none was shown.
      User.Verify();
      // The link is dropped here so the next round's Start builds everything anew.
      Link.reset();
    }
  }
}

TEST_F(MotorSession, AFaultOnTheValuesSentEndsMotorControl) {
  Start();
  Spin(1600);
  // The fault comes at the first reply, which here belongs to the request carrying the new value
  // 1800, since MasterChanged makes the poll send first.
  Sim->SetFault(TSimFcFault::ErrorReply, 0, 1);
  Session->MasterChanged(1800);
  EXPECT_EQ(Session->Poll(), TMotorTestSession::TPoll::Failed);
  ExpectRestoredAndStill();
}

TEST_F(MotorSession, ArmingEndsMotorControl) {
  Start();
  Spin(1600);
  Sim->SetArmed(true);
  // Arming seen by the poll ends motor control and the outputs go back to their stored values. The
  // speeds are not waited for here.
  EXPECT_EQ(Session->Poll(), TMotorTestSession::TPoll::Failed);
  EXPECT_FALSE(Session->Active());
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Stored[n]) << n;
}

TEST_F(MotorSession, AnUnplugTellsThatMotorsMayStillRun) {
  Start();
  Spin(1600);
  Link->Line->Unplugged = true;
  // The two messages come in this order: the port removal, then the warning that motors may still
  // run.
  User.ExpectMessage(TMessageKind::mkError, "USB/Com port \"sim:fc-under-test\" removed from System!");
  User.ExpectMessage(TMessageKind::mkWarning, kMotorsMayRunText);
  EXPECT_EQ(Session->Poll(), TMotorTestSession::TPoll::Failed);
  User.Verify();
  EXPECT_FALSE(Session->Active());
  // The controller keeps what it was given last.
  EXPECT_TRUE(Sim->AnyMotorRunning());
}

TEST_F(MotorSession, ActivationIsRefusedWhileArmedOrRunning) {
  for (const char* state : {"armed", "motors-running"}) {
    SCOPED_TRACE(state);
    // Activation starts from a controller that is already armed or has motors turning. Start is
    // not used, because it asserts that activation succeeds.
    Sim = MakeSimFc({{"state", state}});
    Link = std::make_unique<TFcLink>(Sim);
    Session = std::make_unique<TMotorTestSession>(*Link->Fc);
    User.ExpectMessage(TMessageKind::mkError,
                       std::string(state) == "armed"
                           ? "Initialization of flight controller denied!\\nPlease check all motors are disarmed!"
                           : "Initialization of flight controller denied!\\nPlease check all motors are stopped!");
    EXPECT_FALSE(Session->Activate());
    User.Verify();
    // A refused activation must not leave the port open.
    EXPECT_FALSE(Link->Fc->ComPort().Connected());
    Link.reset();
  }
}

TEST_F(MotorSession, ActivationNeedsTheMotorProtocol) {
  Sim = MakeSimFc({{"profile", "btfl-pwm"}});
  Link = std::make_unique<TFcLink>(Sim);
  Session = std::make_unique<TMotorTestSession>(*Link->Fc);
  // MSP is connected here beforehand, so the fault count below starts at the activation's own
  // queries.
  ASSERT_TRUE(Link->Fc->ConnectInterfaceMSP(true));
  // The 3D query passes, the advanced configuration gets an error reply.
  Sim->SetFault(TSimFcFault::ErrorReply, 1, 1);
  User.ExpectMessage(TMessageKind::mkError,
                     "Initialization of Motor Test Mode failed!\\n\\nPlease check current Betaflight rev 4.5.1 "
                     "support for this application function!");
  EXPECT_FALSE(Session->Activate());
  User.Verify();
  EXPECT_FALSE(Session->Active());
}

TEST_F(MotorSession, ButtonsFollowTheMotorProtocol) {
  struct TCase {
    const char* Profile;
    bool Calibrate, Tests;
    const char* Caption;
    const char* Status;
  };
  // The PWM profile offers calibration but not the linearity and noise tests. DShot offers the
  // tests. 3D offers neither and marks its status as 3D mode.
  const TCase cases[] = {
      {"btfl-pwm", true, false, "Calibrate ESCs", "Controls enabled"},
      {"btfl", false, true, "(DSHOT/3D)", "Controls enabled"},
      {"btfl-3d", false, false, "(DSHOT/3D)", "3D mode - Controls enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Profile);
    Start({{"profile", c.Profile}});
    const auto buttons = Session->Buttons();
    EXPECT_EQ(buttons.Calibrate, c.Calibrate);
    EXPECT_EQ(buttons.CalibrateCaption, c.Caption);
    EXPECT_TRUE(buttons.AltSpeed);
    EXPECT_EQ(buttons.Linearity, c.Tests);
    EXPECT_EQ(buttons.Noise, c.Tests);
    EXPECT_EQ(Session->Status().Text, c.Status);
    // The cycle time is the same 312 for every profile.
    EXPECT_EQ(Session->CycleTime(), 312);
    Session->DeActivate();
    // After DeActivate, the status and buttons fall back to the disconnected state, whatever
    // profile was active.
    EXPECT_EQ(Session->Status().Text, "FC disconnected");
    EXPECT_EQ(Session->Buttons().CalibrateCaption, "Calibrate ESCs");
    EXPECT_FALSE(Session->Buttons().AltSpeed);
    Link.reset();
  }
}

TEST_F(MotorSession, ThreeDMotorsStandAtTheNeutralAndComeBackThere) {
  Start({{"profile", "btfl-3d"}});
  // In 3D mode, a still motor stands at the neutral 1500 rather than at 1000.
  EXPECT_EQ(Stored[1], 1500);
  // 1200 lies below the neutral, so the motors turn the other way but still pass the speed check.
  Spin(1200); // backwards
  Session->DeActivate();
  ExpectRestoredAndStill();
}

// --- calibration ---------------------------------------------------------------------

class MotorCalibration : public MotorSession {
protected:
  void SetUp() override {
    Start({{"profile", "btfl-pwm"}});
    // The poll is switched off, so only the calibration sends motor values.
    Session->SetPollEnabled(false);
    Session->OnCalibrationPhase = [this](TMotorTestSession::TCalibrationPhase phase) {
      // Records each phase together with output 1's value at the moment the phase is announced.
      Phases.push_back({phase, Sim->MotorValue(1)});
    };
  }
  std::vector<std::pair<TMotorTestSession::TCalibrationPhase, std::uint16_t>> Phases;
};

TEST_F(MotorCalibration, OutputsGoHighThenLowThenBack) {
  // Both questions are answered OK, and in this order.
  User.ExpectQuestion(TQuestionKind::qkOkCancel, "Power OFF ESCs, Click OK to continue...", true);
  User.ExpectQuestion(TQuestionKind::qkOkCancel, "Power ON ESCs, Click OK to continue...", true);
  const std::int64_t start = Link->Now();
  EXPECT_TRUE(Session->CalibrateESCs());
  User.Verify();
  using P = TMotorTestSession::TCalibrationPhase;
  ASSERT_EQ(Phases.size(), 2u);
  // The high phase drives the outputs to 2000 and the low phase to 1000, in that order.
  EXPECT_EQ(Phases[0], std::make_pair(P::High, std::uint16_t{2000}));
  EXPECT_EQ(Phases[1], std::make_pair(P::Low, std::uint16_t{1000}));
  // The calibration must take at least 18500 ms on the virtual clock.
  EXPECT_GE(Link->Now() - start, (80 + 100) * 100 + 500);
  // Once calibration is done, every output holds its stored value again.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Stored[n]) << n;
  // Afterwards a send is pending, as after a slider move.
  EXPECT_TRUE(Session->RequestSetMotors());
  Session->DeActivate();
}

TEST_F(MotorCalibration, CancelOrAbortAtEachPhasePutsTheOutputsBack) {
  enum TWhere { CancelPowerOn, AbortHigh, AbortLow };
  // There are three ways out: Cancel at the power-on question, an abort during the high phase, and
  // an abort during the low phase.
  for (TWhere where : {CancelPowerOn, AbortHigh, AbortLow}) {
    SCOPED_TRACE(where);
    // The first round uses the fixture's own SetUp. Later rounds rebuild it, because the previous
    // round ended with DeActivate and dropped the link.
    if (where != CancelPowerOn) {
      SetUp();
      Phases.clear();
    }
    User.ExpectQuestion(TQuestionKind::qkOkCancel, "Power OFF ESCs, Click OK to continue...", true);
    // Only the first case answers Cancel to the second question. The others answer OK and are
    // aborted later.
    User.ExpectQuestion(TQuestionKind::qkOkCancel, "Power ON ESCs, Click OK to continue...", where != CancelPowerOn);
    std::uint16_t atAbort = 0;
    User.OnProgressChanged = [&](const TProgressState& state) {
      // The abort is made when progress reaches 40 in the high phase or 120 in the low phase.
      const bool inPhase = where == AbortHigh ? state.Progress == 40 : state.Progress == 120;
      // The IsAborted check keeps a later progress update from aborting a second time and
      // overwriting the recorded value.
      if (where != CancelPowerOn && inPhase && !state.IsAborted) {
        atAbort = Sim->MotorValue(1);
        AbortProgress();
      }
    };
    EXPECT_FALSE(Session->CalibrateESCs());
    User.OnProgressChanged = nullptr;
    User.Verify();
    if (where != CancelPowerOn) {
      // The abort really came while the outputs were at the phase's value.
      EXPECT_EQ(atAbort, where == AbortHigh ? 2000 : 1000);
    }
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Stored[n]) << n;
    // Back at once: the restore was read back before the call returned.
    EXPECT_EQ(Link->Fc->Reported().FC_MOTOR_RUNNING_COUNT, 0);
    Session->DeActivate();
    Link.reset();
  }
}

// Outputs 1 to 4 are offered with the range 1000 to 2000. The callback narrows this to output 2
// with 1100 to 1900.
TEST_F(MotorCalibration, OnlyTheChosenOutputsGoToTheChosenValues) {
  std::vector<int> offered;
  int offeredLow = 0, offeredHigh = 0;
  Session->OnChooseCalibration = [&](std::vector<int>& motors, int& low, int& high) {
    offered = motors;
    offeredLow = low;
    offeredHigh = high;
    motors = {2};
    low = 1100;
    high = 1900;
    return true;
  };
  // What each phase sees on outputs 1 and 2.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> seen;
  Session->OnCalibrationPhase = [&](TMotorTestSession::TCalibrationPhase) {
    seen.push_back({Sim->MotorValue(1), Sim->MotorValue(2)});
  };
  User.ExpectQuestion(TQuestionKind::qkOkCancel, "Power OFF ESCs, Click OK to continue...", true);
  User.ExpectQuestion(TQuestionKind::qkOkCancel, "Power ON ESCs, Click OK to continue...", true);
  EXPECT_TRUE(Session->CalibrateESCs());
  User.Verify();
  EXPECT_EQ(offered, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(offeredLow, 1000);
  EXPECT_EQ(offeredHigh, 2000);
  using TSeen = std::pair<std::uint16_t, std::uint16_t>;
  // Output 1 keeps its stored value through both phases, while output 2 goes to 1900 and then
  // 1100.
  EXPECT_EQ(seen, (std::vector<TSeen>{{Stored[1], 1900}, {Stored[1], 1100}}));
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Stored[n]) << n;
  Session->DeActivate();
}

TEST_F(MotorCalibration, ACancelledChoiceOrNoOutputLeftSendsNothing) {
  // An empty choice fails both when the callback declines and when it accepts.
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    Session->OnChooseCalibration = [answer](std::vector<int>& motors, int&, int&) {
      motors.clear();
      return answer;
    };
    EXPECT_FALSE(Session->CalibrateESCs());
    // Verify passes with no question expected, so failing here happens before the power-off
    // question.
    User.Verify(); // not even the first question
    EXPECT_TRUE(Phases.empty());
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), Stored[n]) << n;
  }
  Session->DeActivate();
}

TEST_F(MotorCalibration, NeverOnADShotController) {
  // The fixture's PWM session is ended and replaced by a default DShot controller. Polling is
  // switched off again because Start turns it on.
  Session->DeActivate();
  Link.reset();
  Start();
  Session->SetPollEnabled(false);
  EXPECT_FALSE(Session->CalibrateESCs());
  // Output 1 still shows the still value 1000, so nothing was sent.
  EXPECT_EQ(Sim->MotorValue(1), 1000);
  Session->DeActivate();
}

} // namespace
} // namespace vornix
