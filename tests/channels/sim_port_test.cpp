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

// Speaks on its own at fixed times and remembers the modem lines.
class TTimedDevice final : public TSimDevice {
public:
  std::string Kind() const override { return "timed"; }
  std::string Description() const override { return "timed"; }
  void Receive(const TBytes&, std::int64_t, TBytes&) override {}
  void Tick(std::int64_t nowMs, TBytes& out) override {
    while (Next < Times.size() && Times[Next] <= nowMs) out.push_back(static_cast<std::uint8_t>(++Next));
  }
  void SetLines(bool dtr, bool rts) override { Lines = {dtr, rts}; }
  std::vector<std::int64_t> Times;
  std::size_t Next = 0;
  std::pair<bool, bool> Lines{false, false};
};

TEST_F(SimPortTest, IntervalTimeOutEndsAReadAtTheFirstLongGap) {
  auto device = std::make_shared<TTimedDevice>();
  auto line = std::make_shared<TSimLine>(device, TSimFaults{}, true);
  OpenOn(line);
  std::int64_t start = line->Clock.NowMs();
  device->Times = {start + 10, start + 30, start + 400};
  Port.SetReadTotalTimeoutConstant(1000);
  Port.SetReadIntervalTimeout(50);
  std::uint8_t buf[3] = {};
  std::size_t got = 0;
  EXPECT_FALSE(Port.Read(buf, 3, &got));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(line->Clock.NowMs() - start, 80);
}

TEST_F(SimPortTest, OpenRaisesTheLinesAndWaitsForTheArduinoBootloader) {
  auto device = std::make_shared<TTimedDevice>();
  auto line = std::make_shared<TSimLine>(device, TSimFaults{}, true);
  Port.AutoSetDTR_RTS = true;
  Port.WaitforArduinoBootloader = true;
  OpenOn(line);
  EXPECT_EQ(line->Clock.NowMs(), 2000);
  EXPECT_EQ(device->Lines, std::make_pair(true, true));
  Port.ClearDTR();
  EXPECT_EQ(device->Lines, std::make_pair(false, true));
}

TEST_F(SimPortTest, PacedSimulatedPortKeepsToTheBaudRate) {
  auto line = std::make_shared<TSimLine>(std::make_shared<TEchoDevice>(), TSimFaults{}, true);
  RegisterSimLine("sim:line", line, true);
  Port.PortSource = [] { return std::vector<TPortInfo>{{"sim:line", "", ""}}; };
  Port.EnumComPorts(false);
  Port.SetPort("sim:line");
  Port.SetBaudrate(19200);
  ASSERT_TRUE(Port.Open(false));
  std::int64_t start = line->Clock.NowMs();
  TBytes frame(192, 0xA5); // 100 ms each way at 19200 baud
  ASSERT_TRUE(Port.WriteBytes(frame));
  std::vector<std::uint8_t> back(frame.size());
  ASSERT_TRUE(Port.Read(back.data(), back.size()));
  EXPECT_GE(line->Clock.NowMs() - start, 200);
  EXPECT_LT(line->Clock.NowMs() - start, 220);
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

// Hears a frame and answers one byte after it, echoing the frame first when
// it shares one wire with the host.
class TEchoAndAck final : public TSimDevice {
public:
  explicit TEchoAndAck(bool oneWire) : FOneWire(oneWire) {}
  std::string Kind() const override { return "ack"; }
  std::string Description() const override { return "ack"; }
  void Receive(const TBytes& data, std::int64_t, TBytes& out) override {
    if (FOneWire) AppendBytes(out, data);
    out.push_back(0x30);
  }
  bool HalfDuplex() const override { return FOneWire; }

private:
  bool FOneWire;
};

TEST(PacedChannel, OneWireCarriesEachByteOnceAndEchoesItAsItLeaves) {
  // 50 bytes out and one answer byte take 510 ms at 1000 baud on either
  // line: on one wire the echo shares the time of the bytes sent.
  for (const bool oneWire : {true, false}) {
    SCOPED_TRACE(oneWire ? "one wire" : "two wires");
    auto line = std::make_shared<TSimLine>(std::make_shared<TEchoAndAck>(oneWire), TSimFaults{}, true);
    TPacedChannel paced(std::make_unique<TSimChannel>(line), line->Device->HalfDuplex());
    ASSERT_TRUE(paced.Open("sim:paced"));
    ASSERT_TRUE(paced.SetBaudrate(1000)); // 10 ms a byte
    const std::int64_t start = paced.NowMs();
    const TBytes frame(50, 0x55);
    ASSERT_TRUE(paced.Write(frame.data(), frame.size(), 5000));
    TBytes back(oneWire ? frame.size() + 1 : 1);
    std::size_t got = 0;
    if (oneWire) {
      EXPECT_EQ(paced.NowMs() - start, 0) << "a one-wire write does not wait for its echo";
      ASSERT_EQ(paced.Read(back.data(), 10, 5000), 10u);
      EXPECT_EQ(paced.NowMs() - start, 100) << "an echo byte is in once its own byte has left";
      got = 10;
    }
    auto readRest = [&] {
      while (got < back.size()) {
        const std::size_t n = paced.Read(back.data() + got, back.size() - got, 5000);
        if (n == 0) return false;
        got += n;
      }
      return true;
    };
    ASSERT_TRUE(readRest());
    EXPECT_EQ(paced.NowMs() - start, 510);
    EXPECT_EQ(back.back(), 0x30);
    // The next frame and its answer follow on the line the first one left.
    ASSERT_TRUE(paced.Write(frame.data(), 1, 5000));
    got = 0;
    back.assign(oneWire ? 2 : 1, 0);
    ASSERT_TRUE(readRest());
    EXPECT_EQ(paced.NowMs() - start, 530);
  }
}

TEST(PacedChannel, AOneWireWriteThatFailsLeavesTheLineFree) {
  auto line = std::make_shared<TSimLine>(std::make_shared<TEchoAndAck>(true), TSimFaults{}, true);
  TPacedChannel paced(std::make_unique<TSimChannel>(line), true);
  ASSERT_TRUE(paced.Open("sim:paced"));
  ASSERT_TRUE(paced.SetBaudrate(1000));
  const std::int64_t start = paced.NowMs();
  const TBytes frame(50, 0x55);
  line->Unplugged = true;
  EXPECT_FALSE(paced.Write(frame.data(), frame.size(), 5000));
  line->Unplugged = false;
  ASSERT_TRUE(paced.Write(frame.data(), 1, 5000));
  TBytes back(2);
  ASSERT_EQ(paced.Read(back.data(), 2, 5000), 1u); // the echo alone
  ASSERT_EQ(paced.Read(back.data() + 1, 1, 5000), 1u);
  EXPECT_EQ(back, (TBytes{0x55, 0x30}));
  EXPECT_EQ(paced.NowMs() - start, 20);
}

TEST(PacedChannel, BytesShorterThanTheClockTickStillAddUp) {
  // 520 us a byte at 19200 baud; the simulated clock counts milliseconds.
  for (const bool oneWire : {true, false}) {
    SCOPED_TRACE(oneWire ? "one wire" : "two wires");
    auto line = std::make_shared<TSimLine>(std::make_shared<TEchoAndAck>(oneWire), TSimFaults{}, true);
    TPacedChannel paced(std::make_unique<TSimChannel>(line), oneWire);
    ASSERT_TRUE(paced.Open("sim:paced"));
    ASSERT_TRUE(paced.SetBaudrate(19200));
    const std::int64_t start = paced.NowMs();
    const std::uint8_t command = 0x55;
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(paced.Write(&command, 1, 100));
      std::uint8_t back[2] = {};
      for (std::size_t got = 0, want = oneWire ? 2 : 1; got < want;) {
        const std::size_t n = paced.Read(back + got, want - got, 100);
        ASSERT_GT(n, 0u);
        got += n;
      }
    }
    // 100 exchanges of one byte each way: 104 ms on the wire.
    EXPECT_GE(paced.NowMs() - start, 103);
    EXPECT_LE(paced.NowMs() - start, 105);
  }
}

} // namespace
} // namespace vornix
