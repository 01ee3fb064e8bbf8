#include <gmock/gmock.h>

#include <QAction>
#include <QImage>
#include <filesystem>

#include "firmware/hex_file.h"
#include "pages/make_interfaces.h"
#include "sim/sim_stk500v1.h"
#include "tests/app/sim_window_rig.h"
#include "tests/support/demo_interface_folders.h"

namespace vornix {
namespace {

using test::TSimWindowRig;

// The person picks the board's port in the window, opens the "Make
// interfaces" tab, which takes that port over, and presses the button with
// the page's first choice: an old-bootloader Nano, the 4-way firmware.
TEST(MakeInterfacesWindow, TheTabTakesTheWindowsPortAndMakesTheBoard) {
  test::TDemoInterfaceFolders folders;
  auto board = std::make_shared<TSimStk500v1>("m328p");
  board->SetBootloaderBaud(57600);
  TSimWindowRig rig(board, "sim:nano-board", _K_Vornix32_Zyk_4wif_Intf);
  rig.ChoosePort();
  rig.ShowPage(TfrmVornixSuiteMain::pgMakeInterfaces);
  TfraMakeInterfaces* page = rig.Window->MakeInterfacesPage();
  ASSERT_TRUE(page->isVisible());
  EXPECT_EQ(page->ComPort().Port(), "sim:nano-board");
  ASSERT_EQ(page->HexFilePaths().size(), 1u);

  rig.User.Answer = true;
  rig.Click("btnMakeArduinoInterface");
  EXPECT_THAT(
      rig.User.Messages,
      ::testing::ElementsAre("? Flash \"Arduino\r\n\r\n\"Nano w/ ATmega328 (old Bootloader)\" at sim:nano-board with:\r\n\r\n"
                             "4wArduino_Nano_16_demo.hex?",
                             "Arduino flashed sucsessfully.\r\n\r\nPlease select \"Vornix32 Bootloader (4way-if)\" "
                             "Interface."));
  const TBytes image = LoadHexFileBinary(page->HexFilePaths().front());
  const TBytes flash = board->Flash();
  EXPECT_EQ(TBytes(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(image.size())), image);
  EXPECT_FALSE(page->ComPort().Connected());

  // VORNIX_MAKE_INTERFACES_SCREENSHOT keeps a picture of the page.
  const char* kept = std::getenv("VORNIX_MAKE_INTERFACES_SCREENSHOT");
  const std::string path = kept && *kept ? std::string(kept) : rig.Dir.File("make-interfaces.png");
  std::filesystem::remove(path);
  {
    test::TFileDialogs dialogs([&](const TFileDialogSpec&) {
      return std::optional<TFileDialogAnswer>(TFileDialogAnswer{path, 0});
    });
    rig.Window->findChild<QAction*>("actSaveScreenshot")->trigger();
  }
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull()) << "no picture saved at " << path;
}

} // namespace
} // namespace vornix
