// The flash checks and their messages over a fake link: nothing reaches the
// ESC unless the image fits it and may be flashed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/date_time.h"
#include "base/ini_file.h"
#include "base/main_ini_file.h"
#include "base/platform.h"
#include "base/text.h"
#include "firmware/hex_file.h"
#include "firmware/tools/demo_images.h"
#include "manager/flash_backup.h"
#include "manager/flash_image.h"
#include "protocols/setup_section.h"
#include "tests/manager/manager_rig.h"
#include "tests/support/log_session.h"
#include "tests/support/temp_dir.h"

namespace vornix::test {
namespace {

// This decodes the demonstration hex text for the given MCU and revision into a binary image. The
// "too long" case shows its size: 33792 minus the 1024 bytes added gives 32768 bytes.
TBytes Demo(int rev = 3280, std::uint16_t mcu = 0x3306) {
  return HexRecordsToBinary(ReadHexFileRecords(TextToBytes(DemonstrationImage(mcu, rev).HexText)));
}

// The image with its settings changed.
TBytes WithSettings(TBytes image, const std::function<void(TVornix&)>& change) {
  // The image is taken by value, so the caller's copy is left as it was. Its settings are parsed,
  // changed, encoded for 0x3306 and copied back at offset 0x7C00 (31744). The erase checks below
  // use the same address.
  TVornix v;
  v.ReadSetupFromBinString(image);
  change(v);
  const TBytes page = EncodeSetupSectionForFlash(v, 0x3306);
  std::copy(page.begin(), page.end(), image.begin() + 0x7C00);
  return image;
}

// An image of a banned sub-revision, with a layout revision that goes with it.
TBytes Banned() {
  // The layout revision is tried from 0 to 63 until an image with sub-revision 2 reads back as
  // _SetupReadSuccess. If none does, the failure is recorded and an empty image is returned.
  for (int layout = 0; layout < 64; ++layout) {
    TBytes image = WithSettings(Demo(), [&](TVornix& v) {
      v.SetParameterValue(Eep_FW_Sub_Revision_ID, 2);
      v.SetParameterValue(Eep_Layout_Revision_ID, static_cast<std::uint16_t>(layout));
    });
    TVornix check;
    if (check.ReadSetupFromBinString(image) == _SetupReadSuccess) return image;
  }
  ADD_FAILURE() << "no layout revision for 32.02";
  return {};
}

class ManagerFlash : public ManagerRig {
protected:
  // The backup files of each flash are written under the test's temporary folder.
  ManagerFlash() { Rig.Services->Folder = Dir.Path() + "/"; }
  // One ESC on the direct link, connected and read.
  TTestManager& Ready(const std::function<void(TVornix&)>& change = {}) {
    // There is one ESC named "Pilot" in slot 1. The optional change is applied to its settings
    // before the manager connects and reads them.
    Rig.Bus.Escs[1] = Esc("Pilot", change);
    TTestManager& m = Make(_L_Vornix32_Zyk_Com_Intf);
    EXPECT_TRUE(m.DoFullConnect(false));
    m.ReadDeviceSetupSection(false);
    // The journal is cleared after the connect and read, so Written and the order checks see only
    // the traffic of the operation under test.
    Rig.Bus.Journal.clear();
    return m;
  }
  // Either a full write or a settings write to ESC 1 counts as having reached the ESC.
  bool Written() const { return Rig.Bus.Count("writefull 1") > 0 || Rig.Bus.Count("write 1") > 0; }
  // As a member, Dir is constructed before the fixture's constructor body reads its path.
  TTempDir Dir;
};

TEST_F(ManagerFlash, RefusedImagesNeverReachTheEsc) {
  struct TCase {
    const char* What;
    TBytes Image;
    const char* Message;
  };
  TBytes longer = Demo();
  // This image is 32768 plus 1024, which is 33792 bytes, the size named in the "too long" message.
  longer.resize(longer.size() + 1024, 0xFF);
  TBytes shorter = Demo();
  // This keeps 0x7C00 plus 512 bytes, which is 31744 plus 512, or 32256, the size named in the
  // "too short" message.
  shorter.resize(0x7C00 + 512);
  const TCase cases[] = {
      // The same firmware for a part with 64 KiB of flash.
      {"other MCU", Demo(3280, 0x1F06),
       "Found different MCU classes!\r\nCurrent Target: ESC#1: STM32F051x6\r\nHex File is for: "},
      {"too long", longer, "Image size: 33792 Bytes.\r\nRequired size: 32768 Bytes."},
      {"too short", shorter, "Image size: 32256 Bytes.\r\nRequired size: 32768 Bytes."},
      {"banned", Banned(), "which was disabled for flashing due to a compatibility issue"},
      {"prototype image", WithSettings(Demo(), [](TVornix& v) { v.SetParameterValue(Eep_FW_Main_Revision_ID, 31); }),
       "The ESC hex file is only for prototype"},
      {"empty", {}, "Flash file is empty."},
  };
  // Each case gets a fresh user and a freshly connected ESC. A refusal must return false, name its
  // reason, write nothing and still leave a result text in slot 1.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRecordingUser user;
    TTestManager& m = Ready();
    EXPECT_FALSE(m.FlashVornix_BinStringVornix32_New(c.Image, true));
    EXPECT_NE(m.LastResultMsg().find(c.Message), std::string::npos) << m.LastResultMsg();
    EXPECT_FALSE(Written());
    EXPECT_FALSE(m.ESCSlot(1).LastOpResult.empty());
  }
}

TEST_F(ManagerFlash, APrototypeEscIsRefused) {
  TRecordingUser user;
  // Here the ESC, not the image, carries main revision 31, and that alone refuses the flash.
  TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_FW_Main_Revision_ID, 31); });
  EXPECT_FALSE(m.FlashVornix_BinStringVornix32_New(Demo(), true));
  EXPECT_NE(m.LastResultMsg().find("The current ESC is a prototype sample"), std::string::npos) << m.LastResultMsg();
  EXPECT_FALSE(Written());
}

TEST_F(ManagerFlash, AnUnsupportedRevisionIsAskedAboutBeforeTheAssistant) {
  TRecordingUser user;
  user.Answer = false;
  // The ESC reports main revision 33 and the user declines each question. The question appears
  // twice, once per round, and the flash assistant in between is opened once and closed with -1.
  TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_FW_Main_Revision_ID, 33); });
  int assistant = 0;
  m.OnShowFlashAssistant = [&](const TFlashAssistantRequest& r) {
    ++assistant;
    EXPECT_EQ(r.Title, "Flash Assistant");
    return -1;
  };
  // The qualified name calls the base class's FlashESC directly, with no virtual dispatch to any
  // override in the test manager.
  EXPECT_EQ(m.TVornixInterfaceManager::FlashESC(), -1);
  int asked = 0;
  for (const auto& s : user.Seen)
    asked +=
        s.find("This application supports firmware up to revision 32.80.\r\nFound firmware revision: 33.") != std::string::npos;
  EXPECT_EQ(asked, 2) << "once per round";
  EXPECT_EQ(assistant, 1);
  EXPECT_FALSE(Written());
}

TEST_F(ManagerFlash, AnUnsupportedMcuIsAskedAboutWithTheProgramsVersion) {
  TRecordingUser user;
  user.Answer = false;
  TTestManager& m = Ready();
  // Settings that name an MCU this program does not know.
  TBytes plain = DecipherSetupSectionFromFlash(Rig.Bus.Escs[1].Section, 0x3306);
  const std::string tag = "#Vornix_32*NEWMCU#";
  std::fill(plain.begin() + 96, plain.begin() + 128, 0xFF);
  std::copy(tag.begin(), tag.end(), plain.begin() + 96);
  Rig.Bus.Escs[1].Section = EncipherSetupSectionForFlash(plain, 0x3306);
  m.ReadDeviceSetupSection(false);
  EXPECT_EQ(m.TVornixInterfaceManager::FlashESC(), -1);
  // Exactly one box must appear, and it names the tag and the program's version.
  EXPECT_TRUE(user.Seen.size() == 1 &&
              user.Seen[0].find("ESC#1: Vornix_32 MCU \"#Vornix_32*NEWMCU#\" is not yet supported by VornixSuite32 32.8.1.2!"
                                "\r\n\r\nPlease download the latest revsion.\r\nCheck the for new revsion now?") != std::string::npos)
      << ::testing::PrintToString(user.Seen);
  EXPECT_FALSE(Written());
}

TEST_F(ManagerFlash, BothAssistantsOpenWithTheServerImagesOfTheEscsLayout) {
  TRecordingUser user;
  TTestManager& m = Ready([](TVornix& v) { v.SetLayout("VX_SRV_ESC"); });
  std::vector<std::string> opened;
  m.OnShowFlashAssistant = [&](const TFlashAssistantRequest& r) {
    // The title records how many server lookups had happened when each assistant opened. This
    // proves the lookup for the ESC's layout comes before each assistant.
    opened.push_back(r.Title + " after " + std::to_string(Rig.Services->ServerLookups.size()) + " lookups");
    return -1;
  };
  EXPECT_EQ(m.TVornixInterfaceManager::FlashESC(), -1);
  EXPECT_EQ(m.VerifyESC(), -1);
  EXPECT_EQ(opened, (std::vector<std::string>{"Flash Assistant after 1 lookups", "Verify Assistant after 2 lookups"}));
  const std::pair<std::string, TESCMode> lookup{"VX_SRV_ESC", _MULTI};
  // Both lookups ask for the ESC's own layout in _MULTI mode.
  EXPECT_EQ(Rig.Services->ServerLookups, (std::vector{lookup, lookup}));
  EXPECT_FALSE(Written());
}

TEST_F(ManagerFlash, AFlashBacksUpFirstAndReadsBack) {
  TRecordingUser user;
  TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); });
  // The ESC's own settings (name "Pilot", ramp-up 60) must survive a flash of the demonstration
  // image.
  ASSERT_TRUE(m.FlashVornix_BinStringVornix32_New(Demo(), true)) << m.LastResultMsg();
  const std::string backup = m.LastFlashBackupFile();
  // Slot, MCU, layout and the settings' fingerprint: another ESC's backup is another file.
  EXPECT_TRUE(std::regex_match(backup, std::regex(".*/Backup_ESC1_STM32F051x6_VX_SIM_ESC_[0-9A-F]{8}\\.ini"))) << backup;
  TIniFile ini(backup);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadString("ESC0", "Eep_Name", ""), "Pilot");
  EXPECT_EQ(ini.ReadInteger("ESC0", "Eep_Pgm_Rampup_Pwr", 0), 60);
  // After a successful flash the backup is no longer marked pending.
  EXPECT_FALSE(IsFlashBackupPending(backup));
  // read, backup, write, read back, then the settings written back
  const std::vector<std::string> order(Rig.Bus.Journal.begin(), Rig.Bus.Journal.end());
  // This gives the index of the first matching journal entry, or the journal's length when there
  // is none.
  const auto at = [&](const std::string& e) { return std::find(order.begin(), order.end(), e) - order.begin(); };
  EXPECT_LT(at("read 1"), at("writefull 1"));
  // The ESC now runs the image's 32.8 firmware and still holds its name and ramp-up value.
  EXPECT_EQ(Rig.Bus.Stored(1).FirmwareRevStr(), "32.8");
  EXPECT_EQ(Rig.Bus.Stored(1).GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
  EXPECT_EQ(Rig.Bus.Stored(1)._Eep_Name(), "Pilot");
}

TEST_F(ManagerFlash, NoBackupNoFlash) {
  TRecordingUser user;
  // The backup folder does not exist, so saving the backup fails, and the flash stops before any
  // write.
  Rig.Services->Folder = Dir.Path() + "/missing/folder/";
  TTestManager& m = Ready();
  EXPECT_FALSE(m.FlashVornix_BinStringVornix32_New(Demo(), true));
  EXPECT_NE(m.LastResultMsg().find("Unable to save the backup settings file"), std::string::npos) << m.LastResultMsg();
  EXPECT_FALSE(Written());
}

TEST_F(ManagerFlash, AFailedWriteNamesTheBackupAndKeepsIt) {
  TRecordingUser user;
  TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); });
  // With every write failing, the result names the layout and the failure, and it gives the
  // backup's path. The backup stays pending for a later restore.
  Rig.Bus.FailWrites = true;
  EXPECT_FALSE(m.FlashVornix_BinStringVornix32_New(Demo(), true));
  EXPECT_NE(m.LastResultMsg().find("ESC#1: Flash \"VX_SIM_ESC\" failed in"), std::string::npos) << m.LastResultMsg();
  EXPECT_NE(m.LastResultMsg().find("Failed to write/verify flash!"), std::string::npos);
  EXPECT_NE(m.LastResultMsg().find(m.LastFlashBackupFile()), std::string::npos);
  EXPECT_TRUE(IsFlashBackupPending(m.LastFlashBackupFile()));
}

// What the slot holds after a flash of "Pilot" failed: the ESC itself in one
// of the states an interrupted flash leaves, or another ESC. Only the first
// get the backup offered, and the question says whose settings it holds.
TEST_F(ManagerFlash, ABackupIsOfferedOnlyToTheEscItCameFrom) {
  const auto pilot = [](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); };
  // This builds the settings of "Pilot" with the given change and overwrites the name with
  // FlashFailedMarker. It zeroes the flash counter and enciphers the result again, giving an ESC
  // marked by a failed flash.
  const auto marked = [&](const std::function<void(TVornix&)>& change) {
    TBytes plain = DecipherSetupSectionFromFlash(SettingsSection("Pilot", change), 0x3306);
    std::copy(FlashFailedMarker().begin(), FlashFailedMarker().end(), plain.begin() + kSetupNameOffset);
    plain[kSetupFlashCounterOffset] = 0;
    return EncipherSetupSectionForFlash(plain, 0x3306);
  };
  const TBytes demo = Demo();
  struct TCase {
    const char* What;
    TBytes EscNow;
    const char* Question; // null: the backup is not offered
  };
  const TCase cases[] = {
      {"marked", marked(pilot), "ESC#1 was left unusable by an earlier flash attempt."},
      {"the flash's settings page", TBytes(demo.begin() + 0x7C00, demo.begin() + 0x7C00 + 256),
       "ESC#1 was left with the default settings of an earlier, incomplete flash."},
      {"erased", TBytes(256, 0xFF), "ESC#1 had no readable settings after an earlier flash attempt."},
      {"another ESC", SettingsSection("Other", [](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 70); }), nullptr},
      {"another marked ESC", marked([](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 70); }), nullptr},
  };
  int i = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case saves into its own numbered folder, so a backup left by an earlier case is not
    // found by a later one.
    Rig.Services->Folder = Dir.Path() + "/" + std::to_string(++i) + "/";
    std::filesystem::create_directories(Rig.Services->Folder);
    TRecordingUser user;
    TTestManager& m = Ready(pilot);
    Rig.Bus.FailWrites = true;
    // The first flash fails on its write and leaves a pending backup of "Pilot". Its text is kept
    // to compare against later.
    ASSERT_FALSE(m.FlashVornix_BinStringVornix32_New(demo, true));
    const std::string backup = m.LastFlashBackupFile();
    const std::string saved = ReadFileText(backup);
    Rig.Bus.FailWrites = false;
    // The ESC is then given the case's settings page and read again, as if it were reconnected
    // after the failure.
    Rig.Bus.Escs[1].Section = c.EscNow;
    m.ReadDeviceSetupSection(false);
    user.Seen.clear();

    // The second flash must succeed either way. What differs is whether a restore question came
    // and whose settings end up on the ESC.
    ASSERT_TRUE(m.FlashVornix_BinStringVornix32_New(demo, true)) << m.LastResultMsg();
    const TVornix now = Rig.Bus.Stored(1);
    if (c.Question) {
      // Left at the recording user's default, the answer applies the restore, as the name, the
      // value and the cleared pending mark below show.
      EXPECT_TRUE(user.Has(std::string("question: ") + c.Question));
      EXPECT_TRUE(user.Has("question: ") && user.Seen.back().find("holds the settings of the ESC named \"Pilot\"") != std::string::npos)
          << user.Seen.back();
      EXPECT_EQ(now._Eep_Name(), "Pilot");
      EXPECT_EQ(now.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
      EXPECT_FALSE(IsFlashBackupPending(backup));
    } else {
      // For another ESC, no box may mention a restore, the ESC keeps its own value 70, and the
      // backup file stays byte for byte the same.
      for (const auto& seen : user.Seen) EXPECT_EQ(seen.find("restore"), std::string::npos) << seen;
      EXPECT_NE(now._Eep_Name(), "Pilot");
      EXPECT_EQ(now.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 70);
      EXPECT_EQ(ReadFileText(backup), saved);
    }
  }
}

// Declining the restore keeps the backup as it was, pending; the ESC keeps
// what the mark left of its own settings, and a later flash of the now
// healthy ESC leaves both alone.
TEST_F(ManagerFlash, ADeclinedRestoreKeepsTheBackupAndTheEscsOwnSettings) {
  TRecordingUser user;
  TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); });
  Rig.Bus.FailWrites = true;
  ASSERT_FALSE(m.FlashVornix_BinStringVornix32_New(Demo(), true));
  const std::string backup = m.LastFlashBackupFile();
  const std::string saved = ReadFileText(backup);
  Rig.Bus.FailWrites = false;
  // The flash-failed marker is written over the name, but unlike the marked lambda above, the
  // flash counter is left as it was.
  TBytes plain = DecipherSetupSectionFromFlash(Rig.Bus.Escs[1].Section, 0x3306);
  std::copy(FlashFailedMarker().begin(), FlashFailedMarker().end(), plain.begin() + kSetupNameOffset);
  Rig.Bus.Escs[1].Section = EncipherSetupSectionForFlash(plain, 0x3306);
  m.ReadDeviceSetupSection(false);

  // The restore question is declined.
  user.Answer = false;
  ASSERT_TRUE(m.FlashVornix_BinStringVornix32_New(Demo(), true)) << m.LastResultMsg();
  EXPECT_TRUE(user.Has("question: ESC#1 was left unusable by an earlier flash attempt."));
  ASSERT_FALSE(m.FlashResults().empty());
  // The last result carries the path of the backup that was not restored, and its message says the
  // file is kept.
  EXPECT_EQ(m.FlashResults().back().BackupNotRestored, backup);
  EXPECT_NE(m.FlashResults().back().Message.find("were not restored; the file is kept."), std::string::npos);
  EXPECT_EQ(ReadFileText(backup), saved);
  const TVornix kept = Rig.Bus.Stored(1);
  EXPECT_EQ(kept.FirmwareRevStr(), "32.8");
  EXPECT_FALSE(kept.IsFlashFailed());
  // After this flash the flag and the marker name are gone, but ramp-up 60 from the ESC's own
  // settings remains.
  EXPECT_EQ(kept._Eep_Name(), "");
  EXPECT_EQ(kept.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);

  user.Seen.clear();
  // The ESC is no longer marked, so the next flash asks nothing and leaves the backup file
  // untouched.
  ASSERT_TRUE(m.FlashVornix_BinStringVornix32_New(Demo(), true)) << m.LastResultMsg();
  EXPECT_FALSE(user.Has("question: "));
  EXPECT_EQ(ReadFileText(backup), saved);
  EXPECT_EQ(Rig.Bus.Stored(1).GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
}

// Every way a flash or a verification can fail says so in its own words,
// each reached through its real path; none of them is reported as done.
TEST_F(ManagerFlash, EachFailureIsReportedInItsOwnWords) {
  enum TRun { Flash, Verify, ClassicFlash };
  struct TCase {
    const char* Text;
    TRun Run;
    std::function<void(TFakeBus&)> Fault;
    // Cases that name no image flash the default demonstration image.
    std::function<TBytes()> Image = [] { return Demo(); };
  };
  // The shared flag lives outside the copied lambda. Once entry first has been seen, every later
  // then entry fails. For example, with read 1, writefull 1, read 1, only the second read fails.
  auto after = [](const char* first, const char* then) {
    return [first, then](TFakeBus& bus) {
      auto seen = std::make_shared<bool>(false);
      bus.Fails = [=](const std::string& entry) {
        if (entry == first) *seen = true;
        return *seen && entry == then;
      };
    };
  };
  // The counter only advances on matching entries, because && stops first. With nth("read 1", 2)
  // the first read passes with a count of 1 and the second fails.
  auto nth = [](const char* entry, int n) {
    return [entry, n](TFakeBus& bus) {
      auto count = std::make_shared<int>(0);
      bus.Fails = [=](const std::string& e) { return e == entry && ++*count == n; };
    };
  };
  const TCase cases[] = {
      // The run reads each ESC first; the flash reads it again just before it writes.
      {"Failed to read the settings of the ESC before flashing", Flash, nth("read 1", 2)},
      {"Failed to read back setup after successful flash!", Flash, after("writefull 1", "read 1")},
      {"Settings are different!", Flash,
       [](TFakeBus& bus) {
         // The fake bus alters the beep strength of each stored page, so the settings read back
         // after the flash differ from those written.
         bus.StoresOtherwise = [](TBytes& section) {
           TVornix v;
           v.ReadSetupFromBinString(section);
           v.SetParameterValue(Eep_Pgm_Beep_Strength_ID, 7);
           section = EncodeSetupSectionForFlash(v, 0x3306);
         };
       }},
      {"Current settings write to ESC failed", Flash, after("writefull 1", "write 1")},
      {"ESC Flash Failed!", Flash, [](TFakeBus& bus) { bus.FailWrites = true; }},
      {"Target verification aborted.", Verify, [](TFakeBus& bus) { bus.UserAbortsVerify = true; }, [] { return Demo(3270); }},
      {"Hex file not available.", Verify, [](TFakeBus&) {}, [] { return TBytes(); }},
      {"The settings erase failed!", ClassicFlash, [](TFakeBus& bus) { bus.Escs[1].Section = TBytes(256, 0x00); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TRecordingUser user;
    TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); });
    // Any assistant the path opens is closed at once with -1.
    m.OnShowFlashAssistant = [](const TFlashAssistantRequest&) { return -1; };
    // Ready has already run, so the fault is installed on the bus only after the connect and first
    // read.
    c.Fault(Rig.Bus);
    std::string said;
    switch (c.Run) {
    case Flash:
      EXPECT_FALSE(m.FlashSelectedESCs([&](int) { return c.Image(); }, true));
      ASSERT_EQ(m.FlashResults().size(), 1u);
      EXPECT_FALSE(m.FlashResults()[0].Ok);
      said = m.FlashResults()[0].Message;
      break;
    case Verify:
      EXPECT_FALSE(m.VerifySelectedESCs([&](int) { return c.Image(); }));
      ASSERT_EQ(m.FlashResults().size(), 1u);
      EXPECT_FALSE(m.FlashResults()[0].Ok);
      said = m.FlashResults()[0].Message;
      break;
    case ClassicFlash:
      // Settings that read as "unknown": the erase is offered and answered yes.
      m.ReadDeviceSetupSection(false);
      EXPECT_EQ(m.TVornixInterfaceManager::FlashESC(), -1);
      break;
    }
    // The result message and every box are joined, so the expected words may appear in either.
    for (const std::string& seen : user.Seen) said += "\n" + seen;
    EXPECT_NE(said.find(c.Text), std::string::npos) << said;
    // The bus outlives each case, so its faults are cleared here. Otherwise they would affect the
    // next case's Ready.
    Rig.Bus.Fails = nullptr;
    Rig.Bus.StoresOtherwise = nullptr;
    Rig.Bus.FailWrites = Rig.Bus.UserAbortsVerify = false;
  }
}

// Behind a 4-way interface: ESC 2 was found by the check and has lost its
// power since; ESC 1 is not touched.
TEST_F(ManagerFlash, AnEscGoneSinceTheCheckIsAConnectionLost) {
  TRecordingUser user;
  FourEscs();
  TTestManager& m = Make(_K_Vornix32_Zyk_4wif_Intf);
  ASSERT_TRUE(m.DoConnectInterface(false));
  m.CheckMultiESC(1, m.GetMaxESCNumToCheck(), false);
  // ESC 2 was found by the check but now stops answering. Only ESC 2 is selected, so the run tries
  // it alone and reports the lost connection.
  Rig.Bus.Escs[2].Answers = false;
  m.DeSelectESCAll();
  m.SetESCSelected(2, true);
  Rig.Bus.Journal.clear();
  EXPECT_FALSE(m.FlashSelectedESCs([](int) { return Demo(); }, true));
  ASSERT_EQ(m.FlashResults().size(), 1u);
  EXPECT_NE(m.FlashResults()[0].Message.find("Connection to device lost."), std::string::npos) << m.FlashResults()[0].Message;
  EXPECT_EQ(Rig.Bus.Count("writefull 1") + Rig.Bus.Count("writefull 2"), 0);
}

// A check behind an earlier one: no image that passes the length check can
// exceed the ESC's flash, so the write itself is asked directly.
TEST_F(ManagerFlash, AnImageLargerThanTheFlashIsRefusedBeforeAnyWrite) {
  TRecordingUser user;
  TTestManager& m = Ready();
  TBytes image = Demo();
  // Padding to 0x10000 gives 65536 bytes, double the 32768 available, as the error box states.
  image.resize(0x10000, 0xFF);
  // WriteDeviceFull is called directly, skipping the earlier length check. It shows the error box
  // and leaves by throwing ESilentAbort.
  EXPECT_THROW(m.WriteDeviceFull(image, true), ESilentAbort);
  EXPECT_TRUE(user.Has("error: The size of the Hex you picked exceeds the available target space\r\nAvailable space: 32768 "
                       "Bytes.\r\nRequired space: 65536 Bytes."));
  EXPECT_FALSE(Written());
}

// The classic run over the selected ESCs: each ESC's line gets its word, the
// run's line each ESC's number in its colour, and the run ends at the first
// ESC that does not succeed.
TEST_F(ManagerFlash, TheClassicRunLogsEachEscAndStopsAtTheFirstThatDoesNotSucceed) {
  struct TCase {
    const char* What;
    std::vector<int> Results;
    int Flashes;
    const char* RunLine;
    const char* LastEscLine;
  };
  const TCase cases[] = {
      {"all done", {1, 1, 1}, 3, "Flash Vornix #1 #2 #3 OK", "Flash ESC#3 OK"},
      {"the second aborted", {1, -1, 1}, 2, "Flash Vornix #1 #2 Aborted", "Flash ESC#2 Aborted"},
      {"the second failed", {1, 0, 1}, 2, "Flash Vornix #1 #2 FAILED", "Flash ESC#2 FAILED"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRecordingUser user;
    for (int n = 1; n <= 3; ++n) Rig.Bus.Escs[n] = Esc("ESC" + std::to_string(n));
    TTestManager& m = Make(_K_Vornix32_Zyk_4wif_Intf);
    ASSERT_TRUE(m.DoConnectInterface(false));
    m.CheckMultiESC(1, m.GetMaxESCNumToCheck(), false);
    // FlashAnswers scripts the outcome of each ESC's flash in slot order, and Flashes counts how
    // many were attempted.
    m.FlashAnswers = c.Results;
    TLogSession log;
    // The run returns true only when all three succeed.
    EXPECT_EQ(m.Flash(), (c.Results == std::vector<int>{1, 1, 1}));
    EXPECT_EQ(m.Flashes, c.Flashes) << "the ESCs after the first that did not succeed stay untouched";
    std::vector<std::string> lines;
    // The part before the first bar is dropped, so only the log text is compared.
    for (const std::string& line : LogLines(log.Tree())) lines.push_back(line.substr(line.find('|') + 1));
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.RunLine), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.LastEscLine), lines.end()) << ::testing::PrintToString(lines);
  }
}

// The classic flow asks before it writes; what it asks depends on the ESC
// and the image. An ESC whose layout differs is never asked about.
TEST_F(ManagerFlash, TheClassicConfirmationSaysWhatIsFlashedOverWhat) {
  struct TCase {
    const char* What;
    int EscRev;
    int ImageRev;
    const char* Notice;
  };
  const TCase cases[] = {
      {"newer image", 3270, 3280, ""},
      {"same revision", 3280, 3280,
       "ESC#1 and the hex file to flash already have the same firmware revision: 32.8\r\nPlease consider a VERIFY of the "
       "flash memory before doing an\r\nunnecessary reflashing."},
      {"older image", 3280, 3270, "ESC#1 Firmware Revision is higher: 32.8\r\nthan the Revision of the Hex File: 32.7"},
  };
  // This turns the revision numbers used here into the text the question shows: 3280 becomes 32.8
  // and any other becomes 32.7.
  auto rev = [](int r) { return r == 3280 ? std::string("32.8") : std::string("32.7"); };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRecordingUser user;
    user.Answer = false; // the settings from before are not written back
    TTestManager& m = Ready();
    // The ESC runs the firmware of that image, under its own name.
    TVornix held;
    // The ESC's settings come from the image of its revision and are renamed "Pilot". This lets
    // the question show both the ESC's name and its firmware revision.
    held.ReadSetupFromBinString(Demo(c.EscRev));
    held.Set_Eep_Name("Pilot");
    Rig.Bus.Escs[1].Section = EncodeSetupSectionForFlash(held, 0x3306);
    ASSERT_TRUE(m.ReadDeviceSetupSection(false));
    std::vector<TConfirmFlashRequest> asked;
    m.OnShowConfirmFlash = [&](const TConfirmFlashRequest& r) {
      asked.push_back(r);
      return true;
    };
    m.CheckInTargetFlashState(); // as the classic flow's first step leaves it
    // The file name passed here comes back in brackets as FlashToDetail.
    EXPECT_TRUE(m.FlashVornix_BinStringVornix32(Demo(c.ImageRev), "demo.hex")) << m.LastResultMsg();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].SevereWarning, "");
    // A newer image brings no notice. The same revision suggests a verify instead, and an older
    // image warns that the ESC's revision is higher.
    EXPECT_EQ(asked[0].Warning, c.Notice);
    EXPECT_EQ(asked[0].Question,
              "Do You want to flash target ESC#1 :\r\n\"Pilot\" VX_SIM_ESC (Multi) Vornix Rev: " + rev(c.EscRev) + "\r\nto:");
    EXPECT_EQ(asked[0].FlashTo, "VX_SIM_ESC (Multi) Vornix Rev: " + rev(c.ImageRev));
    EXPECT_EQ(asked[0].FlashToDetail, "(demo.hex)");
    EXPECT_EQ(Rig.Bus.Count("writefull 1"), 1);
    // After the confirmation the flash writes once and reports success in a box.
    EXPECT_TRUE(user.Has("info: ESC#1: Flashed \"VX_SIM_ESC\" successfully in "));
  }
}

TEST_F(ManagerFlash, TheClassicFlowWritesNothingWhenRefusedOrDeclined) {
  {
    TRecordingUser user;
    TTestManager& m = Ready();
    m.CheckInTargetFlashState();
    // The confirmation is declined, so the flash returns false with the abort text and writes
    // nothing.
    m.OnShowConfirmFlash = [](const TConfirmFlashRequest&) { return false; };
    EXPECT_FALSE(m.FlashVornix_BinStringVornix32(Demo(), ""));
    EXPECT_NE(m.LastResultMsg().find("Operation aborted by user"), std::string::npos) << m.LastResultMsg();
    EXPECT_FALSE(Written());
    // Cancelled, not failed: nothing was flashed, so no caution about testing it.
    EXPECT_EQ(user.Seen, std::vector<std::string>{"info: ESC#1: Operation aborted by user"});
  }
  {
    TRecordingUser user;
    TTestManager& m = Ready([](TVornix& v) { v.SetLayout("VX_OTHER_ESC"); });
    m.CheckInTargetFlashState();
    int asked = 0;
    // This would accept and count, but a different layout is refused before any confirmation, so
    // the count stays 0.
    m.OnShowConfirmFlash = [&](const TConfirmFlashRequest&) { return ++asked > 0; };
    EXPECT_FALSE(m.FlashVornix_BinStringVornix32(Demo(), ""));
    EXPECT_EQ(asked, 0);
    // The refusal names both layouts and warns of damage.
    EXPECT_NE(m.LastResultMsg().find("Found different ESC Layouts!\r\nCurrent Target ESC#1: VX_OTHER_ESC\r\nHex File is for: "
                                     "VX_SIM_ESC\r\n\r\nChoosing the wrong MCU or ESC Layout may cause severe damages"),
              std::string::npos)
        << m.LastResultMsg();
    EXPECT_FALSE(Written());
  }
}

// The result's time is the flash's: not the minute the confirmation stood
// open, nor the boxes that tell of a failure.
TEST_F(ManagerFlash, TheResultTimeCountsTheWorkNotTheQuestions) {
  // This finds the first box holding "<verb> in N s" and returns N. If none is found it records a
  // failure and returns -1.
  auto seconds = [](const std::vector<std::string>& seen, const std::string& verb) {
    const std::regex time(verb + " in ([0-9.]+) s");
    for (const std::string& text : seen)
      if (std::smatch m; std::regex_search(text, m, time)) return std::stod(m[1]);
    ADD_FAILURE() << verb << " not told: " << ::testing::PrintToString(seen);
    return -1.0;
  };
  // Each box stays open for a minute.
  class TSlowUser final : public TUserInteraction {
  public:
    // The user registers itself as the interaction on construction and puts the previous one back
    // on destruction. Each box or question moves the fake clock on by one minute, and each
    // question is answered no.
    explicit TSlowUser(std::int64_t& now) : FNow(now), FPrevious(SetUserInteraction(this)) {}
    ~TSlowUser() override { SetUserInteraction(FPrevious); }
    void ShowMessage(TMessageKind, const std::string& text) override {
      Seen.push_back(text);
      FNow += 60000;
    }
    bool Ask(TQuestionKind, const std::string& text) override {
      Seen.push_back(text);
      FNow += 60000;
      return false;
    }
    // Text input is always refused.
    bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
    std::vector<std::string> Seen;

  private:
    std::int64_t& FNow;
    TUserInteraction* FPrevious;
  };
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed write" : "flashed");
    TSlowUser user(Rig.Services->Now);
    TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); });
    m.CheckInTargetFlashState();
    // The confirmation also moves the clock on by a minute before it accepts.
    m.OnShowConfirmFlash = [&](const TConfirmFlashRequest&) {
      Rig.Services->Now += 60000;
      return true;
    };
    Rig.Bus.FailWrites = fails;
    EXPECT_EQ(m.FlashVornix_BinStringVornix32(Demo(), ""), !fails);
    // Minutes pass in the confirmation and in the boxes, yet the reported time stays under a
    // second, on success and on a failed write alike.
    EXPECT_LT(seconds(user.Seen, fails ? "failed" : "successfully"), 1.0);
  }
}

// An ESC whose settings are not recognised is offered an erase of its
// settings page; after the erase the interface is connected afresh and only
// this ESC stays selected for the second round.
TEST_F(ManagerFlash, AnUnknownEscIsErasedAndReconnectedBeforeTheSecondRound) {
  struct TCase {
    const char* What;
    TESCInterfaceType Kind;
    bool Yes;
  };
  const TCase cases[] = {
      {"4-way, yes", _K_Vornix32_Zyk_4wif_Intf, true},
      {"flight controller, yes", _M_Vornix32_Zyk_CF_Intf, true},
      {"4-way, no", _K_Vornix32_Zyk_4wif_Intf, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRecordingUser user;
    user.Answer = c.Yes;
    // The bus is shared across cases, so its ESCs and journal are cleared first.
    Rig.Bus.Escs.clear();
    Rig.Bus.Journal.clear();
    Rig.Bus.Escs[1] = Esc("Front");
    Rig.Bus.Escs[2] = Esc("Rear");
    Rig.Bus.Escs[2].Section = TBytes(256, 0x5A);
    Rig.Bus.EraseWorks = true;
    // The bootloader gives its layout data back once the page is erased.
    Rig.Bus.ErasedSection = SettingsSection("");
    // The wait counter is reset so only this case's waits are measured.
    Rig.Services->Waited = 0;
    TTestManager& m = Make(c.Kind);
    ASSERT_TRUE(m.DoConnectInterface(false));
    m.CheckMultiESC(1, m.GetMaxESCNumToCheck(), false);
    m.SetESCSelected(1, true);
    m.SetESCSelected(2, true);
    // ESC 2 is made the current one, so the question and the erase concern it and not ESC 1.
    m.SetCurrentESCNum(2, true);
    m.CheckInTargetFlashState();
    ASSERT_EQ(m.TargetFlashState(), _FlashStateUnknown);
    std::vector<std::string> assistants;
    m.OnShowFlashAssistant = [&](const TFlashAssistantRequest& r) {
      assistants.push_back(r.Title + " " + std::to_string(r.ESCNum));
      return -1;
    };
    Rig.Bus.Journal.clear();
    EXPECT_EQ(m.TVornixInterfaceManager::FlashESC(), -1);
    EXPECT_TRUE(user.Has("question: The ESC is marked as \"unknown\", probably the parameter-writing to the ESC failed."));
    if (!c.Yes) {
      // When the user answers no, there is no erase of the page at 31744 (0x7C00) and no
      // assistant.
      EXPECT_EQ(Rig.Bus.Count("erase 2 31744"), 0);
      EXPECT_TRUE(assistants.empty());
      continue;
    }
    ASSERT_EQ(Rig.Bus.Count("erase 2 31744"), 1);
    EXPECT_EQ(Rig.Bus.Count("erase 1 31744"), 0) << "only the ESC in question";
    const auto erase = std::find(Rig.Bus.Journal.begin(), Rig.Bus.Journal.end(), "erase 2 31744");
    // After the erase, ESC 1 is read again, so every ESC is checked afresh and not just the erased
    // one.
    EXPECT_NE(std::find(erase, Rig.Bus.Journal.end(), "read 1"), Rig.Bus.Journal.end()) << "the ESCs checked again";
    EXPECT_EQ(SelectedSlots(), std::vector<std::string>{"2"});
    EXPECT_EQ(assistants, std::vector<std::string>{"Flash Assistant 2"});
    const bool fc = c.Kind == _M_Vornix32_Zyk_CF_Intf;
    // Only the flight-controller kind tells the user to reconnect the ESC and waits at least 2000
    // ms. The 4-way kind does neither.
    EXPECT_EQ(user.Has("info: The settings area was erased. Now the ESC should be disconnected and reconnected."), fc);
    EXPECT_EQ(Rig.Services->Waited >= 2000, fc);
  }
}

TEST_F(ManagerFlash, AnErasedEscThatStaysErasedIsNotFlashed) {
  TRecordingUser user;
  Rig.Bus.Escs[1] = Esc("Front");
  Rig.Bus.Escs[1].Section = TBytes(256, 0xFF);
  TTestManager& m = Make(_K_Vornix32_Zyk_4wif_Intf);
  ASSERT_TRUE(m.DoConnectInterface(false));
  m.CheckMultiESC(1, m.GetMaxESCNumToCheck(), false);
  m.SetESCSelected(1, true);
  m.SetCurrentESCNum(1, true);
  m.CheckInTargetFlashState();
  ASSERT_EQ(m.TargetFlashState(), _FlashStateErased);
  int assistant = 0;
  // The comma expression counts the call and then returns -1.
  m.OnShowFlashAssistant = [&](const TFlashAssistantRequest&) { return ++assistant, -1; };
  EXPECT_EQ(m.TVornixInterfaceManager::FlashESC(), -1);
  EXPECT_TRUE(user.Has("error: Unable to flash target ESC \""));
  EXPECT_NE(user.Seen.back().find("Unknown ESC"), std::string::npos) << user.Seen.back();
  EXPECT_EQ(assistant, 0);
  // An erased ESC gets the error naming an unknown ESC. No erase question appears, so no erase is
  // sent.
  EXPECT_EQ(Rig.Bus.Count("erase 1 31744"), 0) << "no question, no erase";
}

// What a verify reports when the code matches but the settings do not.
TEST_F(ManagerFlash, VerifyTellsCodeDifferencesFromSettingsDifferences) {
  const TBytes image = Demo();
  // These are the demonstration image's own 256-byte settings page at 0x7C00, the page the verify
  // compares against.
  const TBytes imageSettings(image.begin() + 0x7C00, image.begin() + 0x7C00 + 256);
  // The image's settings as an ESC would hold them: with a change, or with
  // the name the bootloader leaves when it invalidated them.
  auto held = [&](const std::function<void(TVornix&)>& change, const TBytes& marker = {}) {
    TVornix v;
    v.ReadSetupFromBinString(imageSettings);
    if (change) change(v);
    TBytes plain;
    v.WriteSetupToString(plain);
    std::copy(marker.begin(), marker.end(), plain.begin() + kSetupNameOffset);
    return EncipherSetupSectionForFlash(plain, 0x3306);
  };
  struct TCase {
    const char* What;
    TBytes Section;
    bool CodeDiffers;
    bool Ok;
    const char* Outcome;
  };
  const TCase cases[] = {
      {"all equal", imageSettings, false, true, "Target successfully verified.\r\nNo differences found."},
      {"own settings", held([](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); }), false, true,
       "Target successfully verified.\r\nOnly Parameters seems to be different."},
      {"settings restored", held({}, InvalidSettingsMarker()), false, false,
       "Target verification failed!\r\nParameters seems to be invalidated by the bootloader."},
      {"code differs", imageSettings, true, false, "Target verification failed!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRecordingUser user;
    // The fake bus's code comparison is set before the ESC is connected, so the verify sees it
    // from the start.
    Rig.Bus.CodeDiffers = c.CodeDiffers;
    TTestManager& m = Ready();
    Rig.Bus.Escs[1].Section = c.Section;
    ASSERT_TRUE(m.ReadDeviceSetupSection(false));
    bool aborted = false;
    // A verify passes when only the settings differ. It fails when the code differs or when the
    // bootloader's marker shows the settings were invalidated.
    EXPECT_EQ(m.VerifyFlashMemoryArm(image, aborted), c.Ok);
    const std::string& result = m.ESCSlot(1).LastOpResult;
    EXPECT_NE(result.find(c.Ok ? "ESC#1: Verified \"VX_SIM_ESC\" Rev. 32.8 against 32.8 hex file in "
                               : "ESC#1: Verify \"VX_SIM_ESC\" Rev. 32.8 against 32.8 hex file failed in "),
              std::string::npos)
        << result;
    // The outcome must end the slot's result text, after the line that names layout and revisions.
    EXPECT_EQ(result.substr(result.size() - std::string(c.Outcome).size()), c.Outcome) << result;
    // Each case makes exactly one verify exchange with ESC 1.
    EXPECT_EQ(Rig.Bus.Count("verify 1"), 1);
  }
}

// Ignore in the Bluetooth LE warning is kept in the settings file: the
// warning is not shown again, also not in the next run of the program.
TEST_F(ManagerFlash, TheBluetoothWarningStaysDismissedAcrossRuns) {
  TAppFolders folders;
  folders.SettingsFolder = Dir.Path();
  folders.SettingsFileName = Dir.File("VornixSuite32.ini");
  // Each call builds a new settings store on the same file and loads it, so calling it again
  // stands for the next run of the program.
  auto open = [&] {
    Rig.Services->Store = std::make_unique<TMainIniFile>(folders.SettingsFileName, folders, true, false);
    Rig.Services->Store->Load();
  };
  Rig.Services->BleSupported = true;
  open();
  TRecordingUser user;
  // Answering Abort returns true and leaves the warning active. The next call asks again.
  user.Answer = true; // Abort: asked again next time
  Make(_L_Vornix32_Zyk_Com_Intf).ReadIniSettings();
  EXPECT_TRUE(M->AbortConfirmBLEFlashWarning());
  user.Answer = false; // Ignore
  // Ignore returns false. The call after it shows no box, which is why only two texts are seen.
  EXPECT_FALSE(M->AbortConfirmBLEFlashWarning());
  EXPECT_FALSE(M->AbortConfirmBLEFlashWarning());
  EXPECT_EQ(user.Seen.size(), 2u);
  EXPECT_NE(user.Seen[0].find("Caution: BluetoothLE connection may be very slow"), std::string::npos) << user.Seen[0];
  // The dismissal is written into the store and saved to the file before the store is reopened.
  M->WriteIniSettings();
  ASSERT_TRUE(Rig.Services->Store->Save());

  open();
  Make(_L_Vornix32_Zyk_Com_Intf).ReadIniSettings();
  // The new manager reads the dismissal from the reopened file. The warning is then skipped even
  // though the user would now answer Abort.
  EXPECT_TRUE(M->DontShowBLEFlashWarning());
  user.Answer = true;
  EXPECT_FALSE(M->AbortConfirmBLEFlashWarning());
  EXPECT_EQ(user.Seen.size(), 2u) << "not asked again";
}

// What a run cut short left in its folder: only backups still pending that
// it saved itself, each with its slot.
TEST(FlashBackups, PendingSinceARunStartedAreThoseItLeft) {
  TTempDir dir;
  const std::string folder = dir.Path() + "/";
  TVornix settings;
  ASSERT_EQ(settings.ReadSetupFromBinString(Demo()), _SetupReadSuccess);
  // All three saves use the same settings, so their file names differ only by slot.
  const auto save = [&](int slot) {
    const std::string file = FlashBackupFileName(folder, slot, "STM32F051x6", "VX_SIM_ESC", settings);
    EXPECT_TRUE(SaveFlashBackup(file, settings, settings));
    return file;
  };
  const std::string older = save(1);
  TIniFile ini(older);
  ASSERT_TRUE(ini.Load());
  // The first backup's saved time is rewritten to a time long before the run, so it is older than
  // since.
  ini.WriteString("Flash", "Saved", "2020-01-01 00:00:00");
  ASSERT_TRUE(ini.Save());
  const std::string since = DateTimeToText(Now());
  const std::string left = save(2);
  // The third backup is marked complete and so is no longer pending, leaving only slot 2 as
  // pending since the run started.
  ASSERT_TRUE(MarkFlashBackupComplete(save(3)));
  const auto found = PendingFlashBackupsSince(folder, since);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].FileName, left);
  EXPECT_EQ(found[0].Slot, 2);
  // An empty start time finds every pending backup, including the older slot 1.
  EXPECT_EQ(PendingFlashBackupsSince(folder, "").size(), 2u) << "the older one is pending too";
}

TEST(FlashImage, VerifyComparesTheCodeWithoutTrailingFill) {
  TBytes image(0x8000, 0xFF);
  // Thirteen bytes with the values 0 to 12 sit at 0x2000 in an otherwise 0xFF image, and 16 bytes
  // are expected back with 0x7C00 as the limit. An image of fill alone keeps nothing.
  for (int i = 0; i < 13; ++i) image[0x2000 + i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(CodePartForVerify(image, 0x7C00).size(), 16u);
  EXPECT_TRUE(CodePartForVerify(TBytes(0x8000, 0xFF), 0x7C00).empty());
}

} // namespace
} // namespace vornix::test
