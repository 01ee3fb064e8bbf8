/*
 * Checks the settings decode command from end to end. Section builds a settings section through
 * TVornix. WriteBytes stores that section, or an image holding it, in a temporary folder.
 * RunVornix runs the program on the file, and each test checks the exit code, standard output and
 * standard error. The cases cover plain and JSON output, a name holding control characters, an
 * enciphered image, and input that cannot be decoded.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "core/cipher_keys.h"
#include "core/settings_cipher.h"
#include "core/vornix.h"
#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;

// Returns the bytes that WriteSetupToString produces. The MCU tag is padded to 32 bytes with 0xFF
// before ReadMCU, and the name, ramp-up power, voltage sense value and first note set here are the
// values the decode tests look for.
TBytes Section() {
  TVornix v;
  v.SetLayout("VX_GENERIC_30A");
  v.Set_Eep_Name("Front");
  TBytes tag = TextToBytes("#Vornix_32*STM32F051x6#");
  tag.resize(32, 0xFF);
  v.ReadMCU(tag);
  v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 77);
  v.SetParameterValue(Eep_Hw_Voltage_Sense_Capable_ID, 40);
  TNoteArray notes = v._Eep_Note_Array();
  notes[0] = 0x89; // A, 1/2
  v.Set_Eep_Note_Array(notes);
  TBytes out;
  v.WriteSetupToString(out);
  return out;
}

std::string WriteBytes(const vornix::test::TTempDir& dir, const std::string& name, const TBytes& bytes) {
  const std::string path = dir.File(name);
  vornix::test::WriteFileText(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

TEST(SettingsDecodeCommand, PrintsSettingsFileKeysInTheirOrder) {
  vornix::test::TTempDir dir;
  const auto r = RunVornix({"settings", "decode", WriteBytes(dir, "s.bin", Section())});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // rfind with a start of 0 can only match at the very beginning, so this checks that the output
  // opens with exactly these eight lines in this order.
  EXPECT_EQ(r.Out.rfind("Eep_Name=Front\nEep_ESC_Layout=VX_GENERIC_30A\nEep_ESC_Mode=2\nEep_FW_Main_Revision=32\n"
                        "Eep_FW_Sub_Revision=80\nEep_Layout_Revision=46\nEep_Pgm_Direction=1\nEep_Pgm_Rampup_Pwr=77\n",
                        0),
            0u)
      << r.Out;
  EXPECT_NE(r.Out.find("\nEep_Pgm_Volt_Prot=0\n"), std::string::npos);
  EXPECT_EQ(r.Out.find("Eep_Pgm_Pwm_Freq="), std::string::npos) << "not in layout 46";
  EXPECT_NE(r.Out.find("\nEep_Hw_Voltage_Sense_Capable=40\n"), std::string::npos);
  EXPECT_NE(r.Out.find("\nEep_Note_Array=A42\n"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("Eep_FlashCounter"), std::string::npos);
}

TEST(SettingsDecodeCommand, ControlCharactersInTheNameStayOnItsLineAndAwayFromTheTerminal) {
  vornix::test::TTempDir dir;
  TVornix v;
  // Starts from a section that reads back as a success, then rewrites only the name.
  ASSERT_EQ(v.ReadSetupFromBinString(Section()), _SetupReadSuccess);
  // LF, ESC, DEL and the 8-bit CSI (U+009B) inside the 16 name bytes.
  v.Set_Eep_Name("A\nB\x1b[2JC\x7f\xC2\x9B"
                 "1m");
  TBytes section;
  v.WriteSetupToString(section);
  const auto r = RunVornix({"settings", "decode", WriteBytes(dir, "s.bin", section)});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Traced: the line feed becomes a space, the escape byte becomes a question mark, DEL becomes
  // another, and the two bytes of U+009B become a single one. Printable text is kept, which gives
  // the line shown.
  EXPECT_EQ(r.Out.substr(0, r.Out.find('\n')), "Eep_Name=A B?[2JC??1m");
}

TEST(SettingsDecodeCommand, JsonFromAnEncipheredImage) {
  vornix::test::TTempDir dir;
  TBytes image(32768, 0xFF);
  // The section is sealed for position 0x7C00, where it is then copied, inside an image otherwise
  // filled with 0xFF. The byte source given always returns 0x33.
  const TBytes sealed = EncipherSettings(Section(), TCipherVariant::X, CipherKey(TCipherVariant::X, false), 0x7C00,
                                         [] { return std::uint8_t{0x33}; });
  std::copy(sealed.begin(), sealed.end(), image.begin() + 0x7C00);
  const auto r = RunVornix({"--json", "settings", "decode", WriteBytes(dir, "image.bin", image)});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto doc = nlohmann::json::parse(r.Out);
  EXPECT_EQ(doc["mcu"], "STM32F051x6");
  EXPECT_EQ(doc["enciphered"], true);
  EXPECT_EQ(doc["settings"]["Eep_Pgm_Rampup_Pwr"], 77);
  EXPECT_EQ(doc["settings"]["Eep_Name"], "Front");
}

TEST(SettingsDecodeCommand, UndecodableInputAndUsage) {
  vornix::test::TTempDir dir;
  // 192 bytes of 0xFF are reported as erased, while 100 bytes are refused for their size. Both
  // exit with 1 and print nothing on standard output.
  const auto erased = RunVornix({"settings", "decode", WriteBytes(dir, "erased.bin", TBytes(192, 0xFF))});
  EXPECT_EQ(erased.Code, 1);
  EXPECT_EQ(erased.Err, "Setup section seems to be erased\n");
  EXPECT_TRUE(erased.Out.empty());
  const auto small = RunVornix({"settings", "decode", WriteBytes(dir, "small.bin", TBytes(100, 1))});
  EXPECT_EQ(small.Code, 1);
  EXPECT_EQ(small.Err, "Setup section size too small: 100\n");
  EXPECT_EQ(RunVornix({"settings", "decode", dir.File("missing.bin")}).Code, 1);
  const auto folder = RunVornix({"settings", "decode", dir.Path()});
  EXPECT_EQ(folder.Code, 1);
  EXPECT_EQ(folder.Err, "Unable to read \"" + dir.Path() + "\": it is a folder, not a file.\n");
  EXPECT_EQ(RunVornix({"settings", "decode"}).Code, 2);
  EXPECT_EQ(RunVornix({"settings", "show", "x"}).Code, 2);
}

} // namespace
} // namespace vornix::cli
