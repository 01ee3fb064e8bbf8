// The STK500 version 2 programmer against the simulated board of the large
// Arduino boards, on an in-process line with a virtual clock.
#include <gmock/gmock.h>

#include <random>

#include "protocols/stk500v2.h"
#include "protocols/stk500v2_cmd.h"
#include "sim/sim_stk500v2.h"
#include "tests/protocols/avr_board_line.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using namespace stk500v2;
using test::TScriptedInteraction;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Seeds a Mersenne Twister so the same seed always yields the same bytes and a failing test can be
// rerun exactly; each byte is the low 8 bits of one 32-bit draw.
TBytes RandomImage(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  TBytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(r());
  return out;
}

// Copies n bytes starting at from; nothing checks the range, so the caller must keep from + n
// within s.
TBytes Slice(const TBytes& s, std::size_t from, std::size_t n) {
  return TBytes(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// The ops of the board's journal named so, as "op@address+length".
std::vector<std::string> Ops(const TSimArduinoBoard& board, const std::vector<std::string>& names) {
  // Keeps the journal's order and drops every entry whose op is not among names.
  std::vector<std::string> out;
  for (const auto& e : board.Journal())
    if (std::find(names.begin(), names.end(), e.Op) != names.end())
      out.push_back(e.Op + "@" + std::to_string(e.Address) + "+" + std::to_string(e.Length));
  return out;
}

// Each test builds a new simulated board and programmer, so no fault, journal or sequence number
// carries over from another test.
class Stk500v2Test : public ::testing::Test {
protected:
  // The line must be built before the programmer, which takes Line.Port; the member declaration
  // order below (Line before Programmer) guarantees that.
  explicit Stk500v2Test(const std::string& mcu = "m2560") : Line(std::make_shared<TSimStk500v2>(mcu)) {
    Programmer.SetArduinoBLMode(true);
  }
  // Connects, then empties the journal and the tapped requests so later checks see only the
  // traffic of the test's own steps. A failed ASSERT here leaves only this helper, not the calling
  // test.
  void Connect() {
    ASSERT_TRUE(Programmer.Connect()) << Programmer.LastError();
    Line.Board->ClearJournal();
    Line.Tap->Requests.clear();
  }
  // Answers the next request with these bytes, built for its sequence number.
  void AnswerNextWith(std::function<TBytes(std::uint8_t sequence)> answer) {
    // The lambda holds its own copy of answer. Byte 1 of a request frame is its sequence number,
    // so a scripted answer can echo it or deliberately miss it.
    Line.Tap->Override = [answer](const TBytes& request, TBytes& out) {
      out = answer(request[1]);
      return true;
    };
  }

  // Declared before Line and Programmer, so it is built first and destroyed last.
  TScriptedInteraction User;
  test::TAvrBoardLine<TSimStk500v2> Line;
  TStk500v2 Programmer{Line.Port};
};

// Codes in the gaps of the command table (0x08, 0x1E) and past its end (0x3E) give "Unknown",
// while unknown statuses give upper-case "UNKNOWN".
TEST(Stk500v2Names, CommandAndStatusNames) {
  const std::vector<std::pair<int, std::string>> commands = {
      {0x01, "CMD_SIGN_ON"},
      {0x07, "CMD_FIRMWARE_UPGRADE"},
      {0x10, "CMD_ENTER_PROGMODE_ISP"},
      {0x1C, "CMD_READ_OSCCAL_ISP"},
      {0x1D, "CMD_SPI_MULTI"},
      {0x24, "CMD_READ_FLASH_PP"},
      {0x2D, "CMD_SET_CONTROL_STACK"},
      {0x3B, "CMD_READ_SIGNATURE_HVSP"},
      {0x3D, "CMD_HEARTBEAT"},
      {0x08, "Unknown"},
      {0x1E, "Unknown"},
      {0x3E, "Unknown"},
  };
  for (const auto& [code, name] : commands) EXPECT_EQ(CmdName(static_cast<std::uint8_t>(code)), name) << code;
  EXPECT_EQ(StatusName(0x00), "STATUS_CMD_OK");
  EXPECT_EQ(StatusName(0xC9), "STATUS_CMD_UNKNOWN");
  EXPECT_EQ(StatusName(0x42), "UNKNOWN");
  EXPECT_EQ(Stk500IspParamIndex(0x1E930F), 3);
  EXPECT_EQ(Stk500IspFlashPageSize(Stk500IspParamIndex(0x1E9406)), 128);
  EXPECT_EQ(Stk500IspParamIndex(0x1E950F), 0);
  EXPECT_EQ(AvrCatalogueRow(0x1E1234).DeviceName, "Unknown");
}

TEST_F(Stk500v2Test, ConnectSignsOnAndIdentifiesTheBoardWithExactFrames) {
  ASSERT_TRUE(Programmer.Connect()) << Programmer.LastError();
  const auto& r = Line.Tap->Requests;
  ASSERT_GE(r.size(), 6u);
  // Frame layout: 0x1B start, sequence, two size bytes, token 0x0E, body, checksum. The checksum
  // is the XOR of all bytes before it: 0x1B ^ 0x01 ^ 0x0E ^ 0x01 = 0x15.
  EXPECT_THAT(r[0], ElementsAre(0x1B, 0x00, 0x00, 0x01, 0x0E, 0x01, 0x15));
  // Same rule on the second frame: 0x1B ^ 0x01 ^ 0x02 ^ 0x0E ^ 0x03 ^ 0x91 = 0x84.
  EXPECT_THAT(r[1], ElementsAre(0x1B, 0x01, 0x00, 0x02, 0x0E, 0x03, 0x91, 0x84));
  EXPECT_THAT(Slice(r[2], 0, 7), ElementsAre(0x1B, 0x02, 0x00, 0x02, 0x0E, 0x03, 0x92));
  // Body of the sixth frame: CMD_SPI_MULTI sending 4 bytes and receiving 4, with the ISP
  // instruction 0x30 0x00 0x02 0x00 that reads signature byte 2.
  EXPECT_THAT(Slice(r[5], 5, 8), ElementsAre(0x1D, 0x04, 0x04, 0x00, 0x30, 0x00, 0x02, 0x00));
  EXPECT_EQ(Programmer.AVRSignatureConnected(), 0x1E9801u);
  EXPECT_EQ(Programmer.AVRDeviceName(), "ATmega2560");
  EXPECT_EQ(Programmer.FlashSize(), 262144);
  EXPECT_EQ(Programmer.FlashSizeForApp(), 262144 - 1024);
  EXPECT_EQ(BytesToText(Programmer.ProgSignature()), "AVRISP_2");
  EXPECT_EQ(Programmer.Status(), stConnected);
  // Six frames went out with sequence numbers 0 to 5, so the next one is 6.
  EXPECT_EQ(Programmer.SequenceNumber(), 6);
  EXPECT_TRUE(Programmer.KeepAliveRunning());
  // The reset pulse reached the board before the sign-on.
  EXPECT_EQ(Line.Board->Journal().front().Op, "reset");

  // Disconnect both closes the port and stops the keep-alive.
  EXPECT_TRUE(Programmer.Disconnect());
  EXPECT_EQ(Programmer.Status(), stDisconnected);
  EXPECT_FALSE(Programmer.PortOpened());
  EXPECT_FALSE(Programmer.KeepAliveRunning());
}

TEST_F(Stk500v2Test, WritesInBlocksAfterOneAddressLoadAndVerifies) {
  Connect();
  // Odd on purpose: the last word is filled up with 0xFF for the bootloader.
  const TBytes image = RandomImage(301, 3);
  ASSERT_TRUE(Programmer.WriteFlash(image, 0, true)) << Programmer.LastError();
  // 301 bytes are written as 256 plus 46 (45 padded to a whole word) after one address load. The
  // verify reloads address 0 and reads back only the 45 real bytes of the tail.
  EXPECT_THAT(Ops(*Line.Board, {"load", "program", "read"}),
              ElementsAre("load@0+0", "program@0+256", "program@256+46", "load@0+0", "read@0+256", "read@256+45"));
  const TBytes flash = Line.Board->Flash();
  EXPECT_EQ(Slice(flash, 0, 301), image);
  EXPECT_EQ(flash[301], 0xFF);
  EXPECT_FALSE(Line.Board->Hung());
  // Connect emptied the tapped requests, so the first framed request of the write is the address
  // load: 0x06 followed by four zero address bytes.
  const auto loads = Line.Tap->RequestsOf(MESSAGE_START);
  ASSERT_FALSE(loads.empty());
  EXPECT_THAT(Slice(loads[0], 5, 5), ElementsAre(0x06, 0x00, 0x00, 0x00, 0x00));
}

TEST_F(Stk500v2Test, StartAddressMustBeAWholeBlock) {
  Connect();
  const TBytes image = RandomImage(300, 4);
  // Taken as a whole block. (The board itself erases from page 0 on whatever
  // the address, so only a write from 0 survives its verify.)
  ASSERT_TRUE(Programmer.WriteFlash(image, 0x0100, false)) << Programmer.LastError();
  // 0x0100 is 256, a whole block, so the 300 bytes go out as 256 at 256 and 44 at 512.
  EXPECT_THAT(Ops(*Line.Board, {"load", "program"}), ElementsAre("load@256+0", "program@256+256", "program@512+44"));

  Line.Board->ClearJournal();
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!\\n(\"flash must start at block: 0 or X * 256\" error)");
  // 0x0080 is 128, not a multiple of 256, so the write is refused before any load or program
  // reaches the board.
  EXPECT_FALSE(Programmer.WriteFlash(image, 0x0080, true));
  EXPECT_EQ(Programmer.LastError(), "flash must start at block: 0 or X * 256");
  EXPECT_THAT(Ops(*Line.Board, {"load", "program"}), ElementsAre());
}

TEST_F(Stk500v2Test, VerifyTellsALockedChipFromADifferingByte) {
  Connect();
  Line.Board->SetFault(TSimBoardFault::Locked);
  User.ExpectMessage(TMessageKind::mkError,
                     "Failed to write Flash!\\n(\"Chip seems to be locked; please use ISP 6-pin interface...\" error)");
  EXPECT_FALSE(Programmer.WriteFlash(RandomImage(512, 5), 0, true));

  // Reconnecting after the Locked fault is cleared gives the bad-cell case a fresh connection and
  // an empty journal.
  ASSERT_TRUE(Programmer.Disconnect());
  Line.Board->SetFault(TSimBoardFault::None);
  Connect();
  // Cell 0x105 (261) lies in the second 256-byte block, so the first block verifies and the
  // mismatch is reported as a plain verify failure, not a lock.
  Line.Board->SetBadCell(0x105);
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!\\n(\"Flash verify failed\" error)");
  EXPECT_FALSE(Programmer.WriteFlash(RandomImage(512, 6), 0, true));
}

TEST_F(Stk500v2Test, AWrongSequenceNumberClosesThePort) {
  Line.Board->SetFault(TSimBoardFault::WrongSequence);
  User.ExpectMessage(TMessageKind::mkError, "Failed to connect Device!\\n(\"CMD_SIGN_ON: read => Wrong SEQENCE_NUMBER\" error)");
  EXPECT_FALSE(Programmer.Connect());
  EXPECT_EQ(Programmer.LastError(), "CMD_SIGN_ON: read => Wrong SEQENCE_NUMBER");
  EXPECT_FALSE(Programmer.PortOpened());
  EXPECT_EQ(Programmer.Status(), stDisconnected);
  // Later exchanges fail at the write.
  EXPECT_FALSE(Programmer.HeartBeat());
  // The failed sign-on closed the port, so the heartbeat fails in its write phase before anything
  // is read.
  EXPECT_THAT(Programmer.LastError(), ::testing::StartsWith("CMD_HEARTBEAT: write => "));
}

// Errors read "command: phase => detail". The cases follow the order in which the receiver checks
// a frame, so each one breaks only the check it names.
TEST_F(Stk500v2Test, ReceiveChecksComeInTheirOrder) {
  // Each answer is given for the request's own sequence number s.
  auto frame = [](std::uint8_t s, TBytes body) { return Frame(s, body); };
  const std::vector<std::pair<std::function<TBytes(std::uint8_t)>, std::string>> cases = {
      {[](std::uint8_t) { return TBytes{}; }, "Timeout (no answer)"},
      {[](std::uint8_t s) {
         // Three bytes, shorter than the five-byte header.
         return TBytes{0x1B, s, 0x00};
       },
       "First Paket too small"},
      {[&](std::uint8_t s) {
         auto f = frame(s, {0x01, 0x00});
         f[0] = 0x1C;
         return f;
       },
       "Wrong MESSAGE_START"},
      {[&](std::uint8_t s) {
         return frame(static_cast<std::uint8_t>(s + 1), {0x01, 0x00});
       },
       "Wrong SEQENCE_NUMBER"},
      // A short size is caught before the wrong token behind it.
      {[](std::uint8_t s) { return TBytes{0x1B, s, 0x00, 0x01, 0x0F, 0x01, 0x00}; }, "Wrong MESSAGE_SIZE (<2)"},
      {[&](std::uint8_t s) {
         auto f = frame(s, {0x01, 0x00});
         f[4] = 0x0F;
         return f;
       },
       "Wrong TOKEN"},
      {[](std::uint8_t s) { return TBytes{0x1B, s, 0x00, 0x02, 0x0E, 0x01}; }, "Second Paket too small"},
      {[&](std::uint8_t s) {
         auto f = frame(s, {0x01, 0x00, 0x02, 'O', 'K'});
         f.back() ^= 0x55;
         return f;
       },
       "Wrong CHECKSUM"},
      // Five bytes of body announced, three sent, the checksum made to fit them.
      {[](std::uint8_t s) {
         // Size 5 is announced, but only two body bytes and the checksum follow the token.
         TBytes f = {0x1B, s, 0x00, 0x05, 0x0E, 0x01, 0x00};
         f.push_back(Checksum(f.data(), f.size()));
         return f;
       },
       "MESSAGE_BODY Paket too small"},
  };
  for (const auto& [answer, detail] : cases) {
    SCOPED_TRACE(detail);
    // Every failed receive closes the port, so each case opens it again.
    ASSERT_TRUE(Programmer.OpenPort(false));
    AnswerNextWith(answer);
    EXPECT_FALSE(Programmer.SendCommand({CMD_SIGN_ON}));
    EXPECT_EQ(Programmer.LastError(), "CMD_SIGN_ON: read => " + detail);
    EXPECT_FALSE(Programmer.PortOpened());
  }
  ASSERT_TRUE(Programmer.OpenPort(false));
  AnswerNextWith([&](std::uint8_t s) { return frame(s, {0x01, 0x00, 0x02, 'O', 'K'}); });
  EXPECT_TRUE(Programmer.SendCommand({CMD_SIGN_ON}));
  // Parameter leaves out the first two body bytes, the command echo 0x01 and the status 0x00.
  EXPECT_THAT(Programmer.Parameter(), ElementsAre(0x02, 'O', 'K'));
  // A failing status arrives whole: no phase, no detail, the port stays open.
  AnswerNextWith([&](std::uint8_t s) { return frame(s, {0x01, 0xC0}); });
  EXPECT_FALSE(Programmer.SendCommand({CMD_SIGN_ON}));
  EXPECT_EQ(Programmer.LastError(), "CMD_SIGN_ON:  => ");
  EXPECT_TRUE(Programmer.PortOpened());
}

TEST_F(Stk500v2Test, HeartbeatCountsOnlyTheFailingStatusesAsAlive) {
  // 0xC9 is STATUS_CMD_UNKNOWN. A board that answers the heartbeat with a failing status counts as
  // alive, while 0x00 does not.
  for (const auto& [status, alive] : std::vector<std::pair<std::uint8_t, bool>>{{0xC9, true}, {0xC0, true}, {0x00, false}}) {
    SCOPED_TRACE(status);
    ASSERT_TRUE(Programmer.OpenPort(false));
    AnswerNextWith([status](std::uint8_t s) { return Frame(s, {CMD_HEARTBEAT, status}); });
    EXPECT_EQ(Programmer.HeartBeat(), alive);
  }
}

TEST_F(Stk500v2Test, KeepAliveBeatsWhileIdleAndReportsTheLostBoard) {
  Connect();
  int lost = 0;
  Programmer.OnInterfaceConnectionLost = [&](void* sender) {
    EXPECT_EQ(sender, &Programmer);
    ++lost;
  };
  // The keep-alive beats after 2000 ms of idle virtual time: at 1999 ms nothing is sent, and at
  // 2000 ms exactly one CMD_HEARTBEAT frame goes out.
  Line.Line->Clock.Sleep(1999);
  Programmer.KeepAliveTick();
  EXPECT_TRUE(Line.Tap->Requests.empty());
  Line.Line->Clock.Sleep(1);
  Programmer.KeepAliveTick();
  ASSERT_EQ(Line.Tap->Requests.size(), 1u);
  EXPECT_EQ(Line.Tap->Requests[0][5], CMD_HEARTBEAT);
  EXPECT_TRUE(Programmer.KeepAliveRunning());
  EXPECT_EQ(Programmer.Status(), stConnected);

  // An override that returns true with an empty answer leaves the heartbeat unanswered.
  Line.Tap->Override = [](const TBytes&, TBytes&) { return true; }; // the board went quiet
  Line.Line->Clock.Sleep(2000);
  // One missed beat is enough: status becomes stLostConnection, the callback fires once with the
  // programmer as sender, and the keep-alive stops.
  Programmer.KeepAliveTick();
  EXPECT_EQ(Programmer.Status(), stLostConnection);
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(Programmer.KeepAliveRunning());
}

TEST_F(Stk500v2Test, ExchangesAreLoggedAndHeartbeatsOnlyAtTheHighestDetail) {
  auto logged = [](const std::string& text) {
    for (const auto& line : test::LogLines(MessageLog().Tree()))
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  {
    test::TLogSession log(1);
    Connect();
    EXPECT_TRUE(logged("|stk500v2 CMD_SIGN_ON OK"));
    EXPECT_TRUE(logged("|stk500v2 Read Signature: OK ATmega2560"));
  }
  // One heartbeat per pass, each 2000 ms after the last, so exactly two frames are sent in total.
  // Only the level-4 session logs them.
  for (int level : {3, 4}) {
    test::TLogSession log(level);
    Line.Line->Clock.Sleep(2000);
    Programmer.KeepAliveTick();
    EXPECT_EQ(logged("stk500v2 CMD_HEARTBEAT"), level == 4) << level;
  }
  EXPECT_EQ(Line.Tap->RequestsOf(MESSAGE_START).size(), 2u);
}

TEST_F(Stk500v2Test, SequenceNumberWrapsAfter255) {
  Connect();
  // Connect left the sequence at 6, so 250 commands take it to 255 and the counter then wraps to
  // 0.
  for (int i = Programmer.SequenceNumber(); i < 256; ++i) ASSERT_TRUE(Programmer.SendCommand({CMD_GET_PARAMETER, 0x91})) << i;
  EXPECT_EQ(Programmer.SequenceNumber(), 0);
  EXPECT_TRUE(Programmer.SendCommand({CMD_GET_PARAMETER, 0x92}));
  // The first command after the wrap carries sequence byte 0x00.
  EXPECT_EQ(Line.Tap->Requests.back()[1], 0x00);
}

TEST_F(Stk500v2Test, ReadsRefusedBeforeAnythingIsSent) {
  // Not connected: no part, so "to the end of the flash" has no end.
  ASSERT_TRUE(Programmer.OpenPort(false));
  TBytes mem;
  User.ExpectMessage(TMessageKind::mkError, "Failed to read Flash!\\n(\"Flash size of the connected part unknown\" error)");
  // A length of 0 means "up to the end of the flash", which cannot be resolved before a part has
  // been identified.
  EXPECT_FALSE(Programmer.ReadFlash(mem, 0, 0));
  EXPECT_TRUE(Line.Tap->Requests.empty());
  ASSERT_TRUE(Programmer.Disconnect());

  Connect();
  User.ExpectMessage(TMessageKind::mkError,
                     "Failed to read Flash!\\n(\"Start address $40000 lies beyond the flash (262144 Bytes)\" error)");
  // 0x40000 equals the 262144-byte flash size, so it is the first address past the end. It is
  // refused before any frame is sent.
  EXPECT_FALSE(Programmer.ReadFlash(mem, 0x40000, 0));
  EXPECT_TRUE(Line.Tap->Requests.empty());
  // 0x3FF00 is 261888, which leaves 262144 - 261888 = 256 bytes to the end.
  ASSERT_TRUE(Programmer.ReadFlash(mem, 0x3FF00, 0));
  EXPECT_EQ(mem.size(), 256u);
}

TEST_F(Stk500v2Test, TransferEventsMarkBlockWritesApart) {
  Connect();
  std::string flow;
  Programmer.OnDeviceDataFlow = [&](bool write, bool on) { flow += std::string(write ? "w" : "r") + (on ? "+" : "-"); };
  ASSERT_TRUE(Programmer.WriteFlash(RandomImage(300, 7), 0, false));
  // One read pair comes before the two 256-byte blocks, and each block write is bracketed by its
  // own w+ and w-.
  EXPECT_EQ(flow, "r+r-w+w-w+w-");
}

TEST(Stk500v2Create, APortIsRequired) { EXPECT_THROW(TStk500v2::NewCreate(nullptr), EInternalError); }

} // namespace
} // namespace vornix
