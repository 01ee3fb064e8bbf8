#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>

#include "app/file_dialogs.h"
#include "app/qt_text.h"
#include "app/window_controls.h"
#include "base/format.h"
#include "pages/esc_combos.h"
#include "pages/esc_flash.h"
#include "pages/esc_table.h"
#include "tests/app/flash_dialog_answers.h"
#include "tests/app/sim_window_rig.h"

namespace vornix {
namespace {

using test::TSimWindowRig;

// The four simulated ESCs behind the flight controller hold 32.7; their
// volume is set off its default first, so that keeping the settings shows.
class FlashPageWindow : public ::testing::Test {
protected:
  FlashPageWindow() : Rig(test::FourEscController(), "sim:fc", _M_Vornix32_Zyk_CF_Intf) {}
  void ConnectAndSetVolume() {
    Rig.ConnectAndCheck();
    Rig.Click("btnReadSetup");
    ASSERT_EQ(Rig.M().VornixWork().ReadSettingResult(), _SetupReadSuccess);
    Volume = Rig.M().VornixWork().GetParameterValue(Eep_Pgm_Beep_Strength_ID) + 13;
    Rig.Window->SetupPage()->Group(Eep_Pgm_Beep_Strength_ID).scBar->setValue(Volume);
    Rig.User.Answer = true;
    Rig.Click("btnWriteSetup");
    for (int n = 1; n <= 4; ++n) ASSERT_EQ(Rig.M().VornixStoredOf(n).GetParameterValue(Eep_Pgm_Beep_Strength_ID), Volume) << n;
  }
  TfraESCFlash& Page() { return *Rig.Window->FlashPage(); }

  TSimWindowRig Rig;
  int Volume = 0;
};

TEST_F(FlashPageWindow, FlashesAndVerifiesAllFourEscsInOneRunKeepingTheirSettings) {
  ConnectAndSetVolume();
  TVornixInterfaceManager& m = Rig.M();
  std::vector<std::string> names;
  for (int n = 1; n <= 4; ++n) names.push_back(m.VornixStoredOf(n)._Eep_Name());
  Rig.Window->Pages()->setCurrentIndex(TfrmVornixSuiteMain::pgFlash);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const TESCFlashRec& r = Page().Row(n);
    EXPECT_EQ(FromQString(r.CurrentESC->text()), "VX_SIM_ESC Rev 32.7");
    EXPECT_EQ(FromQString(r.FlashTo->currentText()), "32.8");
    EXPECT_TRUE(r.CheckFlash->isChecked());
    EXPECT_TRUE(r.CheckKeepSettings->isChecked());
  }
  EXPECT_TRUE(Page().Row(5).Panel->isHidden()) << "the controller has four motors";

  Rig.User.Messages.clear();
  Page().FlashButton()->click();
  ASSERT_EQ(m.FlashResults().size(), 4u) << ::testing::PrintToString(Rig.User.Messages);
  for (const TSlotOpResult& r : m.FlashResults()) EXPECT_TRUE(r.Ok) << r.Slot << ": " << r.Message;
  // One report for the run, no box or question per ESC.
  ASSERT_EQ(Rig.User.Messages.size(), 1u) << ::testing::PrintToString(Rig.User.Messages);
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(Rig.User.Has(FormatMsg("ESC#%d: Flashed \"VX_SIM_ESC\" successfully", n)));
    EXPECT_EQ(Page().RowColour(n), 0x008000u) << "done";
  }

  // What the ESCs hold, read afresh.
  for (int n = 1; n <= 4; ++n) m.VornixStoredOf(n).Init();
  Rig.Click("btnCheck");
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const TVornix& esc = m.VornixStoredOf(n);
    ASSERT_EQ(esc.ReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(esc.FirmwareRev(), 3280);
    EXPECT_EQ(esc.GetParameterValue(Eep_Pgm_Beep_Strength_ID), Volume) << "kept";
    EXPECT_EQ(esc._Eep_Name(), names[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(FromQString(Page().Row(n).CurrentESC->text()), "VX_SIM_ESC Rev 32.8");
  }

  Rig.User.Messages.clear();
  Page().VerifyButton()->click();
  ASSERT_EQ(m.FlashResults().size(), 4u) << ::testing::PrintToString(Rig.User.Messages);
  for (const TSlotOpResult& r : m.FlashResults()) {
    EXPECT_TRUE(r.Ok) << r.Slot << ": " << r.Message;
    EXPECT_NE(r.Message.find("Target successfully verified."), std::string::npos) << r.Message;
  }
  EXPECT_EQ(Rig.User.Messages.size(), 1u) << ::testing::PrintToString(Rig.User.Messages);
  EXPECT_TRUE(Page().FlashButton()->isEnabled());
  EXPECT_TRUE(Rig.Window->Pages()->isEnabled());

  // The overview shows the four slots side by side.
  TfraESCTable& table = *Rig.Window->TablePage();
  EXPECT_EQ(table.CellText(1, 0), "ESC#1");
  EXPECT_EQ(table.CellText(4, 3), "32.8");
}

// The classic flow shows its notices in the confirmation: an ESC that holds
// the revision chosen in the assistant is told so before anything is asked.
TEST_F(FlashPageWindow, TheClassicConfirmationShowsTheSameRevisionNotice) {
  Rig.ConnectAndCheck();
  Rig.Click("btnReadSetup");
  Rig.Window->ESCButton(1)->setFocus();
  Rig.M().SingleSelectESC(1);
  test::TFlashDialogAnswers dialogs("btnOK", "btnNo");
  dialogs.Revision = "32.7";
  Rig.User.Messages.clear();
  Rig.Click("btnFlash");
  ASSERT_EQ(dialogs.Assistants, std::vector<std::string>{"Flash Assistant for Target ESC No 1"});
  ASSERT_EQ(dialogs.Warnings.size(), 1u);
  EXPECT_EQ(dialogs.Warnings[0], "ESC#1 and the hex file to flash already have the same firmware revision: 32.7\nPlease consider a "
                                 "VERIFY of the flash memory before doing an\nunnecessary reflashing.");
  EXPECT_TRUE(Rig.User.Has("ESC#1: Operation aborted by user")) << ::testing::PrintToString(Rig.User.Messages);
  EXPECT_EQ(Rig.M().VornixStoredOf(1).FirmwareRev(), 3270);
}

// Under a virtual display (see the README) this keeps a picture of the
// page after a run: VORNIX_FLASH_SCREENSHOT names the file.
TEST_F(FlashPageWindow, TheScreenshotShowsTheFlashPage) {
  Rig.ConnectAndCheck();
  Rig.Window->Pages()->setCurrentIndex(TfrmVornixSuiteMain::pgFlash);
  // One ESC of a run, to show the marks: 32.7 again for the first, the others skipped.
  for (int n = 2; n <= 4; ++n) Page().Row(n).CheckFlash->setChecked(false);
  Rig.User.Answer = false;
  Page().FlashButton()->click();
  const char* kept = std::getenv("VORNIX_FLASH_SCREENSHOT");
  const std::string path = kept && *kept ? std::string(kept) : Rig.Dir.File("flash.png");
  std::filesystem::remove(path);
  std::string proposed;
  const TFileDialogHandler before = SetFileDialogHandler([&](const TFileDialogSpec& request) {
    proposed = request.FileName;
    return std::optional<TFileDialogAnswer>(TFileDialogAnswer{path, 0});
  });
  Rig.Window->findChild<QAction*>("actSaveScreenshot")->trigger();
  SetFileDialogHandler(before);
  EXPECT_EQ(proposed.rfind("VornixSuite32ESC Flash_", 0), 0u) << proposed;
  QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull()) << "no picture saved at " << path;
  EXPECT_EQ(Page().RowColour(1), 0x008000u);
}

} // namespace
} // namespace vornix
