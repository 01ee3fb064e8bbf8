// Writing the working settings to one or all selected ESCs, copy and paste,
// and reading an ESC that needs flashing.
#include <gmock/gmock.h>

#include "tests/core/merge_table.h"
#include "tests/manager/manager_rig.h"
#include "tests/support/scripted_interaction.h"

namespace vornix::test {
namespace {

using ::testing::HasSubstr;

// Each test builds its manager through TwoEscs or Make and reads the results from Rig.Bus, which
// records every read and write the manager sends to the simulated ESCs.
class ManagerWrite : public ManagerRig {
protected:
  // Two ESCs found and selected, the master's settings in the workspace.
  void TwoEscs(TFakeEsc master, TFakeEsc slave) {
    // The ESCs are moved onto the bus as slots 1 and 2, so the caller's TFakeEsc objects are left
    // moved-from and must not be reused.
    Rig.Bus.Escs[1] = std::move(master);
    Rig.Bus.Escs[2] = std::move(slave);
    Make(_K_Vornix32_Zyk_4wif_Intf);
    // A fatal assertion here returns only from this helper, so the calling test carries on with a
    // half-built rig and reports its own failures after this one.
    ASSERT_TRUE(M->DoConnectInterface(true));
    M->CheckMultiESC(1, 4, false);
    // Only slots 1 and 2 were populated, so the multi-ESC check must select exactly those two; any
    // other selection would make every later count of "write 2" meaningless.
    ASSERT_EQ(SelectedSlots(), (std::vector<std::string>{"1", "2"}));
    M->SetCurrentESCNum(1, true);
    // Clearing the journal here means each test counts only the bus traffic its own calls cause,
    // for example the two reads of slot 1 expected by the first test.
    Rig.Bus.Journal.clear();
  }
  // The simulated ESC's layout with a current sensor, given three LEDs: a
  // field for every merge option.
  static TVornix SensingSettings() {
    TVornix v;
    v.ReadSetupFromBinString(TSimEsc::DefaultSettingsSection(0x3306, "", true));
    // The three LED-capable parameters get the distinct non-zero values 1, 2 and 3, so a merged
    // LED field can be told apart from a kept one in every position.
    for (int i = 0; i < 3; ++i)
      v.SetParameterValue(static_cast<TVornixParameterID>(Eep_Hw_LED_Capable_0_ID + i), static_cast<std::uint16_t>(i + 1));
    return v;
  }
  // The section is encoded with the fake ESC's own McuId, so the manager reads back exactly the
  // settings passed in.
  static TFakeEsc EscHolding(TVornix settings) {
    TFakeEsc esc;
    esc.Section = EncodeSetupSectionForFlash(settings, esc.McuId);
    return esc;
  }
  // The result is always one step from the current value: it steps down when the value is above
  // the parameter's minimum and up otherwise. For example, 5 with minimum 0 gives 4, and 0 with
  // minimum 0 gives 1.
  static std::uint16_t Other(const TVornix& v, TVornixParameterID id) {
    const std::uint16_t value = v.GetParameterValue(id);
    return static_cast<std::uint16_t>(value > v.GetParameterMin(id) ? value - 1 : value + 1);
  }
};

TEST_F(ManagerWrite, WritingWhatTheEscHoldsSendsNoWriteCommand) {
  TScriptedInteraction user;
  TwoEscs(Esc("Front"), Esc("Rear"));
  M->SetShowSuccessMsg(true);
  user.ExpectMessage(TMessageKind::mkInfo,
                     "Multiple ESC Write successfull:\\n\\nESC#1: Nothing to write. ESC already updated. \\n\\nESC#2: Nothing "
                     "to write. ESC already updated. \\n\\n");
  EXPECT_TRUE(M->WriteSetupAll(true));
  EXPECT_EQ(Rig.Bus.Count("write 1") + Rig.Bus.Count("write 2"), 0);
  // Two reads of slot 1 are expected: one before the write is judged and one of the master
  // afterwards.
  EXPECT_EQ(Rig.Bus.Count("read 1"), 2) << "each ESC is read before the write is judged, the master once more after";
}

TEST_F(ManagerWrite, AMasterSlaveWriteKeepsEachSlaveItsNameAndTheCategoriesNotMerged) {
  TScriptedInteraction user;
  // The slave starts with motor direction 2, so a kept direction can be told apart from the
  // master's direction 3 set below.
  TwoEscs(Esc("Front"), Esc("Rear", [](TVornix& v) { v.SetParameterValue(Eep_Pgm_Direction_ID, 2); }));
  M->SetShowSuccessMsg(false);
  TVornix& work = M->VornixWork();
  // Using Other guarantees the workspace's rampup differs from both ESCs, so a skipped write would
  // fail the checks on the stored values.
  const std::uint16_t rampup = Other(work, Eep_Pgm_Rampup_Pwr_ID);
  work.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, rampup);
  work.SetParameterValue(Eep_Pgm_Direction_ID, 3);
  work.Set_Eep_Name("Leader");

  EXPECT_TRUE(M->WriteSetupAll(true));
  const TVornix master = Rig.Bus.Stored(1), slave = Rig.Bus.Stored(2);
  EXPECT_EQ(master._Eep_Name(), "Leader");
  EXPECT_EQ(master.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), rampup);
  EXPECT_EQ(master.GetParameterValue(Eep_Pgm_Direction_ID), 3);
  EXPECT_EQ(slave._Eep_Name(), "Rear");
  EXPECT_EQ(slave.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), rampup);
  EXPECT_EQ(slave.GetParameterValue(Eep_Pgm_Direction_ID), 2) << "motor direction is not merged unless asked";
  // Results are kept in slot order, so index 1 is the slave's result.
  ASSERT_EQ(M->WriteResults().size(), 2u);
  EXPECT_EQ(M->WriteResults()[1].Message, "Write OK.");

  // With the option on, the slave takes the direction too.
  M->SetMergeMotorDir(true);
  // Direction 1 differs from the 3 written the first time, so the second write has something to
  // carry to the slave.
  M->VornixWork().SetParameterValue(Eep_Pgm_Direction_ID, 1);
  EXPECT_TRUE(M->WriteSetupAll(true));
  EXPECT_EQ(Rig.Bus.Stored(2).GetParameterValue(Eep_Pgm_Direction_ID), 1);
  EXPECT_EQ(Rig.Bus.Stored(2)._Eep_Name(), "Rear");
}

TEST_F(ManagerWrite, EachMergeOptionDecidesWhatASlaveTakesFieldByField) {
  TScriptedInteraction user;
  TVornix master = SensingSettings(), slave = SensingSettings();
  // Every field is set apart first, and the next line confirms it, so any field the slave takes
  // from the master shows up in the comparison below.
  SetEveryFieldApart(master, slave);
  ExpectEveryFieldApart(master, slave);
  // Each row of the merge switch table turns a different set of the five merge options on.
  for (const TSwitchRow& row : MergeSwitchRows(false)) {
    SCOPED_TRACE(row.Label);
    // The rig is rebuilt for every row from the original master and slave sections, so no row's
    // write feeds the next one.
    TwoEscs(EscHolding(master), EscHolding(slave));
    M->SetShowSuccessMsg(false);
    M->SetMergeMotorDir(row.On[msMotorDir]);
    M->SetMergeThrottle(row.On[msThrottle]);
    M->SetMergeLED(row.On[msLED]);
    M->SetMergeCurrentSenseCalibration(row.On[msCurrSenseCal]);
    M->SetMergeMusic(row.On[msMusic]);
    ASSERT_TRUE(M->WriteSetupAll(true));
    ASSERT_EQ(M->WriteResults().size(), 2u);
    EXPECT_EQ(M->WriteResults()[1].Message, "Write OK.");
    // Whatever the options say, the master must end up holding its own settings unchanged.
    ExpectSameFields(Rig.Bus.Stored(1), master);
    // A slave keeps its name whatever the options say.
    ExpectSameFields(Rig.Bus.Stored(2), ExpectedMerge(master, slave, row.On));
  }
}

TEST_F(ManagerWrite, AFailedWriteKeepsTheUnwrittenEditsAndSaysWhereItStopped) {
  TRecordingUser user;
  TwoEscs(Esc("Front"), Esc("Rear"));
  M->SetShowSuccessMsg(false);
  const std::uint16_t rampup = Other(M->VornixWork(), Eep_Pgm_Rampup_Pwr_ID);
  M->VornixWork().SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, rampup);
  // From here on every write to the bus fails, while reads still work, so the re-check after the
  // failure still finds both ESCs.
  Rig.Bus.FailWrites = true;

  EXPECT_FALSE(M->WriteSetupAll(true));
  EXPECT_EQ(M->VornixWork().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), rampup) << "the edit survives the re-checks";
  // Slot 1 is written first and fails, so slot 2 is never attempted and only one result is
  // recorded.
  EXPECT_EQ(Rig.Bus.Count("write 2"), 0) << "the write stops at the first failure";
  ASSERT_EQ(M->WriteResults().size(), 1u);
  EXPECT_EQ(M->WriteResults()[0].Slot, 1);
  EXPECT_FALSE(M->WriteResults()[0].Ok);
  EXPECT_EQ(M->WriteResults()[0].Message, "Write Failed.");
  EXPECT_TRUE(user.Has("warning: Write Setup section to ESC Failed!"));
  // TRecordingUser sees line breaks as CR LF, whereas the scripted expectations elsewhere spell
  // them as backslash-n.
  EXPECT_TRUE(user.Has("error: Multiple ESC Write failed:\r\n\r\nESC#1: Write Failed. \r\n\r\n"));
  EXPECT_EQ(SelectedSlots(), (std::vector<std::string>{"1", "2"})) << "the re-check found both again";

  // A single write shows its own warning and keeps the edit as well.
  user.Seen.clear();
  EXPECT_FALSE(M->WriteSetup(true, true, true, true, true, true, true));
  EXPECT_EQ(M->VornixWork().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), rampup);
  // A single write reports its outcome through the current slot's LastOpResult rather than through
  // WriteResults.
  EXPECT_EQ(M->ESCSlot(1).LastOpResult, "Write Failed.");
  EXPECT_TRUE(user.Has("warning: Write Failed."));
}

// The editor's tunes go to the workspace when the ESCs share one tune (music
// merged), to each ESC after the question when they do not, and only into
// the slots' settings when no interface is connected; a closed editor
// changes nothing.
TEST_F(ManagerWrite, TheMusicEditorsTunesGoWhereTheModeSays) {
  TRecordingUser user;
  // Each tune is the default music with only its first note and its note config changed, which is
  // all the music lambda below compares.
  auto tune = [](std::uint8_t note, std::uint8_t config) {
    TVornixMusic m = DefaultVornixMusic();
    m.Eep_Note_Array[0] = note;
    m.Eep_Note_Config = config;
    return m;
  };
  const TVornixMusic front = tune(0x89, 0x80), rear = tune(0x10, 0x42);
  auto music = [](const TVornix& v) { return std::make_pair(v._Eep_Note_Array()[0], v.GetParameterValue(Eep_Note_Config_ID)); };
  std::vector<bool> individual;
  bool confirm = true;
  auto editor = [&] {
    // The editor stub records each request's Individual flag, returns the Front and Rear tunes in
    // slots 0 and 1, and reports confirm as the user's answer.
    M->OnShowMusicEditor = [&](TMusicEditorRequest& r) {
      individual.push_back(r.Individual);
      r.Music[0] = front;
      r.Music[1] = rear;
      return confirm;
    };
  };

  TwoEscs(Esc("Front"), Esc("Rear"));
  editor();
  // With music merged, the editor edits one shared tune: slot 0's tune lands in the workspace and
  // nothing goes out on the bus.
  M->SetMergeMusic(true);
  EXPECT_TRUE(M->DoShowMusicEditor());
  EXPECT_EQ(music(M->VornixWork()), std::make_pair(std::uint8_t{0x89}, std::uint16_t{0x80}));
  EXPECT_EQ(Rig.Bus.Count("write 1") + Rig.Bus.Count("write 2"), 0) << "written only by Write Setup";

  confirm = false;
  M->SetMergeMusic(false);
  // When the editor is cancelled, DoShowMusicEditor returns false and no write happens.
  EXPECT_FALSE(M->DoShowMusicEditor());
  EXPECT_EQ(Rig.Bus.Count("write 1") + Rig.Bus.Count("write 2"), 0);

  confirm = true;
  user.Seen.clear();
  EXPECT_TRUE(M->DoShowMusicEditor());
  // In individual mode the tunes are written only after the user answers this question; the
  // scripted answer is yes.
  EXPECT_TRUE(user.Has("question: Do you want to write the Music paramters now to each individual ESC?"));
  EXPECT_EQ(music(Rig.Bus.Stored(1)), std::make_pair(std::uint8_t{0x89}, std::uint16_t{0x80}));
  EXPECT_EQ(music(Rig.Bus.Stored(2)), std::make_pair(std::uint8_t{0x10}, std::uint16_t{0x42}));
  // Only the music is written into each ESC, so slot 2 keeps the name it already had.
  EXPECT_EQ(Rig.Bus.Stored(2)._Eep_Name(), "Rear") << "each ESC keeps its own settings";

  // With no interface, the tunes go only into the slots' stored settings: no question is asked and
  // nothing appears in the journal.
  M->DoDisconnectInterface();
  Rig.Bus.Journal.clear();
  user.Seen.clear();
  EXPECT_TRUE(M->DoShowMusicEditor());
  EXPECT_EQ(music(M->VornixStoredOf(2)), std::make_pair(std::uint8_t{0x10}, std::uint16_t{0x42}));
  EXPECT_TRUE(user.Seen.empty());
  EXPECT_TRUE(Rig.Bus.Journal.empty());
  // There are four editor calls: the merged one, then three individual ones, including the
  // cancelled call.
  EXPECT_EQ(individual, (std::vector<bool>{false, true, true, true}));
}

TEST_F(ManagerWrite, CopyAndPasteCarryTheSettingsButNotTheName) {
  TScriptedInteraction user;
  // Front's rampup is moved off the default, so the ASSERT_NE below proves that Rear holds a
  // different value before the paste.
  TwoEscs(Esc("Front", [](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, Other(v, Eep_Pgm_Rampup_Pwr_ID)); }),
          Esc("Rear"));
  const std::uint16_t rampup = M->VornixWork().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID);
  M->CopyVornix();
  M->SetCurrentESCNum(2, true);
  ASSERT_NE(M->VornixWork().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), rampup);
  // Clearing the events leaves only what the paste itself triggers, which must be a single
  // SetupToControls.
  Events.clear();
  M->PasteVornix();
  EXPECT_EQ(M->VornixWork().GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), rampup);
  EXPECT_EQ(M->VornixWork()._Eep_Name(), "Rear");
  EXPECT_EQ(Events, (std::vector<std::string>{"SetupToControls"}));
  EXPECT_TRUE(Rig.Bus.Journal.empty()) << "nothing is written by a paste";
}

TEST_F(ManagerWrite, ReadingAnEscThatNeedsFlashingOffersItOnlyOnce) {
  TScriptedInteraction user;
  Rig.Bus.Escs[1] = Esc("Blank");
  // The section is replaced with 256 bytes of 0xFF, which the read reports as an erased setup
  // section.
  Rig.Bus.Escs[1].Section.assign(256, 0xFF);
  Make(_L_Vornix32_Zyk_Com_Intf);
  // The flash "succeeds" but leaves the ESC as it was: no second offer.
  user.ExpectMessage(TMessageKind::mkError, "Setup section seems to be erased");
  user.ExpectQuestion(TQuestionKind::qkWarningYesNo,
                      "ESC#1: Most likely a write or flash attempt to this ESC has failed.\\nNow the memory content is most "
                      "likely corrupted, so do not try to use this ESC.\\n\\nDo you want to try to flash the again with "
                      "Vornix, to remedy the failure?",
                      true);
  user.ExpectMessage(TMessageKind::mkError, "Setup section seems to be erased");
  M->ReadSetupCurrentESC(true);
  // Exactly one flash and two reads of slot 1 are expected: the first read, the flash, one re-read
  // that still finds the section erased, and then no second offer.
  EXPECT_EQ(M->Flashes, 1);
  EXPECT_EQ(Rig.Bus.Count("read 1"), 2);
  // The flash leaves the ESC's bytes as they were, so the target's flash state stays erased.
  EXPECT_EQ(M->TargetFlashState(), _FlashStateErased);

  // Declined: no flash, and no success box over the erased ESC.
  user.ExpectMessage(TMessageKind::mkError, "Setup section seems to be erased");
  user.ExpectQuestion(TQuestionKind::qkWarningYesNo,
                      "ESC#1: Most likely a write or flash attempt to this ESC has failed.\\nNow the memory content is most "
                      "likely corrupted, so do not try to use this ESC.\\n\\nDo you want to try to flash the again with "
                      "Vornix, to remedy the failure?",
                      false);
  M->ReadSetupCurrentESC(true);
  // When the user declines, the flash count does not move past the earlier one.
  EXPECT_EQ(M->Flashes, 1);
}

TEST_F(ManagerWrite, AnUnwritableEscIsRefusedWithItsReason) {
  TScriptedInteraction user;
  TwoEscs(Esc("Front"), Esc("Rear"));
  // The second ESC was left by a failed flash.
  TVornix failed = Rig.Bus.Stored(2);
  failed.Set_Eep_Name("");
  Rig.Bus.Escs[2].Section = [&] {
    TBytes plain;
    failed.WriteSetupToString(plain);
    std::copy(FlashFailedMarker().begin(), FlashFailedMarker().end(), plain.begin() + kSetupNameOffset);
    return EncipherSetupSectionForFlash(plain, 0x3306);
  }();
  M->SetCurrentESCNum(2, false);
  // The workspace is changed first so the write is judged to have something to write and reaches
  // the check on the failed-flash marker.
  M->VornixWork().SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, Other(M->VornixWork(), Eep_Pgm_Rampup_Pwr_ID));
  user.ExpectMessage(TMessageKind::mkWarning,
                     "Prior atempt to flash the ESC failed\\nWriting settings is prohibited.\\n\\nPlease retry the flash "
                     "procedure first");
  EXPECT_FALSE(M->WriteSetup(false, false, true, false, false, false, true));
  // The refusal happens before any bus traffic, so slot 2 receives no write command.
  EXPECT_EQ(Rig.Bus.Count("write 2"), 0);
}

} // namespace
} // namespace vornix::test
