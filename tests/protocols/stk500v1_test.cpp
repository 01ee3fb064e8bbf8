// The STK500 version 1 programmer against the simulated board of the small
// Arduino boards, on an in-process line with a virtual clock.
#include <gmock/gmock.h>

#include <random>

#include "protocols/stk500v1.h"
#include "protocols/stk500v1_cmd.h"
#include "sim/sim_stk500v1.h"
#include "tests/protocols/avr_board_line.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using namespace stk500v1;
using test::TScriptedInteraction;
using ::testing::ElementsAre;

// A fixed seed makes each image the same on every run, and each generator output is cut to its low
// byte.
TBytes RandomImage(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  TBytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(r());
  return out;
}

// The caller must keep from + n inside s, because the iterators are not checked.
TBytes Slice(const TBytes& s, std::size_t from, std::size_t n) {
  return TBytes(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// A request in short: "50", "55 0040", "64 128"; reads and other commands
// in hex.
std::string Brief(const TBytes& r) {
  // The load address is read low byte first: "55 0040" is word 0x40, byte address 128. Page
  // lengths are read high byte first.
  char text[32];
  if (r[0] == Cmnd_STK_LOAD_ADDRESS) std::snprintf(text, sizeof text, "55 %04X", r[2] << 8 | r[1]);
  else if (r[0] == Cmnd_STK_PROG_PAGE || r[0] == Cmnd_STK_READ_PAGE)
    std::snprintf(text, sizeof text, "%02X %d", r[0], r[1] << 8 | r[2]);
  else std::snprintf(text, sizeof text, "%02X", r[0]);
  return text;
}

class Stk500v1Test : public ::testing::Test {
protected:
  // The default part is m328p; Stk500v1BigPagesTest passes m1280.
  explicit Stk500v1Test(const std::string& mcu = "m328p") : Line(std::make_shared<TSimStk500v1>(mcu)) {}
  // The journal and the tap are cleared after connecting, so Requests() shows only what a test's
  // own call sent.
  void Connect() {
    ASSERT_TRUE(Programmer.Connect()) << Programmer.LastError();
    Line.Board->ClearJournal();
    Line.Tap->Requests.clear();
  }
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& r : Line.Tap->Requests) out.push_back(Brief(r));
    return out;
  }

  TScriptedInteraction User;
  test::TAvrBoardLine<TSimStk500v1> Line;
  // Line is declared first, so its Port exists when the programmer is built.
  TStk500v1 Programmer{Line.Port};
};

// Connecting takes exactly four requests: sync, two parameter reads (0x81 is Parm_STK_SW_MAJOR per
// the names test, 0x82 follows it) and the signature read. Each request ends in 0x20.
TEST_F(Stk500v1Test, ConnectSynchronisesAndReadsVersionAndSignature) {
  ASSERT_TRUE(Programmer.Connect()) << Programmer.LastError();
  const auto& r = Line.Tap->Requests;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_THAT(r[0], ElementsAre(0x30, 0x20));
  EXPECT_THAT(r[1], ElementsAre(0x41, 0x81, 0x20));
  EXPECT_THAT(r[2], ElementsAre(0x41, 0x82, 0x20));
  EXPECT_THAT(r[3], ElementsAre(0x75, 0x20));
  EXPECT_EQ(Programmer.AVRSignatureConnected(), 0x1E950Fu);
  EXPECT_EQ(Programmer.AVRDeviceName(), "ATmega328P");
  EXPECT_EQ(Programmer.FlashSize(), 32768);
  EXPECT_EQ(Programmer.SoftwareVersion(), "8.0");
  EXPECT_EQ(Line.Board->Journal().front().Op, "reset");
  EXPECT_TRUE(Programmer.Disconnect());
  EXPECT_EQ(Programmer.AVRSignatureConnected(), 0u);
  EXPECT_FALSE(Programmer.PortOpened());
}

TEST_F(Stk500v1Test, SyncIsAnsweredInSyncAndOk) {
  ASSERT_TRUE(Programmer.OpenPort(false));
  ASSERT_TRUE(Programmer.SendCmd(Cmnd_STK_GET_SYNC));
  TBytes answer;
  ASSERT_TRUE(Line.Port.ReadBytes(answer, 2));
  EXPECT_THAT(answer, ElementsAre(0x14, 0x10));
}

// 300 bytes in 128-byte pages give 128, 128 and 44 bytes at word addresses 0, 0x40 and 0x80. The
// verify reads back the same pages, and a single enter and leave bracket both.
TEST_F(Stk500v1Test, WritesPagesBetweenOneEnterAndOneLeave) {
  Connect();
  const TBytes image = RandomImage(300, 1);
  ASSERT_TRUE(Programmer.WriteFlash(image, 0, true)) << Programmer.LastError();
  EXPECT_THAT(Requests(), ElementsAre("50", "55 0000", "64 128", "55 0040", "64 128", "55 0080", "64 44", // write
                                      "55 0000", "74 128", "55 0040", "74 128", "55 0080", "74 44",       // verify
                                      "51"));
  const auto pages = Line.Tap->RequestsOf(Cmnd_STK_PROG_PAGE);
  ASSERT_EQ(pages.size(), 3u);
  // The page length 44 (0x2C) is sent high byte first, and the 44 data bytes are the image from
  // offset 256.
  EXPECT_THAT(Slice(pages[2], 0, 4), ElementsAre(0x64, 0x00, 0x2C, 0x46));
  EXPECT_EQ(Slice(pages[2], 4, 44), Slice(image, 256, 44));
  EXPECT_EQ(pages[2].back(), 0x20);
  EXPECT_EQ(Slice(Line.Board->Flash(), 0, 300), image);
}

TEST_F(Stk500v1Test, AnOddImageIsPaddedForTheBoardAndVerifiedAtItsLength) {
  Connect();
  const TBytes image = RandomImage(301, 2);
  ASSERT_TRUE(Programmer.WriteFlash(image, 0, true)) << Programmer.LastError();
  const auto pages = Line.Tap->RequestsOf(Cmnd_STK_PROG_PAGE);
  ASSERT_EQ(pages.size(), 3u);
  // 301 - 256 = 45 bytes are padded to 46 with 0xFF, while the verify reads back only the 45 real
  // bytes.
  EXPECT_EQ(pages[2][2], 46);
  EXPECT_EQ(pages[2][4 + 45], 0xFF);
  EXPECT_EQ(Line.Tap->RequestsOf(Cmnd_STK_READ_PAGE).back()[2], 45);
  EXPECT_FALSE(Line.Board->Hung());
}

// The bad cell lies inside the 200-byte image written from 0x0100, and the error names its byte
// address.
TEST_F(Stk500v1Test, AVerifyDifferenceIsReportedAtItsAddressAndProgramModeIsLeft) {
  Connect();
  Line.Board->SetBadCell(0x0105);
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!\\n(\"Verify failed at $0105\" error)");
  EXPECT_FALSE(Programmer.WriteFlash(RandomImage(200, 3), 0x0100, true));
  EXPECT_EQ(Programmer.LastError(), "Verify failed at $0105");
  // Even after the failed verify, leave program mode ("51") is the last request sent.
  EXPECT_EQ(Requests().back(), "51");
}

TEST_F(Stk500v1Test, ProgramModeIsLeftAfterAFailedEnter) {
  Connect();
  // The board answers the enter out of sync.
  Line.Tap->Override = [](const TBytes& request, TBytes& out) {
    if (request[0] != Cmnd_STK_ENTER_PROGMODE) return false;
    out = {STK_NOSYNC};
    return true;
  };
  User.ExpectMessage(TMessageKind::mkError, "Cmnd_STK_ENTER_PROGMODE");
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!\\n(\"Cmnd_STK_ENTER_PROGMODE answer out of sync\" error)");
  EXPECT_FALSE(Programmer.WriteFlash(RandomImage(100, 4), 0, true));
  // Even after the enter fails, leave program mode is still sent.
  EXPECT_THAT(Requests(), ElementsAre("50", "51"));
}

TEST_F(Stk500v1Test, TheSignatureComesOnlyFromAWholeAnswer) {
  // Two signature bytes and the end: the third byte read is the OK.
  Line.Tap->Override = [](const TBytes& request, TBytes& out) {
    if (request[0] != Cmnd_STK_READ_SIGN) return false;
    out = {STK_INSYNC, 0x1E, 0x95, STK_OK};
    return true;
  };
  // The third byte read is STK_OK, not a signature byte, so the connect fails, leaves no signature
  // or part name, and closes the port.
  EXPECT_FALSE(Programmer.Connect());
  EXPECT_EQ(Programmer.AVRSignatureConnected(), 0u);
  EXPECT_EQ(Programmer.AVRDeviceName(), "Unknown");
  EXPECT_FALSE(Programmer.PortOpened());
}

TEST_F(Stk500v1Test, ABoardThatDoesNotAnswerFailsTheConnectWithTheSyncCommand) {
  // Returning true with an empty out means nothing is ever answered.
  Line.Tap->Override = [](const TBytes&, TBytes&) { return true; };
  User.ExpectMessage(TMessageKind::mkError, "Cmnd_STK_GET_SYNC");
  EXPECT_FALSE(Programmer.Connect());
  EXPECT_EQ(Programmer.LastError(), "Cmnd_STK_GET_SYNC read port failed");
  // The connect gives up after the single sync request.
  EXPECT_EQ(Line.Tap->Requests.size(), 1u);
}

// The answer is STK_INSYNC followed by 5000 - 1 bytes that never end in STK_OK.
TEST_F(Stk500v1Test, AnAnswerOfUnknownLengthIsBounded) {
  ASSERT_TRUE(Programmer.OpenPort(false));
  // A line that never stops talking.
  Line.Tap->Override = [](const TBytes&, TBytes& out) {
    out = {STK_INSYNC};
    out.resize(5000, 'A');
    return true;
  };
  TBytes text;
  EXPECT_FALSE(Programmer.SendCmnd_STK_GET_SIGN_ON(text));
  // Bytes of an answer that did not end in STK_OK are no sign-on text.
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(Line.Port.ReadTotalTimeoutConstant(), 500);
  // It took STK_INSYNC and the longest answer, and left the rest on the line.
  TBytes rest;
  // Exactly 5000 - 1 - kMaxOpenAnswer bytes remain, so nothing past kMaxOpenAnswer was taken.
  EXPECT_TRUE(Line.Port.ReadBytes(rest, 5000 - 1 - TStk500v1::kMaxOpenAnswer));
  EXPECT_FALSE(Line.Port.ReadBytes(rest, 1));
}

TEST_F(Stk500v1Test, ReadsAndWritesOutsideTheReachableFlashAreRefusedBeforeSending) {
  TBytes mem;
  // Not connected: the part and so the end of its flash is unknown.
  ASSERT_TRUE(Programmer.OpenPort(false));
  User.ExpectMessage(TMessageKind::mkError, "Failed to read Flash!\\n(\"Flash size of the connected part unknown\" error");
  // Before a connect no part is known, so the refusal happens without sending any request.
  EXPECT_FALSE(Programmer.ReadFlash(mem, 0, 0));
  EXPECT_TRUE(Line.Tap->Requests.empty());

  Connect();
  User.ExpectMessage(TMessageKind::mkError,
                     "Failed to write Flash!\\n(\"Start address $8000 lies beyond the flash (32768 Bytes)\" error)");
  // 0x8000 = 32768, which is the first address past the flash.
  EXPECT_FALSE(Programmer.WriteFlash(RandomImage(128, 5), 0x8000, true));
  EXPECT_TRUE(Line.Tap->Requests.empty());
  // A start inside a page: its first block would be written over the page's start.
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!\\n(\"flash must start at block: 0 or X * 128\" error)");
  // 0x0140 = 320 is not a multiple of the 128-byte block.
  EXPECT_FALSE(Programmer.WriteFlash(RandomImage(128, 5), 0x0140, true));
  EXPECT_TRUE(Line.Tap->Requests.empty());
}

// m1280 has 256-byte pages, so WriteBlockSize follows the part.
class Stk500v1BigPagesTest : public Stk500v1Test {
protected:
  Stk500v1BigPagesTest() : Stk500v1Test("m1280") {}
};

TEST_F(Stk500v1BigPagesTest, BlocksFollowTheFlashPageSize) {
  Connect();
  EXPECT_EQ(Programmer.WriteBlockSize(), 256);
  const TBytes image = RandomImage(700, 6);
  ASSERT_TRUE(Programmer.WriteFlash(image, 0, true)) << Programmer.LastError();
  EXPECT_EQ(Slice(Line.Board->Flash(), 0, 700), image);
  std::vector<int> lengths;
  for (const auto& page : Line.Tap->RequestsOf(Cmnd_STK_PROG_PAGE)) lengths.push_back(page[1] << 8 | page[2]);
  // 700 = 256 + 256 + 188.
  EXPECT_THAT(lengths, ElementsAre(256, 256, 188));
}

TEST_F(Stk500v1BigPagesTest, AWritePastSixtyFourKiBIsRefusedBeforeWriting) {
  Connect();
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!\\n(\"Flash addresses from $FF00 on pass the 64 KiB the "
                                            "bootloader can reach\" error)");
  // 0xFF00 + 0x200 ends at 0x10100, past 64 KiB, so nothing is sent. 0xFF00 + 0x100 ends exactly
  // at 0x10000 and is written.
  EXPECT_FALSE(Programmer.WriteFlash(RandomImage(0x200, 7), 0xFF00, true));
  EXPECT_TRUE(Line.Tap->Requests.empty());
  ASSERT_TRUE(Programmer.WriteFlash(RandomImage(0x100, 8), 0xFF00, true)) << Programmer.LastError();
}

TEST(Stk500v1Names, CommandAndParameterNames) {
  EXPECT_EQ(CmdName(0x30), "Cmnd_STK_GET_SYNC");
  EXPECT_EQ(CmdName(0x65), "Cmnd_STK_PROG_FUSE_EXT");
  EXPECT_EQ(CmdName(0x78), "Cmnd_STK_READ_OSCCAL_EXT");
  EXPECT_EQ(CmdName(0x35), "Unknown");
  EXPECT_EQ(ParamName(0x81), "Parm_STK_SW_MAJOR");
  EXPECT_EQ(ParamName(0x96), "Parm_STK_SELFTIMED");
  EXPECT_EQ(ParamName(0x97), "Unknown");
  // A programmer cannot be created without a port; the call throws EInternalError.
  EXPECT_THROW(TStk500v1::NewCreate(nullptr), EInternalError);
}

} // namespace
} // namespace vornix
