// The flash checks and their messages over a fake link: nothing reaches the
// ESC unless the image fits it and may be flashed.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/ini_file.h"
#include "firmware/hex_file.h"
#include "firmware/tools/demo_images.h"
#include "manager/flash_backup.h"
#include "manager/flash_image.h"
#include "protocols/setup_section.h"
#include "tests/manager/manager_rig.h"
#include "tests/support/temp_dir.h"

namespace vornix::test {
namespace {

TBytes Demo(int rev = 3280) {
  return HexRecordsToBinary(ReadHexFileRecords(TextToBytes(DemonstrationImage(0x3306, rev).HexText)));
}

// The image with its settings changed.
TBytes WithSettings(TBytes image, const std::function<void(TVornix&)>& change) {
  TVornix v;
  v.ReadSetupFromBinString(image);
  change(v);
  const TBytes page = EncodeSetupSectionForFlash(v, 0x3306);
  std::copy(page.begin(), page.end(), image.begin() + 0x7C00);
  return image;
}

// An image of a banned sub-revision, with a layout revision that goes with it.
TBytes Banned() {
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
  ManagerFlash() { Rig.Services->Folder = Dir.Path() + "/"; }
  // One ESC on the direct link, connected and read.
  TTestManager& Ready(const std::function<void(TVornix&)>& change = {}) {
    Rig.Bus.Escs[1] = Esc("Pilot", change);
    TTestManager& m = Make(_L_Vornix32_Zyk_Com_Intf);
    EXPECT_TRUE(m.DoFullConnect(false));
    m.ReadDeviceSetupSection(false);
    Rig.Bus.Journal.clear();
    return m;
  }
  bool Written() const { return Rig.Bus.Count("writefull 1") > 0 || Rig.Bus.Count("write 1") > 0; }
  TTempDir Dir;
};

TEST_F(ManagerFlash, RefusedImagesNeverReachTheEsc) {
  struct TCase {
    const char* What;
    TBytes Image;
    const char* Message;
  };
  TBytes longer = Demo();
  longer.resize(longer.size() + 1024, 0xFF);
  TBytes shorter = Demo();
  shorter.resize(0x7C00 + 512);
  const TCase cases[] = {
      {"other MCU", Demo(), "Found different MCU classes!\r\nCurrent Target: ESC#1: STM32F051x6\r\nHex File is for: "},
      {"too long", longer, "Image size: 33792 Bytes.\r\nRequired size: 32768 Bytes."},
      {"too short", shorter, "Image size: 32256 Bytes.\r\nRequired size: 32768 Bytes."},
      {"banned", Banned(), "which was disabled for flashing due to a compatibility issue"},
      {"prototype image", WithSettings(Demo(), [](TVornix& v) { v.SetParameterValue(Eep_FW_Main_Revision_ID, 31); }),
       "The ESC hex file is only for prototype"},
      {"empty", {}, "Flash file is empty."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRecordingUser user;
    TTestManager& m = Ready();
    TBytes image = c.Image;
    if (std::string(c.What) == "other MCU") {
      // The same image for a part with 64 KiB of flash.
      image = WithSettings(image, [](TVornix&) {});
      Rig.Bus.Escs[1].McuId = 0x3306;
      image = HexRecordsToBinary(ReadHexFileRecords(TextToBytes(DemonstrationImage(0x1F06, 3280).HexText)));
    }
    EXPECT_FALSE(m.FlashVornix_BinStringVornix32_New(image, true));
    EXPECT_NE(m.LastResultMsg().find(c.Message), std::string::npos) << m.LastResultMsg();
    EXPECT_FALSE(Written());
    EXPECT_FALSE(m.ESCSlot(1).LastOpResult.empty());
  }
}

TEST_F(ManagerFlash, APrototypeEscIsRefused) {
  TRecordingUser user;
  TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_FW_Main_Revision_ID, 31); });
  EXPECT_FALSE(m.FlashVornix_BinStringVornix32_New(Demo(), true));
  EXPECT_NE(m.LastResultMsg().find("The current ESC is a prototype sample"), std::string::npos) << m.LastResultMsg();
  EXPECT_FALSE(Written());
}

TEST_F(ManagerFlash, AnUnsupportedRevisionIsAskedAboutBeforeTheAssistant) {
  TRecordingUser user;
  user.Answer = false;
  TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_FW_Main_Revision_ID, 33); });
  int assistant = 0;
  m.OnShowFlashAssistant = [&](const TFlashAssistantRequest& r) {
    ++assistant;
    EXPECT_EQ(r.Title, "Flash Assistant");
    return -1;
  };
  EXPECT_EQ(m.TVornixInterfaceManager::FlashESC(), -1);
  int asked = 0;
  for (const auto& s : user.Seen)
    asked +=
        s.find("This application supports firmware up to revision 32.80.\r\nFound firmware revision: 33.") != std::string::npos;
  EXPECT_EQ(asked, 2) << "once per round";
  EXPECT_EQ(assistant, 1);
  EXPECT_FALSE(Written());
}

TEST_F(ManagerFlash, AFlashBacksUpFirstAndReadsBack) {
  TRecordingUser user;
  TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); });
  ASSERT_TRUE(m.FlashVornix_BinStringVornix32_New(Demo(), true)) << m.LastResultMsg();
  const std::string backup = m.LastFlashBackupFile();
  EXPECT_EQ(backup, Dir.Path() + "/Backup_ESC1_STM32F051x6_VX_SIM_ESC.ini");
  TIniFile ini(backup);
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadString("ESC0", "Eep_Name", ""), "Pilot");
  EXPECT_EQ(ini.ReadInteger("ESC0", "Eep_Pgm_Rampup_Pwr", 0), 60);
  EXPECT_FALSE(IsFlashBackupPending(backup));
  // read, backup, write, read back, then the settings written back
  const std::vector<std::string> order(Rig.Bus.Journal.begin(), Rig.Bus.Journal.end());
  const auto at = [&](const std::string& e) { return std::find(order.begin(), order.end(), e) - order.begin(); };
  EXPECT_LT(at("read 1"), at("writefull 1"));
  EXPECT_EQ(Rig.Bus.Stored(1).FirmwareRevStr(), "32.8");
  EXPECT_EQ(Rig.Bus.Stored(1).GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
  EXPECT_EQ(Rig.Bus.Stored(1)._Eep_Name(), "Pilot");
}

TEST_F(ManagerFlash, NoBackupNoFlash) {
  TRecordingUser user;
  Rig.Services->Folder = Dir.Path() + "/missing/folder/";
  TTestManager& m = Ready();
  EXPECT_FALSE(m.FlashVornix_BinStringVornix32_New(Demo(), true));
  EXPECT_NE(m.LastResultMsg().find("Unable to save the backup settings file"), std::string::npos) << m.LastResultMsg();
  EXPECT_FALSE(Written());
}

TEST_F(ManagerFlash, AFailedWriteNamesTheBackupAndKeepsItForTheNextFlash) {
  TRecordingUser user;
  TTestManager& m = Ready([](TVornix& v) { v.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60); });
  Rig.Bus.FailWrites = true;
  EXPECT_FALSE(m.FlashVornix_BinStringVornix32_New(Demo(), true));
  EXPECT_NE(m.LastResultMsg().find("ESC#1: Flash \"VX_SIM_ESC\" failed in"), std::string::npos) << m.LastResultMsg();
  EXPECT_NE(m.LastResultMsg().find("Failed to write/verify flash!"), std::string::npos);
  EXPECT_NE(m.LastResultMsg().find(m.LastFlashBackupFile()), std::string::npos);
  EXPECT_TRUE(IsFlashBackupPending(m.LastFlashBackupFile()));
  // The ESC now holds another image's defaults; the backup is not replaced
  // by them, and the next flash offers it back.
  Rig.Bus.FailWrites = false;
  Rig.Bus.Escs[1] = Esc("", {});
  m.ReadDeviceSetupSection(false);
  ASSERT_TRUE(m.FlashVornix_BinStringVornix32_New(Demo(), false)) << m.LastResultMsg();
  EXPECT_TRUE(user.Has("question: ESC#1 was left unusable by an earlier flash attempt."));
  EXPECT_EQ(Rig.Bus.Stored(1).GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
  EXPECT_EQ(Rig.Bus.Stored(1)._Eep_Name(), "Pilot");
}

TEST(FlashImage, VerifyComparesTheCodeWithoutTrailingFill) {
  TBytes image(0x8000, 0xFF);
  for (int i = 0; i < 13; ++i) image[0x2000 + i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(CodePartForVerify(image, 0x7C00).size(), 16u);
  EXPECT_TRUE(CodePartForVerify(TBytes(0x8000, 0xFF), 0x7C00).empty());
}

} // namespace
} // namespace vornix::test
