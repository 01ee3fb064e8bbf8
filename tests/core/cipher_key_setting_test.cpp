/*
 * Tests how key files replace the process-wide cipher keys. CipherKeySetting saves every variant
 * and alternate key before each test and puts them back afterwards, because SetCipherKey changes
 * them for the whole process. The tests load files through LoadCipherKeysFile or the StartUp
 * helper, then read the keys back through CipherKey and compare them with the saved ones.
 */
#include <gtest/gtest.h>

#include "base/app_folders.h"
#include "base/startup.h"
#include "core/cipher_keys.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

// Puts the process's keys back after each test: other tests rely on the built-in ones.
class CipherKeySetting : public ::testing::Test {
protected:
  void SetUp() override {
    for (auto v : {TCipherVariant::X, TCipherVariant::T})
      for (bool alt : {false, true}) FSaved.push_back(CipherKey(v, alt));
  }
  void TearDown() override {
    std::size_t i = 0;
    // The loops must visit variants and alternates in the same order as SetUp, so that index i
    // matches the key saved for it.
    for (auto v : {TCipherVariant::X, TCipherVariant::T})
      for (bool alt : {false, true}) SetCipherKey(v, alt, FSaved[i++]);
  }
  std::vector<TCipherKey> FSaved;
  test::TTempDir FDir;
};

TEST_F(CipherKeySetting, AKeyFileReplacesTheKeysItNames) {
  test::WriteFileText(FDir.File("keys.ini"), "[CipherKeys]\r\nT_Alternate=000102030405060708090a0B0c0D0e0F\r\n");
  std::string error;
  ASSERT_TRUE(LoadCipherKeysFile(FDir.File("keys.ini"), error)) << error;
  // Each group of four hex bytes becomes one word, low byte first: 00 01 02 03 give 0x03020100.
  // Mixed-case digits are accepted.
  EXPECT_EQ(CipherKey(TCipherVariant::T, true), (TCipherKey{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}));
  EXPECT_EQ(CipherKey(TCipherVariant::X, false), FSaved[0]);
}

TEST_F(CipherKeySetting, AFaultyKeyFileChangesNothingAndNeverShowsTheKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"[CipherKeys]\nX=00112233445566778899aabbccddeeff\nT=0011\n", "\"T\""},
      {"[CipherKeys]\nX=00112233445566778899aabbccddeefg\n", "\"X\""},
      {"[CipherKeys]\nX_Alternate=$0112233445566778899aabbccddeeff\n", "\"X_Alternate\""},
  };
  for (auto [text, named] : cases) {
    test::WriteFileText(FDir.File("keys.ini"), text);
    std::string error;
    EXPECT_FALSE(LoadCipherKeysFile(FDir.File("keys.ini"), error));
    EXPECT_NE(error.find(named), std::string::npos) << error;
    EXPECT_EQ(error.find("0011"), std::string::npos) << error;
    // In the first case X is well formed but still not applied, so one bad entry leaves every key
    // as it was. The error message must also never echo the key digits.
    EXPECT_EQ(CipherKey(TCipherVariant::X, false), FSaved[0]);
  }
  std::string error;
  EXPECT_FALSE(LoadCipherKeysFile(FDir.File("absent.ini"), error));
  EXPECT_NE(error.find("absent.ini"), std::string::npos);
}

// Initialises the home first, and reads CipherKeys.ini from its settings folder only if that
// succeeded.
bool StartUp(const std::string& home, std::string* error = nullptr) {
  return GlobalInitialisation(home, error) && LoadCipherKeySetting(AppFolders().SettingsFolder, error);
}

TEST_F(CipherKeySetting, StartUpReadsTheKeyFileOfTheSettingsFolder) {
  ASSERT_TRUE(StartUp(FDir.Path() + "home"));
  EXPECT_EQ(CipherKey(TCipherVariant::X, false), FSaved[0]); // none there: built-in keys
  test::WriteFileText(FDir.Path() + "home/Settings/CipherKeys.ini", "[CipherKeys]\nX=ffffffff000000000000000000000001\n");
  ASSERT_TRUE(StartUp(FDir.Path() + "home"));
  // The last hex pair, 01, ends up as the top byte of the fourth word.
  EXPECT_EQ(CipherKey(TCipherVariant::X, false), (TCipherKey{0xFFFFFFFF, 0, 0, 0x01000000}));
  test::WriteFileText(FDir.Path() + "home/Settings/CipherKeys.ini", "[CipherKeys]\nX=nonsense\n");
  std::string error;
  EXPECT_FALSE(StartUp(FDir.Path() + "home", &error));
  EXPECT_NE(error.find("CipherKeys.ini"), std::string::npos) << error;
}

} // namespace
} // namespace vornix
