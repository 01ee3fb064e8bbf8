// The simulated ESC bootloader on its own: framing across split writes,
// answers and error acknowledges, protected bootloader area, options.
#include <gmock/gmock.h>

#include "core/vornix.h"
#include "protocols/bootloader.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;

// Feeds a frame one byte at a time, as a slow line delivers it, and returns
// everything the ESC said until it had nothing more to say.
TBytes Feed(TSimEsc& esc, const TBytes& frame, std::int64_t& now) {
  // Each byte goes in on its own millisecond. A tick 10 ms later follows, then a tick at every due
  // time until kSimNever, so delayed answers and flash work finish. std::max keeps the clock from
  // running backwards when a due time has already passed. The clock is passed by reference, so
  // time carries on into the next call.
  TBytes out;
  for (std::uint8_t b : frame) esc.Receive({b}, now++, out);
  esc.Tick(now += 10, out);
  while (esc.NextTickMs() != kSimNever) esc.Tick(now = std::max(now, esc.NextTickMs()), out);
  return out;
}

TEST(SimEsc, AnswersTheProtocolAcrossSplitWrites) {
  TSimEsc esc({.OneWire = false});
  std::int64_t now = 0;
  // Before the boot sign the keep-alive gets nothing, while CMD_RUN below is still acknowledged.
  EXPECT_TRUE(Feed(esc, BootCmdFrame(CMD_KEEP_ALIVE, 0), now).empty()); // asleep until the boot sign
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_RUN, 0), now), ElementsAre(0x30));
  // The sign is answered with nine bytes, the last one the 0x30 acknowledge.
  EXPECT_THAT(Feed(esc, BootSignFrame(BootSignText(BootVornix)), now),
              ElementsAre(0x51, 0x56, 0x5A, 0x66, 0x33, 0x06, 0x01, 0x08, 0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_KEEP_ALIVE, 0), now), ElementsAre(0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(0x42, 0), now), ElementsAre(ERROR_COMMAND));
  TBytes bad = BootCmdFrame(CMD_KEEP_ALIVE, 0);
  // Flipping a bit in the fourth byte breaks the frame's check, so ERROR_CRC comes back instead of
  // 0x30.
  bad[3] ^= 1;
  EXPECT_THAT(Feed(esc, bad, now), ElementsAre(ERROR_CRC));

  // Program 8 bytes at 0x2000 after erasing, then read them back with CRC.
  EXPECT_THAT(Feed(esc, BootAddressFrame(0x2000), now), ElementsAre(0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_ERASE_FLASH, 1), now), ElementsAre(0x30));
  // Only the data frame that follows the header is acknowledged.
  EXPECT_TRUE(Feed(esc, BootBufferHeaderFrame(0, 8), now).empty()); // the header is not answered
  const TBytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_THAT(Feed(esc, BootFrame(data), now), ElementsAre(0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_PROG_FLASH, 1), now), ElementsAre(0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_VERIFY_FLASH_ARM, 1), now), ElementsAre(0x30));
  // Command 0x03 with 8 reads back the eight bytes as a frame, followed by the acknowledge.
  TBytes answer = Feed(esc, BootCmdFrame(0x03, 8), now);
  TBytes expected = BootFrame(data);
  expected.push_back(0x30);
  EXPECT_EQ(answer, expected);

  // Flash bits only fall: a second program without an erase ANDs.
  Feed(esc, BootBufferHeaderFrame(0, 8), now);
  // 0xF0 AND each of 1..8 is 0, since all are below 16; the stored bytes become 0, and verify then
  // finds flash differing from the buffer.
  Feed(esc, BootFrame(TBytes(8, 0xF0)), now);
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_PROG_FLASH, 1), now), ElementsAre(0x30));
  EXPECT_EQ(esc.Flash()[0x2000], 0x00);
  EXPECT_EQ(esc.Flash()[0x2007], 0x00);
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_VERIFY_FLASH_ARM, 1), now), ElementsAre(ERROR_VERIFY));
}

TEST(SimEsc, BootloaderAreaAndFlashEndAreOutOfBounds) {
  TSimEsc esc({.OneWire = false});
  std::int64_t now = 0;
  Feed(esc, BootSignFrame(BootSignText(BootVornix)), now);
  // 0x0000 and 0x1C00 lie below 0x2000, where programming works, and 0x8000 is the end of the
  // default 32 KiB flash. Both erase and program are refused there.
  for (std::uint32_t address : {0x0000u, 0x1C00u, 0x8000u}) {
    Feed(esc, BootAddressFrame(address), now);
    EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_ERASE_FLASH, 1), now), ElementsAre(ERROR_BOUNDS)) << address;
    Feed(esc, BootBufferHeaderFrame(0, 4), now);
    Feed(esc, BootFrame({0, 0, 0, 0}), now);
    EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_PROG_FLASH, 1), now), ElementsAre(ERROR_BOUNDS)) << address;
  }
  // Eight bytes at 0x7FFC would end at 0x8004, past the end of the flash, so the whole write is
  // refused.
  Feed(esc, BootAddressFrame(0x7FFC), now);
  Feed(esc, BootBufferHeaderFrame(0, 8), now);
  Feed(esc, BootFrame(TBytes(8, 0)), now);
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_PROG_FLASH, 1), now), ElementsAre(ERROR_BOUNDS));
  // No refused operation has touched the area below 0x2000.
  EXPECT_TRUE(esc.BootloaderAreaIntact());
}

TEST(SimEsc, OnOneWireTheLineGivesTheEchoBeforeTheAnswer) {
  // The default config is one-wire (HalfDuplex below), so the line hands the host its own bytes
  // back.
  auto line = std::make_shared<TSimLine>(std::make_shared<TSimEsc>(), TSimFaults{}, true);
  TSimChannel channel(line);
  ASSERT_TRUE(channel.Open("sim:esc"));
  TBytes frames = BootSignFrame(BootSignText(BootVornix));
  ASSERT_TRUE(channel.Write(frames.data(), frames.size(), 100));
  // The echo of the sign frame, then the nine-byte answer.
  TBytes back(frames.size() + 9);
  ASSERT_EQ(channel.Read(back.data(), back.size(), 100), back.size());
  const TBytes keepAlive = BootCmdFrame(CMD_KEEP_ALIVE, 0);
  ASSERT_TRUE(channel.Write(keepAlive.data(), keepAlive.size(), 100));
  back.assign(5, 0);
  ASSERT_EQ(channel.Read(back.data(), back.size(), 100), 5u);
  // The first four bytes are the keep-alive frame echoed, then 0x30.
  EXPECT_THAT(back, ElementsAre(0xFD, 0x00, 0x40, 0x90, 0x30)); // the echo, then the answer
  auto device = CreateSimDevice("esc");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Description(), "Simulated ESC bootloader");
  EXPECT_TRUE(device->HalfDuplex());
}

// Sends the frames, then lets the ESC work until it answers; returns the
// answer and when it came.
struct TTimedAnswer {
  TBytes Bytes;
  std::int64_t AtMs = 0;
};
// All frames go in at the same time. The ESC is ticked from due time to due time only until some
// answer appears, and AtMs is when that happened. Unlike Feed, later scheduled work is left
// pending for the next call.
TTimedAnswer Timed(TSimEsc& esc, const std::vector<TBytes>& frames, std::int64_t& now) {
  TTimedAnswer a;
  for (const TBytes& f : frames) esc.Receive(f, now, a.Bytes);
  while (a.Bytes.empty() && esc.NextTickMs() != kSimNever) esc.Tick(now = esc.NextTickMs(), a.Bytes);
  a.AtMs = now;
  return a;
}

TEST(SimEsc, FlashWorkTakesTheFlashsTimeAndTheEscHearsNothingMeanwhile) {
  struct TCase {
    TSimEscFault Fault;
    std::int64_t EraseAppMs, ProgramKiBMs, VerifyKiBMs;
  };
  // Typical: 23 pages of 20 ms; 0.5 ms + 26 us a byte; 0.1 ms + 1 us a byte.
  // Slow: every answer after the host's window (3.5 s erase, 250 ms else).
  for (const TCase c : {TCase{TSimEscFault::None, 460, 28, 2}, TCase{TSimEscFault::SlowFlash, 23 * 3600, 427, 402}}) {
    SCOPED_TRACE(static_cast<int>(c.Fault));
    TSimEsc esc({.OneWire = false});
    std::int64_t now = 0;
    Feed(esc, BootSignFrame(BootSignText(BootVornix)), now);
    esc.SetFault(c.Fault);
    std::int64_t start = now;
    // The address is acknowledged at once, so this first answer comes at the start time and the
    // erase is still running.
    TTimedAnswer a = Timed(esc, {BootAddressFrame(0x2000), BootCmdFrame(CMD_ERASE_FLASH, 1)}, now);
    EXPECT_THAT(a.Bytes, ElementsAre(0x30));
    EXPECT_EQ(a.AtMs - start, 0) << "the address is taken at once";
    // With no frames, this only waits for the erase's acknowledge.
    a = Timed(esc, {}, now);
    EXPECT_THAT(a.Bytes, ElementsAre(0x30));
    EXPECT_EQ(a.AtMs - start, c.EraseAppMs);

    const TBytes block(1024, 0x5A);
    TBytes frames = BootBufferHeaderFrame(0, 1024);
    AppendBytes(frames, BootFrame(block));
    start = now;
    // Two acks: one for the address and one for the data frame; the header itself is silent.
    EXPECT_THAT(Timed(esc, {BootAddressFrame(0x2000), frames}, now).Bytes, ElementsAre(0x30, 0x30));
    a = Timed(esc, {BootCmdFrame(CMD_PROG_FLASH, 1)}, now);
    EXPECT_EQ(a.AtMs - start, c.ProgramKiBMs);
    EXPECT_THAT(a.Bytes, ElementsAre(0x30));
    start = now;
    TBytes none;
    esc.Receive(BootCmdFrame(CMD_VERIFY_FLASH_ARM, 1), now, none);
    // Asked while it verifies, the ESC does not hear the keep-alive.
    esc.Receive(BootCmdFrame(CMD_KEEP_ALIVE, 0), now + 1, none);
    EXPECT_TRUE(none.empty());
    a = Timed(esc, {}, now);
    EXPECT_THAT(a.Bytes, ElementsAre(0x30));
    EXPECT_EQ(a.AtMs - start, c.VerifyKiBMs);
    // 0x2000 + 1023 is the last byte of the block.
    EXPECT_EQ(esc.Flash()[0x23FF], 0x5A);
    // WorkedMs sums the busy time of erase, program and verify.
    EXPECT_EQ(esc.WorkedMs(), c.EraseAppMs + c.ProgramKiBMs + c.VerifyKiBMs);
    EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_KEEP_ALIVE, 0), now), ElementsAre(0x30)) << "heard again once done";
  }
}

TEST(SimEsc, RefusesLengthsAndAlignmentsTheFlashCannotTake) {
  struct TCase {
    std::uint16_t Mcu;
    std::uint32_t Address;
    std::size_t Length;
    std::uint8_t Ack;
  };
  // On 0x3306, address and length must be even (0x2001 and 7 fail). On 0x4706 they must be
  // multiples of 8 (0x2004 and 12 fail). 1024 works on both.
  const TCase cases[] = {
      {0x3306, 0x2000, 1024, 0x30},       {0x3306, 0x2002, 6, 0x30},          {0x3306, 0x2001, 6, ERROR_BOUNDS},
      {0x3306, 0x2000, 7, ERROR_BOUNDS},  {0x4706, 0x2000, 2048 / 2, 0x30},   {0x4706, 0x2008, 16, 0x30},
      {0x4706, 0x2004, 16, ERROR_BOUNDS}, {0x4706, 0x2000, 12, ERROR_BOUNDS},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Mcu << " " << c.Address << " " << std::dec << c.Length);
    TSimEsc esc({.McuId = c.Mcu, .OneWire = false});
    std::int64_t now = 0;
    Feed(esc, BootSignFrame(BootSignText(BootVornix)), now);
    Feed(esc, BootAddressFrame(c.Address), now);
    Feed(esc, BootBufferHeaderFrame(0, static_cast<std::uint16_t>(c.Length)), now);
    // The data frame is acknowledged whatever its size; the refusal comes only at programming.
    EXPECT_THAT(Feed(esc, BootFrame(TBytes(c.Length, 0)), now), ElementsAre(0x30));
    EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_PROG_FLASH, 1), now), ElementsAre(c.Ack));
  }
  // A buffer of nothing, or more than the bootloader holds, is refused at its header.
  TSimEsc esc({.OneWire = false});
  std::int64_t now = 0;
  Feed(esc, BootSignFrame(BootSignText(BootVornix)), now);
  // Lengths 0 and 1025 are refused when the header arrives, before any data.
  EXPECT_THAT(Feed(esc, BootBufferHeaderFrame(0, 0), now), ElementsAre(ERROR_BOUNDS));
  EXPECT_THAT(Feed(esc, BootBufferHeaderFrame(0, 1025), now), ElementsAre(ERROR_BOUNDS));
}

// Without the option an ESC has no current sensor; with it, the ESC alone or
// every ESC of a board or controller is of the layout that has one.
TEST(SimEsc, TheCurrentSenseOptionGivesTheLayoutWithACurrentSensor) {
  auto settings = [](const TSimEsc& esc) {
    TVornix v;
    // Reads the ESC's flash image as a settings block, which must parse.
    EXPECT_EQ(v.ReadSetupFromBinString(esc.Flash()), _SetupReadSuccess);
    return v;
  };
  TSimEsc esc;
  EXPECT_EQ(settings(esc)._Eep_ESC_Layout(), "VX_SIM_ESC");
  EXPECT_FALSE(settings(esc).IsParameterValid(Eep_Pgm_Curr_Sense_Cal_ID));
  TSim4wayBoard board;
  TSimFlightCtrl fc;
  std::string error;
  ASSERT_TRUE(esc.ApplyOption("current-sense", "", error));
  ASSERT_TRUE(board.ApplyOption("current-sense", "", error));
  ASSERT_TRUE(fc.ApplyOption("current-sense", "", error));
  for (const auto& sensing : {settings(esc), settings(*board.Esc(4)), settings(*fc.Esc(4))}) {
    EXPECT_EQ(sensing._Eep_ESC_Layout(), "VX_SIM_ESC_CS");
    EXPECT_TRUE(sensing.IsParameterValid(Eep_Pgm_Curr_Sense_Cal_ID));
    EXPECT_EQ(sensing.GetParameterValue(Eep_Pgm_Curr_Sense_Cal_ID), 100);
    EXPECT_EQ(sensing.GetParameterValue(Eep_Pgm_Curr_Prot_ID), TSimEsc::kCurrentSenseCapable);
  }
}

TEST(SimEsc, CommandLineOptions) {
  TSimEsc esc;
  std::string error;
  // "4706" is read as hex, the same as "0x3306" below: 64 KiB flash with 2 KiB pages.
  EXPECT_TRUE(esc.ApplyOption("mcu", "4706", error));
  EXPECT_EQ(esc.FlashSize(), 65536u);
  EXPECT_EQ(esc.PageSize(), 2048u);
  // 0xF800 = 65536 − 2048, the last page.
  EXPECT_EQ(esc.SettingsAddress(), 0xF800u);
  EXPECT_TRUE(esc.ApplyOption("mcu", "0x3306", error));
  EXPECT_EQ(esc.FlashSize(), 32768u);
  EXPECT_TRUE(esc.ApplyOption("wires", "2", error));
  EXPECT_FALSE(esc.Config().OneWire);
  EXPECT_TRUE(esc.ApplyOption("rev", "101", error));
  EXPECT_EQ(esc.Config().BootloaderRev, 101);
  EXPECT_TRUE(esc.ApplyOption("fault", "split-answer", error));
  EXPECT_EQ(esc.Fault(), TSimEscFault::SplitAnswer);
  EXPECT_TRUE(esc.ApplyOption("fault", "slow-flash", error));
  EXPECT_EQ(esc.Fault(), TSimEscFault::SlowFlash);
  // A fault it does not know is answered with those it knows.
  EXPECT_FALSE(esc.ApplyOption("fault", "fire", error));
  EXPECT_THAT(error, ::testing::HasSubstr("(none, no-answer, wrong-crc,"));
  EXPECT_THAT(error, ::testing::HasSubstr(", slow-flash)"));
  // Setting a count also selects the Unplug fault.
  EXPECT_TRUE(esc.ApplyOption("unplug-after", "3", error));
  EXPECT_EQ(esc.Fault(), TSimEscFault::Unplug);
  for (auto [name, value] : {std::pair{"mcu", "F330"},
                             {"mcu", "zz"},
                             {"wires", "3"},
                             {"rev", "7"},
                             {"fault", "fire"},
                             {"colour", "red"},
                             {"unplug-after", "-1"},
                             {"unplug-after", "x"}}) {
    EXPECT_FALSE(esc.ApplyOption(name, value, error)) << name << "=" << value;
    EXPECT_FALSE(error.empty());
  }
}

TEST(SimEsc, UnplugVanishesAtTheChosenCommandAndTakesTheLineAlong) {
  struct TCase {
    int After;            // SetUnplugAfter
    std::size_t Answered; // keep-alives answered before the ESC vanishes
  };
  // After 2 answers two keep-alives and After 0 answers none. After −1 answers all three and waits
  // for a command that would change the flash.
  for (const TCase c : {TCase{2, 2}, TCase{0, 0}, TCase{-1, 3}}) {
    SCOPED_TRACE(c.After);
    auto esc = std::make_shared<TSimEsc>(TSimEscConfig{.OneWire = false});
    auto line = std::make_shared<TSimLine>(esc, TSimFaults{}, true);
    TSimChannel channel(line);
    ASSERT_TRUE(channel.Open("sim:unplug"));
    auto send = [&](const TBytes& frame) {
      TBytes back(16);
      const bool sent = channel.Write(frame.data(), frame.size(), 100);
      // Whatever the 20 ms read brings back, or nothing if the write fails.
      return sent ? TBytes(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(channel.Read(back.data(), back.size(), 20)))
                  : TBytes{};
    };
    ASSERT_EQ(send(BootSignFrame(BootSignText(BootVornix))).size(), 9u);
    esc->SetFault(TSimEscFault::Unplug);
    esc->SetUnplugAfter(c.After);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(send(BootCmdFrame(CMD_KEEP_ALIVE, 0)).size(), i < c.Answered ? 1u : 0u) << i;
    EXPECT_EQ(esc->Vanished(), c.After >= 0);
    EXPECT_EQ(channel.IsPresent(), c.After < 0);
    // Without a count the ESC goes at the first command that would change the flash.
    EXPECT_TRUE(send(BootAddressFrame(0x2000)).size() == (c.After < 0 ? 1u : 0u));
    // The erase is never answered, and the journal shows no erase, so the ESC goes before flash
    // changes.
    EXPECT_TRUE(send(BootCmdFrame(CMD_ERASE_FLASH, 1)).empty());
    EXPECT_TRUE(esc->Vanished());
    EXPECT_FALSE(channel.IsPresent());
    EXPECT_TRUE(line->Unplugged);
    EXPECT_EQ(esc->Journal().back().Op, "unplug");
    for (const auto& e : esc->Journal()) EXPECT_NE(e.Op, "erase");
    EXPECT_TRUE(esc->BootloaderAreaIntact());
  }
}

} // namespace
} // namespace vornix
