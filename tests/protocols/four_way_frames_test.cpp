// The 4-way interface protocol byte for byte: the frames and their CRC, and
// the client against a scripted interface that answers each request with
// the bytes a test gives it.
#include <gmock/gmock.h>

#include <deque>

#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "protocols/four_way_frames.h"
#include "protocols/uni_serial_interface.h"
#include "sim/sim_catalog.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

using Cmd = TSerialInterfaceCmd_ID;
using Ack = TAckErrorCode;

// Tests build scripted answers and expected frames with the same wire numbering the client sends,
// through CmdToWire.
std::uint8_t W(Cmd cmd) { return CmdToWire(cmd); }
// This byte is the acknowledge that FourWayAnswerFrame takes as its last argument and places after
// the parameter.
std::uint8_t A(Ack ack) { return static_cast<std::uint8_t>(ack); }

TEST(FourWayFrames, FixedFramesAndTheirCrc) {
  EXPECT_THAT(FourWayProbeFrame(), ElementsAre(0x2F, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x99, 0x95));
  EXPECT_THAT(FourWayProbeAnswer(), ElementsAre(0x2E, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x02, 0x1F, 0xB3));
  // An empty parameter travels as one zero byte.
  EXPECT_THAT(FourWayRequestFrame(W(Cmd::_ProtocolGetVersion), 0, {}),
              ElementsAre(0x2F, 0x31, 0x00, 0x00, 0x01, 0x00, 0x65, 0x85));
  // The address travels high byte first in header bytes 2 and 3: 0x7C00 gives 0x7C, 0x00.
  EXPECT_THAT(FourWayRequestFrame(W(Cmd::_DeviceRead), 0x7C00, {0x00}),
              ElementsAre(0x2F, 0x3A, 0x7C, 0x00, 0x01, 0x00, 0x84, 0x3D));
  // A 4-byte parameter gives length byte 4. The acknowledge 0 follows the parameter, ahead of the
  // two CRC bytes.
  EXPECT_THAT(FourWayAnswerFrame(W(Cmd::_DeviceInitFlash), 0, {0x06, 0x1F, 0x65, 0x04}, 0),
              ElementsAre(0x2E, 0x37, 0x00, 0x00, 0x04, 0x06, 0x1F, 0x65, 0x04, 0x00, 0xFD, 0x62));
  // 256 data bytes have the length byte 0, 255 have 0xFF.
  const TBytes full = FourWayRequestFrame(W(Cmd::_DeviceWrite), 0x2000, TBytes(256, 0xA5));
  // The size is 5 header bytes, 256 data bytes and 2 CRC bytes, 263 in all. The length byte cannot
  // hold 256, so it reads 0.
  EXPECT_EQ(full.size(), 5u + 256 + 2);
  EXPECT_EQ(full[4], 0x00);
  EXPECT_EQ(FourWayRequestFrame(W(Cmd::_DeviceWrite), 0x2000, TBytes(255, 0xA5))[4], 0xFF);
  // The frame size is taken from the header alone, with length byte 0 mapped back to 256 data
  // bytes.
  EXPECT_EQ(FourWayRequestSize(full.data(), full.size()), full.size());
  const TFourWayRequest parsed = ParseFourWayRequest(full);
  EXPECT_TRUE(parsed.CrcOk);
  EXPECT_EQ(parsed.Address, 0x2000);
  EXPECT_EQ(parsed.Param, TBytes(256, 0xA5));
  // Only the answers of the reads carry 256 bytes behind a length byte 0.
  EXPECT_EQ(FourWayAnswerParamLength(0, W(Cmd::_DeviceRead)), 256u);
  EXPECT_EQ(FourWayAnswerParamLength(0, W(Cmd::_DeviceReadEEprom)), 256u);
  // An answer parser therefore needs the command as well as the length byte, because the same 0
  // means 256 bytes for a read and none for a write.
  EXPECT_EQ(FourWayAnswerParamLength(0, W(Cmd::_DeviceWrite)), 0u);
  EXPECT_EQ(FourWayAnswerParamLength(3, W(Cmd::_DeviceWrite)), 3u);
}

// Wire values 0x2E and 0x40 map to commands while 0x2D and 0x41 read back as _UNKNOWN. The log
// name is prefixed "cmd", and _UNKNOWN logs as "UNKNOWN".
TEST(FourWayFrames, NamesTextsAndVersions) {
  EXPECT_EQ(CmdToWire(Cmd::_Remote_Escape), 0x2E);
  EXPECT_EQ(CmdToWire(Cmd::_DeviceVerify), 0x40);
  EXPECT_EQ(CmdToWire(Cmd::_Reserved_0), 0);
  EXPECT_EQ(CmdFromWire(0x37), Cmd::_DeviceInitFlash);
  EXPECT_EQ(CmdFromWire(0x2D), Cmd::_UNKNOWN);
  EXPECT_EQ(CmdFromWire(0x41), Cmd::_UNKNOWN);
  EXPECT_EQ(CmdToLogName(Cmd::_DeviceInitFlash), "cmd_DeviceInitFlash");
  EXPECT_EQ(CmdToLogName(Cmd::_UNKNOWN), "UNKNOWN");

  // The text depends on the code and the mode: "I:" codes, device codes with the mode's prefix,
  // and client-side COM and local codes. Codes without a name come back as "?" and a number.
  const std::pair<int, const char*> texts[] = {
      {0, "OK"},
      {1, "I:Unknown Error"},
      {3, "I:CRC Error"},
      {5, "armZyk:Invalid Command"},
      {6, "armZyk:Command Failed"},
      {8, "I:Invalid ESC Channel"},
      {10, "I:Invalid Package"},
      {11, "?4"},
      {14, "?7"},
      {15, "armZyk:General Error"},
      {16, "COM Read Error"},
      {18, "COM Echo Error"},
      {19, "COM Timeout Error"},
      {20, "Local CRC Error"},
      {21, "Unknown ACK"},
  };
  for (const auto& [ack, text] : texts) EXPECT_EQ(FourWayAckToText(static_cast<std::uint8_t>(ack), imVornix32_Zyk), text) << ack;
  // The device-error prefix follows the interface mode: silZyk for imSIL_Zyk and C2 for imC2.
  EXPECT_EQ(FourWayAckToText(Ack::ACK_D_GENERAL_ERROR, imSIL_Zyk), "silZyk:General Error");
  EXPECT_EQ(FourWayAckToText(Ack::ACK_D_COMMAND_FAILED, imC2), "C2:Command Failed");

  // In both examples the last three decimal digits each become a field and the rest leads: 20005
  // gives 20.0.0.5.
  EXPECT_EQ(InterfaceVersionText(20005), "20.0.0.5");
  EXPECT_EQ(InterfaceVersionText(10713), "10.7.1.3");
}

// Answers each complete request with the next scripted bytes. A request the
// script marks as stuck gets its answer only once the probe has followed it.
class TScriptedInterface final : public TSimDevice {
public:
  // A step holds one scripted answer. With NeedsProbe set it is held back until a probe frame
  // arrives.
  struct TStep {
    TBytes Answer;
    bool NeedsProbe = false;
  };
  std::string Kind() const override { return "scripted"; }
  std::string Description() const override { return "scripted 4-way interface"; }
  // Bytes are gathered across calls, and each complete request is recorded. A probe releases any
  // held answer ahead of the probe's own answer, and every other request takes the next step. An
  // empty script leaves a request unanswered, which the client meets as a timeout.
  void Receive(const TBytes& data, std::int64_t, TBytes& out) override {
    AppendBytes(FRx, data);
    for (;;) {
      while (!FRx.empty() && FRx[0] != kFourWayLocalEscape) FRx.erase(FRx.begin());
      const std::size_t size = FourWayRequestSize(FRx.data(), FRx.size());
      // While the size is not yet known or the frame is incomplete, the bytes stay in FRx for the
      // next call.
      if (size == 0 || FRx.size() < size) return;
      const TBytes frame(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size));
      FRx.erase(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size));
      Requests.push_back(frame);
      // Probes never take a step from the script, so scripting an answer for them would shift
      // every later answer.
      if (frame == FourWayProbeFrame()) {
        AppendBytes(out, FStuck);
        FStuck.clear();
        AppendBytes(out, FourWayProbeAnswer());
        continue;
      }
      if (Script.empty()) continue;
      TStep step = Script.front();
      Script.pop_front();
      // A held answer replaces any earlier one still held.
      if (step.NeedsProbe) FStuck = step.Answer;
      else AppendBytes(out, step.Answer);
    }
  }
  // The default parameter is one zero byte, the form an empty parameter takes on the wire.
  void Answer(Cmd cmd, const TBytes& param = {0}, Ack ack = Ack::ACK_OK, std::uint16_t address = 0) {
    Script.push_back({FourWayAnswerFrame(W(cmd), address, param, A(ack))});
  }
  // The handshake of a connect and the mode.
  void Handshake(const std::string& name = "m4wTest") {
    // The answers must come in the order the client's connect asks, or it receives answers to
    // other commands.
    Answer(Cmd::_ProtocolGetVersion, {108});
    Answer(Cmd::_InterfaceGetName, TextToBytes(name));
    Answer(Cmd::_InterfaceGetVersion, {200, 6});
    Answer(Cmd::_InterfaceSetMode);
  }

  std::deque<TStep> Script;
  // The probe frames are included, which the probe test checks at the end.
  std::vector<TBytes> Requests;

private:
  // This holds the received bytes that do not yet make a complete request.
  TBytes FRx;
  // This holds the answer released by the next probe frame.
  TBytes FStuck;
};

// The fixture puts the scripted device on a simulated line registered under kPort. The port source
// lists only that port, so enumerating and SetPort find it, and the destructor unregisters it
// again.
class FourWayClient : public ::testing::Test {
protected:
  FourWayClient() {
    RegisterSimLine(kPort, Line);
    Uni.ComPort().PortSource = [] { return std::vector<TPortInfo>{{kPort, "", ""}}; };
    Uni.EnumComPorts(false);
    Uni.SetPort(kPort);
    // With this set, a missing answer header is not followed by a probe, as the last test shows.
    // Scripted answers then come only for the requests a test sends.
    Uni.SetIsArduino4wayInterface(true);
    Uni.SetAutoCheck1Wire(false);
  }
  ~FourWayClient() override { UnregisterSimPort(kPort); }
  void ConnectInterface() {
    Device->Handshake();
    ASSERT_TRUE(Uni.ConnectInterface(true));
    ASSERT_TRUE(Uni.SetInterfaceMode(imVornix32_Zyk, false, true));
  }
  // Connects the ESC of channel 1 with the init answer given.
  bool ConnectEsc(const TBytes& initAnswer) {
    Device->Answer(Cmd::_ProtocolGetVersion, {108}); // the liveness probe first
    Device->Answer(Cmd::_DeviceReset);
    // The init answer is pushed raw so a test can give a frame that is short or otherwise off.
    Device->Script.push_back({initAnswer});
    return Uni.ConnectDevice(true);
  }

  static constexpr const char* kPort = "sim:4way-scripted";
  TScriptedInteraction User;
  // Device must be declared before Line, whose initialiser uses it, because members are built in
  // declaration order.
  std::shared_ptr<TScriptedInterface> Device = std::make_shared<TScriptedInterface>();
  TSimLinePtr Line = std::make_shared<TSimLine>(Device, TSimFaults{}, true);
  TUniSerialInterface Uni;
};

// The init parameters 0x06, 0x1F, 0x65, 0x04 give the MCU id 0x1F06 (low byte first) and
// bootloader revision 0x65 = 101.
TEST_F(FourWayClient, InitAnswerNamesTheMcuAndEraseFramesCarryThePageNumber) {
  ConnectInterface();
  EXPECT_THAT(Device->Requests.front(), ElementsAre(0x2F, 0x31, 0x00, 0x00, 0x01, 0x00, 0x65, 0x85));
  ASSERT_TRUE(ConnectEsc({0x2E, 0x37, 0x00, 0x00, 0x04, 0x06, 0x1F, 0x65, 0x04, 0x00, 0xFD, 0x62}));
  EXPECT_EQ(Uni.MCUIdRaw(), 0x1F06);
  EXPECT_EQ(Uni.DeviceIDConnected(), 0x1F06);
  EXPECT_EQ(Uni.BootloaderRev(), 101);
  EXPECT_EQ(Uni.DeviceBrand(), _BrandVornix32);
  EXPECT_EQ(Uni.InterfaceModeDetected(), imVornix32_Zyk);
  EXPECT_EQ(Uni.FlashSize(), 32768);
  // Reset and init name the channel, 0-based.
  EXPECT_THAT(Device->Requests[Device->Requests.size() - 2], ElementsAre(0x2F, 0x35, 0x00, 0x00, 0x01, 0x00, 0xEC, 0x83));

  // The erase request carries address 0 and the page number as its parameter: 0x7C00/1024 = 0x1F
  // and 0xF800/1024 = 0x3E.
  for (const auto& [address, page] : {std::pair{0x7C00u, 0x1F}, std::pair{0xF800u, 0x3E}}) {
    Device->Answer(Cmd::_DevicePageErase);
    ASSERT_TRUE(Uni.Send_cmd_DevicePageErase(address));
    EXPECT_THAT(Device->Requests.back(), ElementsAreArray(FourWayRequestFrame(0x39, 0, {static_cast<std::uint8_t>(page)})));
  }
  // Byte 5 is the first parameter byte, the page number of the last erase.
  EXPECT_EQ(Device->Requests.back()[5], 0x3E);
}

TEST_F(FourWayClient, AnInitAnswerShorterThanFourBytesIsNoConnect) {
  ConnectInterface();
  User.ExpectMessage(TMessageKind::mkWarning, "Serial Interface \"m4wTest\" connected succesfully.\\n\\nConnection to "
                                              "ESC#1 failed!\\nPlease check data- und power-connections to the ESC!");
  // A two-byte parameter is built well-formed with a good CRC, so only its length can make the
  // connect fail.
  EXPECT_FALSE(ConnectEsc(FourWayAnswerFrame(0x37, 0, {0x06, 0x1F}, 0)));
  EXPECT_FALSE(Uni.DeviceConnected());
  EXPECT_EQ(Uni.MCUIdRaw(), 0);
  EXPECT_EQ(Uni.FlashSize(), 0);
}

// The frame and CRC are sound and the acknowledge is OK, so Last_ACK stays ACK_OK. The mismatch
// shows only in the log.
TEST_F(FourWayClient, AnswerToAnotherCommandFailsDespiteAGoodCrc) {
  test::TLogSession log;
  ConnectInterface();
  Device->Answer(Cmd::_InterfaceGetName, {0x41});
  EXPECT_FALSE(Uni.Send_cmd_ProtocolGetVersion());
  EXPECT_EQ(Uni.Last_ACK(), Ack::ACK_OK);
  EXPECT_THAT(test::LogLines(log.Tree()), Contains(HasSubstr("CMD_ID match failed")));
}

// Three transient acknowledges and then a good answer make 4 requests in all.
TEST_F(FourWayClient, TransientAcknowledgesAreSentAgainUpToFourTimes) {
  ConnectInterface();
  for (Ack ack : {Ack::ACK_I_UNKNOWN_ERROR, Ack::ACK_I_INVALID_CRC, Ack::ACK_I_INVALID_PACKAGE})
    Device->Answer(Cmd::_ProtocolGetVersion, {0}, ack);
  Device->Answer(Cmd::_ProtocolGetVersion, {109});
  const std::size_t before = Device->Requests.size();
  EXPECT_TRUE(Uni.Send_cmd_ProtocolGetVersion());
  EXPECT_EQ(Uni.ProtocolVersion(), 109);
  EXPECT_EQ(Device->Requests.size() - before, 4u);

  // Only four of the five answers are taken, 8 - 4 requests, so the fifth is left in the script
  // and cleared below.
  for (int i = 0; i < 5; ++i) Device->Answer(Cmd::_ProtocolGetVersion, {0}, Ack::ACK_I_INVALID_CRC);
  EXPECT_FALSE(Uni.Send_cmd_ProtocolGetVersion());
  EXPECT_EQ(Uni.Last_ACK(), Ack::ACK_I_INVALID_CRC);
  EXPECT_EQ(Device->Requests.size() - before, 8u);
  // Any other acknowledge ends the exchange at once.
  Device->Script.clear();
  Device->Answer(Cmd::_ProtocolGetVersion, {0}, Ack::ACK_D_GENERAL_ERROR);
  EXPECT_FALSE(Uni.Send_cmd_ProtocolGetVersion());
  EXPECT_EQ(Device->Requests.size() - before, 9u);
}

// 512 bytes are read in two 256-byte blocks from 0x2000, and each block is tried twice.
TEST_F(FourWayClient, AShortReadBlockFailsTheReadInsteadOfMovingOn) {
  ConnectInterface();
  ASSERT_TRUE(ConnectEsc(FourWayAnswerFrame(0x37, 0, {0x06, 0x33, 0x66, 0x04}, 0)));
  // Both attempts of the first block come back short.
  for (int i = 0; i < 2; ++i) Device->Answer(Cmd::_DeviceRead, TBytes(128, 0x11), Ack::ACK_OK, 0x2000);
  // This block is never asked for, because the read stops at the first block.
  Device->Answer(Cmd::_DeviceRead, TBytes(256, 0x22), Ack::ACK_OK, 0x2100);
  User.ExpectMessage(TMessageKind::mkError, "Failed to read Flash!");
  TBytes buff;
  EXPECT_FALSE(Uni.Send_cmd_DeviceReadFlash(buff, 0x2000, 512));
  EXPECT_TRUE(buff.empty());
  // A block that comes whole on its second attempt counts.
  Device->Script.clear();
  // The first attempt is short at 100 bytes, the retry is whole, and the read moves on to 0x2100.
  Device->Answer(Cmd::_DeviceRead, TBytes(100, 0x11), Ack::ACK_OK, 0x2000);
  Device->Answer(Cmd::_DeviceRead, TBytes(256, 0x11), Ack::ACK_OK, 0x2000);
  Device->Answer(Cmd::_DeviceRead, TBytes(256, 0x22), Ack::ACK_OK, 0x2100);
  ASSERT_TRUE(Uni.Send_cmd_DeviceReadFlash(buff, 0x2000, 512));
  EXPECT_EQ(buff.size(), 512u);
  EXPECT_EQ(buff[511], 0x22);
}

TEST_F(FourWayClient, TheProbePushesAStuckFrameThroughBehindAFlightController) {
  // With the flag cleared the client follows a missing header with a probe, which releases the
  // held answer ahead of the probe answer.
  Uni.SetIsArduino4wayInterface(false);
  ConnectInterface();
  Device->Script.push_back({FourWayAnswerFrame(0x31, 0, {110}, 0), true});
  EXPECT_TRUE(Uni.Send_cmd_ProtocolGetVersion());
  EXPECT_EQ(Uni.ProtocolVersion(), 110);
  EXPECT_EQ(Device->Requests.back(), FourWayProbeFrame());

  // A board is not probed for a missing header: nothing came in time.
  Uni.SetIsArduino4wayInterface(true);
  // With the flag set no probe is sent, and the answer stays held in FStuck for good.
  Device->Script.push_back({FourWayAnswerFrame(0x31, 0, {111}, 0), true});
  EXPECT_FALSE(Uni.Send_cmd_ProtocolGetVersion());
  EXPECT_EQ(Uni.Last_ACK(), Ack::ACK_ERROR_COM_TIMEOUT);
  EXPECT_NE(Device->Requests.back(), FourWayProbeFrame());
}

} // namespace
} // namespace vornix
