// The whole settings workflow from the window's controls against the
// simulated flight controller with four ESCs: connect, check, read, edit on
// the setup page, write to all, and read back from every ESC.
#include <gmock/gmock.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QScrollBar>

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

} // namespace
} // namespace vornix
