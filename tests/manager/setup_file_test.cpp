// Settings files: what is written, what is read back, and what is refused.
#include <gtest/gtest.h>

#include "base/format.h"
#include "base/ini_file.h"
#include "manager/setup_file.h"
#include "sim/sim_esc.h"
#include "tests/manager/manager_rig.h"
#include "tests/support/temp_dir.h"

namespace vornix::test {
namespace {

// Builds settings from the simulated ESC's default section for layout 0x3306 with the given name.
// The optional change is applied afterwards.
TVornix Settings(const std::string& name, const std::function<void(TVornix&)>& change = {}) {
  TVornix v;
  v.ReadSetupFromBinString(TSimEsc::DefaultSettingsSection(0x3306, name));
  if (change) change(v);
  return v;
}

TEST(SetupFile, ARoundTripGivesEqualSettings) {
  // A name that fills its 16 characters comes back whole.
  const TVornix source = Settings("Front-Left-Motor", [](TVornix& v) {
    v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60);
    v.SetParameterValue(Eep_Pgm_Beep_Strength_ID, 90);
  });
  TIniFile ini;
  WriteSetupSection(ini, source, 3);
  TVornix target = Settings("Other");
  bool available = false, match = false;
  std::string problem;
  // The problem text is printed only if the read fails.
  ASSERT_TRUE(ReadSetupFromIniFile_Multiple(ini, target, 3, available, match, &problem)) << problem;
  EXPECT_TRUE(available);
  EXPECT_TRUE(target.Compare(&source, true, true, true, true, true, true, false));
  EXPECT_EQ(target._Eep_Name(), "Front-Left-Motor");
  // Another section is no data.
  EXPECT_FALSE(ReadSetupFromIniFile_Multiple(ini, target, 0, available, match));
  EXPECT_FALSE(available);
}

TEST(SetupFile, TheOldKeysAloneAreReadWithDefaultsElsewhere) {
  TIniFile ini;
  // The file holds only a name and the older layout key.
  ini.LoadFromText("[ESC0]\nName=Old\nEep_BESC_Layout=VX_SIM_ESC\n");
  TVornix target = Settings("Current", [](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); });
  // Answers yes to the question about taking over a file without revisions.
  TRecordingUser user; // yes to the transformation of a file without revisions
  bool available = false, match = false;
  std::string problem;
  ASSERT_TRUE(ReadSetupFromIniFile_Multiple(ini, target, 0, available, match, &problem)) << problem;
  EXPECT_EQ(target._Eep_Name(), "Old");
  // The 60 set beforehand does not survive: values missing from the file fall back to their
  // defaults.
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
  // The 25 is the length of "Eep_ESC_Layout=VX_SIM_ESC", so exactly that entry is rewritten to
  // name another layout.
  text.replace(text.find("Eep_ESC_Layout=VX_SIM_ESC"), 25, "Eep_ESC_Layout=VX_OTHER_ESC");
  ini.LoadFromText(text);
  TVornix target = Settings("Dst");
  const std::uint16_t calibration = target.GetParameterValue(Eep_Pgm_Curr_Sense_Cal_ID);
  bool available = false, match = false;
  ASSERT_TRUE(ReadSetupFromIniFile_Multiple(ini, target, 0, available, match));
  EXPECT_EQ(target.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 61);
  // The other values are taken over, as the 61 shows, but the current-sense calibration keeps the
  // target's own value.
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
      // The name field holds 16 characters; a longer name is not cut to fit.
      {"Eep_Name=Src", "Eep_Name=SeventeenCharsLong", "Eep_Name=SeventeenCharsLong (up to 16 characters)"},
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
    // A copy taken before the read, to show that a refused file changes nothing.
    const TVornix before = target;
    bool available = false, match = false;
    std::string problem;
    EXPECT_FALSE(ReadSetupFromIniFile_Multiple(bad, target, 0, available, match, &problem));
    EXPECT_NE(problem.find(c.Named), std::string::npos) << problem;
    EXPECT_TRUE(target.Compare(&before, true, true, true, true, true, true, false)) << "nothing taken";
  }
}

TEST(SetupFile, TheProposedNameAndTheFileHoldNoControlOrSpecialCharacters) {
  // The name holds path separators, wildcards, an ampersand and a terminal escape sequence.
  TVornix v = Settings("a/b:c*d?\x1b[2J|e&f");
  const std::string name = ProposedSetupFileName(v, 2024, 3, 7, false);
  // The date 2024-03-07 appears as _240307 before the extension.
  EXPECT_EQ(name.substr(name.size() - 11), "_240307.ini");
  EXPECT_EQ(name.rfind("Vornix32_", 0), 0u);
  for (char c : std::string("\\/:*?\"<>|&\x1b")) EXPECT_EQ(name.find(c), std::string::npos) << name;
  // Both names must have the same length for the first name's size to cut the extension off the
  // second. They do, since only the extension differs.
  EXPECT_EQ(ProposedSetupFileName(v, 2024, 3, 7, true).substr(name.size() - 4), ".ixi");
  TIniFile ini;
  WriteSetupSection(ini, v, 0);
  // The escape character is not written into the file either.
  EXPECT_EQ(ini.ToText().find('\x1b'), std::string::npos);
}

// The four menu operations on four ESCs behind a 4-way interface: a file is
// only ever merged into settings objects, and writing to the ESCs is offered.
class SetupFileMenu : public ManagerRig {
protected:
  // Connects four ESCs through the 4-way interface, checks and selects all four, then reads ESC 1
  // into the working settings.
  void FourConnected() {
    FourEscs();
    Make(_K_Vornix32_Zyk_4wif_Intf);
    ASSERT_TRUE(M->DoConnectInterface(false));
    M->CheckMultiESC(1, M->GetMaxESCNumToCheck(), false);
    ASSERT_EQ(SelectedSlots(), (std::vector<std::string>{"1", "2", "3", "4"}));
    M->SetCurrentESCNum(1, true);
    M->ReadSetupCurrentESC(false);
    ASSERT_EQ(M->VornixWork().ReadSettingResult(), _SetupReadSuccess);
  }
  // Makes the save dialog record its request and answer with the given path. The path is returned
  // so the call can also name the file.
  std::string SaveAs(const std::string& file) {
    M->OnSaveFileDialog = [this, file](const TFileDialogRequest& r) {
      Asked.push_back(r);
      return file;
    };
    return file;
  }
  void OpenAs(const std::string& file) {
    M->OnOpenFileDialog = [this, file](const TFileDialogRequest& r) {
      Asked.push_back(r);
      return file;
    };
  }
  // Every file dialog request, in the order the dialogs were opened.
  std::vector<TFileDialogRequest> Asked;
  TTempDir Dir;
};

TEST_F(SetupFileMenu, OneEscIsSavedAndLoadedIntoTheWorkingSettings) {
  TRecordingUser user;
  FourConnected();
  // An empty answer from the dialog means it was cancelled, so nothing is saved and no message is
  // shown.
  M->OnSaveFileDialog = [](const TFileDialogRequest&) { return std::string(); };
  EXPECT_FALSE(M->DoSaveSetupToIniFile()) << "cancelled";
  EXPECT_TRUE(user.Seen.empty());

  const std::string file = SaveAs(Dir.File("one.ini"));
  ASSERT_TRUE(M->DoSaveSetupToIniFile());
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].Filter, "Vornix32 Setup file (*.ini)|*.ini");
  EXPECT_EQ(Asked[0].FileName.rfind("Vornix32_", 0), 0u) << Asked[0].FileName;
  EXPECT_TRUE(user.Has("info: Saved Setup to \"" + file + "\""));
  TIniFile ini(file);
  ASSERT_TRUE(ini.Load());
  // A single setup is written under section ESC0.
  EXPECT_EQ(ini.ReadString("ESC0", "Eep_Name", ""), "ESC1");

  const int saved = M->VornixWork().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID);
  M->VornixWork().SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, static_cast<std::uint16_t>(saved + 10));
  OpenAs(file);
  // The bus journal is cleared so that only writes made by the load are counted.
  Rig.Bus.Journal.clear();
  EXPECT_TRUE(M->DoReadSetupFromIniFile());
  // The open dialog's filter reads "Vornix Setup file", not the "Vornix32" used when saving.
  EXPECT_EQ(Asked.back().Filter, "Vornix Setup file (*.ini)|*.ini");
  EXPECT_EQ(M->VornixWork().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), saved);
  EXPECT_EQ(Rig.Bus.Count("write 1"), 0) << "loading never writes";

  // A save that cannot be made says so and claims nothing.
  SaveAs(Dir.File("missing/one.ini"));
  EXPECT_FALSE(M->DoSaveSetupToIniFile());
  EXPECT_TRUE(user.Has("error: Saving Setup to \"" + Dir.File("missing/one.ini") + "\" failed"));
}

TEST_F(SetupFileMenu, SelectedEscsAreSavedAndLoadedEachIntoItsSlot) {
  TRecordingUser user;
  FourConnected();
  const std::string file = SaveAs(Dir.File("all.ixi"));
  ASSERT_TRUE(M->DoSaveMultipleESCSetupToIniFile());
  EXPECT_EQ(Asked.back().Filter, "Vornix32 Multiple-ESC Setup file (*.ixi)|*.ixi");
  ASSERT_FALSE(user.Seen.empty());
  // The last message lists every saved ESC with its name.
  for (int n = 1; n <= 4; ++n)
    EXPECT_NE(user.Seen.back().find(FormatMsg("ESC# %d \"ESC%d\":\r\n\tSaved successfully.\r\n\r\n", n, n)), std::string::npos)
        << user.Seen.back();

  // The file as the person left it: slot 2 changed, slots 3 and 4 gone.
  TIniFile ini(file);
  ASSERT_TRUE(ini.Load());
  // Slot 2's value is set to 70 and slots 3 and 4 are removed from the file.
  ini.WriteInteger("ESC2", "Eep_Pgm_Rampup_Pwr", 70);
  ini.EraseSection("ESC3");
  ini.EraseSection("ESC4");
  ASSERT_TRUE(ini.Save());
  OpenAs(file);
  user.Seen.clear();
  // Yes to the question, so the settings read are written to the ESCs.
  user.Answer = true; // write them now
  Rig.Bus.Journal.clear();
  EXPECT_TRUE(M->DoReadMultipleESCSetupFromIniFile());
  EXPECT_EQ(Asked.back().Filter, "Vornix Setup file (*.ixi)|*.ixi");
  ASSERT_FALSE(user.Seen.empty());
  const std::string& question = user.Seen.front();
  // The question comes first and starts with the file it read from.
  EXPECT_EQ(question.rfind("question: Read Setups from \"" + file + "\"", 0), 0u) << question;
  for (const char* entry : {"ESC# 1 \"ESC1\":\r\n\tRead successfully.", "ESC# 2 \"ESC2\":\r\n\tRead successfully.",
                            "ESC# 3 :\r\n\tNo data available to read.", "ESC# 4 :\r\n\tNo data available to read."})
    EXPECT_NE(question.find(entry), std::string::npos) << entry;
  // ESC 2 took the 70 from the file, while ESC 1 keeps the 50 it was saved with.
  EXPECT_EQ(Rig.Bus.Stored(2).GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 70);
  EXPECT_EQ(Rig.Bus.Stored(1).GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 50);
  // Every ESC keeps its own name, including 3 and 4, which had no data in the file.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(Rig.Bus.Stored(n)._Eep_Name(), "ESC" + std::to_string(n));

  // A section that cannot be read fails the load: nothing is offered for writing.
  ini.WriteString("ESC1", "Eep_Pgm_Rampup_Pwr", "lots");
  ASSERT_TRUE(ini.Save());
  user.Seen.clear();
  Rig.Bus.Journal.clear();
  EXPECT_FALSE(M->DoReadMultipleESCSetupFromIniFile());
  // A failed load ends with a single info message and asks nothing.
  ASSERT_EQ(user.Seen.size(), 1u);
  EXPECT_EQ(user.Seen[0].rfind("info: Read Setups from", 0), 0u) << user.Seen[0];
  EXPECT_NE(user.Seen[0].find("ESC# 1 :\r\n\tRead failed."), std::string::npos) << user.Seen[0];
  // No ESC was written.
  EXPECT_EQ(Rig.Bus.Count("write 1") + Rig.Bus.Count("write 2"), 0);
}

} // namespace
} // namespace vornix::test
