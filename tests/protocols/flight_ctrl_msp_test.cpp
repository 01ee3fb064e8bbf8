// The MSP half of the flight-controller client against the simulated
// controller (and a scripted one for exact replies) on a virtual clock.
#include <gmock/gmock.h>

#include "log/message_log.h"
#include "tests/protocols/fc_link.h"
#include "tests/support/log_session.h"

namespace vornix {
namespace {

using test::Hex;
using test::MakeSimFc;
using test::TFcLink;
using test::TScriptedInteraction;
using test::TScriptedMsp;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Collects the opcode of every request the simulated controller has journaled, in arrival order,
// so a test can compare the whole query sequence at once.
std::vector<std::uint8_t> Opcodes(const TSimFlightCtrl& fc) {
  std::vector<std::uint8_t> ops;
  for (const auto& r : fc.Journal()) ops.push_back(r.Opcode);
  return ops;
}

// Reports whether the controller received the opcode at least once since its journal was last
// cleared; repeats are not counted.
bool Sent(const TSimFlightCtrl& fc, std::uint8_t opcode) {
  for (const auto& r : fc.Journal())
    if (r.Opcode == opcode) return true;
  return false;
}

// Copies n bytes starting at from; the caller must keep from + n within bytes, since the iterators
// are not checked.
TBytes Slice(const TBytes& bytes, std::size_t from, std::size_t n) {
  return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST(FlightCtrlMsp, IdentifiesTheControllerFromItsFirstExchange) {
  TScriptedInteraction user;
  auto sim = MakeSimFc({{"profile", "btfl-1.43"}});
  TFcLink link(sim);
  // Connecting in MSP mode runs the whole identification sequence that the assertions below
  // inspect.
  ASSERT_TRUE(link.Fc->ConnectInterfaceMSP(true));
  const TFlightCtrlIntf& fc = *link.Fc;

  // The ping, then the API version asked again and answered.
  EXPECT_THAT(Slice(link.Recorder->Heard, 0, 12),
              ElementsAreArray(Hex({0x24, 0x4D, 0x3C, 0x00, 0x01, 0x01, 0x24, 0x4D, 0x3C, 0x00, 0x01, 0x01})));
  // The nine bytes spoken from offset 9 are the controller's answer to the repeated request, which
  // follows a first answer of the same length.
  EXPECT_THAT(Slice(link.Recorder->Spoken, 9, 9), ElementsAreArray(Hex({0x24, 0x4D, 0x3E, 0x03, 0x01, 0x00, 0x01, 0x2B, 0x28})));
  EXPECT_EQ(fc.ApiVersion(), 143);
  EXPECT_EQ(fc.ApiVersionStr(), "1.43");
  EXPECT_EQ(fc.FCVariant(), BETAFLIGHT);
  EXPECT_EQ(fc.VariantName(), "Betaflight");
  EXPECT_EQ(fc.FCVersionStr(), "4.2.11");
  // The version digits are weighted 100 and 10 and the last is added as is, so "4.2.11" gives 400
  // + 20 + 11 = 431.
  EXPECT_EQ(fc.FCVersion(), 4 * 100 + 2 * 10 + 11);
  EXPECT_EQ(fc.IntfMode(), if_MSP);
  const TFCReported& r = fc.Reported();
  EXPECT_EQ(r.FC_BOARD_IDENTIFIER, "S405");
  EXPECT_EQ(r.FC_BOARD_TARGETNAME, "STM32F405");
  EXPECT_EQ(r.FC_BOARD_OSD, 2);
  EXPECT_TRUE(r.FC_TARGET_HAS_VCP);
  EXPECT_TRUE(r.FC_TARGET_IS_UNIFIED);
  EXPECT_FALSE(r.FC_TARGET_HAS_FLASH_BOOTLOADER);
  EXPECT_EQ(r.FC_MCU_TYPE_ID, 3);
  EXPECT_EQ(r.FC_BUILD_DATE, "Jan  1 2024");
  EXPECT_EQ(r.FC_BUILD_TIME, "12:00:00");
  EXPECT_EQ(r.FC_GIT_REVISION, "abcdef1");
  EXPECT_TRUE(r.FC_FEATURE_AIRMODE);
  EXPECT_FALSE(r.FC_FEATURE_3D);
  EXPECT_EQ(r.FC_motorPwmProtocol, PWM_TYPE_DSHOT600);
  EXPECT_TRUE(fc.IsDShot());
  // The box list keeps the controller's order; here it has 14 entries with the arm box first.
  EXPECT_EQ(fc.BOX_IDS().size(), 14u);
  EXPECT_EQ(fc.BOX_IDS()[0], BOXARM);
  EXPECT_THAT(Opcodes(*sim), ElementsAreArray({MSP_API_VERSION, MSP_API_VERSION, MSP_FC_VARIANT, MSP_FC_VERSION, MSP_BOARD_INFO,
                                               MSP_BUILD_INFO, MSP_ADVANCED_CONFIG, MSP_FEATURE_CONFIG, MSP_BOXIDS}));
}

// Which queries each kind of controller gets, and what follows from its answers.
TEST(FlightCtrlMsp, QueriesFollowTheVariantAndApiVersion) {
  // One row per simulated profile: the API version and variant it reports, which configuration
  // queries it should draw, the motor protocol decoded, and whether the two ESC telemetry requests
  // succeed.
  struct TCase {
    const char* Profile;
    std::int32_t Api;
    TFCVariant Variant;
    bool Misc, MotorConfig, Advanced;
    TMotorPwmProtocol Protocol;
    bool Telemetry, EscSensor;
  };
  // Telemetry succeeds only for the newest Betaflight profile and ESC sensor data only for the
  // 1.41 one, so each request is shown to be gated separately.
  const TCase cases[] = {
      {"btfl", 146, BETAFLIGHT, false, true, true, PWM_TYPE_DSHOT600, true, false},
      {"btfl-1.41", 141, BETAFLIGHT, false, true, true, PWM_TYPE_DSHOT600, false, true},
      {"inav", 205, INAVFLIGHT, true, false, true, PWM_TYPE_DSHOT300, false, false},
      {"old", 116, CLEANFLIGHT, true, false, false, PWM_TYPE_STANDARD, false, false},
      {"ardu", 142, ARDUPILOT, false, true, true, PWM_TYPE_DSHOT600, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Profile);
    TScriptedInteraction user;
    auto sim = MakeSimFc({{"profile", c.Profile}});
    TFcLink link(sim);
    ASSERT_TRUE(link.Fc->ConnectInterfaceMSP(true));
    bool stopped = false;
    // The motor-stopped check runs after connecting, and every profile here is expected to report
    // its motors as stopped.
    ASSERT_TRUE(link.Fc->cmd_MSP_CheckMotorStopped(stopped, true));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(link.Fc->ApiVersion(), c.Api);
    EXPECT_EQ(link.Fc->FCVariant(), c.Variant);
    EXPECT_EQ(Sent(*sim, MSP_MISC), c.Misc);
    EXPECT_EQ(Sent(*sim, MSP_MOTOR_CONFIG), c.MotorConfig);
    EXPECT_EQ(Sent(*sim, MSP_ADVANCED_CONFIG), c.Advanced);
    // Every variant except ArduPilot is asked for its box IDs.
    EXPECT_EQ(Sent(*sim, MSP_BOXIDS), c.Variant != ARDUPILOT);
    EXPECT_EQ(link.Fc->Reported().FC_motorPwmProtocol, c.Protocol);
    EXPECT_EQ(link.Fc->Mincommand(), 1000);
    EXPECT_EQ(link.Fc->Reported().FC_MOTOR_ACTIVE_COUNT, 4);
    // The journal is emptied so the two Sent checks below see only the telemetry requests and none
    // from the connect.
    sim->ClearJournal();
    EXPECT_EQ(link.Fc->cmd_MSP_MOTOR_TELEMETRY(), c.Telemetry);
    EXPECT_EQ(link.Fc->cmd_MSP_ESC_SENSOR_DATA(), c.EscSensor);
    EXPECT_EQ(Sent(*sim, MSP_MOTOR_TELEMETRY), c.Telemetry);
    EXPECT_EQ(Sent(*sim, MSP_ESC_SENSOR_DATA), c.EscSensor);
  }
}

// Replies made to order, for the corners of the decoders.
class ScriptedFc : public ::testing::Test {
protected:
  // Link is built from Script in the initializer list, which works only because Script is declared
  // before Link.
  ScriptedFc() : Script(std::make_shared<TScriptedMsp>()), Link(Script) {}
  // Scripts the API version reply as {0, 1, minor}, opens the port and asks once. Because the
  // ASSERTs sit in a void helper, a failure returns from the helper only, not from the test.
  void Api(int minor) {
    Script->Payloads[MSP_API_VERSION] = {0, 1, static_cast<std::uint8_t>(minor)};
    ASSERT_TRUE(Link.Fc->OpenPort(true));
    ASSERT_TRUE(Link.Fc->cmd_MSP_API_Version());
  }
  TScriptedInteraction User;
  std::shared_ptr<TScriptedMsp> Script;
  TFcLink Link;
};

TEST_F(ScriptedFc, ProtocolNumbersShiftFromApi143) {
  // Bytes 4 and 5 hold the motor PWM rate little-endian: 0xE0 + 0x01 * 256 = 480.
  Script->Payloads[MSP_ADVANCED_CONFIG] = {1, 1, 0, 8, 0xE0, 0x01};
  Api(43);
  ASSERT_TRUE(Link.Fc->cmd_MSP_ADVANCED_CONFIG());
  EXPECT_EQ(Link.Fc->Reported().FC_motorPwmProtocol, PWM_TYPE_PROSHOT1000);
  EXPECT_EQ(Link.Fc->Reported().FC_motorPwmRate, 480);
  // The same advanced-config payload decodes to a different protocol enum under API 1.42 than
  // under 1.43, because the numbering depends on the negotiated API version.
  Api(42);
  ASSERT_TRUE(Link.Fc->cmd_MSP_ADVANCED_CONFIG());
  EXPECT_EQ(Link.Fc->Reported().FC_motorPwmProtocol, PWM_TYPE_DSHOT1200);
  // A short reply leaves the later fields 0.
  EXPECT_EQ(Link.Fc->Reported().FC_gyro_use_32khz, 0);
}

TEST_F(ScriptedFc, BoardInfoOfSevenBytesLeavesTheRestUnset) {
  Script->Payloads[MSP_BOARD_INFO] = {'A', 'B', 'C', 'D', 0x02, 0x01, 0x01};
  Api(46);
  ASSERT_TRUE(Link.Fc->cmd_MSP_BOARD_INFO());
  const TFCReported& r = Link.Fc->Reported();
  EXPECT_EQ(r.FC_BOARD_IDENTIFIER, "ABCD");
  // The revision is read little-endian from bytes 4 and 5: 0x02 + 0x01 * 256 = 0x0102.
  EXPECT_EQ(r.FC_BOARD_HARDWARE_REVISION, 0x0102);
  EXPECT_EQ(r.FC_BOARD_OSD, 1);
  EXPECT_FALSE(r.FC_TARGET_HAS_VCP);
  // With only seven bytes there is no MCU byte to read, so the MCU type is 255.
  EXPECT_EQ(r.FC_MCU_TYPE_ID, 255);
  // A target name that runs past the payload ends the decoding there.
  Script->Payloads[MSP_BOARD_INFO] = {'A', 'B', 'C', 'D', 0, 0, 2, 0x01, 9, 'S', 'H', 'O', 'R', 'T'};
  ASSERT_TRUE(Link.Fc->cmd_MSP_BOARD_INFO());
  EXPECT_TRUE(Link.Fc->Reported().FC_TARGET_HAS_VCP);
  EXPECT_EQ(Link.Fc->Reported().FC_BOARD_TARGETNAME, "");
  EXPECT_EQ(Link.Fc->Reported().FC_MCU_TYPE_ID, 255);
}

TEST_F(ScriptedFc, ArmedFollowsTheArmBoxOrBitZero) {
  TBytes status(11, 0);
  status[6] = 0x08; // bit 3
  Script->Payloads[MSP_STATUS] = status;
  // BOXARM is at index 3 of the box list, so the arm flag is read from status bit 3, which is the
  // bit set above.
  Script->Payloads[MSP_BOXIDS] = {1, 2, 28, BOXARM, 13};
  Api(46);
  ASSERT_TRUE(Link.Fc->cmd_MSP_STATUS());
  // Until a box list is known, armed is read from bit 0 of the flags, and bit 0 is clear.
  EXPECT_FALSE(Link.Fc->IsArmed()); // no box list yet: bit 0
  ASSERT_TRUE(Link.Fc->cmd_MSP_BOXIDS());
  ASSERT_TRUE(Link.Fc->cmd_MSP_STATUS());
  EXPECT_TRUE(Link.Fc->IsArmed());
  bool value = false;
  // GetBoxStatus fails for BOXGPSRESCUE with this box list and leaves the test to check only its
  // return value.
  EXPECT_FALSE(Link.Fc->GetBoxStatus(BOXGPSRESCUE, value));
}

TEST_F(ScriptedFc, UnknownVariantStillIdentifies) {
  Script->Payloads[MSP_API_VERSION] = {0, 1, 46};
  Script->Payloads[MSP_FC_VARIANT] = {'X', 'Y', 'Z', 0x01};
  Script->Payloads[MSP_FC_VERSION] = {1, 2, 3};
  Script->Payloads[MSP_BOARD_INFO] = {'A', 'B', 'C', 'D', 0, 0};
  // Adjacent string literals join into one buffer: the date, the time and the seven-character
  // revision back to back.
  Script->Payloads[MSP_BUILD_INFO] = TextToBytes("Feb  2 2020"
                                                 "10:11:12"
                                                 "1234567");
  ASSERT_TRUE(Link.Fc->OpenPort(true));
  // cmd_MSP_Version runs on a port opened directly, without ConnectInterfaceMSP, so only the
  // scripted replies drive it.
  ASSERT_TRUE(Link.Fc->cmd_MSP_Version());
  EXPECT_EQ(Link.Fc->FCVariant(), FCFW_UNKNOWN);
  EXPECT_EQ(Link.Fc->VariantName(), "Unknown");
  EXPECT_EQ(Link.Fc->FCVersionStr(), "1.2.3");
}

// A bad frame empties the line, so the answer that followed it is not taken
// for the next request's.
TEST_F(ScriptedFc, BadChecksumFlushesAndTheNextExchangeSucceeds) {
  Api(46);
  TBytes stale = MspReplyFrame(MSP_STATUS, {0x11, 0x00});
  // Flipping every bit of the last byte breaks the frame's checksum while keeping its length.
  stale.back() ^= 0xFF;
  // A valid frame carrying 0x22 is queued right behind the broken one. After the flush it must
  // never be read as the answer to the next request.
  AppendBytes(stale, MspReplyFrame(MSP_STATUS, {0x22, 0x00}));
  Script->Raw[MSP_STATUS] = stale;
  EXPECT_FALSE(Link.Fc->cmd_MSP_STATUS());
  Script->Raw.clear();
  Script->Payloads[MSP_STATUS] = {0x33, 0x00};
  ASSERT_TRUE(Link.Fc->cmd_MSP_STATUS());
  // CycleTime comes from the first two payload bytes, little-endian, so {0x33, 0x00} gives 0x33.
  // Reading 0x22 would mean the stale frame survived.
  EXPECT_EQ(Link.Fc->CycleTime(), 0x33);
}

TEST_F(ScriptedFc, ErrorReplyFailsWithoutFlushing) {
  Api(46);
  // An error-flagged reply with an empty payload, followed by a normal reply on the same line.
  TBytes raw = MspReplyFrame(MSP_STATUS, {}, kMspError);
  AppendBytes(raw, MspReplyFrame(MSP_STATUS, {0x44, 0x00}));
  Script->Raw[MSP_STATUS] = raw;
  EXPECT_FALSE(Link.Fc->cmd_MSP_STATUS());
  EXPECT_EQ(Link.Fc->LastErrorResponse(), kMspError);
  // What came after the error reply is still on the line.
  TBytes data;
  // recv_msp picks up the frame left behind the error reply without sending a new request, proving
  // the line was not flushed.
  ASSERT_TRUE(Link.Fc->recv_msp(MSP_STATUS, data));
  EXPECT_THAT(data, ElementsAreArray(Hex({0x44, 0x00})));
}

TEST(FlightCtrlMsp, FaultsOfTheControllerFailOnlyTheExchangeTheyHit) {
  TScriptedInteraction user;
  test::TLogSession log;
  auto sim = MakeSimFc();
  TFcLink link(sim);
  ASSERT_TRUE(link.Fc->ConnectInterfaceMSP(true));
  // A reply to another command first is skipped.
  sim->SetFault(TSimFcFault::OtherReplyFirst);
  // The stray reply is skipped and logged, and the exchange still succeeds.
  EXPECT_TRUE(link.Fc->cmd_MSP_STATUS());
  EXPECT_THAT(test::LogLines(log.Tree()), Contains(HasSubstr("recv_msp skipped: CMD")));
  // Each fault fails exactly one exchange; the next one, with no fault left, succeeds and decodes
  // the neutral value from the simulator.
  for (TSimFcFault fault : {TSimFcFault::BadChecksum, TSimFcFault::ErrorReply, TSimFcFault::Silence}) {
    sim->SetFault(fault);
    EXPECT_FALSE(link.Fc->cmd_MSP_3D());
    EXPECT_TRUE(link.Fc->cmd_MSP_3D());
    EXPECT_EQ(link.Fc->Reported().FC_neutral3d, 1460);
  }
}

TEST(FlightCtrlMsp, LongRepliesAreReadWithoutTheirLengthBytes) {
  TScriptedInteraction user;
  auto sim = MakeSimFc();
  TFcLink link(sim);
  ASSERT_TRUE(link.Fc->ConnectInterfaceMSP(true));
  TBytes request;
  // The request payload is a 32-bit flash address followed by a 16-bit byte count.
  PutMSPdata_u32(request, 0x1000);
  PutMSPdata_u16(request, 300);
  ASSERT_TRUE(link.Fc->send_msp(MSP_DATAFLASH_READ, request));
  TBytes data;
  ASSERT_TRUE(link.Fc->recv_msp(MSP_DATAFLASH_READ, data));
  // The returned data holds the 4-byte address echo plus the 300 bytes asked for, with no framing
  // bytes included.
  ASSERT_EQ(data.size(), 304u);
  EXPECT_EQ(GetMSPdata_u32(data, 0), 0x1000u);
  // Each data byte is the low byte of its address, for example i = 299 gives 0x1000 + 299 =
  // 0x112B, so 0x2B.
  for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(data[4 + i], static_cast<std::uint8_t>(0x1000 + i)) << i;
  // A larger read through the command wrapper, then a plain exchange, shows the line is still in
  // step after long replies.
  EXPECT_TRUE(link.Fc->cmd_MSP_DATAFLASH_READ(0, 1000));
  EXPECT_TRUE(link.Fc->cmd_MSP_STATUS());
}

// A device that announces the longest reply and then lets its bytes trickle.
class TTrickler final : public TSimDevice {
public:
  std::string Kind() const override { return "trickle"; }
  std::string Description() const override { return "trickling device"; }
  // Sends the same header whatever is written to it, then arms the timer for the first trickled
  // byte.
  void Receive(const TBytes&, std::int64_t nowMs, TBytes& out) override {
    AppendBytes(out, Hex({'$', 'M', '>', 255, MSP_DATAFLASH_READ, 0xFF, 0xFF}));
    Next = nowMs + 400;
  }
  void Tick(std::int64_t nowMs, TBytes& out) override {
    // Next is 0 until the first request, so nothing trickles before then. After that, each 400 ms
    // tick yields one byte.
    if (Next && nowMs >= Next) {
      out.push_back(0x55);
      Next = nowMs + 400;
    }
  }
  std::int64_t Next = 0;
};

TEST(FlightCtrlMsp, ReadingAReplyIsBounded) {
  TScriptedInteraction user;
  TFcLink link(std::make_shared<TTrickler>());
  ASSERT_TRUE(link.Fc->OpenPort(true));
  ASSERT_TRUE(link.Fc->send_msp(MSP_DATAFLASH_READ));
  const std::int64_t start = link.Now();
  TBytes data;
  // The header promises more than will ever arrive in time, so the read must give up, leaving data
  // empty, and not keep waiting on the trickle.
  EXPECT_FALSE(link.Fc->recv_msp(MSP_DATAFLASH_READ, data));
  EXPECT_TRUE(data.empty());
  // The bound is measured on the virtual clock, so the test runs fast even though the limit is in
  // seconds.
  EXPECT_LT(link.Now() - start, 60000);
}

TEST(FlightCtrlMsp, CommandLineVersionExitAndEnter) {
  struct TCase {
    const char* Profile;
    const char* Version;
    const char* Date;
    const char* Time;
    const char* Git;
  };
  for (const TCase& c : {TCase{"btfl", "4.5.1", "Jan  1 2024", "12:00:00", "abcdef1"},
                         TCase{"old", "1.13.0", "Apr  2 2016", "13:42:51", "9ee3c17"}}) {
    SCOPED_TRACE(c.Profile);
    TScriptedInteraction user;
    auto sim = MakeSimFc({{"profile", c.Profile}, {"state", "cli"}});
    TFcLink link(sim);
    TFlightCtrlIntf& fc = *link.Fc;
    ASSERT_TRUE(fc.OpenPort(true));
    // Before CheckIsCliActive has confirmed the command line, the version query is refused rather
    // than sent.
    EXPECT_FALSE(fc.cmd_CLI_Version()); // not known to be in the command line yet
    ASSERT_TRUE(fc.CheckIsCliActive());
    ASSERT_TRUE(fc.cmd_CLI_Version());
    EXPECT_EQ(fc.FCVersionStr(), c.Version);
    EXPECT_EQ(fc.Reported().FC_BUILD_DATE, c.Date);
    EXPECT_EQ(fc.Reported().FC_BUILD_TIME, c.Time);
    EXPECT_EQ(fc.Reported().FC_GIT_REVISION, c.Git);
    // Leaving the command line reboots the simulated controller once, returns it to MSP and closes
    // the port, so the port must be reopened before cmd_CLI_Enter.
    ASSERT_TRUE(fc.cmd_CLI_Exit());
    EXPECT_FALSE(fc.CLI_Mode());
    EXPECT_EQ(sim->Reboots(), 1);
    EXPECT_EQ(sim->Mode(), TSimFcMode::Msp);
    EXPECT_FALSE(fc.ComPort().Connected());

    ASSERT_TRUE(fc.OpenPort(true));
    ASSERT_TRUE(fc.cmd_CLI_Enter());
    EXPECT_TRUE(fc.CLI_Mode());
    EXPECT_EQ(sim->Mode(), TSimFcMode::Cli);
    // An MSP request typed into the command line is no answer.
    EXPECT_FALSE(fc.cmd_MSP_API_Version());
  }
}

TEST(FlightCtrlMsp, RebootSendsItsFrameAndWaitsUntilTheControllerAnswers) {
  TScriptedInteraction user;
  auto sim = MakeSimFc();
  TFcLink link(sim);
  ASSERT_TRUE(link.Fc->ConnectInterfaceMSP(true));
  // Forgetting earlier traffic makes the reboot request the first bytes heard.
  link.Recorder->Forget();
  const std::int64_t start = link.Now();
  ASSERT_TRUE(link.Fc->cmd_MSP_REBOOT(5000));
  EXPECT_THAT(Slice(link.Recorder->Heard, 0, 7), ElementsAreArray(Hex({0x24, 0x4D, 0x3C, 0x01, 0x44, 0x00, 0x45})));
  EXPECT_EQ(sim->Reboots(), 1);
  // The wait lasts at least the simulator's boot time, so the reboot is only reported once the
  // controller answers again.
  EXPECT_GE(link.Now() - start, TSimFlightCtrl::kBootMs);
  EXPECT_FALSE(link.Fc->ComPort().Connected());
  EXPECT_FALSE(ProgressShown());
  // A controller that never comes back ends the wait at its limit.
  sim->SetFault(TSimFcFault::Silence, 0, 0);
  ASSERT_TRUE(link.Fc->OpenPort(true));
  // With the controller silent, waiting for the reboot fails. Both time limits below are measured
  // from before the first reboot.
  EXPECT_FALSE(link.Fc->cmd_MSP_WaitForReboot(3000));
  EXPECT_LT(link.Now() - start, 20000);
}

// Left alone for less time than it needs to start, the controller is still
// waited for: the port is tried again until it answers.
TEST(FlightCtrlMsp, AShortRebootWaitStillWaitsForTheController) {
  TScriptedInteraction user;
  auto sim = MakeSimFc();
  TFcLink link(sim);
  ASSERT_TRUE(link.Fc->ConnectInterfaceMSP(true));
  // A reboot wait shorter than the boot time does not cut the wait short; the port is retried
  // until it answers.
  link.Fc->SetRebootWaitTime(100);
  const std::int64_t start = link.Now();
  ASSERT_TRUE(link.Fc->cmd_MSP_REBOOT(5000));
  EXPECT_EQ(sim->Reboots(), 1);
  EXPECT_GE(link.Now() - start, TSimFlightCtrl::kBootMs);
  // Finishing under 2000 ms shows the wait ended when the controller answered, not after the 5000
  // passed to cmd_MSP_REBOOT.
  EXPECT_LT(link.Now() - start, 2000) << "the settings' wait was not taken";
}

// Attempt C: the controller sits in its command line; it is rebooted out of
// it and asked again on a port opened afresh.
TEST(FlightCtrlMsp, ConnectRecoversAControllerLeftInItsCommandLine) {
  TScriptedInteraction user;
  auto sim = MakeSimFc({{"state", "cli"}});
  TFcLink link(sim);
  // The connect succeeds after a reboot out of the command line, and the port stays open
  // afterwards.
  ASSERT_TRUE(link.Fc->ConnectInterfaceMSP(true));
  EXPECT_EQ(link.Fc->IntfMode(), if_MSP);
  EXPECT_EQ(link.Fc->FCVariant(), BETAFLIGHT);
  EXPECT_TRUE(link.Fc->ComPort().Connected());
  EXPECT_EQ(sim->Mode(), TSimFcMode::Msp);
  EXPECT_GE(sim->Reboots(), 1);
  // Disconnecting returns the interface mode to none.
  EXPECT_TRUE(link.Fc->DisconnectInterface(true));
  EXPECT_EQ(link.Fc->IntfMode(), if_None);
}

TEST(FlightCtrlMsp, ConnectFailuresAreShown) {
  {
    TScriptedInteraction user;
    auto sim = MakeSimFc();
    TFcLink link(sim);
    sim->SetFault(TSimFcFault::Silence, 0, 0);
    // The doubled backslash puts a literal backslash-n into the expected text, matching the
    // message as it is stored.
    user.ExpectMessage(TMessageKind::mkError, "Connection to Flightcontroller failed!\\nPlease check usb/serial Port- und "
                                              "power-connections to the Interface!");
    EXPECT_FALSE(link.Fc->ConnectInterfaceMSP(true));
    EXPECT_FALSE(link.Fc->ComPort().Connected());
    EXPECT_EQ(link.Fc->IntfMode(), if_None);
  }
  {
    TScriptedInteraction user;
    TFcLink link(MakeSimFc());
    // With the line unplugged the port cannot be opened, and the message names the port.
    link.Line->Unplugged = true;
    user.ExpectMessage(TMessageKind::mkError,
                       "Connection to Flightcontroller at sim:fc-under-test failed!\\n\\nError: Unable to open port "
                       "\"sim:fc-under-test\"\\n\\nPlease check usb/serial port settings and make sure that the FC\\n"
                       "configuration software is not connected to the port at the same time.");
    EXPECT_FALSE(link.Fc->ConnectInterfaceMSP(true));
  }
}

} // namespace
} // namespace vornix
