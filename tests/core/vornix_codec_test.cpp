/*
 * Tests how TVornix decodes and re-encodes a settings section. Sections built straight from the
 * byte layout by TSectionBuilder must round trip, whether plain, enciphered or inside a whole
 * flash image. Random and damaged inputs must re-encode stably. Short, erased, unknown or newer
 * sections must give the right status codes and error texts. Further tests cover single fields:
 * PWM fallback, the low-voltage offset, names, layout tags, revision texts, the flash counter, the
 * music note fix and info strings. Tests that may show message boxes install a scripted or quiet
 * user first, and the scripted ones also fix which messages appear and in what order.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/text.h"
#include "core/cipher_keys.h"
#include "core/mcu_info.h"
#include "core/settings_cipher.h"
#include "core/vornix.h"
#include "tests/core/settings_section_builder.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TBuiltSection;
using test::TSectionBuilder;

// Takes every message box without a word, for inputs that may show some.
class TQuietUser : public TUserInteraction {
public:
  // FScope is built from *this, so this object receives the message boxes for as long as it lives.
  TQuietUser() : FScope(*this) {}
  void ShowMessage(TMessageKind, const std::string&) override { ++Messages; }
  // Each question gets SafeAnswer for its kind, so no decode or encode waits for a reply.
  bool Ask(TQuestionKind kind, const std::string&) override { return SafeAnswer(kind); }
  // Text input is always refused, returning false.
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
  int Messages = 0;

private:
  TUserInteractionScope FScope;
};

// EXPECT rather than ASSERT lets the helper return a value. A failed write is recorded, and the
// bytes in out are still returned.
TBytes Encode(TVornix& v) {
  TBytes out;
  EXPECT_TRUE(v.WriteSetupToString(out));
  return out;
}

// A minimal valid section: firmware 32.80, layout 46, the given MCU and layout names.
TBytes PlainSection(const std::string& mcu = "STM32F051x6", const std::string& layout = "VX_GENERIC_30A") {
  TVornix v;
  v.SetLayout(layout);
  TBytes tag = TextToBytes("#Vornix_32*" + mcu + "#");
  // The MCU field is 32 bytes, and the tag text is padded to that width with 0xFF before ReadMCU.
  tag.resize(32, 0xFF);
  v.ReadMCU(tag);
  return Encode(v);
}

// Only bytes the builder marked Valid are compared. Other bytes were left at 0xFF by the builder,
// and the encoder may write anything there.
void ExpectKeepsValidBytes(const TBuiltSection& built, const TBytes& encoded, const std::string& what) {
  ASSERT_EQ(encoded.size(), 192u);
  for (std::size_t i = 0; i < 192; ++i)
    if (built.Valid[i]) {
      ASSERT_EQ(encoded[i], built.Bytes[i]) << what << " byte " << i << " layout " << built.Layout;
    }
  // The builder never sets bytes 35 and 47. These checks therefore show the encoder writes 0xFF
  // there on its own.
  EXPECT_EQ(encoded[47], 0xFF) << "flash counter is never written";
  EXPECT_EQ(encoded[35], 0xFF) << "dummy byte is never written";
}

TEST(VornixCodec, BuiltSectionsDecodeAndReencodeEveryValidByte) {
  TSectionBuilder builder(1234);
  // The fixed seed makes the 3000 random sections the same on every run, so a failing round number
  // can be reproduced.
  for (int round = 0; round < 3000; ++round) {
    const TBuiltSection built = builder.Make();
    TVornix v;
    ASSERT_EQ(v.ReadSetupFromBinString(built.Bytes), _SetupReadSuccess) << round << ": " << v.GetlastErrorMsg();
    EXPECT_EQ(v.MCU_DeviceID(), built.McuId);
    EXPECT_FALSE(v.IsEnciph());
    ExpectKeepsValidBytes(built, Encode(v), "round " + std::to_string(round));
  }
}

TEST(VornixCodec, EncipheredSectionsDecodeForEveryVariantKeyAndBase) {
  TSectionBuilder builder(99);
  std::mt19937 filler(7);
  const TRandomByteSource source = [&filler] { return static_cast<std::uint8_t>(filler()); };
  for (const TCipherVariant variant : {TCipherVariant::X, TCipherVariant::T}) {
    for (const bool alternate : {false, true}) {
      // SettingsPageAddress gives a different base for each image size, so both bases are used as
      // cipher addresses.
      for (const bool is64k : {false, true}) {
        for (int round = 0; round < 20; ++round) {
          const TBuiltSection built = builder.Make();
          const TBytes sealed =
              EncipherSettings(built.Bytes, variant, CipherKey(variant, alternate), SettingsPageAddress(is64k), source);
          // 192 bytes are 32 groups of six, each growing to eight, so the sealed section is 256
          // bytes.
          ASSERT_EQ(sealed.size(), 256u);
          TVornix v;
          const TSetupStatus status = v.ReadSetupFromBinString(sealed);
          EXPECT_TRUE(v.IsEnciph());
          // The alternate key gives _SetupAlternateKey rather than success and marks the release
          // kind as wrong. The revision is still read: a sub revision of 85 in byte 1 gives
          // FirmwareRev 3285.
          if (alternate) {
            EXPECT_EQ(status, _SetupAlternateKey);
            EXPECT_TRUE(v.IsAlternateSettingsKey());
            EXPECT_TRUE(v.IsWrongReleaseKind());
            EXPECT_EQ(v.FirmwareRev(), 3200 + built.Bytes[1]);
          } else {
            ASSERT_EQ(status, _SetupReadSuccess) << v.GetlastErrorMsg();
            ExpectKeepsValidBytes(built, Encode(v), "enciphered");
          }
        }
      }
    }
  }
}

TEST(VornixCodec, EncipheredSectionInsideAnImageOrWithATail) {
  TSectionBuilder builder(17);
  std::mt19937 filler(3);
  const TRandomByteSource source = [&filler] { return static_cast<std::uint8_t>(filler()); };
  // The settings page of a 64 KiB image, enciphered, with the rest of the page
  // holding other bytes: only its start is a section.
  const TBuiltSection built = builder.Make();
  // The image is filled with 0x5A, so the bytes after the 256 sealed ones are neither erased nor
  // part of the section. The section must be taken from 0xF800 and deciphered on its own.
  TBytes image(65536, 0x5A);
  const TBytes sealed = EncipherSettings(built.Bytes, TCipherVariant::X, CipherKey(TCipherVariant::X, false), 0xF800, source);
  std::copy(sealed.begin(), sealed.end(), image.begin() + 0xF800);
  TVornix v;
  ASSERT_EQ(v.ReadSetupFromBinString(image), _SetupReadSuccess) << v.GetlastErrorMsg();
  ExpectKeepsValidBytes(built, Encode(v), "image");

  // An enciphered erased start followed by other bytes is not an erased
  // section: the whole section decides that.
  TBytes erasedStart =
      EncipherSettings(TBytes(192, 0xFF), TCipherVariant::X, CipherKey(TCipherVariant::X, false), 0x7C00, source);
  // 256 sealed bytes that decipher to all 0xFF are reported as erased.
  EXPECT_EQ(v.ReadSetupFromBinString(erasedStart), _SetupErased);
  erasedStart.resize(512, 0x11);
  // Padded to 512 bytes with 0x11, the same start gives a read failure.
  EXPECT_EQ(v.ReadSetupFromBinString(erasedStart), _SetupReadFailed);
}

TEST(VornixCodec, ReencodingIsStableForAnyInput) {
  TQuietUser user;
  TSectionBuilder builder(4321);
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    TBytes x;
    // One round in three is random bytes up to 300 long, and the others change up to six bytes of
    // a valid section. Rounds divisible by 5 that take the second branch also cut the section to
    // 144..191 bytes.
    switch (round % 3) {
    case 0: // random bytes of random length
      x.resize(std::uniform_int_distribution<std::size_t>(0, 300)(random));
      for (auto& b : x) b = static_cast<std::uint8_t>(random());
      break;
    default: { // a valid section with a few bytes changed
      x = builder.Make().Bytes;
      const int flips = builder.Int(1, 6);
      for (int i = 0; i < flips; ++i)
        x[static_cast<std::size_t>(builder.Int(0, 191))] = static_cast<std::uint8_t>(builder.Int(0, 255));
      if (round % 5 == 0) x.resize(static_cast<std::size_t>(builder.Int(144, 191)));
    }
    }
    TVornix first;
    // The first status is ignored on purpose. Whatever it is, the first encoding must be a fixed
    // point: decoding y and encoding again gives y.
    first.ReadSetupFromBinString(x);
    const TBytes y = Encode(first);
    TVornix second;
    second.ReadSetupFromBinString(y);
    ASSERT_EQ(Encode(second), y) << "round " << round;
  }
}

TEST(VornixCodec, SectionSizesAndErasedSections) {
  TVornix v;
  // 143 bytes is one below the smallest size accepted. 144 bytes of 0xFF already get as far as the
  // erased check.
  EXPECT_EQ(v.ReadSetupFromBinString(TBytes(143, 0x00)), _SetupSectionTooSmall);
  EXPECT_EQ(v.GetlastErrorMsg(), "Setup section size too small: 143");
  // ReadSettingResult keeps the status of the last decode.
  EXPECT_EQ(v.ReadSettingResult(), _SetupSectionTooSmall);
  EXPECT_EQ(v.ReadSetupFromBinString(TBytes(144, 0xFF)), _SetupErased);
  EXPECT_EQ(v.GetlastErrorMsg(), "Setup section seems to be erased");
  // Plain and shorter than 192 bytes with no MCU tag: not deciphered.
  EXPECT_EQ(v.ReadSetupFromBinString(TBytes(191, 0x11)), _SetupReadFailed);
  EXPECT_EQ(v.GetlastErrorMsg(), "Unknown ESC\r\nSetup read failed for unknown reason");
  // Without a readable layout, the detected layout text is Unknown ESC, which also begins the
  // error message.
  EXPECT_EQ(v.DetectedESCLayout(), "Unknown ESC");
}

TEST(VornixCodec, ShortSectionReadsMissingNoteBytesAsErased) {
  TBytes section = PlainSection();
  // Bytes 144..191 hold the notes. Cutting the section at 150 keeps the first six, and the rest
  // read back as 0xFF.
  for (std::size_t i = 144; i < 192; ++i) section[i] = 0x21;
  section.resize(150);
  TVornix v;
  ASSERT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess);
  const TNoteArray& notes = v._Eep_Note_Array();
  for (std::size_t i = 0; i < NoteArraySize; ++i) EXPECT_EQ(notes[i], i < 6 ? 0x21 : 0xFF) << i;
}

TEST(VornixCodec, OutOfRangePwmByteFallsBackToADefaultInsideTheRange) {
  // The layout's PWM default (128) is meant for hardware with a wider range;
  // this ESC states none, so its range is 16..48.
  TBytes section = PlainSection("STM32F051x6", "VX_MINI_12A");
  section[5] = 128;
  TVornix v;
  ASSERT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess);
  // 128 lies outside 16..48 and decodes as 48, the top of that range. The same 48 is written back
  // to byte 5 and shown as 48 kHz.
  EXPECT_EQ(v.GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID), 48);
  EXPECT_EQ(v.GetParameterValueDesc(Eep_Pgm_Pwm_Frequency_Lo_ID, v.GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID)), "48 kHz");
  EXPECT_EQ(Encode(v)[5], 48);
}

TEST(VornixCodec, SectionIsCutFromTheEndOfAFlashImage) {
  const TBytes section = PlainSection("STM32G071x6");
  for (const std::size_t imageSize : {32768u, 65536u}) {
    TBytes image(imageSize, 0x00);
    // The section sits at 0x7C00 in a 32 KiB image and at 0xF800 in a 64 KiB one.
    // CutSettingsSection keeps from there to the end: 32768 − 0x7C00 = 1024 and 65536 − 0xF800 =
    // 2048 bytes.
    const std::size_t at = imageSize == 65536 ? 0xF800 : 0x7C00;
    std::copy(section.begin(), section.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_EQ(CutSettingsSection(image).size(), imageSize == 65536 ? 2048u : 1024u);
    TVornix v;
    EXPECT_EQ(v.ReadSetupFromBinString(image), _SetupReadSuccess) << imageSize;
    EXPECT_EQ(v.MCU_Name(), "STM32G071x6");
    // Is_64k holds for both image sizes, so it does not come from the size of the image.
    EXPECT_TRUE(v.Is_64k());
  }
  // Exactly 0x7C00 bytes is not an image: the input is the section.
  EXPECT_EQ(CutSettingsSection(TBytes(0x7C00, 0)).size(), 0x7C00u);
}

TEST(VornixCodec, RevisionAcceptance) {
  struct TCase {
    int Main, Sub, Layout;
    TSetupStatus Status;
  };
  // As the cases show, a released sub revision must carry exactly its layout revision (32.80 with
  // 46 only). A beta also accepts higher layouts up to 48 (32.81 with 46 and 48). Layouts 49..51
  // count as newer firmware, 52 fails, and only main revision 33 is reported as newer rather than
  // failing.
  const TCase cases[] = {
      {32, 80, 46, _SetupReadSuccess},
      {32, 80, 47, _SetupReadFailed},
      {32, 80, 45, _SetupReadFailed},
      {32, 81, 46, _SetupReadSuccess},
      {32, 81, 48, _SetupReadSuccess},
      {32, 81, 49, _SetupUnsupportedRevision},
      {32, 81, 51, _SetupUnsupportedRevision},
      {32, 81, 52, _SetupReadFailed},
      {32, 95, 48, _SetupUnsupportedRevision},
      {32, 30, 40, _SetupReadSuccess},
      {32, 40, 41, _SetupReadSuccess},
      {32, 60, 42, _SetupReadSuccess},
      {32, 70, 44, _SetupReadSuccess},
      {33, 0, 40, _SetupUnsupportedRevision},
      {41, 0, 40, _SetupReadFailed},
      {30, 0, 40, _SetupReadFailed},
      {32, 100, 48, _SetupReadFailed},
      // A sub revision of 90 and above on its own layout revision is a newer
      // firmware (the question), on an older layout it is not readable.
      {32, 90, 48, _SetupUnsupportedRevision},
      {32, 99, 53, _SetupUnsupportedRevision},
      {32, 90, 46, _SetupReadFailed},
  };
  for (const TCase& c : cases) {
    TBytes section = PlainSection();
    section[0] = static_cast<std::uint8_t>(c.Main);
    section[1] = static_cast<std::uint8_t>(c.Sub);
    section[2] = static_cast<std::uint8_t>(c.Layout);
    TVornix v;
    EXPECT_EQ(v.ReadSetupFromBinString(section), c.Status) << c.Main << "." << c.Sub << " layout " << c.Layout;
  }
  TBytes section = PlainSection();
  section[1] = 95;
  section[2] = 48;
  TVornix v;
  v.ReadSetupFromBinString(section);
  // The message names the layout found, the newest supported revision and the revision found.
  EXPECT_EQ(v.GetlastErrorMsg(), "Found ESC Type: \"VX_GENERIC_30A\".\r\nThis application supports firmware up to revision "
                                 "32.80.\r\nFound firmware revision: 32.95");
}

TEST(VornixCodec, MainRevision31IsAPrereleaseKindWithDefaults) {
  TBytes section = PlainSection();
  section[0] = 31;
  // Byte 3 is stored as 2, yet the direction reads as 1 for this kind: the stored byte is not
  // used.
  section[3] = 2;
  TVornix v;
  EXPECT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess);
  EXPECT_TRUE(v.IsWrongReleaseKind());
  EXPECT_FALSE(v.IsVornix32Beta());
  EXPECT_EQ(v.GetParameterValue(Eep_Pgm_Direction_ID), 1);
}

TEST(VornixCodec, McuTagToIdentifier) {
  struct TCase {
    std::string Tag;
    TSetupStatus Status;
    std::uint16_t Id;
  };
  // A tag missing its closing # or naming an unknown MCU is an MCU ID error and leaves the
  // identifier at 0. A tag with 31 is a plain read failure.
  const TCase cases[] = {
      {"#Vornix_32*AT32F421#", _SetupReadSuccess, 0x1506}, {"#Vornix_32*GD32E230x6#", _SetupReadSuccess, 0x3706},
      {"#Vornix_32*AT32F421", _SetupMCUid_Error, 0},       {"#Vornix_32*XY123#", _SetupMCUid_Error, 0},
      {"#Vornix_31*AT32F421#", _SetupReadFailed, 0},
  };
  for (const TCase& c : cases) {
    TVornix v;
    TBytes tag = TextToBytes(c.Tag);
    tag.resize(32, 0xFF);
    EXPECT_EQ(v.ReadMCU(tag), c.Status) << c.Tag;
    EXPECT_EQ(v.MCU_DeviceID(), c.Id) << c.Tag;
  }
  TVornix v;
  TBytes section = PlainSection("MM32SPIN05");
  ASSERT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess);
  EXPECT_EQ(v.MCU_Name(), "MM32SPIN05");
  EXPECT_EQ(v._Eep_ESC_MCU(), "#Vornix_32*MM32SPIN05#");
  EXPECT_TRUE(v.UsesT2());
  // Byte 108 is index 12 of the MCU field at 96, the second M of MM32, which turns the name into
  // MQ32.
  section[108] = 'Q';
  EXPECT_EQ(v.ReadSetupFromBinString(section), _SetupMCUid_Error);
  // The tag's 0xFF padding is not part of the text.
  EXPECT_EQ(v.GetlastErrorMsg(), "Found ESC Type: \"VX_GENERIC_30A\".\r\nMCU ID error!\r\n\"#Vornix_32*MQ32SPIN05#\"\r\n\r\n"
                                 "Unflashed, erased or invald ESC type?");
}

TEST(VornixCodec, FailedDecodeIsLoggedShownOnRequestAndKeepsItsText) {
  test::TLogSession log;
  test::TScriptedInteraction user;
  // Only the first decode passes true and may show the message. Both decodes are logged, so the
  // log has two lines while the user sees one message.
  user.ExpectMessage(TMessageKind::mkError, "Setup section seems to be erased");
  TVornix v;
  EXPECT_EQ(v.ReadSetupFromBinString(TBytes(192, 0xFF), true), _SetupErased);
  EXPECT_EQ(v.ReadSetupFromBinString(TBytes(160, 0xFF), false), _SetupErased);
  EXPECT_EQ(test::LogLines(MessageLog().Tree()),
            (std::vector<std::string>{"0|Setup section seems to be erased", "0|Setup section seems to be erased"}));
  user.Verify();
}

TEST(VornixCodec, FailedDecodeKeepsItsErrorTextAndResetsTheObject) {
  TVornix v;
  ASSERT_EQ(v.ReadSetupFromBinString(PlainSection()), _SetupReadSuccess);
  // A failed decode clears the layout and MCU of the earlier good one but keeps its own error
  // text. The next success empties that text.
  EXPECT_EQ(v.ReadSetupFromBinString(TBytes(10, 0)), _SetupSectionTooSmall);
  EXPECT_EQ(v.GetlastErrorMsg(), "Setup section size too small: 10");
  EXPECT_EQ(v._Eep_ESC_Layout(), "");
  EXPECT_EQ(v.MCU_DeviceID(), 0);
  ASSERT_EQ(v.ReadSetupFromBinString(PlainSection()), _SetupReadSuccess);
  EXPECT_EQ(v.GetlastErrorMsg(), "");
}

TEST(VornixCodec, DecodeDoesNotDependOnTheEscDecodedBefore) {
  // First an ESC with a programmable PWM range and voltage sensing, then one without.
  TVornix rich;
  rich.SetParameterValue(Eep_Hw_Pwm_Freq_Min_ID, 8);
  rich.SetParameterValue(Eep_Hw_Pwm_Freq_Max_ID, 96);
  rich.SetParameterValue(Eep_Hw_Voltage_Sense_Capable_ID, 60);
  rich.SetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID, 90);
  TBytes tag = TextToBytes("#Vornix_32*STM32F051x6#");
  tag.resize(32, 0xFF);
  rich.ReadMCU(tag);
  rich.SetLayout("A");
  const TBytes richSection = Encode(rich);
  const TBytes plain = PlainSection();

  TVornix reused, fresh;
  ASSERT_EQ(reused.ReadSetupFromBinString(richSection), _SetupReadSuccess);
  // After decoding the plain section, the reused object must encode exactly like a fresh one. No
  // value of the first ESC, such as its PWM range or voltage sensing, may carry over.
  EXPECT_EQ(reused.GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID), 90);
  reused.ReadSetupFromBinString(plain);
  fresh.ReadSetupFromBinString(plain);
  EXPECT_EQ(Encode(reused), Encode(fresh));
  // A failed decode resets to the same defaults as a new object.
  ASSERT_EQ(reused.ReadSetupFromBinString(richSection), _SetupReadSuccess);
  reused.ReadSetupFromBinString(TBytes(10, 0));
  TVornix brandNew;
  // Every parameter id from 0 to ParameterCount − 1 must hold the same value as in a new object.
  for (int i = 0; i < ParameterCount; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    EXPECT_EQ(reused.GetParameterValue(id), brandNew.GetParameterValue(id)) << ParameterKeyName(id);
  }
}

TEST(VornixCodec, LowVoltageProtectionOffset) {
  struct TCase {
    std::uint8_t Stored;
    std::uint16_t Value;
  };
  // With sense byte 48 at 30, a stored 0 reads as 0, 27 as 3 and 40 as 16, so 24 is taken off. 41
  // falls back to the default 6. Encoding adds the 24 again, so 3 is written as 27.
  const TCase cases[] = {{0, 0}, {27, 3}, {24 + 16, 16}, {24 + 17, 6 /* default of sense 30 */}};
  for (const TCase& c : cases) {
    TBytes section = PlainSection();
    section[48] = 30;
    section[16] = c.Stored;
    TVornix v;
    ASSERT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess);
    EXPECT_EQ(v.GetParameterValue(Eep_Pgm_Volt_Prot_ID), c.Value) << int(c.Stored);
    v.SetParameterValue(Eep_Pgm_Volt_Prot_ID, 0);
    EXPECT_EQ(Encode(v)[16], 0);
    v.SetParameterValue(Eep_Pgm_Volt_Prot_ID, 3);
    EXPECT_EQ(Encode(v)[16], 27);
  }
}

TEST(VornixCodec, NamesAreTrimmedCutAndNeverReserved) {
  test::TScriptedInteraction user;
  user.ExpectMessage(TMessageKind::mkError, "Unable to set reserved word \"**FLASH*FAILED**\"")
      .ExpectMessage(TMessageKind::mkError, "Unable to set reserved word \"*****INVALID****\"");
  TVornix v;
  // The name is trimmed and stored as 16 bytes padded with spaces, and _Eep_Name returns it
  // without the padding. The two trailing non-ASCII characters are not kept.
  EXPECT_TRUE(v.Set_Eep_Name("  ESC1 \xC3\xBF\xC3\xBF"));
  EXPECT_EQ(v._Eep_Name_Bytes(), TextToBytes("ESC1            "));
  EXPECT_EQ(v._Eep_Name(), "ESC1");
  EXPECT_TRUE(v.Set_Eep_Name("A name that is far too long"));
  // A longer name is cut to its first 16 characters.
  EXPECT_EQ(v._Eep_Name(), "A name that is f");
  EXPECT_EQ(v._Eep_Name_Bytes().size(), 16u);
  for (const char* reserved : {"**FLASH*FAILED**", "*****INVALID****"}) {
    // A reserved word is refused with a message and the earlier name stays.
    EXPECT_FALSE(v.Set_Eep_Name(reserved));
    EXPECT_EQ(v._Eep_Name(), "A name that is f");
    EXPECT_EQ(v.LastMessage(), std::string("Unable to set reserved word \"") + reserved + "\"");
  }
  TBytes section = PlainSection();
  const TBytes marker = FlashFailedMarker();
  // Writing FlashFailedMarker into the 16-byte name field at 128 makes the decoded section report
  // a failed flash.
  std::copy(marker.begin(), marker.end(), section.begin() + 128);
  ASSERT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess);
  EXPECT_TRUE(v.IsFlashFailed());
  EXPECT_FALSE(v.IsSettingsRestored());
}

TEST(VornixCodec, LayoutTagsAndNameFixes) {
  TVornix v;
  // An empty layout name is refused.
  EXPECT_FALSE(v.SetLayout(""));
  // A misspelled name is stored as given between # marks, space-padded to 32 bytes, while
  // _Eep_ESC_Layout reports the corrected name and IsNeedLayoutNameFix is set.
  EXPECT_TRUE(v.SetLayout("VX_GENRIC_30A"));
  EXPECT_EQ(v._Eep_ESC_Layout_Org_Bytes(), TextToBytes("#VX_GENRIC_30A#                 "));
  EXPECT_TRUE(v.IsNeedLayoutNameFix());
  EXPECT_EQ(v._Eep_ESC_Layout(), "VX_GENERIC_30A");
  // A leading # in the input is not stored as part of the name.
  EXPECT_TRUE(v.SetLayout("#ABC"));
  EXPECT_EQ(v.ESC_Layout_Org_Str(), "ABC");
  EXPECT_FALSE(v.IsNeedLayoutNameFix());
  const std::string longName(40, 'L');
  // A 40-character name is cut to 30, so both # marks still fit in 32 bytes.
  EXPECT_TRUE(v.SetLayout(longName));
  const TBytes& tag = v._Eep_ESC_Layout_Org_Bytes();
  ASSERT_EQ(tag.size(), 32u);
  EXPECT_EQ(tag.front(), '#');
  EXPECT_EQ(tag.back(), '#');
  EXPECT_EQ(v.ESC_Layout_Org_Str(), std::string(30, 'L'));
}

TEST(VornixCodec, RevisionTextsAndFlags) {
  struct TCase {
    int Sub;
    const char* Text;
    bool Banned;
  };
  // Traced: 80 prints as 32.8 and 50 as 32.5, while 2 prints as 32.02 and 0 as 32.0. Of these sub
  // revisions only 2, 25 and 50 are banned from flashing.
  const TCase cases[] = {{80, "32.8", false}, {95, "32.95", false}, {0, "32.0", false},  {2, "32.02", true},
                         {25, "32.25", true}, {50, "32.5", true},   {51, "32.51", false}};
  for (const TCase& c : cases) {
    TVornix v;
    v.SetParameterValue(Eep_FW_Sub_Revision_ID, static_cast<std::uint16_t>(c.Sub));
    EXPECT_EQ(v.FirmwareRevStr(), c.Text);
    EXPECT_EQ(v.IsBannedFromFlashRevision(), c.Banned) << c.Sub;
  }
  TVornix v;
  // A new object reports 32_8, with an underscore, and a flash counter of 0.
  EXPECT_EQ(v.FirmwareRev_Str(), "32_8");
  EXPECT_EQ(v.FlashCounter(), 0);
  TBytes section = PlainSection();
  // A stored 0xFF counts 0; otherwise the count is the stored byte plus one, capped at 9. Traced:
  // 0 → 1, 7 → 8, 8 → 9, 200 → 9.
  for (const auto& [stored, count] : {std::pair{0xFF, 0}, {0, 1}, {7, 8}, {8, 9}, {200, 9}}) {
    section[47] = static_cast<std::uint8_t>(stored);
    v.ReadSetupFromBinString(section);
    EXPECT_EQ(v.FlashCounter(), count) << stored;
  }
  // The next ESC's erased section has no count of its own.
  section[47] = 3;
  ASSERT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess);
  EXPECT_EQ(v.FlashCounter(), 4);
  // An erased section resets the count to 0 instead of keeping the 4 read before.
  EXPECT_EQ(v.ReadSetupFromBinString(TBytes(192, 0xFF)), _SetupErased);
  EXPECT_EQ(v.FlashCounter(), 0);
}

TEST(VornixCodec, MusicNoteFixOnlyForTheTwoMcusAndOldLayouts) {
  test::TScriptedInteraction user;
  for (const auto& [mcu, layoutRev, fixed] :
       {std::tuple{"AT32F415", 46, true}, {"AT32F413", 41, true}, {"AT32F415", 48, false}, {"AT32F421", 46, false}}) {
    TBytes section = PlainSection(mcu);
    section[0] = 32;
    // Each layout revision gets a sub revision it is accepted with: 32.81 for 48, 32.40 for 41 and
    // 32.80 for 46.
    section[1] = layoutRev == 48 ? 81 : layoutRev == 41 ? 40 : 80;
    section[2] = static_cast<std::uint8_t>(layoutRev);
    // With the fix, a low nibble of 0 or 1 becomes 2 and the high nibble is kept (0x40 → 0x42,
    // 0x81 → 0x82). 0x85 is left alone.
    section[144] = 0x40; // C
    section[145] = 0x81; // C#
    section[146] = 0x85;
    TVornix v;
    ASSERT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess) << v.GetlastErrorMsg();
    // The message is expected only after the decode, so the fix and its message must come from
    // Encode.
    if (fixed)
      user.ExpectMessage(TMessageKind::mkInfo, "Applied bugfix for start up music (firmware <= 32.8).\\nReplaced notes "
                                               "\"C\", \"C#\", \"Db\" with note \"D\".");
    const TBytes out = Encode(v);
    user.Verify();
    EXPECT_EQ(out[144], fixed ? 0x42 : 0x40) << mcu << " " << layoutRev;
    EXPECT_EQ(out[145], fixed ? 0x82 : 0x81);
    EXPECT_EQ(out[146], 0x85);
    // A note byte not set in the section stays 0xFF.
    EXPECT_EQ(out[147], 0xFF);
    EXPECT_EQ(v.LastMessage().empty(), !fixed);
  }
}

TEST(VornixCodec, InfoTexts) {
  TBytes section = PlainSection();
  section[128] = 'M';
  section[129] = '1';
  TVornix v;
  ASSERT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess);
  // The short info string starts with the two-character name written into bytes 128 and 129.
  EXPECT_EQ(v.GetShortInfoString(), "M1 - VX_GENERIC_30A - Rev. 32.8 - Multi");
  EXPECT_EQ(v.GetESCLayoutRevInfoString(), "VX_GENERIC_30A - Rev. 32.8 - Multi");
  EXPECT_EQ(v.DetectedESCLayout(), "Found ESC Type: \"VX_GENERIC_30A\".");
  const std::string info = v.GetInfoString();
  EXPECT_EQ(
      info.rfind("Name: M1\r\nVornix Rev.: 32.8\r\nESC Layout: VX_GENERIC_30A\r\nESC Mode: Multi\r\nESC MCU: STM32F051x6\r\n", 0),
      0u)
      << info;
  EXPECT_NE(info.find("Motor Direction: Normal\r\n"), std::string::npos);
  EXPECT_EQ(info.find("Low Voltage Protection"), std::string::npos) << "not valid without voltage sensing";
  section[128] = ' ';
  section[129] = ' ';
  v.ReadSetupFromBinString(section);
  // A blank name is shown as Noname, while GetShortInfoString2 leaves the name out.
  EXPECT_EQ(v.GetShortInfoString(), "Noname - VX_GENERIC_30A - Rev. 32.8 - Multi");
  EXPECT_EQ(v.GetShortInfoString2(), "VX_GENERIC_30A - Rev. 32.8 - Multi");
  // After Invalidate, the full info string is empty.
  v.Invalidate();
  EXPECT_EQ(v.GetInfoString(), "");
}

} // namespace
} // namespace vornix
