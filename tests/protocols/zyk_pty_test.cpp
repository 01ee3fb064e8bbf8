// The direct ESC link through the system's serial port code to the simulated
// ESC on a pseudo-terminal, as `vornix sim esc --pace` serves it: bytes take
// their time at 19200 baud both ways and the flash takes its time.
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
  virtual bool OneWire() const { return true; }
  void SetUp() override {
    Esc = std::make_shared<TSimEsc>(TSimEscConfig{.OneWire = OneWire()});
    Host = std::make_unique<TPtyHost>(Esc, TSimFaults{}, true);
    std::string error;
    ASSERT_TRUE(Host->Start(&error)) << error;
    const std::string path = Host->SlavePath();
    Zyk.SetOneWire(OneWire());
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
  std::shared_ptr<TSimEsc> Esc;
  std::unique_ptr<TPtyHost> Host;
  TZykInterface Zyk;
  int Attempts = 0;
};

class ZykOverPtyWires : public ZykOverPty, public ::testing::WithParamInterface<bool> {
protected:
  bool OneWire() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Wires, ZykOverPtyWires, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneWire" : "TwoWires"; });

// A full image with a few KiB of application, the settings page from the codec.
TBytes SmallImage() {
  TBytes image(0x8000, 0xFF);
  std::mt19937 random(11);
  for (std::uint32_t a = 0x2000; a < 0x2000 + 3000; ++a) image[a] = static_cast<std::uint8_t>(random());
  const TBytes section = TSimEsc::DefaultSettingsSection(0x3306, "Imaged");
  std::copy(section.begin(), section.end(), image.begin() + 0x7C00);
  return image;
}

// The erases and programs the ESC carried out, in order. An answer that a
// busy machine took in too late is asked for again, as the client does: the
// repeat counts once, and only its last try must have succeeded.
std::vector<std::pair<std::string, std::uint32_t>> FlashWrites(const std::vector<TSimEscOp>& journal) {
  std::vector<std::pair<std::string, std::uint32_t>> writes;
  std::vector<std::uint8_t> lastAck;
  for (const auto& e : journal) {
    if (e.Op != "erase" && e.Op != "program") continue;
    if (writes.empty() || writes.back() != std::make_pair(e.Op, e.Address)) {
      writes.emplace_back(e.Op, e.Address);
      lastAck.push_back(e.Ack);
    } else {
      lastAck.back() = e.Ack;
    }
  }
  for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(lastAck[i], 0x30) << writes[i].first << " " << writes[i].second;
  return writes;
}

// Each data block of up to 1 KiB needs more time on the wire at 19200 baud
// (up to 534 ms) than the ESC is given to acknowledge it (250 ms): the
// window must start once the block has left. On two wires the SET_BUFFER
// header, which awaits no answer, must not be purged before it has gone.
TEST_P(ZykOverPtyWires, SettingsAndAFullImageWriteAndVerifyAtTheBaudRate) {
  ASSERT_TRUE(Zyk.ConnectDevice(true));
  EXPECT_EQ(Zyk.DeviceIDConnected(), 0x3306);
  EXPECT_EQ(Zyk.Baudrate(), 19200);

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

  const TBytes image = SmallImage();
  Esc->ClearJournal();
  ASSERT_TRUE(Zyk.Send_cmd_DeviceWriteFull(image, target, true));
  const TBytes flash = Esc->Flash();
  EXPECT_TRUE(std::equal(image.begin() + 0x2000, image.end(), flash.begin() + 0x2000));
  EXPECT_TRUE(Esc->BootloaderAreaIntact());
  // Mark first, then the erase, the split pieces, and the settings page last.
  using P = std::pair<std::string, std::uint32_t>;
  EXPECT_THAT(FlashWrites(Esc->Journal()),
              ::testing::ElementsAre(P{"program", 0x7C00}, P{"erase", 0x2000}, P{"program", 0x2000}, P{"program", 0x2400},
                                     P{"program", 0x2900}, P{"program", 0x2800}, P{"program", 0x7C00}));
  EXPECT_TRUE(Zyk.DisconnectDevice());
}

class ZykOverPtyTwoWires : public ZykOverPty {
protected:
  bool OneWire() const override { return false; }
};

TEST_F(ZykOverPtyTwoWires, AProgramAnsweredLateFailsTheWrite) {
  ASSERT_TRUE(Zyk.ConnectDevice(true));
  Esc->SetFault(TSimEscFault::SlowFlash);
  User.ExpectMessage(TMessageKind::mkError, "Error writing flash!");
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!");
  EXPECT_FALSE(Zyk.Send_cmd_DeviceWriteVornixSetupSection(TSimEsc::DefaultSettingsSection(0x3306, "Late"), true));
  EXPECT_EQ(Zyk.Bootloader().LastACK(), NO_ANSWER);
  // The ESC did the work: it was only too slow to say so.
  ASSERT_FALSE(Esc->Journal().empty());
  EXPECT_EQ(Esc->Journal().back().Op, "program");
}

TEST_F(ZykOverPty, UnpluggedTerminalFailsTheWriteAndLeavesTheBootloaderArea) {
  ASSERT_TRUE(Zyk.ConnectDevice(true));
  Host->Unplug();
  User.ExpectMessage(TMessageKind::mkError, "USB/Com port \"" + Host->SlavePath() + "\" removed from System!");
  User.ExpectMessage(TMessageKind::mkError, "Error writing flash!");
  User.ExpectMessage(TMessageKind::mkError, "Failed to write Flash!");
  EXPECT_FALSE(Zyk.Send_cmd_DeviceWriteVornixSetupSection(TSimEsc::DefaultSettingsSection(0x3306), true));
  EXPECT_TRUE(Esc->BootloaderAreaIntact());
}

TEST_F(ZykOverPty, EscUnpluggedAtTheImageWriteTakesTheTerminalAndLeavesTheBootloaderArea) {
  ASSERT_TRUE(Zyk.ConnectDevice(true));
  // Gone at the first command that would change the flash.
  Esc->SetFault(TSimEscFault::Unplug);
  User.ExpectMessage(TMessageKind::mkError, "USB/Com port \"" + Host->SlavePath() + "\" removed from System!");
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
