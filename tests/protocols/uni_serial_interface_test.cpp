// The 4-way interface client end to end against the simulated interface
// board and its ESCs on an in-process line with a virtual clock.
#include <gmock/gmock.h>

#include <random>

#include "base/product.h"
#include "base/silent_abort.h"
#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "core/vornix.h"
#include "protocols/setup_section.h"
#include "protocols/uni_serial_interface.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_catalog.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using test::TScriptedInteraction;
using ::testing::ElementsAreArray;

constexpr const char* kPort = "sim:4way-under-test";

TBytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  TBytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(r());
  return out;
}

class UniLink : public ::testing::Test {
protected:
  void Start(TSim4wayBoardConfig config = {}) {
    Uni.reset();
    Board = std::make_shared<TSim4wayBoard>(config);
    Line = std::make_shared<TSimLine>(Board, TSimFaults{}, true);
    RegisterSimLine(kPort, Line);
    Uni = std::make_unique<TUniSerialInterface>();
    Uni->ComPort().PortSource = [] { return std::vector<TPortInfo>{{kPort, "", ""}}; };
    Uni->EnumComPorts(false);
    Uni->SetPort(kPort);
    Uni->SetIsArduino4wayInterface(true);
    Uni->OnDeviceDataFlow = [this](bool write, bool on) { Flow += std::string(write ? "w" : "r") + (on ? "+" : "-"); };
  }
  void ConnectInterface() {
    ASSERT_TRUE(Uni->ConnectInterface(true));
    ASSERT_TRUE(Uni->SetInterfaceMode(imVornix32_Zyk, false, true));
  }
  void Connect(int channel) {
    ASSERT_TRUE(Uni->SetESCNum(static_cast<std::uint8_t>(channel)));
    ASSERT_TRUE(Uni->ConnectDevice(true));
  }
  ~UniLink() override {
    Uni.reset();
    UnregisterSimPort(kPort);
  }

  TScriptedInteraction User;
  std::shared_ptr<TSim4wayBoard> Board;
  TSimLinePtr Line;
  std::unique_ptr<TUniSerialInterface> Uni;
  std::string Flow;
};

TEST_F(UniLink, Smoke) {
  test::TLogSession log(4);
  Start();
  ConnectInterface();
  EXPECT_EQ(Uni->InterfaceName(), "m4wBoard");
  Connect(2);
  EXPECT_EQ(Uni->DeviceIDConnected(), 0x3306);
  TBytes raw;
  ASSERT_TRUE(Uni->Send_cmd_DeviceReadVornixSetupSection(raw));
  TVornix settings;
  ASSERT_EQ(settings.ReadSetupFromBinString(raw), _SetupReadSuccess);
  for (auto& l : test::LogLines(log.Tree())) std::printf("%s\n", l.c_str());
}

} // namespace
} // namespace vornix
