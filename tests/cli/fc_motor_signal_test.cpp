// vornix ended by a signal while it talks to a flight controller about its
// motors: the motors are stopped, and the stop read back, before the run ends.
#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>

#include "base/interrupt.h"
#include "channels/channel_registry.h"
#include "protocols/msp_frames.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_flight_ctrl.h"
#include "tests/cli/cli_devices.h"
#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using test::TSignalAt;
using ::testing::HasSubstr;

constexpr const char* kPort = "sim:fc-signal";

TEST(FcMotorSignal, ARunEndedWhileAMotorCommandRunsStopsTheMotorsFirst) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    vornix::test::TTempDir home;
    std::filesystem::create_directories(home.File("Settings"));
    vornix::test::WriteFileText(home.File("Settings/VornixSuite32.ini"), "[Interface]\nExtendedWaitTimeOnFCconnect=0\n");
    TSimFcConfig config;
    config.State = TSimFcState::MotorsRunning;
    auto fc = std::make_shared<TSimFlightCtrl>(config);
    // The connect reads the motor values before passthrough: the signal
    // comes while that read waits for its answer.
    RegisterSimLine(kPort, std::make_shared<TSimLine>(std::make_shared<TSignalAt>(fc, MSP_MOTOR, signal), TSimFaults{}, true),
                    true);
    const test::TCliRun r = RunVornix({"--home", home.Path(), "-i", "fc", "-p", kPort, "info"});
    UnregisterSimPort(kPort);
    EXPECT_EQ(r.Code, 2);
    EXPECT_THAT(r.Err, HasSubstr("vornix: interrupted by"));
    EXPECT_FALSE(fc->AnyMotorRunning());
    // The stop was read back after it was sent.
    const auto journal = fc->Journal();
    std::size_t lastSet = 0, lastRead = 0;
    for (std::size_t i = 0; i < journal.size(); ++i) {
      if (journal[i].Opcode == MSP_SET_MOTOR) lastSet = i + 1;
      if (journal[i].Opcode == MSP_MOTOR) lastRead = i + 1;
    }
    EXPECT_GT(lastSet, 0u);
    EXPECT_GT(lastRead, lastSet);
    EXPECT_EQ(InterruptSignal(), 0);
  }
}

} // namespace
} // namespace vornix::cli
