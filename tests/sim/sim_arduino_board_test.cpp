// The simulated Arduino boards on their own: the flash rules and the device's
// time that a client must live with.
#include <gmock/gmock.h>

#include "protocols/stk500v1_cmd.h"
#include "protocols/stk500v2_cmd.h"
#include "sim/sim_stk500v1.h"
#include "sim/sim_stk500v2.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TBytes Slice(const TBytes& s, std::size_t from, std::size_t n) {
  return TBytes(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(from + n));
}

std::vector<std::string> Ops(const TSimArduinoBoard& board, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : board.Journal())
    if (e.Op == name) out.push_back(std::to_string(e.Address));
  return out;
}

// Sends the bytes at nowMs and gives what the board said until thenMs.
TBytes Exchange(TSimArduinoBoard& board, const TBytes& request, std::int64_t nowMs, std::int64_t thenMs) {
  TBytes out;
  board.Receive(request, nowMs, out);
  board.Tick(thenMs, out);
  return out;
}

TBytes V2(std::uint8_t sequence, TBytes body) { return stk500v2::Frame(sequence, body); }

TBytes V2Program(std::uint8_t sequence, const TBytes& data) {
  TBytes body = {stk500v2::CMD_PROGRAM_FLASH_ISP,
                 static_cast<std::uint8_t>(data.size() >> 8),
                 static_cast<std::uint8_t>(data.size()),
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0};
  AppendBytes(body, data);
  return V2(sequence, body);
}

TBytes V1Page(std::uint8_t cmd, const TBytes& data, std::size_t length) {
  TBytes r = {cmd, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), stk500v1::MemTypeFlash};
  AppendBytes(r, data);
  r.push_back(stk500v1::Sync_CRC_EOP);
  return r;
}

TEST(SimStk500v2Board, ErasesFromPageZeroOnEachTimeProgrammingStartsWhateverTheAddress) {
  TSimStk500v2 board;
  board.SetFlash(0x100, TBytes(256, 0x0F));
  ASSERT_THAT(Exchange(board, V2(1, {stk500v2::CMD_LOAD_ADDRESS, 0, 0, 0, 0x80}), 0, 0),
              ElementsAre(0x1B, 1, 0, 2, 0x0E, 0x06, 0x00, 0x1B ^ 1 ^ 2 ^ 0x0E ^ 0x06));
  // The page erase and write take the device's time before the answer.
  TBytes out;
  board.Receive(V2Program(2, TBytes(256, 0xF0)), 10, out);
  board.Tick(10 + TSimArduinoBoard::kPageEraseMs + TSimArduinoBoard::kPageWriteMs - 1, out);
  EXPECT_THAT(out, IsEmpty());
  board.Tick(10 + TSimArduinoBoard::kPageEraseMs + TSimArduinoBoard::kPageWriteMs, out);
  EXPECT_THAT(out, ElementsAre(0x1B, 2, 0, 2, 0x0E, 0x13, 0x00, 0x1B ^ 2 ^ 2 ^ 0x0E ^ 0x13));
  EXPECT_THAT(Ops(board, "erase"), ElementsAre("0"));
  // Page 1 was never erased: programming could only clear its bits.
  EXPECT_EQ(Slice(board.Flash(), 0x100, 256), TBytes(256, 0x00));

  // Entering programming mode starts the erasing at page 0 again, and so
  // does a sign-on (the reset a pseudo-terminal cannot carry).
  std::int64_t now = 50;
  for (const TBytes& start :
       {V2(3, {stk500v2::CMD_ENTER_PROGMODE_ISP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), V2(3, {stk500v2::CMD_SIGN_ON})}) {
    board.ClearJournal();
    Exchange(board, start, now, now);
    Exchange(board, V2Program(7, TBytes(256, 0xFF)), now, now + 10);
    now += 10;
    EXPECT_THAT(Ops(board, "erase"), ElementsAre("0"));
  }
  board.ClearJournal();
  Exchange(board, V2(3, {stk500v2::CMD_ENTER_PROGMODE_ISP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 100, 100);
  Exchange(board, V2(4, {stk500v2::CMD_LOAD_ADDRESS, 0, 0, 0, 0x80}), 100, 100);
  Exchange(board, V2Program(5, TBytes(256, 0xA5)), 100, 200);
  Exchange(board, V2Program(6, TBytes(256, 0x5A)), 200, 300);
  EXPECT_THAT(Ops(board, "erase"), ElementsAre("0", "256"));
  // The second block's erase took the first block's page.
  EXPECT_EQ(Slice(board.Flash(), 0x100, 256), TBytes(256, 0xFF));
  EXPECT_EQ(Slice(board.Flash(), 0x200, 256), TBytes(256, 0x5A));
}

TEST(SimStk500v2Board, DropsBrokenFramesAndRefusesWhatItDoesNotKnow) {
  TSimStk500v2 board;
  TBytes broken = V2(1, {stk500v2::CMD_SIGN_ON});
  broken.back() ^= 1;
  EXPECT_THAT(Exchange(board, broken, 0, 0), IsEmpty());
  EXPECT_THAT(Exchange(board, V2(2, {stk500v2::CMD_HEARTBEAT}), 0, 0),
              ElementsAre(0x1B, 2, 0, 2, 0x0E, 0x3D, 0xC0, 0x1B ^ 2 ^ 2 ^ 0x0E ^ 0x3D ^ 0xC0));
  // Noise before a frame is skipped; the frame is still heard.
  TBytes noisy = {0x00, 0x55};
  AppendBytes(noisy, V2(3, {stk500v2::CMD_SPI_MULTI, 4, 4, 0, 0x30, 0, 1, 0}));
  EXPECT_THAT(Slice(Exchange(board, noisy, 0, 0), 5, 7), ElementsAre(0x1D, 0x00, 0x00, 0x30, 0x00, 0x98, 0x00));
}

TEST(SimStk500v1Board, APageWriteErasesThePageThatHoldsTheAddress) {
  // 256-byte pages written in 128-byte halves: the second half's erase takes
  // the first.
  TSimStk500v1 board("m1280");
  Exchange(board, {stk500v1::Cmnd_STK_LOAD_ADDRESS, 0x00, 0x00, 0x20}, 0, 0);
  Exchange(board, V1Page(stk500v1::Cmnd_STK_PROG_PAGE, TBytes(128, 0x11), 128), 0, 100);
  Exchange(board, {stk500v1::Cmnd_STK_LOAD_ADDRESS, 0x40, 0x00, 0x20}, 100, 100);
  Exchange(board, V1Page(stk500v1::Cmnd_STK_PROG_PAGE, TBytes(128, 0x22), 128), 100, 200);
  EXPECT_EQ(Slice(board.Flash(), 0, 128), TBytes(128, 0xFF));
  EXPECT_EQ(Slice(board.Flash(), 128, 128), TBytes(128, 0x22));
  EXPECT_THAT(Ops(board, "erase"), ElementsAre("0", "0"));
}

TEST(SimStk500v1Board, AnOddCountHangsTheBootloaderUntilReset) {
  TSimStk500v1 board;
  EXPECT_THAT(Exchange(board, V1Page(stk500v1::Cmnd_STK_PROG_PAGE, {1, 2, 3}, 3), 0, 1000), IsEmpty());
  EXPECT_TRUE(board.Hung());
  EXPECT_THAT(Exchange(board, {stk500v1::Cmnd_STK_GET_SYNC, stk500v1::Sync_CRC_EOP}, 1000, 2000), IsEmpty());
  board.SetLines(true, true);
  board.SetLines(false, true); // DTR low: the reset pulse
  EXPECT_FALSE(board.Hung());
  EXPECT_THAT(Exchange(board, {stk500v1::Cmnd_STK_GET_SYNC, stk500v1::Sync_CRC_EOP}, 2000, 2000), ElementsAre(0x14, 0x10));
}

TEST(SimStk500v1Board, HearsOnlyWhatTheUartHoldsWhileProgrammingAndOnlyAtItsRate) {
  TSimStk500v1 board;
  TBytes out;
  board.Receive(V1Page(stk500v1::Cmnd_STK_PROG_PAGE, TBytes(128, 0), 128), 0, out);
  // Two syncs sent before the page is done: the second one is lost.
  board.Receive({0x30, 0x20, 0x30, 0x20}, 1, out);
  board.Tick(100, out);
  EXPECT_THAT(out, ElementsAre(0x14, 0x10, 0x14, 0x10));
  EXPECT_THAT(Ops(board, "overrun"), ElementsAre("0"));

  board.SetBaudrate(57600);
  EXPECT_THAT(Exchange(board, {0x30, 0x20}, 200, 300), IsEmpty());
  board.SetBaudrate(115200);
  EXPECT_THAT(Exchange(board, {0x30, 0x20}, 300, 300), ElementsAre(0x14, 0x10));
  // A request without its end byte is refused and dropped.
  EXPECT_THAT(Exchange(board, {0x30, 0x21}, 300, 300), ElementsAre(0x15));
}

TEST(SimArduinoBoardOptions, TakeAvrPartsAndTheirFaults) {
  TSimStk500v1 v1;
  TSimStk500v2 v2;
  std::string error;
  EXPECT_TRUE(v1.ApplyOption("mcu", "m168", error)) << error;
  EXPECT_EQ(v1.Signature(), 0x1E9406u);
  EXPECT_EQ(v1.PageSize(), 128u);
  EXPECT_TRUE(v2.ApplyOption("mcu", "ATmega1280", error)) << error;
  EXPECT_EQ(v2.FlashSize(), 131072u);
  EXPECT_TRUE(v2.ApplyOption("fault", "wrong-sequence", error));
  EXPECT_TRUE(v1.ApplyOption("bad-cell", "0x105", error));
  EXPECT_TRUE(v1.ApplyOption("unplug-after", "3", error));
  EXPECT_EQ(v1.Fault(), TSimBoardFault::Unplug);
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"mcu", "STM32F051x6"}, {"mcu", "C8051F330"}, {"mcu", "m9999"},       {"fault", "fire"}, {"fault", "bad-checksum"},
      {"bad-cell", "16384"},  {"bad-cell", "x"},    {"unplug-after", "-1"}, {"rev", "1"},
  };
  for (const auto& [name, value] : bad) EXPECT_FALSE(v1.ApplyOption(name, value, error)) << name << " " << value;
}

} // namespace
} // namespace vornix
