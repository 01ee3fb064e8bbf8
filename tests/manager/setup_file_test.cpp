// Settings files: what is written, what is read back, and what is refused.
#include <gtest/gtest.h>

#include "base/ini_file.h"
#include "manager/setup_file.h"
#include "sim/sim_esc.h"
#include "tests/manager/manager_rig.h"

namespace vornix::test {
namespace {

TVornix Settings(const std::string& name, const std::function<void(TVornix&)>& change = {}) {
  TVornix v;
  v.ReadSetupFromBinString(TSimEsc::DefaultSettingsSection(0x3306, name));
  if (change) change(v);
  return v;
}

TEST(SetupFile, ARoundTripGivesEqualSettings) {
  const TVornix source = Settings("Front", [](TVornix& v) {
    v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60);
    v.SetParameterValue(Eep_Pgm_Beep_Strength_ID, 90);
  });
  TIniFile ini;
  WriteSetupSection(ini, source, 3);
  TVornix target = Settings("Other");
  bool available = false, match = false;
  std::string problem;
  ASSERT_TRUE(ReadSetupFromIniFile_Multiple(ini, target, 3, available, match, &problem)) << problem;
  EXPECT_TRUE(available);
  EXPECT_TRUE(target.Compare(&source, true, true, true, true, true, true, false));
  // Another section is no data.
  EXPECT_FALSE(ReadSetupFromIniFile_Multiple(ini, target, 0, available, match));
  EXPECT_FALSE(available);
}

TEST(SetupFile, TheOldKeysAloneAreReadWithDefaultsElsewhere) {
  TIniFile ini;
  ini.LoadFromText("[ESC0]\nName=Old\nEep_BESC_Layout=VX_SIM_ESC\n");
  TVornix target = Settings("Current", [](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); });
  TRecordingUser user; // yes to the transformation of a file without revisions
  bool available = false, match = false;
  std::string problem;
  ASSERT_TRUE(ReadSetupFromIniFile_Multiple(ini, target, 0, available, match, &problem)) << problem;
  EXPECT_EQ(target._Eep_Name(), "Old");
  EXPECT_EQ(target.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), target.GetParameterValueDefault(Eep_Pgm_Rampup_Pwr_ID));
}

TEST(SetupFile, AnotherLayoutKeepsTheCurrentSenseCalibration) {
  const TVornix source = Settings("Src", [](TVornix& v) {
    v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 61);
    v.SetParameterValue(Eep_Pgm_Curr_Sense_Cal_ID,
                        static_cast<std::uint16_t>(v.GetParameterValue(Eep_Pgm_Curr_Sense_Cal_ID) + 3));
  });
  TIniFile ini;
  WriteSetupSection(ini, source, 0);
  std::string text = ini.ToText();
  text.replace(text.find("Eep_ESC_Layout=VX_SIM_ESC"), 25, "Eep_ESC_Layout=VX_OTHER_ESC");
  ini.LoadFromText(text);
  TVornix target = Settings("Dst");
  const std::uint16_t calibration = target.GetParameterValue(Eep_Pgm_Curr_Sense_Cal_ID);
  bool available = false, match = false;
  ASSERT_TRUE(ReadSetupFromIniFile_Multiple(ini, target, 0, available, match));
  EXPECT_EQ(target.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 61);
  EXPECT_EQ(target.GetParameterValue(Eep_Pgm_Curr_Sense_Cal_ID), calibration);
}

TEST(SetupFile, CorruptAndOutOfRangeValuesAreRefusedByName) {
  struct TCase {
    const char* From;
    const char* To;
    const char* Named;
  } cases[] = {
      {"Eep_Pgm_Rampup_Pwr=50", "Eep_Pgm_Rampup_Pwr=5x", "Eep_Pgm_Rampup_Pwr=5x"},
      {"Eep_Pgm_Rampup_Pwr=50", "Eep_Pgm_Rampup_Pwr=-1", "Eep_Pgm_Rampup_Pwr=-1"},
      {"Eep_Pgm_Rampup_Pwr=50", "Eep_Pgm_Rampup_Pwr=9999", "Eep_Pgm_Rampup_Pwr=9999"},
      {"Eep_Pgm_Beep_Strength=40", "Eep_Pgm_Beep_Strength=", "Eep_Pgm_Beep_Strength="},
      {"Eep_Layout_Revision=", "Eep_Layout_Revision=1000\nX=", "Eep_Layout_Revision=1000"},
  };
  TIniFile ini;
  WriteSetupSection(ini, Settings("Src"), 0);
  const std::string good = ini.ToText();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.To);
    std::string text = good;
    ASSERT_NE(text.find(c.From), std::string::npos);
    text.replace(text.find(c.From), std::string(c.From).size(), c.To);
    TIniFile bad;
    bad.LoadFromText(text);
    TVornix target = Settings("Dst");
    const TVornix before = target;
    bool available = false, match = false;
    std::string problem;
    EXPECT_FALSE(ReadSetupFromIniFile_Multiple(bad, target, 0, available, match, &problem));
    EXPECT_NE(problem.find(c.Named), std::string::npos) << problem;
    EXPECT_TRUE(target.Compare(&before, true, true, true, true, true, true, false)) << "nothing taken";
  }
}

TEST(SetupFile, TheProposedNameAndTheFileHoldNoControlOrSpecialCharacters) {
  TVornix v = Settings("a/b:c*d?\x1b[2J|e&f");
  const std::string name = ProposedSetupFileName(v, 2024, 3, 7, false);
  EXPECT_EQ(name.substr(name.size() - 11), "_240307.ini");
  EXPECT_EQ(name.rfind("Vornix32_", 0), 0u);
  for (char c : std::string("\\/:*?\"<>|&\x1b")) EXPECT_EQ(name.find(c), std::string::npos) << name;
  EXPECT_EQ(ProposedSetupFileName(v, 2024, 3, 7, true).substr(name.size() - 4), ".ixi");
  TIniFile ini;
  WriteSetupSection(ini, v, 0);
  EXPECT_EQ(ini.ToText().find('\x1b'), std::string::npos);
}

} // namespace
} // namespace vornix::test
