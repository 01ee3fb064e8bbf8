// The 4-way interface client through the system's serial port code to the
// simulated interface board on a pseudo-terminal, as `vornix sim 4way`
// serves it, in real time.
#include <gmock/gmock.h>

#include <random>

#include "base/product.h"
#include "channels/serial_port.h"
#include "core/vornix.h"
#include "protocols/setup_section.h"
#include "protocols/uni_serial_interface.h"
#include "sim/pty_host.h"
#include "sim/sim_4way_board.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;

class UniOverPty : public ::testing::Test {
protected:
  void Start(TSim4wayBoardConfig config) {
    Board = std::make_shared<TSim4wayBoard>(config);
    Host = std::make_unique<TPtyHost>(Board);
    std::string error;
    ASSERT_TRUE(Host->Start(&error)) << error;
    const std::string path = Host->SlavePath();
    Uni.ComPort().PortSource = [path] { return std::vector<TPortInfo>{{path, "", ""}}; };
    Uni.EnumComPorts(false);
    Uni.SetPort(path);
    Uni.SetIsArduino4wayInterface(true);
    // The board on the terminal needs no start after the reset.
    Uni.ComPort().ArduinoBootloaderWaitMs = 50;
  }
  void ConnectInterface() {
    ASSERT_TRUE(Uni.ConnectInterface(true));
    ASSERT_TRUE(Uni.SetInterfaceMode(imVornix32_Zyk, false, true));
  }
  void Connect(int channel) {
    ASSERT_TRUE(Uni.SetESCNum(static_cast<std::uint8_t>(channel)));
    ASSERT_TRUE(Uni.ConnectDevice(true));
  }
  TVornix ReadSettings() {
    TBytes raw;
    EXPECT_TRUE(Uni.Send_cmd_DeviceReadVornixSetupSection(raw));
    TVornix settings;
    EXPECT_EQ(settings.ReadSetupFromBinString(raw), _SetupReadSuccess);
    return settings;
  }

  TScriptedInteraction User;
  std::shared_ptr<TSim4wayBoard> Board;
  std::unique_ptr<TPtyHost> Host;
  TUniSerialInterface Uni;
};

TEST_F(UniOverPty, SettingsOfEachEscAndAFullImageWriteEndToEnd) {
  // A part without the split write keeps the image small.
  Start({.Escs = 2, .OneWire = true, .McuId = 0x3706});
  ConnectInterface();
  EXPECT_TRUE(Uni.OneWire());
  EXPECT_TRUE(Uni.SupportsMultiESC());

  for (int channel = 1; channel <= 2; ++channel) {
    SCOPED_TRACE(channel);
    Connect(channel);
    TVornix settings = ReadSettings();
    ASSERT_TRUE(settings.Set_Eep_Name("Pty " + std::to_string(channel)));
    ASSERT_TRUE(Uni.Send_cmd_DeviceWriteVornixSetupSection(EncodeSetupSectionForFlash(settings, 0x3706), true));
    EXPECT_EQ(ReadSettings()._Eep_Name(), "Pty " + std::to_string(channel));
  }

  // A small image into the second ESC: the mark, the erase, the pieces, the settings.
  const TVornix target = ReadSettings();
  TBytes image(0x8000, 0xFF);
  std::mt19937 random(12);
  for (std::uint32_t a = 0x2000; a < 0x2000 + 1000; ++a) image[a] = static_cast<std::uint8_t>(random());
  const TBytes section = TSimEsc::DefaultSettingsSection(0x3706, "Imaged");
  std::copy(section.begin(), section.end(), image.begin() + 0x7C00);
  ASSERT_TRUE(Uni.Send_cmd_DeviceWriteFull(image, target, true));
  const TBytes flash = Board->Esc(2)->Flash();
  EXPECT_TRUE(std::equal(image.begin() + 0x2000, image.end(), flash.begin() + 0x2000));
  EXPECT_TRUE(Board->Esc(2)->BootloaderAreaIntact());
  EXPECT_EQ(ReadSettings()._Eep_Name(), "Imaged");

  Uni.DisconnectInterface();
  EXPECT_TRUE(Board->Engine().TakeExit());
}

TEST_F(UniOverPty, MissingEscsAndFaultsOnTheRealLine) {
  Start({.Escs = 3, .Empty = {3}});
  ConnectInterface();
  EXPECT_FALSE(Uni.OneWire());

  // The empty channel and the one the board does not have.
  Uni.SetConnectDeviceRetry(1);
  ASSERT_TRUE(Uni.SetESCNum(3));
  User.ExpectMessage(TMessageKind::mkWarning, "Serial Interface \"m4wBoard\" connected succesfully.\\n\\nConnection to "
                                              "ESC#3 failed!\\nPlease check data- und power-connections to the ESC!");
  EXPECT_FALSE(Uni.ConnectDevice(true));
  ASSERT_TRUE(Uni.SetESCNum(4));
  User.ExpectMessage(TMessageKind::mkWarning,
                     "Serial Interface \"m4wBoard\" connected succesfully.\\n\\nConnection to ESC#4 failed!\\nChannel number 4 "
                     "exceeds the capabilities of the current interface!");
  EXPECT_FALSE(Uni.ConnectDevice(true));
  EXPECT_EQ(Uni.MaxValidESCNum(), 3);

  // Faults on the real line: each read still comes back whole.
  Connect(1);
  const std::string name = ReadSettings()._Eep_Name();
  for (TSim4wayFault fault : {TSim4wayFault::DropByte, TSim4wayFault::LongDelay}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Board->Engine().SetFault(fault);
    EXPECT_EQ(ReadSettings()._Eep_Name(), name);
    EXPECT_EQ(Board->Engine().Fault(), TSim4wayFault::None);
  }
}

TEST_F(UniOverPty, AnOutdatedProtocolEndsTheConnect) {
  Start({.Profile = "old-protocol"});
  Uni.SetIsArduino4wayInterface(false); // no wait for a board's restart
  User.ExpectMessage(TMessageKind::mkError, "Connection to 4-way Interface \"m4wBoard\" succeeded.\\n\\nFound outdated protocol "
                                            "revision 106!\\n\\nPlease update the Interface to a supported revision!\\n(Protocol "
                                            "107 or higher)");
  EXPECT_FALSE(Uni.ConnectInterface(true));
  EXPECT_FALSE(Uni.ComPort().Connected());
}

} // namespace
} // namespace vornix
