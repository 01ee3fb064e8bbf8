/*
 * Tests the simulated flight controller through MSP request frames: options that choose its
 * profile, scripted faults, motor values and their rpm lag, silence while it reboots, and its
 * command-line mode. Requests go through Receive and are answered only in a later Tick at least
 * kReplyMs on. Ask wraps that pair and checks that nothing came back at once.
 */
#include <gmock/gmock.h>

#include "sim/sim_flight_ctrl.h"

namespace vornix {
namespace {

using ::testing::HasSubstr;

// Sends one request at nowMs and returns what came back.
TBytes Ask(TSimFlightCtrl& fc, std::uint8_t opcode, const TBytes& data = {}, std::int64_t nowMs = 1) {
  TBytes out;
  fc.Receive(MspRequestFrame(opcode, data), nowMs, out);
  // The answer comes in the controller's next pass, not at once.
  EXPECT_TRUE(out.empty());
  fc.Tick(nowMs + TSimFlightCtrl::kReplyMs, out);
  return out;
}

TEST(SimFlightCtrl, VariantAndApiPickTheProfile) {
  struct TCase {
    std::vector<std::pair<std::string, std::string>> Options;
    const char* Profile;
  };
  // Variant names match in any case ("INAV" gives "inav"). "CLFL" falls back to the "old" profile,
  // and the api picks a profile variant.
  const TCase cases[] = {
      {{}, "btfl"},
      {{{"variant", "INAV"}}, "inav"},
      {{{"variant", "btfl"}, {"api", "1.43"}}, "btfl-1.43"},
      {{{"api", "1.41"}}, "btfl-1.41"},
      {{{"variant", "CLFL"}}, "old"},
      {{{"profile", "btfl-f7"}}, "btfl-f7"},
  };
  for (const auto& c : cases) {
    TSimFlightCtrl fc;
    std::string error;
    for (const auto& [name, value] : c.Options) ASSERT_TRUE(fc.ApplyOption(name, value, error)) << error;
    EXPECT_EQ(fc.Profile().Id, c.Profile);
  }
  TSimFlightCtrl fc;
  std::string error;
  ASSERT_TRUE(fc.ApplyOption("variant", "INAV", error));
  // INAV has no profile for api 1.43, and the error lists what it has.
  EXPECT_FALSE(fc.ApplyOption("api", "1.43", error));
  EXPECT_THAT(error, HasSubstr("no INAV profile with MSP API \"1.43\" (2.5)"));
  EXPECT_FALSE(fc.ApplyOption("escs", "9", error));
  EXPECT_EQ(error, "escs must be 1..8");
}

TEST(SimFlightCtrl, FaultsHitTheRequestsCountedAfterTheFirstOnes) {
  TSimFlightCtrl fc;
  fc.SetFault(TSimFcFault::ErrorReply, 2, 2);
  std::vector<std::uint8_t> directions;
  // Byte 2 of a reply frame is its direction: '>' for a normal answer, '!' for an error. With (2,
  // 2), the first two requests are answered normally and the next two get errors.
  for (int i = 0; i < 6; ++i) directions.push_back(Ask(fc, MSP_API_VERSION).at(2));
  EXPECT_THAT(directions, ::testing::ElementsAre('>', '>', '!', '!', '>', '>'));
  fc.SetFault(TSimFcFault::Silence, 0, 0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Ask(fc, MSP_STATUS).empty());
  // Unknown commands get an error reply; a damaged frame gets nothing.
  fc.SetFault(TSimFcFault::None);
  // Opcode 250 is unknown, so it gets an empty error reply rather than silence.
  EXPECT_EQ(Ask(fc, 250), MspReplyFrame(250, {}, kMspError));
  TBytes damaged = MspRequestFrame(MSP_STATUS);
  // Flipping a bit of the last byte breaks the checksum, and the frame is dropped without a reply.
  damaged.back() ^= 1;
  TBytes out;
  fc.Receive(damaged, 1, out);
  fc.Tick(100, out);
  EXPECT_TRUE(out.empty());
}

TEST(SimFlightCtrl, MotorsKeepTheirValuesAndTheSpeedFollowsWithALag) {
  TSimFlightCtrl fc({.Escs = 2});
  TBytes values;
  for (int n = 0; n < 8; ++n) PutMSPdata_u16(values, 2000);
  Ask(fc, MSP_SET_MOTOR, values, 1000);
  EXPECT_EQ(fc.MotorValue(1), 2000);
  // Eight values were sent but only two ESCs exist, so output 3 keeps 0.
  EXPECT_EQ(fc.MotorValue(3), 0); // no motor on that output
  std::uint32_t last = 0;
  // Set at 1000 ms, the rpm rises at every sample and is near kMaxRpm by 2500 ms.
  for (std::int64_t t : {1050, 1150, 1300, 1600, 2500}) {
    const std::uint32_t rpm = fc.MotorRpm(1, t);
    EXPECT_GT(rpm, last) << t;
    last = rpm;
  }
  EXPECT_NEAR(last, TSimFlightCtrl::kMaxRpm, 50);
  EXPECT_EQ(fc.MotorValue(1), 2000);
  EXPECT_TRUE(fc.AnyMotorRunning());
}

// The real controller's boot time, or the one a test chose.
TEST(SimFlightCtrl, RebootSilencesTheControllerForItsBootTime) {
  for (const std::string bootMs : {"", "40"}) {
    SCOPED_TRACE(bootMs);
    TSimFlightCtrl fc({.State = TSimFcState::MotorsRunning});
    std::string error;
    if (!bootMs.empty()) {
      ASSERT_TRUE(fc.ApplyOption("boot-ms", bootMs, error)) << error;
    }
    EXPECT_TRUE(fc.AnyMotorRunning());
    Ask(fc, MSP_REBOOT, {0}, 100);
    EXPECT_EQ(fc.Reboots(), 1);
    EXPECT_FALSE(fc.AnyMotorRunning());
    // Back up at request time + reply delay + boot time: 100 + kReplyMs + 40 in the second case.
    const std::int64_t up = 100 + TSimFlightCtrl::kReplyMs + (bootMs.empty() ? TSimFlightCtrl::kBootMs : 40);
    TBytes out;
    // A request 1 ms before that is lost even when ticked after the controller is up.
    fc.Receive(MspRequestFrame(MSP_API_VERSION), up - 1, out);
    fc.Tick(up + 10, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(Ask(fc, MSP_API_VERSION, {}, up).empty());
  }
}

TEST(SimFlightCtrl, CommandLineEchoesAndAnswers) {
  TSimFlightCtrl fc;
  TBytes out;
  // "#" switches to command-line mode.
  fc.Receive(TextToBytes("#"), 1, out);
  EXPECT_EQ(fc.Mode(), TSimFcMode::Cli);
  out.clear();
  fc.Receive(TextToBytes("version\r"), 1, out);
  const std::string text(out.begin(), out.end());
  // The command is echoed, followed by the profile's version line and a fresh "# " prompt.
  EXPECT_EQ(text, "version\r\n# " + fc.Profile().CliVersion + "\r\n\r\n# ");
  out.clear();
  fc.Receive(TextToBytes("exit\r"), 1, out);
  EXPECT_THAT(std::string(out.begin(), out.end()), HasSubstr("Rebooting"));
  // "exit" leaves the command line through a reboot.
  EXPECT_EQ(fc.Mode(), TSimFcMode::Booting);
}

} // namespace
} // namespace vornix
