// Motor values, motor state, telemetry and the motor-safety rules of the
// flight-controller client, against the simulated controller on a virtual
// clock.
#include <gmock/gmock.h>

#include <csignal>
#include <functional>

#include "base/interrupt.h"
#include "tests/protocols/fc_link.h"
#include "tests/support/log_session.h"

namespace vornix {
namespace {

using test::Hex;
using test::MakeSimFc;
using test::TFcLink;
using test::TScriptedInteraction;
using test::TScriptedMsp;
using ::testing::ElementsAreArray;

// This frame is eight motor values of 1000 (0xE8 0x03, little-endian), 16 payload bytes in all,
// between a five-byte head and one check byte. Finding it whole in Heard shows the stop was
// written completely.
TBytes StopFrame() {
  TBytes frame = Hex({0x24, 0x4D, 0x3C, 0x10, 0xD6});
  for (int i = 0; i < 8; ++i) AppendBytes(frame, Hex({0xE8, 0x03}));
  frame.push_back(0xC6);
  return frame;
}

// True when needle appears as one contiguous run of bytes inside haystack.
bool Contains(const TBytes& haystack, const TBytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The last request the controller heard of that opcode comes after the last
// one of the other.
std::size_t LastIndexOf(const TSimFlightCtrl& fc, std::uint8_t opcode) {
  const auto journal = fc.Journal();
  // The journal is scanned from the back and the result is 1-based. A result of 0 means the opcode
  // never appeared, and it compares below any real position.
  for (std::size_t i = journal.size(); i-- > 0;)
    if (journal[i].Opcode == opcode) return i + 1;
  return 0;
}

bool AllStopped(const TSimFlightCtrl& fc) {
  for (int n = 1; n <= 8; ++n)
    if (fc.MotorValue(n) > 1000) return false;
  return true;
}

class MotorLink : public ::testing::Test {
protected:
  // Each call builds a fresh simulated controller and link and connects over MSP. Without that
  // connect, cmd_MSP_SET_MOTOR refuses and sends nothing, as MotorValuesAreRefusedOutsideMspMode
  // shows.
  void Start(const std::vector<std::pair<std::string, std::string>>& options = {}) {
    Sim = MakeSimFc(options);
    Link = std::make_unique<TFcLink>(Sim);
    ASSERT_TRUE(Link->Fc->ConnectInterfaceMSP(true));
    bool stopped = false;
    ASSERT_TRUE(Link->Fc->cmd_MSP_CheckMotorStopped(stopped, false));
  }
  void Spin(std::uint16_t value) {
    Link->Fc->SetMotorsAllActive(value);
    ASSERT_TRUE(Link->Fc->cmd_MSP_SET_MOTOR());
    ASSERT_TRUE(Sim->AnyMotorRunning());
  }
  // The stop went out in full and the values were read back after it.
  void ExpectStoppedAndReadBack() {
    EXPECT_TRUE(Contains(Link->Recorder->Heard, StopFrame()));
    EXPECT_TRUE(AllStopped(*Sim));
    // The two are ordered by position in the journal, not by time: the last motor read must come
    // after the last set-motor write.
    EXPECT_GT(LastIndexOf(*Sim, MSP_MOTOR), LastIndexOf(*Sim, MSP_SET_MOTOR));
  }
  // With the motors spinning, runs action cut short by an abort after its
  // first log line, then after its second, and so on until it runs through;
  // afterCut judges each run that was cut. Returns how many were.
  int CutAtEachLogLine(const std::function<void()>& action, const std::function<void()>& afterCut) {
    int cut = 0;
    // The loop ends only when action runs through without an abort, or after a fatal failure. Each
    // pass moves the abort one log line later.
    for (int line = 1;; ++line) {
      SCOPED_TRACE("abort after log line " + std::to_string(line));
      Start();
      Spin(1600);
      test::TLogSession log;
      try {
        // The abort is armed only inside the try block, so afterCut and the teardown run without
        // it.
        test::TAbortAtLogLine abort(line);
        action();
        return cut;
      } catch (const ESilentAbort&) {
      }
      ++cut;
      // afterCut judges the state before the link is torn down. Destroying the client also stops
      // the motors, which would hide a failure here.
      afterCut();
      Link.reset();
      if (HasFatalFailure()) return cut;
    }
  }

  TScriptedInteraction User;
  std::shared_ptr<TSimFlightCtrl> Sim;
  std::unique_ptr<TFcLink> Link;
};

TEST_F(MotorLink, MotorsFollowTheThrottleWithALagAndStop) {
  Start();
  TFlightCtrlIntf& fc = *Link->Fc;
  EXPECT_EQ(fc.Reported().FC_MOTOR_ACTIVE_COUNT, 4);
  EXPECT_TRUE(fc.IsMotorActive(4));
  EXPECT_FALSE(fc.IsMotorActive(5));
  Spin(1500);
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), n <= 4 ? 1500 : 0) << n;
  // 1500 lies midway between 1000 and 2000, so the expected RPM is idle plus half the span from
  // idle to maximum.
  const std::uint32_t target = TSimFlightCtrl::kIdleRpm + (TSimFlightCtrl::kMaxRpm - TSimFlightCtrl::kIdleRpm) / 2;

  Link->Wait(50);
  ASSERT_TRUE(fc.cmd_MSP_MOTOR_TELEMETRY());
  // After 50 ms the motors have only begun to spin up: above zero, but below half the target.
  const std::uint32_t early = fc.GetESCTlmData()[1].RPM;
  EXPECT_GT(early, 0u);
  EXPECT_LT(early, target / 2);
  Link->Wait(1500);
  ASSERT_TRUE(fc.cmd_MSP_MOTOR_TELEMETRY());
  const TFC_ESC_TLM_DATA tlm = fc.GetESCTlmData();
  std::uint32_t sum = 0;
  for (int n = 1; n <= 4; ++n) {
    // After 1.5 s more each motor must be within 2 percent (target / 50) of the target.
    EXPECT_NEAR(tlm[n].RPM, target, target / 50.0) << n;
    EXPECT_GT(tlm[n].TEMP, 25);
    EXPECT_GT(tlm[n].CUR, 0);
    EXPECT_GT(tlm[n].CONS, 0);
    EXPECT_GT(tlm[n].VOLT, 1500);
    sum += tlm[n].RPM;
  }
  EXPECT_EQ(tlm[5].RPM, 0u);
  // The cumulative figure is the sum over motors 1 to 4, since motor 5 reports 0.
  EXPECT_EQ(fc.CumulativRPM(), sum);
  EXPECT_EQ(fc.MotorCount(), 4);
  ASSERT_TRUE(fc.cmd_MSP_MOTOR());
  EXPECT_EQ(fc.Reported().FC_MOTOR_RUNNING_COUNT, 4);
  EXPECT_EQ(fc.GetMotor(2), 1500);

  // A controller keeps the values it was given until it gets others.
  Link->Wait(5000);
  EXPECT_TRUE(Sim->AnyMotorRunning());

  ASSERT_TRUE(fc.StopMotors());
  ExpectStoppedAndReadBack();
  EXPECT_EQ(fc.Reported().FC_MOTOR_RUNNING_COUNT, 0);
  Link->Wait(2000);
  ASSERT_TRUE(fc.cmd_MSP_MOTOR_TELEMETRY());
  EXPECT_EQ(fc.CumulativRPM(), 0u);
}

TEST_F(MotorLink, EscSensorTelemetryOfAnOlderController) {
  Start({{"profile", "btfl-1.41"}});
  Spin(2000);
  Link->Wait(2000);
  // With the btfl-1.41 profile the motor telemetry request fails, so ESC sensor data is read
  // instead.
  EXPECT_FALSE(Link->Fc->cmd_MSP_MOTOR_TELEMETRY());
  ASSERT_TRUE(Link->Fc->cmd_MSP_ESC_SENSOR_DATA());
  // Without a pole count from the controller the electrical RPM stands.
  EXPECT_FALSE(Link->Fc->useRealRPMTelemetry());
  // At full throttle (2000) the sensor reports electrical RPM: the maximum RPM times the pole
  // count / 2, within 700.
  EXPECT_NEAR(Link->Fc->GetESCTlmData()[3].RPM, TSimFlightCtrl::kMaxRpm * TSimFlightCtrl::kMotorPoles / 2, 700);
  EXPECT_GT(Link->Fc->GetESCTlmData()[3].TEMP, 40);
  ASSERT_TRUE(Link->Fc->StopMotors());
}

TEST_F(MotorLink, ArduPilotBefore331TakesMotorValuesWithoutAReply) {
  Start({{"profile", "ardu"}});
  const std::int64_t start = Link->Now();
  Spin(1200);
  // Less than 100 ms of virtual time passes because no reply is awaited, so no reply timeout is
  // spent.
  EXPECT_LT(Link->Now() - start, 100);
  ASSERT_TRUE(Link->Fc->StopMotors());
  EXPECT_TRUE(AllStopped(*Sim));
}

// --- motor safety ------------------------------------------------------------

TEST_F(MotorLink, MotorValuesAreRefusedOutsideMspMode) {
  Sim = MakeSimFc();
  Link = std::make_unique<TFcLink>(Sim);
  Link->Fc->SetMotorsAllActive(1500);
  Link->Fc->SetMotor(1, 1500);
  EXPECT_FALSE(Link->Fc->cmd_MSP_SET_MOTOR());
  // The refusal comes before any write, so the device hears no byte at all.
  EXPECT_TRUE(Link->Recorder->Heard.empty());
}

TEST_F(MotorLink, AFailedMotorCommandStopsTheMotors) {
  // Each fault spoils the telemetry reply in its own way. Every one must lead to a stop that is
  // written in full and read back.
  for (TSimFcFault fault : {TSimFcFault::Silence, TSimFcFault::BadChecksum, TSimFcFault::ErrorReply}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Start();
    Spin(1600);
    Sim->SetFault(fault);
    EXPECT_FALSE(Link->Fc->cmd_MSP_MOTOR_TELEMETRY());
    ExpectStoppedAndReadBack();
    EXPECT_EQ(Link->Fc->Reported().FC_MOTOR_RUNNING_COUNT, 0);
    Link.reset();
  }
}

TEST_F(MotorLink, AStopThatGoesUnansweredIsTriedAgain) {
  Start();
  Spin(1600);
  // The failed read, then the first stop and its read-back go unanswered.
  Sim->SetFault(TSimFcFault::Silence, 0, 3);
  EXPECT_FALSE(Link->Fc->cmd_MSP_MOTOR());
  // The first stop went unanswered, so finding the stop frame and every output stopped shows that
  // a later attempt got through.
  ExpectStoppedAndReadBack();
  EXPECT_EQ(Link->Fc->Reported().FC_MOTOR_RUNNING_COUNT, 0);
}

TEST_F(MotorLink, DisconnectingOrClosingStopsTheMotors) {
  Start();
  Spin(1700);
  EXPECT_TRUE(Link->Fc->DisconnectInterface(true));
  ExpectStoppedAndReadBack();
  EXPECT_FALSE(Link->Fc->ComPort().Connected());
  Link.reset();

  Start();
  Spin(1700);
  // Destroying the client alone, without a disconnect, must also send the stop.
  Link->Fc.reset();
  ExpectStoppedAndReadBack();
}

TEST_F(MotorLink, AStopThatCannotBeConfirmedIsToldToTheUser) {
  Start();
  Spin(1600);
  // The silence outlasts the stop attempts, so the client cannot confirm the stop and can only
  // warn the user.
  Sim->SetFault(TSimFcFault::Silence, 0, 0);
  User.ExpectMessage(TMessageKind::mkWarning, kMotorsMayRunText);
  EXPECT_FALSE(Link->Fc->cmd_MSP_MOTOR());
  User.Verify();
  // The disconnect tries again; once told is enough.
  EXPECT_TRUE(Link->Fc->DisconnectInterface(true));
  // The disconnect's stop is not confirmed either, so the motors still count as touched. No second
  // warning may be shown, which Verify checks.
  EXPECT_TRUE(Link->Fc->MotorsTouched());
  User.Verify();
}

TEST_F(MotorLink, AStopAfterAWriteErrorOpensTheLineAgain) {
  Start();
  Spin(1600);
  // The write fails and closes the port; nothing can reach the controller.
  Link->Line->Unplugged = true;
  // The failed write first reports that the port was removed. The stop cannot be sent either, so
  // the motors-may-run warning follows.
  User.ExpectMessage(TMessageKind::mkError, "USB/Com port \"sim:fc-under-test\" removed from System!");
  User.ExpectMessage(TMessageKind::mkWarning, kMotorsMayRunText);
  Link->Fc->SetMotorsAllActive(1700);
  EXPECT_FALSE(Link->Fc->cmd_MSP_SET_MOTOR());
  User.Verify();
  EXPECT_FALSE(Link->Fc->ComPort().Connected());
  // Plugged in again, the motors still turn at what they were given.
  Link->Line->Unplugged = false;
  ASSERT_TRUE(Sim->AnyMotorRunning());
  // The record is cleared so that any stop frame found next can only come from StopMotors, not
  // from the earlier failed attempt.
  Link->Recorder->Forget();
  EXPECT_TRUE(Link->Fc->StopMotors());
  ExpectStoppedAndReadBack();
}

TEST_F(MotorLink, AnAbortThatCutsAMotorCommandShortStopsTheMotors) {
  const int cut = CutAtEachLogLine(
      [this] {
        Link->Fc->SetMotorsAllActive(1800);
        Link->Fc->cmd_MSP_SET_MOTOR();
        Link->Fc->cmd_MSP_MOTOR();
      },
      [this] { EXPECT_TRUE(AllStopped(*Sim)); });
  // More than five cut points means the abort struck at many places inside the set, the read and
  // the stop after them. Each of those runs left every output stopped.
  EXPECT_GT(cut, 5);
}

TEST_F(MotorLink, AnAbortThatCutsAStopShortSendsItAgainOnTheWayOut) {
  const int cut = CutAtEachLogLine([this] { Link->Fc->StopMotors(); },
                                   [this] {
                                     EXPECT_TRUE(AllStopped(*Sim));
                                     EXPECT_EQ(Link->Fc->Reported().FC_MOTOR_RUNNING_COUNT, 0);
                                   });
  EXPECT_GT(cut, 5);
}

TEST_F(MotorLink, ARequestToEndTheRunStopsTheMotorsFirst) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Start();
    Spin(1600);
    // With the end of the run requested, the next MSP command must throw EInterrupted. The motors
    // must already be stopped by then, and the stop confirmed.
    RequestInterrupt(signal);
    EXPECT_THROW(Link->Fc->cmd_MSP_MOTOR(), EInterrupted);
    // The request is cleared so that it does not carry over into the teardown or into the next
    // signal's pass.
    ClearInterrupt();
    EXPECT_TRUE(AllStopped(*Sim));
    EXPECT_FALSE(Link->Fc->MotorsTouched());
    Link.reset();
  }
}

TEST_F(MotorLink, AllActiveMotorsMeansEveryActiveOutput) {
  Start({{"escs", "8"}});
  Spin(1400);
  // All eight outputs are checked, not only the first four, because the escs option made eight of
  // them active.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), 1400) << n;
  ASSERT_TRUE(Link->Fc->StopMotors());
}

TEST_F(MotorLink, RestoreMotorsPutsBackTheValuesReadAtTheStart) {
  Start({{"escs", "6"}});
  const TFC_MOTOR stored = Link->Fc->GetMotors();
  Spin(1500);
  // stored was read during Start, before any spin. Restoring it must therefore leave no motor
  // counted as running.
  ASSERT_TRUE(Link->Fc->RestoreMotors(stored));
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(Sim->MotorValue(n), stored[n]) << n;
  EXPECT_EQ(Link->Fc->Reported().FC_MOTOR_RUNNING_COUNT, 0);
}

TEST_F(MotorLink, MotorCheckWarnsAboutArmedOrRunningControllers) {
  {
    Sim = MakeSimFc({{"state", "armed"}});
    Link = std::make_unique<TFcLink>(Sim);
    ASSERT_TRUE(Link->Fc->ConnectInterfaceMSP(true));
    bool stopped = true;
    User.ExpectMessage(TMessageKind::mkError,
                       "Initialization of flight controller denied!\\nPlease check all motors are disarmed!");
    // The check itself succeeds and reports its result through stopped. The refusal reaches the
    // user as an error message.
    EXPECT_TRUE(Link->Fc->cmd_MSP_CheckMotorStopped(stopped, true));
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(Link->Fc->IsArmed());
    User.Verify();
  }
  {
    Link.reset();
    Sim = MakeSimFc({{"state", "motors-running"}});
    Link = std::make_unique<TFcLink>(Sim);
    ASSERT_TRUE(Link->Fc->ConnectInterfaceMSP(true));
    bool stopped = true;
    User.ExpectMessage(TMessageKind::mkError,
                       "Initialization of flight controller denied!\\nPlease check all motors are stopped!");
    EXPECT_TRUE(Link->Fc->cmd_MSP_CheckMotorStopped(stopped, true));
    EXPECT_FALSE(stopped);
    EXPECT_EQ(Link->Fc->Reported().FC_MOTOR_RUNNING_COUNT, 4);
    User.Verify();
  }
}

// The running rules on exact motor values.
TEST(FlightCtrlMotorRules, RunningDependsOnTheStopValueOfTheOutput) {
  struct TCase {
    bool Feature3D;
    std::uint8_t Protocol; // as the controller numbers it at API 1.46
    std::uint16_t MinCommand;
    std::uint16_t Value;
    bool Active, Running;
  };
  // With Feature3D the stop value is 1500. Without it, protocol 7 stops at 1000, and protocol 0
  // stops at MinCommand 1100, where 1050 below it also counts as stopped. A value of 0 marks the
  // output as inactive.
  const TCase cases[] = {
      {true, 7, 1000, 1500, true, false}, {true, 7, 1000, 1501, true, true},   {false, 7, 1000, 1000, true, false},
      {false, 7, 1000, 1001, true, true}, {false, 0, 1100, 1100, true, false}, {false, 0, 1100, 1050, true, false},
      {false, 0, 1100, 1101, true, true}, {false, 7, 1000, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Feature3D << " " << int(c.Protocol) << " " << c.Value);
    TScriptedInteraction user;
    auto script = std::make_shared<TScriptedMsp>();
    TFcLink link(script);
    script->Payloads[MSP_API_VERSION] = {0, 1, 46};
    TBytes features;
    // Feature3D is sent as bit 12 of the 32-bit feature word.
    PutMSPdata_u32(features, c.Feature3D ? 1u << 12 : 0u);
    script->Payloads[MSP_FEATURE_CONFIG] = features;
    // The motor protocol is the fourth byte of the advanced-config payload.
    script->Payloads[MSP_ADVANCED_CONFIG] = {1, 1, 0, c.Protocol};
    TBytes config;
    // Three 16-bit values, the third being MinCommand.
    for (std::uint16_t v : {1070, 2000, static_cast<int>(c.MinCommand)}) PutMSPdata_u16(config, v);
    script->Payloads[MSP_MOTOR_CONFIG] = config;
    TBytes motors;
    PutMSPdata_u16(motors, c.Value);
    script->Payloads[MSP_MOTOR] = motors;
    TBytes d3;
    for (std::uint16_t v : {1406, 1514, 1460}) PutMSPdata_u16(d3, v);
    script->Payloads[MSP_MOTOR_3D_CONFIG] = d3;
    TFlightCtrlIntf& fc = *link.Fc;
    // The config reads come before cmd_MSP_MOTOR because the running rule depends on what they
    // report.
    ASSERT_TRUE(fc.OpenPort(true));
    ASSERT_TRUE(fc.cmd_MSP_API_Version());
    ASSERT_TRUE(fc.cmd_MSP_FEATURE_CONFIG());
    ASSERT_TRUE(fc.cmd_MSP_ADVANCED_CONFIG());
    ASSERT_TRUE(fc.cmd_MSP_MOTOR_CONFIG());
    ASSERT_TRUE(fc.cmd_MSP_3D());
    ASSERT_TRUE(fc.cmd_MSP_MOTOR());
    EXPECT_EQ(fc.IsMotorActive(1), c.Active);
    EXPECT_EQ(fc.Reported().FC_MOTOR_RUNNING[1], c.Running);
  }
}

TEST(FlightCtrlTelemetry, RepliesAreCheckedBeforeTheirRecordsAreRead) {
  TScriptedInteraction user;
  auto script = std::make_shared<TScriptedMsp>();
  TFcLink link(script);
  script->Payloads[MSP_API_VERSION] = {0, 1, 46};
  TBytes config;
  for (std::uint16_t v : {1070, 2000, 1000}) PutMSPdata_u16(config, v);
  // These are four more bytes after the three values. Payload byte 7, the 14 here, is the pole
  // count that the sensor checks below rely on and later set to 0.
  AppendBytes(config, Hex({4, 14, 1, 1}));
  script->Payloads[MSP_MOTOR_CONFIG] = config;
  // A 13-byte record: a u32 RPM, a u16 read back as IVP, one temperature byte, then voltage,
  // current and consumption as u16 each.
  auto record = [](std::uint32_t rpm) {
    TBytes r;
    PutMSPdata_u32(r, rpm);
    PutMSPdata_u16(r, 3);
    r.push_back(40);
    for (std::uint16_t v : {1600, 250, 12}) PutMSPdata_u16(r, v);
    return r;
  };
  // A leading count of 2, followed by the two records.
  TBytes full = {2};
  AppendBytes(full, record(10000));
  AppendBytes(full, record(12000));
  script->Payloads[MSP_MOTOR_TELEMETRY] = full;
  TFlightCtrlIntf& fc = *link.Fc;
  ASSERT_TRUE(fc.OpenPort(true));
  ASSERT_TRUE(fc.cmd_MSP_API_Version());
  ASSERT_TRUE(fc.cmd_MSP_MOTOR_CONFIG());
  ASSERT_TRUE(fc.cmd_MSP_MOTOR_TELEMETRY());
  EXPECT_EQ(fc.GetESCTlmData()[2].RPM, 12000u);
  EXPECT_EQ(fc.GetESCTlmData()[2].TEMP, 40);
  EXPECT_EQ(fc.GetESCTlmData()[2].VOLT, 1600);
  EXPECT_EQ(fc.GetESCTlmData()[2].CUR, 250);
  EXPECT_EQ(fc.GetESCTlmData()[2].CONS, 12);
  EXPECT_EQ(fc.GetESCTlmData()[2].IVP, 3);
  // The sum of both records' RPM: 10000 + 12000 = 22000.
  EXPECT_EQ(fc.CumulativRPM(), 22000u);

  // Four motors announced, two records sent: nothing is taken.
  TBytes shortReply = full;
  shortReply[0] = 4;
  script->Payloads[MSP_MOTOR_TELEMETRY] = shortReply;
  EXPECT_FALSE(fc.cmd_MSP_MOTOR_TELEMETRY());
  // The rejected reply leaves the values read before it in place.
  EXPECT_EQ(fc.GetESCTlmData()[2].RPM, 12000u);
  EXPECT_EQ(fc.CumulativRPM(), 22000u);

  // Serial sensor values are electrical RPM in hundreds.
  script->Payloads[MSP_ESC_SENSOR_DATA] = {1, 30, 150, 0};
  ASSERT_TRUE(fc.cmd_MSP_ESC_SENSOR_DATA());
  // The sensor reports 150 hundreds, which is 15000 electrical RPM. With 14 poles that gives 15000
  // / 7 = 2142 mechanical RPM after integer division.
  EXPECT_EQ(fc.GetESCTlmData()[1].RPM, 2142u);
  EXPECT_EQ(fc.GetESCTlmData()[1].TEMP, 30);
  config[7] = 0; // no pole count: the electrical RPM stands
  script->Payloads[MSP_MOTOR_CONFIG] = config;
  ASSERT_TRUE(fc.cmd_MSP_MOTOR_CONFIG());
  ASSERT_TRUE(fc.cmd_MSP_ESC_SENSOR_DATA());
  // With a pole count of 0, the 15000 electrical RPM is taken as is.
  EXPECT_EQ(fc.GetESCTlmData()[1].RPM, 15000u);
  script->Payloads[MSP_ESC_SENSOR_DATA] = {1, 30};
  // The payload is too short for the one record it announces, so it is rejected. Unlike the short
  // motor telemetry above, motor 1's RPM reads 0 afterwards.
  EXPECT_FALSE(fc.cmd_MSP_ESC_SENSOR_DATA());
  EXPECT_EQ(fc.GetESCTlmData()[1].RPM, 0u);
}

} // namespace
} // namespace vornix
