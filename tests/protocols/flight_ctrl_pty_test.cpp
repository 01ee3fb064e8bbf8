// The flight-controller client through the system's serial port code to the
// simulated controller on a pseudo-terminal, as `vornix sim fc` serves it,
// with bytes paced at the baud rate.
#include <gmock/gmock.h>

#include <thread>

#include "channels/serial_port.h"
#include "protocols/flight_ctrl_intf.h"
#include "sim/pty_host.h"
#include "sim/sim_flight_ctrl.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;

class FlightCtrlOverPty : public ::testing::Test {
protected:
  void Start(TSimFcConfig config = {}) {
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

TEST_F(FlightCtrlOverPty, ConnectRecoversAControllerLeftInItsCommandLine) {
  Start({.State = TSimFcState::Cli});
  ASSERT_TRUE(Fc.ConnectInterfaceMSP(true));
  EXPECT_EQ(Fc.IntfMode(), if_MSP);
  EXPECT_EQ(Sim->Mode(), TSimFcMode::Msp);
  EXPECT_GE(Sim->Reboots(), 1);
}

TEST_F(FlightCtrlOverPty, AControllerLeftSpinningIsStoppedWhenTheLinkCloses) {
  Start({.State = TSimFcState::MotorsRunning});
  ASSERT_TRUE(Fc.ConnectInterfaceMSP(true));
  EXPECT_FALSE(AllStopped());
  EXPECT_TRUE(Fc.DisconnectInterface(true));
  EXPECT_TRUE(AllStopped());
}

} // namespace
} // namespace vornix
