// Passthrough of the flight-controller client: into the controller's 4-way
// server, to every ESC behind it and out again, with the motors stopped on
// the way in and out; on a virtual clock.
#include <gmock/gmock.h>

#include <random>

#include "base/silent_abort.h"
#include "core/vornix.h"
#include "log/message_log.h"
#include "protocols/setup_section.h"
#include "protocols/uni_serial_interface.h"
#include "tests/protocols/fc_link.h"
#include "tests/support/log_session.h"

namespace vornix {
namespace {

using test::Hex;
using test::MakeSimFc;
using test::TFcLink;
using test::TScriptedInteraction;
using ::testing::ElementsAreArray;

constexpr const char* kNoPassthroughEscs =
    "Initialization of serial 4way interface failed, the flight controller offers no ESCs for passthrough: its firmware may "
    "lack the 4-way interface, or the ESCs have no power!";

TBytes StopFrame() {
  TBytes frame = Hex({0x24, 0x4D, 0x3C, 0x10, 0xD6});
  for (int i = 0; i < 8; ++i) AppendBytes(frame, Hex({0xE8, 0x03}));
  frame.push_back(0xC6);
  return frame;
}

// Where the bytes first occur; npos when they do not.
std::size_t Find(const TBytes& haystack, const TBytes& needle, std::size_t from = 0) {
  if (from > haystack.size()) return std::string::npos;
  const auto at = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(), needle.begin(), needle.end());
  return at == haystack.end() ? std::string::npos : static_cast<std::size_t>(at - haystack.begin());
}

bool AllStopped(const TSimFlightCtrl& fc) {
  for (int n = 1; n <= 8; ++n)
    if (fc.MotorValue(n) > 1000) return false;
  return true;
}

TVornix ReadSettings(TFlightCtrlIntf& fc) {
  TBytes raw;
  EXPECT_TRUE(fc.Send_cmd_DeviceReadVornixSetupSection(raw));
  TVornix settings;
  EXPECT_EQ(settings.ReadSetupFromBinString(raw), _SetupReadSuccess);
  return settings;
}

// A small firmware and the settings page, in a whole flash image.
TBytes FullImage(const TSimEsc& esc, std::size_t appBytes, const std::string& name) {
  TBytes image(esc.FlashSize(), 0xFF);
  std::mt19937 random(5);
  for (std::size_t i = 0; i < appBytes; ++i) image[0x2000 + i] = static_cast<std::uint8_t>(random());
  const TBytes section = TSimEsc::DefaultSettingsSection(esc.Config().McuId, name);
  std::copy(section.begin(), section.end(), image.begin() + esc.SettingsAddress());
  return image;
}

TEST(FlightCtrlPassthrough, EntersReachesEveryEscAndLeaves) {
  TScriptedInteraction user;
  auto sim = MakeSimFc({{"escs", "4"}});
  TFcLink link(sim);
  TFlightCtrlIntf& fc = *link.Fc;
  std::string flow;
  fc.OnDeviceDataFlow = [&](bool write, bool on) { flow += std::string(write ? "w" : "r") + (on ? "+" : "-"); };
  EXPECT_EQ(fc.InterfaceName4way(), "FC-4way");
  ASSERT_TRUE(fc.Connect4wayInterface(true));

  const TBytes& heard = link.Recorder->Heard;
  const std::size_t init = Find(heard, Hex({0x24, 0x4D, 0x3C, 0x00, 0xF5, 0xF5}));
  ASSERT_NE(init, std::string::npos);
  // Motors stopped and read back before the line went to the ESCs.
  EXPECT_LT(Find(heard, StopFrame()), init);
  EXPECT_NE(Find(link.Recorder->Spoken, Hex({0x24, 0x4D, 0x3E, 0x01, 0xF5, 0x04, 0xF0})), std::string::npos);
  EXPECT_EQ(fc.CurrentEscCount(), 4);
  EXPECT_EQ(fc.MaxValidESCNum(), 4);
  EXPECT_EQ(fc.IntfMode(), if_4way);
  EXPECT_TRUE(fc.InterfaceConnected());
  EXPECT_EQ(sim->Mode(), TSimFcMode::Passthrough);
  EXPECT_EQ(fc.InterfaceName4way(), "m4wFCIntf v20.0.0.6");
  // No MSP while the line is the ESCs'.
  fc.SetMotorsAllActive(1500);
  EXPECT_FALSE(fc.cmd_MSP_SET_MOTOR());

  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(fc.SetESCNum(static_cast<std::uint8_t>(n)));
    ASSERT_TRUE(fc.ConnectDevice(true));
    EXPECT_EQ(fc.GetESCNum(), n);
    EXPECT_EQ(fc.DeviceIDConnected(), 0x3306);
    EXPECT_EQ(fc.FlashSize(), 32768);
    EXPECT_FALSE(fc.Is_64k());
    TVornix settings = ReadSettings(fc);
    EXPECT_EQ(settings._Eep_Name(), "SimESC");
    ASSERT_TRUE(settings.Set_Eep_Name("Motor " + std::to_string(n)));
    ASSERT_TRUE(fc.Send_cmd_DeviceWriteVornixSetupSection(EncodeSetupSectionForFlash(settings, 0x3306), true));
    EXPECT_EQ(ReadSettings(fc)._Eep_Name(), "Motor " + std::to_string(n));

    const auto esc = sim->Esc(n);
    const TVornix target = ReadSettings(fc);
    const TBytes image = FullImage(*esc, 1500 + 100 * n, "Flashed " + std::to_string(n));
    ASSERT_TRUE(fc.Send_cmd_DeviceWriteFull(image, target, true));
    EXPECT_TRUE(fc.Send_cmd_DeviceVerify(TBytes(image.begin() + 0x2000, image.begin() + 0x2000 + 2000), 0x2000));
    const TBytes flash = esc->Flash();
    EXPECT_TRUE(std::equal(image.begin() + 0x2000, image.end(), flash.begin() + 0x2000));
    EXPECT_TRUE(esc->BootloaderAreaIntact());
  }
  EXPECT_NE(flow.find("w+"), std::string::npos);
  EXPECT_EQ(flow.substr(flow.size() - 2), "r-");

  const std::size_t before = heard.size();
  ASSERT_TRUE(fc.cmd_MSP_4Way_Deactivate(false));
  EXPECT_EQ(fc.IntfMode(), if_MSP);
  EXPECT_EQ(sim->Mode(), TSimFcMode::Msp);
  // Leaving stops the motors again and reads them back.
  EXPECT_NE(Find(heard, StopFrame(), before), std::string::npos);
  EXPECT_EQ(fc.Reported().FC_MOTOR_RUNNING_COUNT, 0);

  // Back in MSP: motors and telemetry.
  fc.SetMotorsAllActive(1300);
  ASSERT_TRUE(fc.cmd_MSP_SET_MOTOR());
  link.Wait(1000);
  ASSERT_TRUE(fc.cmd_MSP_MOTOR_TELEMETRY());
  EXPECT_GT(fc.CumulativRPM(), 4u * TSimFlightCtrl::kIdleRpm);
  EXPECT_TRUE(fc.DisconnectInterface(true));
  EXPECT_TRUE(AllStopped(*sim));
  EXPECT_FALSE(fc.ComPort().Connected());
}

TEST(FlightCtrlPassthrough, DisconnectLeavesPassthroughAndStopsTheMotors) {
  // The controller's port gets its time to speak MSP again before it
  // closes: the default, or the time the settings give it.
  for (const int pauseMs : {0, 300}) {
    SCOPED_TRACE(pauseMs);
    TScriptedInteraction user;
    auto sim = MakeSimFc();
    TFcLink link(sim);
    if (pauseMs) link.Fc->SetPassthroughExitWaitTime(pauseMs);
    ASSERT_TRUE(link.Fc->Connect4wayInterface(true));
    ASSERT_TRUE(link.Fc->SetESCNum(2));
    ASSERT_TRUE(link.Fc->ConnectDevice(true));
    const std::size_t before = link.Recorder->Heard.size();
    const std::int64_t start = link.Now();
    EXPECT_TRUE(link.Fc->DisconnectInterface(true));
    EXPECT_EQ(sim->Mode(), TSimFcMode::Msp);
    EXPECT_NE(Find(link.Recorder->Heard, StopFrame(), before), std::string::npos);
    if (pauseMs) {
      EXPECT_GE(link.Now() - start, pauseMs);
      EXPECT_LT(link.Now() - start, 2000);
    } else {
      EXPECT_GE(link.Now() - start, 2000);
    }
    EXPECT_EQ(sim->Reboots(), 0);
    EXPECT_FALSE(link.Fc->ComPort().Connected());
  }
}

TEST(FlightCtrlPassthrough, F7BoardsAreRebootedOnTheWayOut) {
  TScriptedInteraction user;
  auto sim = MakeSimFc({{"profile", "btfl-f7"}});
  TFcLink link(sim);
  link.Fc->SetRebootF7FCOnDisconnect(true);
  ASSERT_TRUE(link.Fc->Connect4wayInterface(true));
  EXPECT_TRUE(link.Fc->DisconnectInterface(true));
  EXPECT_EQ(sim->Reboots(), 1);
  EXPECT_EQ(sim->Mode(), TSimFcMode::Msp);
}

// Attempt B: the controller was left in passthrough by an earlier session,
// with motor values that drive the motors again once it leaves.
TEST(FlightCtrlPassthrough, ConnectRecoversAControllerLeftInPassthroughAndStopsItsMotors) {
  TScriptedInteraction user;
  auto sim = MakeSimFc();
  TBytes values, ignored;
  for (int n = 0; n < 8; ++n) PutMSPdata_u16(values, 1600);
  sim->Receive(MspRequestFrame(MSP_SET_MOTOR, values), 1, ignored);
  sim->Receive(MspRequestFrame(MSP_SET_PASSTHROUGH), 1, ignored);
  ASSERT_EQ(sim->Mode(), TSimFcMode::Passthrough);
  ASSERT_FALSE(AllStopped(*sim));

  TFcLink link(sim);
  ASSERT_TRUE(link.Fc->ConnectInterfaceMSP(true));
  EXPECT_EQ(link.Fc->IntfMode(), if_MSP);
  EXPECT_EQ(sim->Mode(), TSimFcMode::Msp);
  EXPECT_EQ(sim->Reboots(), 0);
  EXPECT_TRUE(AllStopped(*sim));
  EXPECT_NE(Find(link.Recorder->Heard, StopFrame()), std::string::npos);
  EXPECT_EQ(link.Fc->Reported().FC_MOTOR_RUNNING_COUNT, 0);
}

// Wherever an abort cuts a connect short, in an MSP exchange, while the
// controller enters passthrough or while it stops the motors, the next
// connect reaches the ESCs without a box and stops the motors on the way.
TEST(FlightCtrlPassthrough, AConnectCutShortByAnAbortLeavesNothingHalfMade) {
  int cut = 0;
  for (int line = 1;; ++line) {
    SCOPED_TRACE("abort after log line " + std::to_string(line));
    TScriptedInteraction user;
    auto sim = MakeSimFc();
    TFcLink link(sim);
    test::TLogSession log;
    bool aborted = false;
    try {
      test::TAbortAtLogLine abort(line);
      link.Fc->Connect4wayInterface(true);
    } catch (const ESilentAbort&) {
      aborted = true;
    }
    if (!aborted) break; // the connect has fewer lines
    ++cut;
    EXPECT_EQ(link.Fc->IntfMode(), if_None);
    link.Recorder->Forget();
    ASSERT_TRUE(link.Fc->Connect4wayInterface(true));
    EXPECT_EQ(link.Fc->IntfMode(), if_4way);
    EXPECT_EQ(sim->Mode(), TSimFcMode::Passthrough);
    EXPECT_NE(Find(link.Recorder->Heard, StopFrame()), std::string::npos) << "the motors were not told to stop";
    user.Verify();
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(cut, 50) << "the connect was cut short at every line it logs";
}

// An abort at any line of a stop of the motors closes the stop's block of
// the log, so the lines after it keep their depth, and the next stop runs.
TEST(FlightCtrlPassthrough, AStopCutShortByAnAbortClosesItsLogBlock) {
  int cut = 0;
  for (int line = 1;; ++line) {
    SCOPED_TRACE("abort after log line " + std::to_string(line));
    TScriptedInteraction user;
    auto sim = MakeSimFc();
    TFcLink link(sim);
    ASSERT_TRUE(link.Fc->ConnectInterfaceMSP(true));
    test::TLogSession log;
    bool aborted = false;
    try {
      test::TAbortAtLogLine abort(line);
      link.Fc->StopMotors();
    } catch (const ESilentAbort&) {
      aborted = true;
    }
    if (!aborted) break;
    ++cut;
    EXPECT_EQ(LogIndentLevel(), 0) << "the stop's block was left open";
    EXPECT_TRUE(link.Fc->StopMotors());
    user.Verify();
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(cut, 5) << "the stop was cut short at every line it logs";
}

TEST(FlightCtrlPassthrough, MotorsLeftRunningAreStoppedBeforePassthrough) {
  TScriptedInteraction user;
  auto sim = MakeSimFc({{"state", "motors-running"}});
  TFcLink link(sim);
  // Safer than refusing, but never silent.
  user.ExpectMessage(TMessageKind::mkWarning, kMotorsFoundRunningText);
  test::TLogSession log;
  ASSERT_TRUE(link.Fc->Connect4wayInterface(true));
  EXPECT_TRUE(AllStopped(*sim));
  EXPECT_EQ(sim->Mode(), TSimFcMode::Passthrough);
  EXPECT_THAT(test::LogLines(MessageLog().Tree()),
              ::testing::Contains(::testing::HasSubstr("4 motors found RUNNING: stopping them before passthrough")));
  user.Verify();
}

// Leaving passthrough is judged by the exit command's own answer.
TEST(FlightCtrlPassthrough, AnExitTheInterfaceRefusesFails) {
  TScriptedInteraction user;
  auto sim = MakeSimFc();
  TFcLink link(sim);
  ASSERT_TRUE(link.Fc->Connect4wayInterface(true));
  sim->Engine().SetFault(TSim4wayFault::AckUnknownError, 0, 100);
  EXPECT_FALSE(link.Fc->cmd_MSP_4Way_Deactivate(false));
  EXPECT_EQ(sim->Mode(), TSimFcMode::Passthrough);
  sim->Engine().SetFault(TSim4wayFault::None);
}

// Answers the passthrough request itself, with a payload of its making, and
// passes everything else to the controller.
class TPassthroughReply final : public TSimDevice {
public:
  TPassthroughReply(TSimDevicePtr inner, TBytes payload) : Inner(std::move(inner)), Payload(std::move(payload)) {}
  std::string Kind() const override { return Inner->Kind(); }
  std::string Description() const override { return Inner->Description(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    for (std::uint8_t b : data)
      if (Parser.Feed(b) == TMspFrameParser::TFeed::Frame) {
        if (Parser.Frame().Opcode == MSP_SET_PASSTHROUGH) AppendBytes(out, MspReplyFrame(MSP_SET_PASSTHROUGH, Payload));
        else Inner->Receive(MspRequestFrame(Parser.Frame().Opcode, Parser.Frame().Data), nowMs, out);
      }
  }
  void Tick(std::int64_t nowMs, TBytes& out) override { Inner->Tick(nowMs, out); }
  std::int64_t NextTickMs() const override { return Inner->NextTickMs(); }
  TSimDevicePtr Inner;
  TBytes Payload;
  TMspFrameParser Parser;
};

// With no extended wait the first failed ESC connect waits the long wait and
// tries once more; with one, the wait comes after passthrough starts instead.
TEST(FlightCtrlPassthrough, ExtendedWaitIsSpentOncePerConnection) {
  for (int extended : {0, 5000}) {
    SCOPED_TRACE(extended);
    TScriptedInteraction user;
    auto sim = MakeSimFc();
    sim->Esc(3)->SetFault(TSimEscFault::Silence);
    TFcLink link(sim);
    link.Fc->SetExtendedWaitTimeOnConnect(extended);
    std::int64_t start = link.Now();
    ASSERT_TRUE(link.Fc->Connect4wayInterface(true));
    EXPECT_EQ(link.Now() - start >= 5000, extended > 0);
    ASSERT_TRUE(link.Fc->SetESCNum(3));
    start = link.Now();
    EXPECT_FALSE(link.Fc->ConnectDevice(false));
    EXPECT_EQ(link.Now() - start >= 5000, extended == 0);
    EXPECT_TRUE(link.Fc->ExtendedWaitTimeOnConnectDone());
    start = link.Now();
    EXPECT_FALSE(link.Fc->ConnectDevice(false));
    EXPECT_LT(link.Now() - start, 5000);
    // Another ESC is still reached.
    ASSERT_TRUE(link.Fc->SetESCNum(1));
    EXPECT_TRUE(link.Fc->ConnectDevice(true));
  }
}

TEST(FlightCtrlPassthrough, TheConnectAsksForTheAdvancedConfigurationOnce) {
  TScriptedInteraction user;
  TFcLink link(MakeSimFc());
  ASSERT_TRUE(link.Fc->Connect4wayInterface(true));
  // $M< with no payload and opcode 90 (MSP_ADVANCED_CONFIG).
  const TBytes request = Hex({0x24, 0x4D, 0x3C, 0x00, 0x5A, 0x5A});
  const TBytes& heard = link.Recorder->Heard;
  const std::size_t first = Find(heard, request);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(Find(heard, request, first + 1), std::string::npos);
  // The stop value of the motors still follows the protocol it reported.
  EXPECT_TRUE(link.Fc->IsDShot());
  EXPECT_NE(Find(heard, StopFrame()), std::string::npos);
}

TEST(FlightCtrlPassthrough, RefusalsAndLimits) {
  {
    // Armed: no passthrough, the link ends.
    TScriptedInteraction user;
    auto sim = MakeSimFc({{"state", "armed"}});
    TFcLink link(sim);
    user.ExpectMessage(TMessageKind::mkError,
                       "Initialization of flight controller denied!\\nPlease check all motors are disarmed!");
    EXPECT_FALSE(link.Fc->Connect4wayInterface(true));
    EXPECT_EQ(sim->Mode(), TSimFcMode::Msp);
    EXPECT_EQ(link.Fc->IntfMode(), if_None);
    EXPECT_FALSE(link.Fc->ComPort().Connected());
  }
  {
    // A passthrough reply of two bytes is no ESC count.
    TScriptedInteraction user;
    auto sim = MakeSimFc();
    TFcLink link(std::make_shared<TPassthroughReply>(sim, Hex({4, 0})));
    user.ExpectMessage(TMessageKind::mkError, kNoPassthroughEscs);
    EXPECT_FALSE(link.Fc->Connect4wayInterface(true));
    EXPECT_EQ(link.Fc->CurrentEscCount(), 0);
    EXPECT_EQ(link.Fc->IntfMode(), if_None);
  }
  {
    // Motor outputs in use, but a firmware without the 4-way interface
    // counts no ESC for passthrough: that is what is told, not a lack of
    // outputs. What the controller is stays known.
    TScriptedInteraction user;
    auto sim = MakeSimFc({{"profile", "btfl-no4way"}});
    TFcLink link(sim);
    user.ExpectMessage(TMessageKind::mkError, kNoPassthroughEscs);
    EXPECT_FALSE(link.Fc->Connect4wayInterface(true));
    user.Verify();
    EXPECT_EQ(sim->Mode(), TSimFcMode::Msp);
    EXPECT_FALSE(link.Fc->ComPort().Connected());
    const TFCIdentity& who = link.Fc->LastIdentity();
    EXPECT_EQ(who.Variant, "BTFL");
    EXPECT_EQ(who.Version, "4.5.1");
    EXPECT_EQ(who.Api, "1.46");
    EXPECT_EQ(who.Board, "S405");
  }
  {
    // The controller switches but its 4-way server does not answer in time:
    // it is told to leave passthrough, so MSP reaches it again.
    TScriptedInteraction user;
    auto sim = MakeSimFc();
    sim->Engine().SetFault(TSim4wayFault::LongDelay, 0, 1);
    TFcLink link(sim);
    user.ExpectMessage(TMessageKind::mkError, "Connection to 4-way Interface failed!\\n\\nPlease check usb/serial Port- und "
                                              "power-connections to the Interface!");
    user.ExpectMessage(TMessageKind::mkError, "Initialization of serial 4way interface failed!\\n\\nPlease check Betaflight "
                                              "revision for support of Vornix32 serial 4way interface!");
    EXPECT_FALSE(link.Fc->Connect4wayInterface(true));
    EXPECT_EQ(sim->Mode(), TSimFcMode::Msp);
    user.Verify();
    EXPECT_TRUE(link.Fc->ConnectInterfaceMSP(true));
  }
  {
    TScriptedInteraction user;
    TFcLink link(MakeSimFc());
    user.ExpectMessage(TMessageKind::mkError, "ESC number out of range for current board: 9 (max 8)");
    EXPECT_FALSE(link.Fc->SetESCNum(9));
    user.ExpectMessage(TMessageKind::mkError, "ESC number out of range for current board: 0 (max 8)");
    EXPECT_FALSE(link.Fc->SetESCNum(0));
  }
}

} // namespace
} // namespace vornix
