// Frames, CRC, boot answer parsing and image cutting of the bootloader link.
#include <gmock/gmock.h>

#include "protocols/bootloader.h"
#include "protocols/device_operations.h"
#include "protocols/keep_alive_timer.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(BootloaderFrames, ExactBytesOnTheWire) {
  EXPECT_THAT(BootSignFrame(BootSignText(BootVornix)),
              ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0x0D, 0x56, 0x6F, 0x72, 0x6E, 0x69, 0x78, 0x8C, 0xE8));
  EXPECT_THAT(BootCmdFrame(CMD_KEEP_ALIVE, 0), ElementsAre(0xFD, 0x00, 0x40, 0x90));
  EXPECT_THAT(BootAddressFrame(0x7C00), ElementsAre(0xFF, 0x00, 0x7C, 0x00, 0x10, 0xD4));
  EXPECT_THAT(BootBufferHeaderFrame(0, 1024), ElementsAre(0xFE, 0x00, 0x04, 0x00, 0x33, 0x28));
  // The restart command is four zero bytes: its CRC over two zeros is zero.
  EXPECT_THAT(BootCmdFrame(CMD_RUN, 0), ElementsAre(0, 0, 0, 0));
  // CRC-16/ARC check value.
  EXPECT_EQ(BootCRC16(TextToBytes("123456789")), 0xBB3D);
  EXPECT_EQ(BootInfoSize(BootVornix), 9);
  EXPECT_EQ(BootInfoSize(BootClassic), 256);
}

TEST(BootloaderFrames, BootAnswerOfA32BitEsc) {
  const TBootInfo r = ParseBootInfo({0x51, 0x56, 0x5A, 0x66, 0x33, 0x06, 0x01, 0x08, 0x30});
  ASSERT_TRUE(r.Valid);
  EXPECT_EQ(r.MCUIdRaw, 0x3306);
  EXPECT_EQ(r.brOK, 0x30);
  EXPECT_THAT(r.Info.BootloaderInformation, ElementsAre('Q', 'V', 'Z', 102));
  EXPECT_EQ(r.Info.BootloaderVersion, 1);
  EXPECT_EQ(r.Info.BootloaderPages, 8);
  EXPECT_EQ(r.Info.BuffersizeForData, 1024);
  EXPECT_GT(r.Info.MCUidx, 0);
  EXPECT_FALSE(r.Info.VersioningSupported);
}

TEST(BootloaderFrames, BootAnswerFieldsAndFlags) {
  // A leading '0' is no part of the information; versioning adds four bytes
  // read from the acknowledge backwards.
  const TBootInfo v = ParseBootInfo({0x30, 'Q', 'V', 'Z', 'e', 0x47, 0x06, 0x02, 0x04, 4, 3, 2, 1, 0x39});
  ASSERT_TRUE(v.Valid);
  EXPECT_THAT(v.Info.BootloaderInformation, ElementsAre('Q', 'V', 'Z', 'e'));
  EXPECT_EQ(v.MCUIdRaw, 0x4706);
  EXPECT_TRUE(v.Info.VersioningSupported);
  EXPECT_TRUE(v.Info.CryptSupported);
  EXPECT_FALSE(v.Info.FLASH_Encrypted);
  EXPECT_THAT(v.Info.Software_Version, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(AckToText(0x39, true), "SUCCESS|FLAG_Crypt|FLAG_Versioning");
  EXPECT_EQ(AckToText(0x39, false), "SUCCESS");
  EXPECT_EQ(AckToText(0xC9, true), "ERROR_COM_ECHO");
  EXPECT_EQ(AckToText(0x12, true), "UNKNOWN ACK");
}

TEST(BootloaderFrames, MalformedBootAnswersAreInvalidAndNeverReadOutOfBounds) {
  const std::vector<TBytes> answers = {
      {},                                                     // nothing
      {0x30},                                                 // acknowledge only
      {'Q', 'V', 0x30},                                       // acknowledge too early
      {0x33, 0x06, 0x01, 0x08, 0x30, 0x30},                   // no room for the text
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x38},                   // versioning flag but no room for the fields
      {'Q', 'V', 'Z', 0x33, 0x06, 0x01, 0x08, 0x30},          // text of three bytes
      {'Q', 'V', 'X', 'f', 0x33, 0x06, 0x01, 0x08, 0x30},     // wrong text
      {'Q', 'V', 'Z', 0x31, 0x33, 0x06, 0x01, 0x08, 0x30},    // revision byte below '2'
      {0xC1, 0xC1, 0xC1, 0xC1, 0xC1, 0xC1, 0xC1, 0xC1, 0xC1}, // no acknowledge at all
  };
  for (const TBytes& a : answers) EXPECT_FALSE(ParseBootInfo(a).Valid) << ::testing::PrintToString(a);
  // An SiLabs part answers validly; the connect refuses it later.
  EXPECT_TRUE(ParseBootInfo({'Q', 'V', 'Z', 'f', 0xF3, 0x30, 0x01, 0x08, 0x30}).Valid);
}

TEST(FlashImage, PiecesInWriteOrderWithTheMainPieceTrimmed) {
  TBytes image(0x8000, 0xFF);
  image[0x2900 + 16] = 0x12;
  image[0x2000] = 0xAA;
  for (std::size_t i = 0; i < 1024; ++i) image[0x7C00 + i] = static_cast<std::uint8_t>(i);
  TFlashImagePieces split = CutFlashImage(image, 0x7C00, 1024, true);
  EXPECT_EQ(split.MainStart, 0x2900u);
  EXPECT_EQ(split.Main.size(), 24u); // the last fill-free byte at offset 16, rounded to 8
  EXPECT_EQ(split.First.size(), 0x800u);
  EXPECT_EQ(split.First[0], 0xAA);
  EXPECT_EQ(split.Last.size(), 0x100u);
  EXPECT_EQ(split.SettingsImage.size(), 1024u);
  EXPECT_EQ(split.SettingsImage[5], 5);

  TBytes blank(0x8000, 0xFF);
  TFlashImagePieces plain = CutFlashImage(blank, 0x7C00, 1024, false);
  EXPECT_EQ(plain.MainStart, 0x2000u);
  EXPECT_TRUE(plain.Main.empty());
  EXPECT_TRUE(plain.First.empty());
  EXPECT_TRUE(plain.Last.empty());
  // A 64 KiB image: the settings page lies beyond 0xFFFF only at its end.
  TBytes big(0x10000, 0xFF);
  big[0xF800 + 2047] = 7;
  EXPECT_EQ(CutFlashImage(big, 0xF800, 2048, false).SettingsImage.back(), 7);
}

TEST(KeepAliveTimer, FiresOnlyAfterAFullIdlePeriod) {
  TKeepAliveTimer t;
  t.SetInterval(1000);
  EXPECT_FALSE(t.Due(5000));
  t.Start(5000);
  EXPECT_FALSE(t.Due(5999));
  EXPECT_TRUE(t.Due(6000));
  EXPECT_FALSE(t.Due(6500));
  t.Start(6500); // an exchange restarts the period
  EXPECT_FALSE(t.Due(7000));
  EXPECT_TRUE(t.Due(7500));
  t.Stop();
  EXPECT_FALSE(t.Due(100000));
  t.SetInterval(0);
  t.Start(0);
  EXPECT_FALSE(t.Enabled());
}

} // namespace
} // namespace vornix
