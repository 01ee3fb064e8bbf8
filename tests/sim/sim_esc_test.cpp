// The simulated ESC bootloader on its own: framing across split writes,
// answers and error acknowledges, protected bootloader area, options.
#include <gmock/gmock.h>

#include "protocols/bootloader.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;

// Feeds a frame one byte at a time, as a slow line delivers it, and returns
// everything the ESC said (without the echo of a two-wire ESC).
TBytes Feed(TSimEsc& esc, const TBytes& frame, std::int64_t& now) {
  TBytes out;
  for (std::uint8_t b : frame) esc.Receive({b}, now++, out);
  esc.Tick(now += 10, out);
  return out;
}

TEST(SimEsc, AnswersTheProtocolAcrossSplitWrites) {
  TSimEsc esc({.OneWire = false});
  std::int64_t now = 0;
  EXPECT_TRUE(Feed(esc, BootCmdFrame(CMD_KEEP_ALIVE, 0), now).empty()); // asleep until the boot sign
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_RUN, 0), now), ElementsAre(0x30));
  EXPECT_THAT(Feed(esc, BootSignFrame(BootSignText(BootVornix)), now),
              ElementsAre(0x51, 0x56, 0x5A, 0x66, 0x33, 0x06, 0x01, 0x08, 0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_KEEP_ALIVE, 0), now), ElementsAre(0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(0x42, 0), now), ElementsAre(ERROR_COMMAND));
  TBytes bad = BootCmdFrame(CMD_KEEP_ALIVE, 0);
  bad[3] ^= 1;
  EXPECT_THAT(Feed(esc, bad, now), ElementsAre(ERROR_CRC));

  // Program 8 bytes at 0x2000 after erasing, then read them back with CRC.
  EXPECT_THAT(Feed(esc, BootAddressFrame(0x2000), now), ElementsAre(0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_ERASE_FLASH, 1), now), ElementsAre(0x30));
  EXPECT_TRUE(Feed(esc, BootBufferHeaderFrame(0, 8), now).empty()); // the header is not answered
  const TBytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_THAT(Feed(esc, BootFrame(data), now), ElementsAre(0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_PROG_FLASH, 1), now), ElementsAre(0x30));
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_VERIFY_FLASH_ARM, 1), now), ElementsAre(0x30));
  TBytes answer = Feed(esc, BootCmdFrame(0x03, 8), now);
  TBytes expected = BootFrame(data);
  expected.push_back(0x30);
  EXPECT_EQ(answer, expected);

  // Flash bits only fall: a second program without an erase ANDs.
  Feed(esc, BootBufferHeaderFrame(0, 8), now);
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
  for (std::uint32_t address : {0x0000u, 0x1C00u, 0x8000u}) {
    Feed(esc, BootAddressFrame(address), now);
    EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_ERASE_FLASH, 1), now), ElementsAre(ERROR_BOUNDS)) << address;
    Feed(esc, BootBufferHeaderFrame(0, 4), now);
    Feed(esc, BootFrame({0, 0, 0, 0}), now);
    EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_PROG_FLASH, 1), now), ElementsAre(ERROR_BOUNDS)) << address;
  }
  Feed(esc, BootAddressFrame(0x7FFC), now);
  Feed(esc, BootBufferHeaderFrame(0, 8), now);
  Feed(esc, BootFrame(TBytes(8, 0)), now);
  EXPECT_THAT(Feed(esc, BootCmdFrame(CMD_PROG_FLASH, 1), now), ElementsAre(ERROR_BOUNDS));
  EXPECT_TRUE(esc.BootloaderAreaIntact());
}

TEST(SimEsc, OneWireEchoesAndTheCatalogueOffersIt) {
  TSimEsc esc;
  TBytes out;
  esc.Receive(BootSignFrame(BootSignText(BootVornix)), 0, out);
  out.clear();
  esc.Receive(BootCmdFrame(CMD_KEEP_ALIVE, 0), 1, out);
  EXPECT_THAT(out, ElementsAre(0xFD, 0x00, 0x40, 0x90, 0x30)); // the echo, then the answer
  auto device = CreateSimDevice("esc");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Description(), "Simulated ESC bootloader");
}

TEST(SimEsc, CommandLineOptions) {
  TSimEsc esc;
  std::string error;
  EXPECT_TRUE(esc.ApplyOption("mcu", "4706", error));
  EXPECT_EQ(esc.FlashSize(), 65536u);
  EXPECT_EQ(esc.PageSize(), 2048u);
  EXPECT_EQ(esc.SettingsAddress(), 0xF800u);
  EXPECT_TRUE(esc.ApplyOption("mcu", "0x3306", error));
  EXPECT_EQ(esc.FlashSize(), 32768u);
  EXPECT_TRUE(esc.ApplyOption("wires", "2", error));
  EXPECT_FALSE(esc.Config().OneWire);
  EXPECT_TRUE(esc.ApplyOption("rev", "101", error));
  EXPECT_EQ(esc.Config().BootloaderRev, 101);
  EXPECT_TRUE(esc.ApplyOption("fault", "split-answer", error));
  EXPECT_EQ(esc.Fault(), TSimEscFault::SplitAnswer);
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
  for (const TCase c : {TCase{2, 2}, TCase{0, 0}, TCase{-1, 3}}) {
    SCOPED_TRACE(c.After);
    auto esc = std::make_shared<TSimEsc>(TSimEscConfig{.OneWire = false});
    auto line = std::make_shared<TSimLine>(esc, TSimFaults{}, true);
    TSimChannel channel(line);
    ASSERT_TRUE(channel.Open("sim:unplug"));
    auto send = [&](const TBytes& frame) {
      TBytes back(16);
      const bool sent = channel.Write(frame.data(), frame.size(), 100);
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
