// The flight-controller client through the system's serial port code to the
// simulated controller on a pseudo-terminal, as `vornix sim fc` serves it,
// with bytes paced at the baud rate.
#include <gmock/gmock.h>

#include <algorithm>
#include <thread>

#include "channels/serial_port.h"
#include "core/vornix.h"
#include "protocols/flight_ctrl_intf.h"
#include "protocols/setup_section.h"
#include "sim/pty_host.h"
#include "sim/sim_flight_ctrl.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;

class FlightCtrlOverPty : public ::testing::Test {
protected:
  // A controller that starts in a tenth of a second, and a client that
  // leaves it no longer than that: the line's work is what is paid for.
  void Start(TSimFcConfig config = {}) {
    config.BootMs = 100;
    Fc.SetRebootWaitTime(100);
    Fc.SetPassthroughExitWaitTime(100);
    Sim = std::make_shared<TSimFlightCtrl>(config);
    Host = std::make_unique<TPtyHost>(Sim, TSimFaults{}, true);
    std::string error;
    ASSERT_TRUE(Host->Start(&error)) << error;
    const std::string path = Host->SlavePath();
    Fc.ComPort().PortSource = [path] { return std::vector<TPortInfo>{{path, "", ""}}; };
    Fc.EnumComPorts(false);
    Fc.SetPort(path);
  }
  bool AllStopped() const {
    for (int n = 1; n <= 8; ++n)
      if (Sim->MotorValue(n) > 1000) return false;
    return true;
  }

  TScriptedInteraction User;
  std::shared_ptr<TSimFlightCtrl> Sim;
  std::unique_ptr<TPtyHost> Host;
  TFlightCtrlIntf Fc;
};

TEST_F(FlightCtrlOverPty, IdentifySpinMotorsReadTelemetryAndStop) {
  Start();
  ASSERT_TRUE(Fc.ConnectInterfaceMSP(true));
  EXPECT_EQ(Fc.FCVariant(), BETAFLIGHT);
  EXPECT_EQ(Fc.ApiVersion(), 146);
  bool stopped = false;
  ASSERT_TRUE(Fc.cmd_MSP_CheckMotorStopped(stopped, true));
  ASSERT_TRUE(stopped);
  Fc.SetMotorsAllActive(1400);
  ASSERT_TRUE(Fc.cmd_MSP_SET_MOTOR());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE(Fc.cmd_MSP_MOTOR_TELEMETRY());
  for (int n = 1; n <= 4; ++n) EXPECT_GT(Fc.GetESCTlmData()[n].RPM, TSimFlightCtrl::kIdleRpm) << n;
  ASSERT_TRUE(Fc.cmd_MSP_MOTOR());
  EXPECT_EQ(Fc.Reported().FC_MOTOR_RUNNING_COUNT, 4);
  ASSERT_TRUE(Fc.StopMotors());
  EXPECT_TRUE(AllStopped());
  EXPECT_EQ(Fc.Reported().FC_MOTOR_RUNNING_COUNT, 0);
  EXPECT_TRUE(Fc.DisconnectInterface(true));
}

// The command line is left with a reboot: the port closes while the
// controller starts, and the same terminal is opened afresh and asked until
// the controller answers. (The connect's way there, past the attempts that
// find no MSP, is the in-process tests'.)
TEST_F(FlightCtrlOverPty, TheCommandLineIsLeftWithARebootAndTheTerminalOpenedAfresh) {
  Start({.State = TSimFcState::Cli});
  ASSERT_TRUE(Fc.OpenPort(true));
  ASSERT_TRUE(Fc.CheckIsCliActive());
  ASSERT_TRUE(Fc.cmd_CLI_Exit());
  EXPECT_EQ(Sim->Reboots(), 1);
  EXPECT_FALSE(Fc.ComPort().Connected());
  const auto asked = Sim->Journal();
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const TSimFcRequest& r) { return r.Opcode == MSP_API_VERSION; }))
      << "the controller was not asked after its reboot";
  ASSERT_TRUE(Fc.ConnectInterfaceMSP(true));
  EXPECT_EQ(Fc.IntfMode(), if_MSP);
  EXPECT_EQ(Sim->Mode(), TSimFcMode::Msp);
}

TEST_F(FlightCtrlOverPty, AControllerLeftSpinningIsStoppedWhenTheLinkCloses) {
  Start({.State = TSimFcState::MotorsRunning});
  ASSERT_TRUE(Fc.ConnectInterfaceMSP(true));
  EXPECT_FALSE(AllStopped());
  EXPECT_TRUE(Fc.DisconnectInterface(true));
  EXPECT_TRUE(AllStopped());
}

// One ESC behind the controller over the real line, its settings and a
// small image; every ESC in turn is the in-process tests' (their line keeps
// the same times on a virtual clock).
TEST_F(FlightCtrlOverPty, PassthroughToAnEscAndBackToTheMotors) {
  Start({.Escs = 2});
  ASSERT_TRUE(Fc.Connect4wayInterface(true));
  EXPECT_EQ(Fc.CurrentEscCount(), 2);
  ASSERT_TRUE(Fc.SetESCNum(2));
  ASSERT_TRUE(Fc.ConnectDevice(true));
  TBytes raw;
  ASSERT_TRUE(Fc.Send_cmd_DeviceReadVornixSetupSection(raw));
  TVornix settings;
  ASSERT_EQ(settings.ReadSetupFromBinString(raw), _SetupReadSuccess);
  ASSERT_TRUE(settings.Set_Eep_Name("Pty 2"));
  ASSERT_TRUE(Fc.Send_cmd_DeviceWriteVornixSetupSection(EncodeSetupSectionForFlash(settings, 0x3306), true));
  ASSERT_TRUE(Fc.Send_cmd_DeviceReadVornixSetupSection(raw));
  TVornix target;
  ASSERT_EQ(target.ReadSetupFromBinString(raw), _SetupReadSuccess);
  EXPECT_EQ(target._Eep_Name(), "Pty 2");

  const auto esc = Sim->Esc(2);
  TBytes image(esc->FlashSize(), 0xFF);
  for (std::uint32_t i = 0; i < 700; ++i) image[0x2000 + i] = static_cast<std::uint8_t>(i * 13 + 1);
  const TBytes section = TSimEsc::DefaultSettingsSection(0x3306, "Pty image");
  std::copy(section.begin(), section.end(), image.begin() + esc->SettingsAddress());
  ASSERT_TRUE(Fc.Send_cmd_DeviceWriteFull(image, target, true));
  const TBytes flash = esc->Flash();
  EXPECT_TRUE(std::equal(image.begin() + 0x2000, image.end(), flash.begin() + 0x2000));

  ASSERT_TRUE(Fc.cmd_MSP_4Way_Deactivate(false));
  EXPECT_EQ(Sim->Mode(), TSimFcMode::Msp);
  Fc.SetMotorsAllActive(1250);
  ASSERT_TRUE(Fc.cmd_MSP_SET_MOTOR());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_TRUE(Fc.cmd_MSP_MOTOR_TELEMETRY());
  EXPECT_GT(Fc.GetESCTlmData()[2].RPM, 0u);
  EXPECT_TRUE(Fc.DisconnectInterface(true));
  EXPECT_TRUE(AllStopped());
}

TEST_F(FlightCtrlOverPty, ConnectRecoversAControllerLeftInPassthrough) {
  Start({.State = TSimFcState::Passthrough});
  ASSERT_TRUE(Fc.ConnectInterfaceMSP(true));
  EXPECT_EQ(Fc.IntfMode(), if_MSP);
  EXPECT_EQ(Sim->Mode(), TSimFcMode::Msp);
  EXPECT_EQ(Sim->Reboots(), 0);
}

} // namespace
} // namespace vornix
