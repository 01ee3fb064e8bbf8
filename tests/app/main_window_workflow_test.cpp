// The whole settings workflow from the window's controls against the
// simulated flight controller with four ESCs: connect, check, read, edit on
// the setup page, write to all, and read back from every ESC.
#include <gmock/gmock.h>

#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/file_dialogs.h"

#include "pages/esc_combos.h"
#include "tests/app/sim_window_rig.h"

namespace vornix {
namespace {

using test::TSimWindowRig;

TEST(MainWindowWorkflow, ReadEditWriteAndReadBackOnEveryESC) {
  auto fc = test::FourEscController();
  TSimWindowRig rig(fc, "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  TVornixInterfaceManager& m = rig.M();
  TfraESCCombos& page = *rig.Window->SetupPage();

  rig.ConnectAndCheck();
  ASSERT_TRUE(rig.User.Has("Found Multiple ESC configuration:")) << ::testing::PrintToString(rig.User.Messages);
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
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(m.VornixStoredOf(n).GetParameterValue(Eep_Pgm_Beep_Strength_ID), before) << n;

  rig.User.Messages.clear();
  rig.Click("btnWriteSetup");
  EXPECT_TRUE(rig.User.Has("Multiple ESC Write successfull:")) << ::testing::PrintToString(rig.User.Messages);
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
}

TEST(MainWindowWorkflow, SettingsFilesFromTheMenu) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  TVornixInterfaceManager& m = rig.M();
  auto* save = rig.Window->findChild<QAction*>("actSaveSetup");
  auto* load = rig.Window->findChild<QAction*>("actReadSetupFile");
  auto* saveMulti = rig.Window->findChild<QAction*>("actSaveMultiSetup");
  EXPECT_FALSE(save->isEnabled()) << "nothing read yet";
  rig.ConnectAndCheck();
  rig.Click("btnReadSetup");
  ASSERT_TRUE(save->isEnabled());
  EXPECT_TRUE(load->isEnabled());
  EXPECT_TRUE(saveMulti->isEnabled());

  const std::string file = rig.Dir.File("front.ini");
  std::vector<std::string> asked;
  const TFileDialogHandler before = SetFileDialogHandler([&](const TFileDialogSpec& request) {
    asked.push_back((request.Save ? "save " : "open ") + request.Filters.at(0) + " " + request.FileName);
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{file, 0});
  });
  TVornix& work = m.VornixWork();
  const std::uint16_t volume = work.GetParameterValue(Eep_Pgm_Beep_Strength_ID);
  rig.User.Messages.clear();
  save->trigger();
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(rig.User.Has("Saved Setup to \"" + file + "\"")) << ::testing::PrintToString(rig.User.Messages);

  rig.Window->SetupPage()->Group(Eep_Pgm_Beep_Strength_ID).scBar->setValue(volume + 9);
  ASSERT_EQ(work.GetParameterValue(Eep_Pgm_Beep_Strength_ID), volume + 9);
  load->trigger();
  SetFileDialogHandler(before);
  EXPECT_EQ(work.GetParameterValue(Eep_Pgm_Beep_Strength_ID), volume) << "the file's value";
  EXPECT_EQ(rig.Window->SetupPage()->Group(Eep_Pgm_Beep_Strength_ID).scBar->value(), volume) << "and the page shows it";
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].rfind("save Vornix32 Setup file (*.ini) Vornix32_", 0), 0u) << asked[0];
  EXPECT_EQ(asked[1], "open Vornix Setup file (*.ini) ");
}

// "Save Screenshot" after connect and read: the picture of the window with
// the filled setup page. With VORNIX_SCREENSHOT set it is kept there (the
// README's development notes take it under Xvfb this way).
TEST(MainWindowScreenshot, SavesTheWindowWithTheFilledSetupPage) {
  TSimWindowRig rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf);
  rig.ConnectAndCheck();
  rig.Click("btnReadSetup");
  ASSERT_EQ(rig.M().VornixWork().ReadSettingResult(), _SetupReadSuccess);

  const char* kept = std::getenv("VORNIX_SCREENSHOT");
  const std::string path = kept && *kept ? std::string(kept) : rig.Dir.File("window.png");
  std::filesystem::remove(path);
  std::string proposed;
  const TFileDialogHandler before = SetFileDialogHandler([&](const TFileDialogSpec& request) {
    proposed = request.FileName;
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{path, 0});
  });
  rig.Window->findChild<QAction*>("actSaveScreenshot")->trigger();
  SetFileDialogHandler(before);

  EXPECT_EQ(proposed.rfind("VornixSuite32ESC Setup_", 0), 0u) << proposed;
  QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull()) << "no picture saved at " << path;
  EXPECT_EQ(shot.size(), rig.Window->size() * rig.Window->devicePixelRatio());
  // A picture of controls, not an empty area.
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 5u);
}

} // namespace
} // namespace vornix
