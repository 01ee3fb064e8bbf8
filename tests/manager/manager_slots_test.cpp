// Which slots a click selects, and what each slot's button shows.
#include <gmock/gmock.h>

#include "manager/slot_texts.h"
#include "tests/manager/manager_rig.h"
#include "tests/support/scripted_interaction.h"

namespace vornix::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Lists the selected slots 1 to 8 as digits, such as "123"; slot 0 is never looked at.
std::string Digits(const TESCArray& slots) {
  std::string out;
  for (int n = 1; n <= 8; ++n)
    if (slots[n].Selected) out += static_cast<char>('0' + n);
  return out;
}

// ClickESCSlot is driven on its own over plain arrays, with no manager.
TEST(SlotClicks, SelectionAfterAClick) {
  const struct {
    const char* What;
    const char* Selected; // slots selected before, as digits
    const char* Usable;   // slots with good settings
    int Slot;
    bool Right, Shift;
    const char* Expected;
  } cases[] = {
      {"a plain click adds a usable slot", "12", "1234", 3, false, false, "123"},
      {"a plain click takes a selected slot away", "123", "1234", 2, false, false, "13"},
      {"the only selected slot stays selected", "2", "1234", 2, false, false, "2"},
      {"a plain click does not select an erased ESC", "12", "123", 4, false, false, "12"},
      {"a right click selects any slot alone", "123", "123", 4, true, false, "4"},
      {"shift selects the usable slots from the master up to the click", "1", "123", 3, false, true, "123"},
      {"shift skips slots that cannot take part", "2", "12356", 5, false, true, "235"},
      {"a master that is no longer usable is dropped first", "13", "34", 4, false, false, "34"},
  };
  // Traced shift case: the master is 2 and the click is on 5; slots 3 and 5 are usable and 4 is
  // not, so 4 is skipped and the result is "235".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TESCArray slots;
    TVornixArray settings;
    // Only the usable slots get settings read in; the rest keep unread settings, which the cases
    // treat as erased.
    for (const char* d = c.Usable; *d; ++d) settings[*d - '0'].ReadSetupFromBinString(SettingsSection("x"));
    for (const char* d = c.Selected; *d; ++d) slots[*d - '0'].Selected = true;
    // Every slot has its target found, so only the settings decide whether a slot can take part.
    for (int n = 1; n <= 8; ++n) slots[n].TargetFound = true;
    // Default merge options leave no setting treated as merged.
    ClickESCSlot(slots, settings, TMergeOptions{}, c.Slot, c.Right, c.Shift);
    EXPECT_EQ(Digits(slots), c.Expected);
  }
}

using ManagerSlots = ManagerRig;

TEST_F(ManagerSlots, AClickMakesTheMasterCurrentAndLoadsItOnlyWhenItChanged) {
  TScriptedInteraction user;
  FourEscs();
  Make(_K_Vornix32_Zyk_4wif_Intf);
  // After the check, slots 1 to 4 are selected, and slot 1 is the current master. Its working name
  // is then edited, so a reload would show up as a changed name.
  ASSERT_TRUE(M->DoConnectInterface(true));
  M->CheckMultiESC(1, 4, false);
  M->SetCurrentESCNum(1, true);
  M->VornixWork().Set_Eep_Name("Edited");

  // A plain click on slave 3 deselects it. The master does not change, so nothing is loaded and
  // the edited name survives.
  M->DoBtnESC_MouseDown(3, false, false); // a slave goes: the master stays current
  EXPECT_EQ(SelectedSlots(), (std::vector<std::string>{"1", "2", "4"}));
  EXPECT_EQ(M->CurrentESCNum(), 1);
  EXPECT_EQ(M->VornixWork()._Eep_Name(), "Edited");

  // A right click selects slot 3 alone. The master changes, so slot 3's settings replace the edit.
  M->DoBtnESC_MouseDown(3, true, false); // slot 3 alone: it is the master now
  EXPECT_EQ(SelectedSlots(), (std::vector<std::string>{"3"}));
  EXPECT_EQ(M->CurrentESCNum(), 3);
  EXPECT_EQ(M->VornixWork()._Eep_Name(), "ESC3");
}

TEST_F(ManagerSlots, CaptionsColoursAndTextsTellMasterSlavesAndProblems) {
  TScriptedInteraction user;
  // Six channels make slots 1 to 6 visible. Slot 3 differs only in motor direction and stays in
  // sync, shown orange. Slot 4 differs in ramp-up power and maximum throttle, so it is out of sync
  // and gray.
  Rig.Bus.Channels = 6;
  Rig.Bus.Escs[1] = Esc("Front");
  Rig.Bus.Escs[2] = Esc("Twin");
  Rig.Bus.Escs[3] = Esc("Turned", [](TVornix& v) { v.SetParameterValue(Eep_Pgm_Direction_ID, 2); });
  Rig.Bus.Escs[4] = Esc("Other", [](TVornix& v) {
    v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, static_cast<std::uint16_t>(v.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID) + 1));
    v.SetParameterValue(Eep_Pgm_Max_Throttle_ID, static_cast<std::uint16_t>(v.GetParameterValue(Eep_Pgm_Max_Throttle_ID) - 8));
  });
  Rig.Bus.Escs[5] = Esc("Erased");
  // A section of 256 bytes of 0xFF is reported as erased or unknown firmware, with the caption
  // "u".
  Rig.Bus.Escs[5].Section.assign(256, 0xFF);
  Make(_K_Vornix32_Zyk_4wif_Intf);
  ASSERT_TRUE(M->DoConnectInterface(true));
  Events.clear();
  M->CheckMultiESC(1, 6, false);
  EXPECT_NE(std::find(Events.begin(), Events.end(), "MultiESCInfo"), Events.end());

  const struct {
    int Slot;
    const char* Caption;
    std::uint32_t Colour;
    const char* TextStart;
    const char* TextHas;
  } expected[] = {
      {1, "1", kSlotBlue, "ESC#1: [MASTER]\r\n\r\nFront - VX_SIM_ESC - Rev. 32.7 - Multi", "\r\n\r\n"},
      {2, "2", kSlotGreen, "ESC#2: [SLAVE]\r\n\r\nSetup in Sync with Master\r\n\r\nTwin - ", "Input Protocol: "},
      {3, "3", kSlotOrange, "ESC#3: [SLAVE]\r\n\r\nSetup in Sync with Master\r\n     -> Motor Direction: ", "Turned - "},
      {4, "4", kSlotGray, "ESC#4: [SLAVE]\r\n\r\nSetup NOT in Sync with Master\r\n     -> Min/Center/Max Throttle diff",
       "Other - "},
      {5, "u", kSlotGray, "ESC#5: deselected\r\n\r\nFound: Erased or of unknown firmware", "\r\n\r\n"},
      {6, "", kSlotGray, "ESC#6: deselected\r\n\r\nNo ESC Found", ""},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Slot);
    const TESCrec& r = M->ESCSlot(e.Slot);
    EXPECT_EQ(r.ButtonCaption, e.Caption);
    EXPECT_EQ(r.ButtonFontColor, e.Colour);
    EXPECT_THAT(r.TableHint, StartsWith(e.TextStart));
    EXPECT_THAT(r.TableHint, HasSubstr(e.TextHas));
    // The button hint is always derived from the table text and the slot number, so only the table
    // text is checked in detail.
    EXPECT_EQ(r.ButtonHint, ESCButtonHint(r.TableHint, e.Slot));
    EXPECT_TRUE(r.ButtonVisible);
  }
  EXPECT_THAT(M->ESCSlot(1).TableHint, HasSubstr(std::string("\r\n\r\n") + ConnectionModeName(con_Vornix32_Bootloader) + " f"));
  EXPECT_THAT(M->ESCSlot(1).TableHint, EndsWith("Input frames Good: 0 / Bad: 0"));
  // Slot 7 lies beyond the interface's six channels, so its button is hidden.
  EXPECT_FALSE(M->ESCSlot(7).ButtonVisible) << "beyond the interface's channels";

  // A slot without an ESC shows "?" while selected.
  M->DoBtnESC_MouseDown(6, true, false);
  EXPECT_EQ(M->ESCSlot(6).ButtonCaption, "?");
  EXPECT_EQ(M->ESCSlot(1).ButtonCaption, "..");
}

TEST_F(ManagerSlots, ReadSetupChecksAllSlotsFirstThenReadsTheMaster) {
  TScriptedInteraction user;
  Rig.Bus.Escs[1] = Esc("Front");
  Rig.Bus.Escs[2] = Esc("Rear");
  Make(_K_Vornix32_Zyk_4wif_Intf);
  // Nothing found yet: the check with its summary, then the master's settings.
  user.ExpectMessage(
      TMessageKind::mkInfo,
      std::string("Found Multiple ESC configuration:\\n\\nESC# 1 : VX_SIM_ESC - Rev. 32.7 - Multi - \"Front\"") +
          "\\n\\t[MASTER]\\n\\t(" + ConnectionModeName(con_Vornix32_Bootloader) +
          " f)\\n\\tInput Protocol: Unknown\\n\\tInput Frames Good: 0 / Bad: 0\\n\\nESC# 2 : VX_SIM_ESC - Rev. "
          "32.7 - Multi - \"Rear\"\\n\\t[SLAVE]\\n\\t(" +
          ConnectionModeName(con_Vornix32_Bootloader) +
          " f)\\n\\tInput Protocol: Unknown\\n\\tInput Frames Good: 0 / Bad: 0\\n\\nESC# 3 :  ---\\n\\nESC# 4 :  ---");
  M->DoBtnReadSetup();
  EXPECT_EQ(M->CurrentESCNum(), 1);
  EXPECT_EQ(M->VornixWork()._Eep_Name(), "Front");
  EXPECT_EQ(SelectedSlots(), (std::vector<std::string>{"1", "2"}));
  // ESCs found: only the master is read, and says so.
  M->SetShowSuccessMsg(true);
  // The journal is cleared so the counts below see only the second read, which reads slot 1 and
  // never slot 2.
  Rig.Bus.Journal.clear();
  user.ExpectMessage(TMessageKind::mkInfo, "ESC#1 setup read successfully");
  M->DoBtnReadSetup();
  EXPECT_EQ(Rig.Bus.Count("read 1"), 1);
  EXPECT_EQ(Rig.Bus.Count("read 2"), 0);
}

TEST_F(ManagerSlots, AControllerWithoutEscsAndAnOldPassthroughIsNamed) {
  TScriptedInteraction user;
  Rig.Bus.Channels = 1;
  Make(_M_Vornix32_Zyk_CF_Intf);
  Rig.FlightCtrl->Version = 20004;
  ASSERT_TRUE(M->DoConnectInterface(true));
  user.ExpectMessage(TMessageKind::mkError, "Found no valid ESC configuration:\\n\\nESC# 1 :  ---");
  user.ExpectMessage(TMessageKind::mkWarning,
                     "Found outdated 4way-interface revision v20.0.0.4\\n\\nPlease update \"Betaflight\" firmware to the most "
                     "recent revision.\\n(4way-interface v20.0.0.5 or higher)");
  M->DoBtnCheckMultiESC(false);
}

TEST_F(ManagerSlots, TheStatusMemoryFillsTheInputCountersAndOnlyKnownProtocolsCount) {
  TScriptedInteraction user;
  for (std::uint8_t protocol : {5, 9}) {
    SCOPED_TRACE(protocol);
    Rig.Bus.Escs[1] = Esc("Solo");
    // Byte 3 is the protocol; bytes 4 and 5, 0x10 then 0x27, read low byte first give 0x2710 =
    // 10000 good frames; byte 8 gives 3 bad frames.
    Rig.Bus.Escs[1].StatusMemory = {0, 0, 0, protocol, 0x10, 0x27, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    Make(_L_Vornix32_Zyk_Com_Intf);
    ASSERT_TRUE(M->ReadSetupCurrentESC(false));
    const TVornix& s = M->VornixStored();
    // Protocol 5 is kept, while 9 is reported as 0, yet the frame counters are filled in both
    // cases.
    EXPECT_EQ(s.InputProtocol, protocol == 5 ? 5 : 0);
    EXPECT_EQ(s.DshotGoodFrames, 10000u);
    EXPECT_EQ(s.DshotBadFrames, 3u);
    EXPECT_EQ(Rig.Bus.Journal.back(), "flash-read 1 60160") << "the 32 KiB part's status window, 0xEB00";
    EXPECT_EQ(M->LastResultMsg(), "ESC#1 setup read successfully");
  }
}

} // namespace
} // namespace vornix::test
