// The whole workflow from the window's controls against the simulated flight
// controller with four ESCs: connect, check, read, edit on the setup page,
// write to all, read back from every ESC, flash and verify; settings files.
#include <gmock/gmock.h>

#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/file_dialogs.h"
#include "app/frame_info.h"
#include "base/format.h"
#include "base/ini_file.h"
#include "pages/esc_combos.h"
#include "tests/app/flash_dialog_answers.h"
#include "tests/app/sim_window_rig.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::DemoHexFile;
using test::TFileAnswer;
using test::TFileDialogs;
using test::TSimWindowRig;

// True only when the five main buttons, the window and its pages are enabled, no progress is shown
// in the window or in the user's frame, and no override cursor remains. In short, every operation
// has given back what it took.
bool WindowUsable(TSimWindowRig& rig) {
  for (const char* name : {"btnConnect", "btnReadSetup", "btnFlash", "btnVerify", "btnCheck"})
    if (!rig.Button(name)->isEnabled()) return false;
  return rig.Window->isEnabled() && rig.Window->Pages()->isEnabled() && !ProgressShown() && !rig.User.ProgressFrame() &&
         QApplication::overrideCursor() == nullptr;
}

TEST(MainWindowWorkflow, ReadEditWriteAndReadBackOnEveryESC) {
  auto fc = test::FourEscController();
  // A simulated flight controller with four ESCs behind the window, reached at the address
  // "sim:fc" through the given interface.
  TSimWindowRig rig(fc, "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  TVornixInterfaceManager& m = rig.M();
  TfraESCCombos& page = *rig.Window->SetupPage();

  rig.ConnectAndCheck();
  ASSERT_TRUE(rig.User.Has("Found Multiple ESC configuration:")) << ::testing::PrintToString(rig.User.Messages);
  // After the check all four slots are selected, so the write and the flash below go to each ESC.
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(m.ESCSlot(n).Selected) << n;
  EXPECT_EQ(rig.Find<QGroupBox>("grbMultipleESC")->title(), "Multiple ESC / Master#1");
  EXPECT_TRUE(rig.Button("btnWriteSetup")->isEnabled());

  rig.User.Messages.clear();
  rig.Click("btnReadSetup");
  EXPECT_TRUE(rig.User.Has("ESC#1 setup read successfully")) << ::testing::PrintToString(rig.User.Messages);
  EXPECT_EQ(rig.Window->StatusText(), "ESC#1 setup read successfully");
  // The page shows what was read.
  const TVornix& work = m.VornixWork();
  ASSERT_EQ(work.ReadSettingResult(), _SetupReadSuccess);
  EXPECT_EQ(page.NameEdit()->text().toStdString(), work._Eep_Name());
  EXPECT_FALSE(page.NameEdit()->text().isEmpty());
  QScrollBar* beep = page.Group(Eep_Pgm_Beep_Strength_ID).scBar;
  ASSERT_NE(beep, nullptr);
  EXPECT_TRUE(beep->isEnabled());
  const int before = work.GetParameterValue(Eep_Pgm_Beep_Strength_ID);
  EXPECT_EQ(beep->value(), before);

  // The person moves the volume; only the working settings change.
  const int wanted = before + 17;
  beep->setValue(wanted);
  EXPECT_EQ(work.GetParameterValue(Eep_Pgm_Beep_Strength_ID), wanted);
  // Until the write, each ESC's stored copy still holds the old value.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(m.VornixStoredOf(n).GetParameterValue(Eep_Pgm_Beep_Strength_ID), before) << n;

  rig.User.Messages.clear();
  rig.Click("btnWriteSetup");
  EXPECT_TRUE(rig.User.Has("Multiple ESC Write successfull:")) << ::testing::PrintToString(rig.User.Messages);
  // One result for each selected ESC, four in all.
  ASSERT_EQ(m.WriteResults().size(), 4u);
  for (const TSlotOpResult& r : m.WriteResults()) EXPECT_TRUE(r.Ok) << r.Slot << ": " << r.Message;

  // Read back: every ESC is checked anew and holds the new volume, each
  // under its own name.
  for (int n = 1; n <= 4; ++n) m.VornixStoredOf(n).Init();
  rig.Click("btnCheck");
  for (int n = 1; n <= 4; ++n) {
    const TVornix& esc = m.VornixStoredOf(n);
    ASSERT_EQ(esc.ReadSettingResult(), _SetupReadSuccess) << n;
    EXPECT_EQ(esc.GetParameterValue(Eep_Pgm_Beep_Strength_ID), wanted) << n;
  }
  rig.Click("btnReadSetup");
  EXPECT_EQ(beep->value(), wanted) << "the page shows the value read back";
  EXPECT_FALSE(page.Group(Eep_Pgm_Beep_Strength_ID).btnUndo->isEnabled()) << "nothing left to undo after the read";

  // Flash 32.8 over the 32.7 of every ESC from the window's button: the
  // person leaves the assistant for a HEX file of their own, confirms each
  // ESC and keeps its settings.
  std::vector<std::string> names;
  for (int n = 1; n <= 4; ++n) {
    // Revision 3270 is shown as "32.7" and 3280 as "32.8", as the label check below confirms.
    ASSERT_EQ(m.VornixStoredOf(n).FirmwareRev(), 3270) << n;
    names.push_back(m.VornixStoredOf(n)._Eep_Name());
  }
  const std::string hex = DemoHexFile(rig.Dir, 3280);
  ASSERT_FALSE(hex.empty()) << "no 32.8 in the demonstration container";
  TFileAnswer dialogs(hex);
  // Scripted answers for the flash dialogs; with them the person leaves the assistant for the
  // chosen HEX file and confirms each ESC.
  test::TFlashDialogAnswers flashDialogs("btnIgnore", "btnYes");
  rig.User.Answer = true;
  rig.User.Messages.clear();
  auto* bar = rig.Find<QProgressBar>("pgbInfo");
  int barFollowed = 0;
  // Counts progress changes where the status line's bar is visible and matches the frame's
  // position and maximum. More than four matches over four ESCs show that the bar follows the
  // flash.
  rig.User.OnProgressChanged = [&] {
    const TfraInfo* info = rig.User.ProgressFrame();
    if (info && bar->isVisible() && bar->value() == info->Progress() && bar->maximum() == info->MaxValue()) ++barFollowed;
  };
  rig.Click("btnFlash");
  rig.User.OnProgressChanged = nullptr;
  EXPECT_GT(barFollowed, 4) << "the status line's bar follows the flash";
  EXPECT_FALSE(bar->isVisible());
  ASSERT_EQ(m.FlashResults().size(), 4u) << ::testing::PrintToString(rig.User.Messages);
  for (const TSlotOpResult& r : m.FlashResults()) EXPECT_TRUE(r.Ok) << r.Slot << ": " << r.Message;
  EXPECT_EQ(dialogs.Asked, std::vector<std::string>(4, "Hex file (*.hex)")) << "one pick for each ESC";
  EXPECT_EQ(flashDialogs.Assistants.size(), 4u);
  EXPECT_EQ(flashDialogs.Warnings, std::vector<std::string>(4, "")) << "a newer image: nothing to warn of";
  // GateChecks counts how often the simulated services were asked; one ask per ESC gives 4.
  EXPECT_EQ(rig.Services->GateChecks, 4) << "the server was asked before each ESC";
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const TVornix& esc = m.VornixStoredOf(n);
    EXPECT_EQ(esc.FirmwareRev(), 3280);
    EXPECT_EQ(esc._Eep_Name(), names[static_cast<std::size_t>(n - 1)]) << "the name stays";
    EXPECT_EQ(esc.GetParameterValue(Eep_Pgm_Beep_Strength_ID), wanted) << "the person's volume stays";
    EXPECT_TRUE(rig.User.Has(FormatMsg("ESC#%d: Flashed \"VX_SIM_ESC\" successfully", n)))
        << ::testing::PrintToString(rig.User.Messages);
  }
  EXPECT_EQ(page.findChild<QLabel*>("lblInfoRev")->text(), "32.8") << "the page shows the new revision";
  EXPECT_EQ(page.NameEdit()->text().toStdString(), names.front());
  EXPECT_EQ(beep->value(), wanted);
  EXPECT_TRUE(WindowUsable(rig));

  // Verify every ESC against the same file.
  rig.User.Messages.clear();
  rig.Click("btnVerify");
  ASSERT_EQ(m.FlashResults().size(), 4u) << ::testing::PrintToString(rig.User.Messages);
  for (const TSlotOpResult& r : m.FlashResults()) {
    EXPECT_TRUE(r.Ok) << r.Slot << ": " << r.Message;
    EXPECT_NE(r.Message.find("Target successfully verified."), std::string::npos) << r.Message;
  }
  // Verify asks for the file once more for each ESC: 4 for the flash plus 4 for the verify make 8.
  EXPECT_EQ(dialogs.Asked.size(), 8u);
  ASSERT_EQ(flashDialogs.Assistants.size(), 8u);
  EXPECT_EQ(flashDialogs.Assistants.back(), "Verify Assistant for Target ESC No 4");
  EXPECT_TRUE(WindowUsable(rig));
}

// A flash that ends midway, as the first ESC vanishes at its first erase:
// the failure names the backup of its settings, the other ESCs are left as
// they are, and the window is usable again.
TEST(MainWindowWorkflow, AFlashThatFailsMidwayNamesTheBackupAndLeavesTheWindowUsable) {
  auto fc = test::FourEscController();
  TSimWindowRig rig(fc, "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  TVornixInterfaceManager& m = rig.M();
  rig.ConnectAndCheck();
  rig.Click("btnReadSetup");
  ASSERT_EQ(m.VornixWork().ReadSettingResult(), _SetupReadSuccess);

  // The flash images of ESCs 2 to 4 are kept so they can be compared byte for byte after the
  // failed run.
  std::vector<TBytes> others;
  for (int n = 2; n <= 4; ++n) others.push_back(fc->Esc(n)->Flash());
  // ESC 1 is set to drop off during its flash; the run stops there, so ESCs 2 to 4 are never
  // touched.
  fc->Esc(1)->SetFault(TSimEscFault::Unplug);
  fc->Esc(1)->SetUnplugAfter(-1);
  TFileAnswer dialogs(DemoHexFile(rig.Dir, 3280));
  test::TFlashDialogAnswers flashDialogs("btnIgnore", "btnYes");
  rig.User.Answer = true;
  rig.User.Messages.clear();
  rig.Click("btnFlash");

  ASSERT_EQ(m.FlashResults().size(), 1u) << "the run ends at the first failure";
  const TSlotOpResult& r = m.FlashResults().front();
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Message.find("ESC#1: Flash \"VX_SIM_ESC\" failed in"), std::string::npos) << r.Message;
  // Looked up by its prefix of ESC number, chip and name, since the rest of the file name is not
  // fixed here.
  const std::string backup = test::FindFileStartingWith(rig.Dir.Path(), "Backup_ESC1_STM32F051x6_VX_SIM_ESC_");
  ASSERT_FALSE(backup.empty());
  EXPECT_NE(r.Message.find("The settings before the flash are kept in \"" + backup + "\"."), std::string::npos) << r.Message;
  EXPECT_TRUE(std::filesystem::exists(backup));
  EXPECT_TRUE(rig.User.Has(backup)) << "the person is told: " << ::testing::PrintToString(rig.User.Messages);
  for (int n = 2; n <= 4; ++n) EXPECT_TRUE(fc->Esc(n)->Flash() == others[static_cast<std::size_t>(n - 2)]) << n;
  EXPECT_TRUE(WindowUsable(rig));
}

TEST(MainWindowWorkflow, SettingsFilesFromTheMenu) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  TVornixInterfaceManager& m = rig.M();
  auto* save = rig.Window->findChild<QAction*>("actSaveSetup");
  auto* load = rig.Window->findChild<QAction*>("actReadSetupFile");
  auto* saveMulti = rig.Window->findChild<QAction*>("actSaveMultiSetup");
  // Saving needs settings that were read, so it starts disabled.
  EXPECT_FALSE(save->isEnabled()) << "nothing read yet";
  rig.ConnectAndCheck();
  rig.Click("btnReadSetup");
  ASSERT_TRUE(save->isEnabled());
  EXPECT_TRUE(load->isEnabled());
  EXPECT_TRUE(saveMulti->isEnabled());

  const std::string file = rig.Dir.File("front.ini");
  std::vector<std::string> asked;
  // Every dialog gets the same file back. The lambda records whether it saved or opened, the first
  // filter and the proposed name.
  TFileDialogs dialogs([&](const TFileDialogSpec& request) {
    asked.push_back((request.Save ? "save " : "open ") + request.Filters.at(0) + " " + request.FileName);
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{file, 0});
  });
  TVornix& work = m.VornixWork();
  const std::uint16_t volume = work.GetParameterValue(Eep_Pgm_Beep_Strength_ID);
  rig.User.Messages.clear();
  save->trigger();
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(rig.User.Has("Saved Setup to \"" + file + "\"")) << ::testing::PrintToString(rig.User.Messages);

  // The volume changes after the save, so the load must bring back the saved value.
  rig.Window->SetupPage()->Group(Eep_Pgm_Beep_Strength_ID).scBar->setValue(volume + 9);
  ASSERT_EQ(work.GetParameterValue(Eep_Pgm_Beep_Strength_ID), volume + 9);
  load->trigger();
  EXPECT_EQ(work.GetParameterValue(Eep_Pgm_Beep_Strength_ID), volume) << "the file's value";
  EXPECT_EQ(rig.Window->SetupPage()->Group(Eep_Pgm_Beep_Strength_ID).scBar->value(), volume) << "and the page shows it";
  ASSERT_EQ(asked.size(), 2u);
  // rfind with position 0 tests a prefix: the save proposes a name starting "Vornix32_", while the
  // open proposes no name.
  EXPECT_EQ(asked[0].rfind("save Vornix32 Setup file (*.ini) Vornix32_", 0), 0u) << asked[0];
  EXPECT_EQ(asked[1], "open Vornix Setup file (*.ini) ");
}

// Each ESC's own values go to its section of a ".ixi" file and come back to
// the same ESC: saved from the menu, changed, loaded from the menu and
// written to every ESC, then read back from the devices.
TEST(MainWindowWorkflow, MultipleESCSettingsFileFromTheMenu) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  TVornixInterfaceManager& m = rig.M();
  rig.ConnectAndCheck();
  rig.Click("btnReadSetup");
  auto* saveMulti = rig.Window->findChild<QAction*>("actSaveMultiSetup");
  auto* readMulti = rig.Window->findChild<QAction*>("actReadMultiSetup");
  ASSERT_TRUE(saveMulti->isEnabled());
  ASSERT_TRUE(readMulti->isEnabled());

  // Entry 0 is unused so that volumes[n] belongs to ESC n; the file must have no "ESC0" section.
  const int volumes[] = {0, 40, 90, 140, 210};
  for (int n = 1; n <= 4; ++n) m.VornixStoredOf(n).SetParameterValue(Eep_Pgm_Beep_Strength_ID, volumes[n]);
  const std::string file = rig.Dir.File("quad.ixi");
  std::vector<std::string> asked;
  TFileDialogs dialogs([&](const TFileDialogSpec& request) {
    // The lambda records the filter at the requested index and answers with that same index, so
    // the chosen file type is kept.
    asked.push_back((request.Save ? "save " : "open ") + request.Filters.at(static_cast<std::size_t>(request.FilterIndex)));
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{file, request.FilterIndex});
  });
  rig.User.Messages.clear();
  saveMulti->trigger();
  EXPECT_TRUE(rig.User.Has("Saved Setup to \"" + file + "\"")) << ::testing::PrintToString(rig.User.Messages);
  TIniFile ini(file);
  ASSERT_TRUE(ini.Load()) << ini.LoadError();
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(ini.ReadInteger(FormatMsg("ESC%d", n), "Eep_Pgm_Beep_Strength", -1), volumes[n]) << n;
  EXPECT_FALSE(ini.SectionExists("ESC0"));

  // Other values in every ESC now; the file brings each its own back and,
  // asked, writes them.
  for (int n = 1; n <= 4; ++n) m.VornixStoredOf(n).SetParameterValue(Eep_Pgm_Beep_Strength_ID, 5);
  // Loading the multi-ESC file asks before writing; answering yes writes each ESC's values to that
  // ESC.
  rig.User.Answer = true;
  rig.User.Messages.clear();
  readMulti->trigger();
  ASSERT_TRUE(rig.User.Has("? Read Setups from \"" + file + "\"")) << ::testing::PrintToString(rig.User.Messages);
  EXPECT_EQ(asked, (std::vector<std::string>{"save Vornix32 Multiple-ESC Setup file (*.ixi)", "open Vornix Setup file (*.ixi)"}));

  // Clearing the copies and checking again reads the values from the devices, proving that the
  // write reached each ESC.
  for (int n = 1; n <= 4; ++n) m.VornixStoredOf(n).Init();
  rig.Click("btnCheck");
  for (int n = 1; n <= 4; ++n) {
    ASSERT_EQ(m.VornixStoredOf(n).ReadSettingResult(), _SetupReadSuccess) << n;
    EXPECT_EQ(m.VornixStoredOf(n).GetParameterValue(Eep_Pgm_Beep_Strength_ID), volumes[n]) << "ESC#" << n << " holds its own";
  }
}

// "Save Screenshot" after connect and read: the picture of the window with
// the filled setup page. With VORNIX_SCREENSHOT set it is kept there (the
// README's development notes take it under Xvfb this way).
TEST(MainWindowScreenshot, SavesTheWindowWithTheFilledSetupPage) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ConnectAndCheck();
  rig.Click("btnReadSetup");
  ASSERT_EQ(rig.M().VornixWork().ReadSettingResult(), _SetupReadSuccess);

  // A non-empty VORNIX_SCREENSHOT chooses where the picture is kept; otherwise it goes to the
  // temporary folder.
  const char* kept = std::getenv("VORNIX_SCREENSHOT");
  const std::string path = kept && *kept ? std::string(kept) : rig.Dir.File("window.png");
  // Any older picture is removed first, so only the one saved now can pass.
  std::filesystem::remove(path);
  std::string proposed;
  {
    TFileDialogs dialogs([&](const TFileDialogSpec& request) {
      proposed = request.FileName;
      return std::optional<TFileDialogAnswer>(TFileDialogAnswer{path, 0});
    });
    rig.Window->findChild<QAction*>("actSaveScreenshot")->trigger();
  }

  EXPECT_EQ(proposed.rfind("VornixSuite32ESC Setup_", 0), 0u) << proposed;
  QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull()) << "no picture saved at " << path;
  // The picture is in device pixels: the window size times its pixel ratio.
  EXPECT_EQ(shot.size(), rig.Window->size() * rig.Window->devicePixelRatio());
  // A picture of controls, not an empty area.
  std::set<QRgb> colours;
  // Every seventh pixel in both directions is sampled; more than five distinct colours show
  // controls rather than a blank area.
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 5u);
}

} // namespace
} // namespace vornix
