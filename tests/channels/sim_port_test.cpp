// The serial port on simulated lines: sim: ports, the virtual clock, pacing.
#include <gmock/gmock.h>

#include "channels/channel_registry.h"
#include "channels/paced_channel.h"
#include "channels/serial_port.h"
#include "sim/sim_catalog.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;

class SimPortTest : public ::testing::Test {
protected:
  void OpenOn(const TSimLinePtr& line, const std::string& name = "sim:line") {
    RegisterSimLine(name, line);
    Port.PortSource = [name] { return std::vector<TPortInfo>{{name, "", ""}}; };
    Port.EnumComPorts(false);
    Port.SetPort(name);
    ASSERT_TRUE(Port.Open(false));
  }
  ~SimPortTest() override { UnregisterSimPort("sim:line"); }

  TSerialPort Port;
};

TEST_F(SimPortTest, LongTimeOutsCostNothingOnTheVirtualClock) {
  auto line = std::make_shared<TSimLine>(std::make_shared<TEchoDevice>(), TSimFaults{}, true);
  OpenOn(line);
  Port.SetReadTotalTimeoutConstant(60000);
  std::int64_t start = line->Clock.NowMs();
  std::uint8_t buf[4];
  EXPECT_FALSE(Port.Read(buf, 1));
  EXPECT_EQ(line->Clock.NowMs() - start, 60000);

  // An answer late by 30 s still arrives inside a 60 s time-out.
  auto faults = line->Faults.Faults();
  faults.DelayMs = 30000;
  line->Faults.SetFaults(faults);
  ASSERT_TRUE(Port.WriteBytes({1, 2}));
  std::size_t got = 0;
  EXPECT_TRUE(Port.Read(buf, 2, &got));
  EXPECT_THAT(std::vector<std::uint8_t>(buf, buf + got), ElementsAre(1, 2));
}

TEST_F(SimPortTest, UnpluggedSimulatedDeviceIsReportedAsRemoved) {
  auto line = std::make_shared<TSimLine>(std::make_shared<TEchoDevice>(), TSimFaults{}, true);
  OpenOn(line);
  test::TScriptedInteraction user;
  user.ExpectMessage(TMessageKind::mkError, "USB/Com port \"sim:line\" removed from System!");
  line->Unplugged = true;
  EXPECT_FALSE(Port.WriteByte(1));
  EXPECT_FALSE(Port.Connected());
  EXPECT_TRUE(user.Done());
  EXPECT_FALSE(Port.Open(false));
}

TEST(PacedChannel, BytesTakeTheirTimeOnTheWire) {
  auto line = std::make_shared<TSimLine>(std::make_shared<TEchoDevice>(), TSimFaults{}, true);
  TPacedChannel paced(std::make_unique<TSimChannel>(line));
  ASSERT_TRUE(paced.Open("sim:paced"));
  ASSERT_TRUE(paced.SetBaudrate(1000)); // 100 bytes a second
  std::int64_t start = paced.NowMs();
  TBytes data(50, 0x55);
  ASSERT_TRUE(paced.Write(data.data(), data.size(), 5000));
  EXPECT_EQ(paced.NowMs() - start, 500);
  TBytes back(50);
  start = paced.NowMs();
  EXPECT_EQ(paced.Read(back.data(), back.size(), 5000), 50u);
  EXPECT_GE(paced.NowMs() - start, 500);
  // What cannot pass the line before the time-out fails the write.
  EXPECT_FALSE(paced.Write(data.data(), data.size(), 100));
  EXPECT_EQ(TPacedChannel::WireTimeUs(1, 115200), 86);
}

} // namespace
} // namespace vornix
