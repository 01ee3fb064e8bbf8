// The serial port over a pseudo-terminal through the system's serial-port
// backend, with a simulated device at the other end.
#include <gmock/gmock.h>

#include <chrono>

#include "channels/serial_port.h"
#include "sim/pty_host.h"
#include "tests/support/scripted_interaction.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;
using TClock = std::chrono::steady_clock;

long long MsSince(TClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

// Hears everything, says only what the test tells it to.
class TQuietDevice final : public TSimDevice {
public:
  std::string Kind() const override { return "quiet"; }
  std::string Description() const override { return "quiet"; }
  void Receive(const TBytes& data, std::int64_t, TBytes& out) override {
    // "say:" followed by bytes makes the device send those bytes.
    if (data.size() > 4 && data[0] == 's' && data[1] == 'a' && data[2] == 'y' && data[3] == ':') out.assign(data.begin() + 4, data.end());
  }
};

class SerialPortPtyTest : public ::testing::Test {
protected:
  static constexpr int kDue = 2000;
  static constexpr int kShort = 60;

  // The first byte of an answer, so the rest is known to be on its way.
  std::uint8_t First() {
    std::uint8_t b = 0;
    EXPECT_TRUE(Port.Read(&b, 1));
    return b;
  }

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(Host.Start(&error)) << error;
    Port.PortSource = [this] { return std::vector<TPortInfo>{{Host.SlavePath(), "simulated", ""}}; };
    Port.EnumComPorts(false);
    Port.SetPort(Host.SlavePath());
    Port.SetBaudrate(115200);
    // Generous where bytes are due (a busy machine may be slow to serve
    // them), short where a time-out is the point.
    Port.SetReadTotalTimeoutConstant(kDue);
    ASSERT_TRUE(Port.Open(false)) << Port.LastErrorMsg();
  }

  void Say(const TBytes& bytes) {
    TBytes frame(bytes.size() + 4);
    std::copy_n("say:", 4, frame.begin());
    std::copy(bytes.begin(), bytes.end(), frame.begin() + 4);
    ASSERT_TRUE(Port.WriteBytes(frame));
  }

  TPtyHost Host{std::make_shared<TQuietDevice>()};
  TSerialPort Port;
  test::TScriptedInteraction User;
};

TEST_F(SerialPortPtyTest, ExactReadTakesWhatWasAskedAndLeavesTheRest) {
  EXPECT_TRUE(Port.Connected());
  EXPECT_EQ(Port.Baudrate(), 115200);
  Say({1, 2, 3, 4, 5});
  std::uint8_t buf[3] = {};
  ASSERT_TRUE(Port.Read(buf, 3));
  EXPECT_THAT(buf, ElementsAre(1, 2, 3));
  TBytes rest;
  EXPECT_TRUE(Port.ReadBytes(rest, 2));
  EXPECT_THAT(rest, ElementsAre(4, 5));
}

TEST_F(SerialPortPtyTest, PartialReadEndsAtItsTimeOut) {
  Say({6, 7, 8});
  EXPECT_EQ(First(), 6);
  Port.SetReadTotalTimeoutConstant(kShort);
  std::uint8_t buf[5] = {};
  std::size_t got = 0;
  auto start = TClock::now();
  EXPECT_FALSE(Port.Read(buf, 5, &got));
  auto took = MsSince(start);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buf[0], 7);
  EXPECT_GE(took, kShort - 5);
  EXPECT_LT(took, kDue);

  // The total grows with the multiplier per byte asked for.
  Port.SetReadTotalTimeoutConstant(20);
  Port.SetReadTotalTimeoutMultiplier(20);
  start = TClock::now();
  EXPECT_FALSE(Port.Read(buf, 3, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_GE(MsSince(start), 75);

  // A zero total takes what is there and does not wait for the rest.
  Port.SetReadTotalTimeoutConstant(0);
  Port.SetReadTotalTimeoutMultiplier(0);
  start = TClock::now();
  EXPECT_FALSE(Port.Read(buf, 1));
  EXPECT_LT(MsSince(start), 500);
  EXPECT_TRUE(Port.Connected());
}

TEST_F(SerialPortPtyTest, ReadBytesReturnsWhatArrived) {
  Say({0x40, 0x41, 0x42, 0x43});
  EXPECT_EQ(First(), 0x40);
  Port.SetReadTotalTimeoutConstant(kShort);
  TBytes buf;
  EXPECT_FALSE(Port.ReadBytes(buf, 6));
  EXPECT_THAT(buf, ElementsAre(0x41, 0x42, 0x43));
}

TEST_F(SerialPortPtyTest, ClearInputDropsWhatWaits) {
  Say({1, 2, 3});
  EXPECT_EQ(First(), 1);
  Port.ClearInput();
  Port.SetReadTotalTimeoutConstant(kShort);
  std::uint8_t b = 0;
  EXPECT_FALSE(Port.Read(&b, 1));
  Port.SetReadTotalTimeoutConstant(kDue);
  Say({9});
  ASSERT_TRUE(Port.Read(&b, 1));
  EXPECT_EQ(b, 9);
}

TEST_F(SerialPortPtyTest, UnplugShowsTheRemovalOnceAndClosesThePort) {
  const std::string path = Host.SlavePath();
  Host.Unplug();
  User.ExpectMessage(TMessageKind::mkError, "USB/Com port \"" + path + "\" removed from System!");
  std::uint8_t buf[2] = {};
  EXPECT_FALSE(Port.Read(buf, 2));
  EXPECT_FALSE(Port.Connected());
  EXPECT_FALSE(Port.WriteByte(1));
  EXPECT_FALSE(Port.Read(buf, 1));
  EXPECT_TRUE(User.Done());
  EXPECT_EQ(Port.LastErrorMsg(), "USB/Com port \"" + path + "\" removed from System!");
  EXPECT_EQ(Port.Channel(), nullptr);
  EXPECT_FALSE(Port.Close());
}

TEST_F(SerialPortPtyTest, ModemLinesAndOddRatesAreNoFailureOnATerminal) {
  ASSERT_TRUE(Port.Close());
  Port.AutoSetDTR_RTS = true;
  Port.SetBaudrate(250000);
  ASSERT_TRUE(Port.Open(false)) << Port.LastErrorMsg();
  Port.ClearDTR();
  Port.SetRTS();
  Say({3});
  std::uint8_t b = 0;
  EXPECT_TRUE(Port.Read(&b, 1));
  // The selection cannot change while the port is open.
  Port.SetPortIndex(-1);
  EXPECT_EQ(Port.Port(), Host.SlavePath());
}

TEST(SerialPortOpen, MissingDeviceGivesTheOpenMessage) {
  TSerialPort port;
  port.PortSource = [] { return std::vector<TPortInfo>{{"/dev/vornix-no-such-tty", "", ""}}; };
  port.EnumComPorts(false);
  port.SetPortIndex(0);
  EXPECT_FALSE(port.Open(true));
  EXPECT_EQ(port.LastErrorMsg(), "Unable to open port \"/dev/vornix-no-such-tty\"");
  EXPECT_FALSE(port.Connected());
  EXPECT_FALSE(port.Close());
}

} // namespace
} // namespace vornix
