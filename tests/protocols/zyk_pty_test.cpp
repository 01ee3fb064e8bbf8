// The direct ESC link through the system's serial port code to the simulated
// ESC on a pseudo-terminal, as `vornix sim esc` serves it.
#include <gmock/gmock.h>

#include <random>

#include "channels/serial_port.h"
#include "core/vornix.h"
#include "protocols/setup_section.h"
#include "protocols/zyk_interface.h"
#include "sim/pty_host.h"
#include "sim/sim_esc.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;

class ZykOverPty : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(Host.Start(&error)) << error;
    const std::string path = Host.SlavePath();
    Zyk.Bootloader().ComPort().PortSource = [path] { return std::vector<TPortInfo>{{path, "", ""}}; };
    Zyk.EnumComPorts(false);
    Zyk.SetPort(path);
    // A machine too busy for the first boot answer gets more attempts, but
    // never an endless wait.
    User.OnProgressChanged = [this](const TProgressState& s) {
      if (s.Info == "Please connect ESC and power up." && !s.IsAborted && ++Attempts > 20) AbortProgress();
    };
  }

  TScriptedInteraction User;
  std::shared_ptr<TSimEsc> Esc = std::make_shared<TSimEsc>();
  TPtyHost Host{Esc};
  TZykInterface Zyk;
  int Attempts = 0;
};

TEST_F(ZykOverPty, SettingsAndAFullImageWriteEndToEnd) {
  ASSERT_TRUE(Zyk.ConnectDevice(true));
  EXPECT_EQ(Zyk.DeviceIDConnected(), 0x3306);

  TBytes raw;
  ASSERT_TRUE(Zyk.Send_cmd_DeviceReadVornixSetupSection(raw));
  TVornix settings;
  ASSERT_EQ(settings.ReadSetupFromBinString(raw), _SetupReadSuccess);
  ASSERT_TRUE(settings.Set_Eep_Name("Over pty"));
  ASSERT_TRUE(Zyk.Send_cmd_DeviceWriteVornixSetupSection(EncodeSetupSectionForFlash(settings, 0x3306), true));
  ASSERT_TRUE(Zyk.Send_cmd_DeviceReadVornixSetupSection(raw));
  TVornix target;
  ASSERT_EQ(target.ReadSetupFromBinString(raw), _SetupReadSuccess);
  EXPECT_EQ(target._Eep_Name(), "Over pty");

  TBytes image(0x8000, 0xFF);
  std::mt19937 random(11);
  for (std::uint32_t a = 0x2000; a < 0x2000 + 12000; ++a) image[a] = static_cast<std::uint8_t>(random());
  const TBytes section = TSimEsc::DefaultSettingsSection(0x3306, "Imaged");
  std::copy(section.begin(), section.end(), image.begin() + 0x7C00);
  Esc->ClearJournal();
  ASSERT_TRUE(Zyk.Send_cmd_DeviceWriteFull(image, target, true));
  const TBytes flash = Esc->Flash();
  EXPECT_TRUE(std::equal(image.begin() + 0x2000, image.end(), flash.begin() + 0x2000));
  EXPECT_TRUE(Esc->BootloaderAreaIntact());
  // Mark first, then the erase, the split pieces, and the settings page last.
  std::vector<std::pair<std::string, std::uint32_t>> writes;
  for (const auto& e : Esc->Journal())
    if (e.Op == "erase" || e.Op == "program") writes.emplace_back(e.Op, e.Address);
  ASSERT_GE(writes.size(), 5u);
  EXPECT_EQ(writes[0], std::make_pair(std::string("program"), 0x7C00u));
  EXPECT_EQ(writes[1], std::make_pair(std::string("erase"), 0x2000u));
  EXPECT_EQ(writes[2], std::make_pair(std::string("program"), 0x2000u));
  EXPECT_EQ(writes[writes.size() - 2], std::make_pair(std::string("program"), 0x2800u));
  EXPECT_EQ(writes.back(), std::make_pair(std::string("program"), 0x7C00u));
  EXPECT_TRUE(Zyk.Send_cmd_DeviceVerify(TBytes(image.begin() + 0x2000, image.end()), 0x2000));

  Esc->SetFault(TSimEscFault::WrongCrc);
  User.ExpectMessage(TMessageKind::mkError, "Error reading from Flash!\\n(ERROR_COM_CRC)");
  EXPECT_FALSE(Zyk.Send_cmd_DeviceReadVornixSetupSection(raw));
  Esc->SetFault(TSimEscFault::None);
  EXPECT_TRUE(Zyk.DisconnectDevice());
}

TEST_F(ZykOverPty, UnpluggedTerminalFailsTheWriteAndLeavesTheBootloaderArea) {
  ASSERT_TRUE(Zyk.ConnectDevice(true));
  Host.Unplug();
  User.ExpectMessage(TMessageKind::mkError, "USB/Com port \"" + Host.SlavePath() + "\" removed from System!");
  User.ExpectMessage(TMessageKind::mkError, "Error writing flash!");
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!");
  EXPECT_FALSE(Zyk.Send_cmd_DeviceWriteVornixSetupSection(TSimEsc::DefaultSettingsSection(0x3306), true));
  EXPECT_TRUE(Esc->BootloaderAreaIntact());
}

TEST_F(ZykOverPty, EscUnpluggedAtTheImageWriteTakesTheTerminalAndLeavesTheBootloaderArea) {
  ASSERT_TRUE(Zyk.ConnectDevice(true));
  // Gone at the first command that would change the flash.
  Esc->SetFault(TSimEscFault::Unplug);
  User.ExpectMessage(TMessageKind::mkError, "USB/Com port \"" + Host.SlavePath() + "\" removed from System!");
  TBytes image(0x8000, 0xA5);
  const TBytes section = TSimEsc::DefaultSettingsSection(0x3306, "Imaged");
  std::copy(section.begin(), section.end(), image.begin() + 0x7C00);
  TVornix target;
  EXPECT_FALSE(Zyk.Send_cmd_DeviceWriteFull(image, target, true));
  EXPECT_TRUE(Esc->Vanished());
  EXPECT_TRUE(Esc->BootloaderAreaIntact());
  for (const auto& e : Esc->Journal())
    if (e.Op == "erase" || e.Op == "program") {
      EXPECT_GE(e.Address, 0x2000u) << e.Op;
    }
}

} // namespace
} // namespace vornix
