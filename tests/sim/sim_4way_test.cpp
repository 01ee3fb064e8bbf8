// The simulated 4-way interface on its own: its frames, its strictness, and
// the time it takes to relay to an ESC over the ESC's one wire.
#include <gmock/gmock.h>

#include "channels/byte_channel.h"
#include "protocols/bootloader.h"
#include "protocols/four_way_frames.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_4way_engine.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"

namespace vornix {
namespace {

using ::testing::ElementsAreArray;
using Cmd = TSerialInterfaceCmd_ID;
using Ack = TAckErrorCode;

// Turns a command enum into the byte that goes on the wire.
std::uint8_t W(Cmd cmd) { return CmdToWire(cmd); }

// A request frame with an empty payload and address 0 unless given.
TBytes Request(Cmd cmd, const TBytes& param = {}, std::uint16_t address = 0) {
  return FourWayRequestFrame(W(cmd), address, param);
}

// The default payload is a single zero byte, which is what most acknowledgements carry in these
// tests.
TBytes Answer(Cmd cmd, Ack ack, const TBytes& param = {0}, std::uint16_t address = 0) {
  return FourWayAnswerFrame(W(cmd), address, param, static_cast<std::uint8_t>(ack));
}

class Sim4way : public ::testing::Test {
protected:
  // The request at nowMs, and what is due by then.
  TBytes Send(const TBytes& request, std::int64_t atMs) {
    // Only what the engine sends at once comes back here; answers that need relay time come later
    // from TickAt.
    TBytes out;
    Engine.Receive(request, atMs, out);
    return out;
  }
  TBytes TickAt(std::int64_t atMs) {
    TBytes out;
    Engine.Tick(atMs, out);
    return out;
  }
  // The channel number is 1-based here and sent 0-based. The InitFlash answer is not immediate, so
  // it is collected by ticking to 1000 ms.
  void ConnectEsc(int channel) {
    ASSERT_EQ(Send(Request(Cmd::_InterfaceSetMode, {imVornix32_Zyk}), 0), Answer(Cmd::_InterfaceSetMode, Ack::ACK_OK));
    Send(Request(Cmd::_DeviceInitFlash, {static_cast<std::uint8_t>(channel - 1)}), 0);
    const TBytes answer = TickAt(1000);
    ASSERT_EQ(answer, Answer(Cmd::_DeviceInitFlash, Ack::ACK_OK, {0x06, 0x33, 102, imVornix32_Zyk}));
  }

  std::shared_ptr<TSimEsc> Esc1 = std::make_shared<TSimEsc>();
  std::shared_ptr<TSimEsc> Esc3 = std::make_shared<TSimEsc>();
  // Three channels: index 0 holds Esc1, index 1 is empty, and index 2 holds Esc3.
  TSim4wayEngine Engine{{Esc1, nullptr, Esc3}};
};

TEST_F(Sim4way, AnswersTheProbeAndRefusesWhatItDoesNotKnow) {
  EXPECT_EQ(Send(FourWayProbeFrame(), 0), FourWayProbeAnswer());
  EXPECT_EQ(Send(Request(Cmd::_DeviceGetID), 0), Answer(Cmd::_DeviceGetID, Ack::ACK_I_INVALID_CMD));
  EXPECT_EQ(Send(Request(Cmd::_DeviceEraseAll), 0), Answer(Cmd::_DeviceEraseAll, Ack::ACK_I_INVALID_CMD));
  TBytes garbled = Request(Cmd::_ProtocolGetVersion);
  // Flipping one bit inside the frame makes the CRC check fail, and the engine answers with the
  // command byte it read.
  garbled[5] ^= 0x40;
  EXPECT_EQ(Send(garbled, 0), Answer(Cmd::_ProtocolGetVersion, Ack::ACK_I_INVALID_CRC));
  // Device commands wait for the mode; only the 32-bit mode is there.
  EXPECT_EQ(Send(Request(Cmd::_DeviceInitFlash, {0}), 0), Answer(Cmd::_DeviceInitFlash, Ack::ACK_D_INVALID_COMMAND));
  // Asking for any mode other than the 32-bit one is refused, and no mode is set.
  EXPECT_EQ(Send(Request(Cmd::_InterfaceSetMode, {imSIL_Zyk}), 0), Answer(Cmd::_InterfaceSetMode, Ack::ACK_I_INVALID_PARAM));
  EXPECT_FALSE(Engine.ModeSet());
  // Bytes before a request's first byte are line noise.
  EXPECT_EQ(Send({0xFF, 0x00, 0x2E}, 0), TBytes{});
  // With no mode set, interface-level commands are still answered.
  EXPECT_EQ(Send(Request(Cmd::_ProtocolGetVersion), 0), Answer(Cmd::_ProtocolGetVersion, Ack::ACK_OK, {108}));
  EXPECT_EQ(Send(Request(Cmd::_InterfaceGetName), 0), Answer(Cmd::_InterfaceGetName, Ack::ACK_OK, TextToBytes("m4wBoard")));
  EXPECT_EQ(Send(Request(Cmd::_InterfaceGetVersion), 0), Answer(Cmd::_InterfaceGetVersion, Ack::ACK_OK, {200, 6}));
}

TEST_F(Sim4way, AFrameIsAwaitedAsLongAsItTakes) {
  const TBytes request = Request(Cmd::_ProtocolGetVersion);
  std::int64_t now = 0;
  // Sends every byte but the last, each 60 s apart; no gap drops the partial frame, and only the
  // last byte completes it.
  for (std::size_t i = 0; i + 1 < request.size(); ++i) {
    EXPECT_TRUE(Send({request[i]}, now).empty());
    now += 60000;
    EXPECT_TRUE(TickAt(now).empty());
  }
  EXPECT_EQ(Send({request.back()}, now), Answer(Cmd::_ProtocolGetVersion, Ack::ACK_OK, {108}));
}

TEST_F(Sim4way, ChannelsAreCheckedAndAnEmptyOneNeverAnswers) {
  Send(Request(Cmd::_InterfaceSetMode, {imVornix32_Zyk}), 0);
  // Index 3 is past the three channels, so the channel is refused at once.
  EXPECT_EQ(Send(Request(Cmd::_DeviceInitFlash, {3}), 0), Answer(Cmd::_DeviceInitFlash, Ack::ACK_I_INVALID_CHANNEL));
  EXPECT_EQ(Send(Request(Cmd::_DeviceReset, {8}), 0), Answer(Cmd::_DeviceReset, Ack::ACK_I_INVALID_CHANNEL));
  // Index 1 is the empty channel: nothing comes at once, and a general error follows by 1000 ms.
  // The selection still sticks.
  EXPECT_TRUE(Send(Request(Cmd::_DeviceInitFlash, {1}), 0).empty());
  EXPECT_EQ(TickAt(1000), Answer(Cmd::_DeviceInitFlash, Ack::ACK_D_GENERAL_ERROR));
  EXPECT_EQ(Engine.SelectedChannel(), 1);
  // A device command to an ESC that was never connected goes unanswered by it.
  Send(Request(Cmd::_DeviceRead, {16}, 0x7C00), 2000);
  EXPECT_EQ(TickAt(3000), Answer(Cmd::_DeviceRead, Ack::ACK_D_GENERAL_ERROR, {0}, 0x7C00));
  EXPECT_TRUE(Esc3->Journal().empty());
}

TEST_F(Sim4way, RelaysToTheEscOverItsBootloaderAndTakesItsTime) {
  ConnectEsc(3);
  EXPECT_EQ(Esc3->Journal().back().Op, "bootsign");
  EXPECT_TRUE(Esc1->Journal().empty());
  const std::int64_t before = Engine.WorkedMs();
  const std::int64_t escBefore = Esc3->WorkedMs();

  // A page past the firmware the ESC comes with, so it is erased.
  const TBytes data(256, 0x5A);
  const std::int64_t start = 10000;
  // A write is relayed to the ESC, so its answer is not sent at once.
  EXPECT_TRUE(Send(Request(Cmd::_DeviceWrite, data, 0x3000), start).empty());
  // A second request waits until the first is done.
  EXPECT_TRUE(Send(Request(Cmd::_DeviceVerify, data, 0x3000), start).empty());
  // SET_ADDRESS + acknowledge, SET_BUFFER header, the data with its CRC and
  // acknowledge, PROG_FLASH + acknowledge: 277 bytes at 19200 baud, and the
  // ESC's programming besides.
  const std::int64_t relayUs = WireTimeUs(6 + 1 + 6 + 258 + 1 + 4 + 1, 19200);
  // The ESC's own programming time has already been counted when the request arrived, before any
  // tick.
  const std::int64_t programMs = Esc3->WorkedMs() - escBefore;
  EXPECT_GT(programMs, 0);
  const std::int64_t due = Engine.NextTickMs();
  // The answer is due no sooner than wire time plus programming time, with at most 3 ms of extra
  // margin.
  EXPECT_GE(due - start, relayUs / 1000 + programMs);
  EXPECT_LE(due - start, relayUs / 1000 + programMs + 3);
  EXPECT_EQ(Engine.WorkedMs() - before, due - start);
  // One millisecond early yields nothing; the answer comes exactly at the due time.
  EXPECT_TRUE(TickAt(due - 1).empty());
  EXPECT_EQ(TickAt(due), Answer(Cmd::_DeviceWrite, Ack::ACK_OK, {0}, 0x3000));
  // The verify queued at the start is answered once the write is done, well before start + 2000.
  EXPECT_EQ(TickAt(start + 2000), Answer(Cmd::_DeviceVerify, Ack::ACK_OK, {0}, 0x3000));

  const auto journal = Esc3->Journal();
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[journal.size() - 2].Op, "program");
  EXPECT_EQ(journal[journal.size() - 2].Address, 0x3000u);
  EXPECT_EQ(journal.back().Op, "verify");
  const TBytes flash = Esc3->Flash();
  EXPECT_EQ(TBytes(flash.begin() + 0x3000, flash.begin() + 0x3100), data);

  // What the ESC refuses comes back as the device's failure.
  Send(Request(Cmd::_DeviceWrite, {1, 2, 3, 4}, 0x1000), start + 3000);
  EXPECT_EQ(TickAt(start + 4000), Answer(Cmd::_DeviceWrite, Ack::ACK_D_COMMAND_FAILED, {0}, 0x1000));
  // Verifying zeros against the 0x5A page makes the ESC report a mismatch, which is passed back as
  // a verify error.
  Send(Request(Cmd::_DeviceVerify, TBytes(256, 0x00), 0x3000), start + 5000);
  EXPECT_EQ(TickAt(start + 6000), Answer(Cmd::_DeviceVerify, Ack::ACK_I_VERIFY_ERROR, {0}, 0x3000));
  // A read brings the bytes, 0 standing for 256.
  Send(Request(Cmd::_DeviceRead, {0}, 0x3000), start + 7000);
  EXPECT_EQ(TickAt(start + 8000), Answer(Cmd::_DeviceRead, Ack::ACK_OK, data, 0x3000));
}

TEST_F(Sim4way, FaultsStrikeTheRequestsTheyAreAimedAt) {
  // As the checks below show, the fault spares the first request, hits the next two, and then
  // clears itself.
  Engine.SetFault(TSim4wayFault::AckInvalidPackage, 1, 2);
  const TBytes version = Answer(Cmd::_ProtocolGetVersion, Ack::ACK_OK, {108});
  const TBytes invalid = Answer(Cmd::_ProtocolGetVersion, Ack::ACK_I_INVALID_PACKAGE);
  const TBytes request = Request(Cmd::_ProtocolGetVersion);
  EXPECT_EQ(Send(request, 0), version);
  EXPECT_EQ(Send(request, 0), invalid);
  EXPECT_EQ(Send(request, 0), invalid);
  EXPECT_EQ(Send(request, 0), version);
  EXPECT_EQ(Engine.Fault(), TSim4wayFault::None);

  Engine.SetFault(TSim4wayFault::WrongCommand);
  // The answer carries another command's ID with the version payload.
  EXPECT_EQ(Send(request, 0), Answer(Cmd::_InterfaceGetName, Ack::ACK_OK, {108}));
  Engine.SetFault(TSim4wayFault::GarbleAnswer);
  const TBytes garbled = Send(request, 0);
  ASSERT_EQ(garbled.size(), version.size());
  EXPECT_NE(garbled, version);
  // Garbling changes only the last byte, so the length and every earlier byte match the good
  // answer.
  EXPECT_EQ(TBytes(garbled.begin(), garbled.end() - 1), TBytes(version.begin(), version.end() - 1));
  Engine.SetFault(TSim4wayFault::LongDelay);
  EXPECT_TRUE(Send(request, 0).empty());
  EXPECT_TRUE(TickAt(TSim4wayEngine::kLongDelayMs - 1).empty());
  EXPECT_EQ(TickAt(TSim4wayEngine::kLongDelayMs), version);
  // A lost byte leaves the frame open; the next request's first byte ends it.
  Engine.SetFault(TSim4wayFault::DropByte);
  EXPECT_TRUE(Send(request, 2000).empty());
  // Only the CRC error comes back from this second send; no version answer follows it in the same
  // output.
  EXPECT_EQ(Send(request, 2000), Answer(Cmd::_ProtocolGetVersion, Ack::ACK_I_INVALID_CRC));
}

TEST(Sim4wayBoard, OptionsBuildTheChannelsAndTheLine) {
  TSim4wayBoard board;
  std::string error;
  // Five ESCs with channels 2 and 4 left empty. The mcu and rev values go to the populated ESCs,
  // except channel 5, which gets the 8-bit MCU ID. The fc profile renames the interface.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"escs", "5"}, {"empty", "2,4"}, {"8bit", "5"}, {"mcu", "0x4706"}, {"rev", "101"}, {"wires", "1"}, {"profile", "fc"}})
    ASSERT_TRUE(board.ApplyOption(name, value, error)) << name << ": " << error;
  EXPECT_EQ(board.Engine().ChannelCount(), 5u);
  EXPECT_EQ(board.Esc(1)->Config().McuId, 0x4706);
  EXPECT_EQ(board.Esc(1)->Config().BootloaderRev, 101);
  EXPECT_EQ(board.Esc(2), nullptr);
  EXPECT_EQ(board.Esc(4), nullptr);
  EXPECT_EQ(board.Esc(5)->Config().McuId, TSim4wayBoard::kEightBitMcu);
  // Channel 6 is beyond the five configured, so it has no ESC.
  EXPECT_EQ(board.Esc(6), nullptr);
  EXPECT_EQ(board.Engine().Profile().Name, "m4wFCIntf");
  // One wire: the host hears its own bytes, then the answer.
  EXPECT_TRUE(board.HalfDuplex());
  // A separate board built from the same configuration is placed on a simulated line behind a
  // serial-style channel.
  auto shared = std::make_shared<TSim4wayBoard>(board.Config());
  TSimChannel channel(std::make_shared<TSimLine>(shared, TSimFaults{}, true), true);
  ASSERT_TRUE(channel.Open("sim:4way"));
  ASSERT_TRUE(channel.SetBaudrate(38400));
  const TBytes request = Request(Cmd::_ProtocolGetVersion);
  ASSERT_TRUE(channel.Write(request.data(), request.size(), 100));
  // The buffer fits the echoed request plus a 9-byte answer; a longer answer would be cut off and
  // the comparison would fail.
  TBytes heard(request.size() + 9);
  heard.resize(channel.Read(heard.data(), heard.size(), 100));
  TBytes expected = request;
  AppendBytes(expected, Answer(Cmd::_ProtocolGetVersion, Ack::ACK_OK, {108}));
  EXPECT_EQ(heard, expected);

  // Each of these values is refused and reports an error.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"escs", "9"}, {"empty", "0"}, {"mcu", "9307"}, {"rev", "300"}, {"fault", "x"}, {"fault-count", "0"}, {"speed", "1"}})
    EXPECT_FALSE(board.ApplyOption(name, value, error)) << name;
  EXPECT_EQ(board.Engine().ChannelCount(), 5u); // a refused option changes nothing
}

} // namespace
} // namespace vornix
