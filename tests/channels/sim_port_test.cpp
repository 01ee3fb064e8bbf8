// The serial port on simulated lines: sim: ports, the virtual clock, pacing.
#include <gmock/gmock.h>

#include "base/silent_abort.h"
#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "sim/sim_catalog.h"
#include "tests/support/log_session.h"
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

// Two links on one port would interleave their frames on the device.
TEST_F(SimPortTest, ASecondLinkOnAnOpenPortIsRefusedUntilTheFirstCloses) {
  auto line = std::make_shared<TSimLine>(std::make_shared<TEchoDevice>(), TSimFaults{}, true);
  OpenOn(line);
  TSerialPort second;
  second.PortSource = Port.PortSource;
  second.EnumComPorts(false);
  second.SetPort("sim:line");
  EXPECT_FALSE(second.Open(false));
  EXPECT_EQ(second.LastErrorMsg(),
            "Unable to open port \"sim:line\"\r\nPort \"sim:line\" is in use by another connection of this program");
  // The first link is undisturbed.
  ASSERT_TRUE(Port.WriteBytes({7}));
  std::uint8_t b = 0;
  EXPECT_TRUE(Port.Read(&b, 1));
  EXPECT_EQ(b, 7);
  Port.Close();
  EXPECT_TRUE(second.Open(false)) << second.LastErrorMsg();
}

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
  // A board that starts sooner gets its own time.
  ASSERT_TRUE(Port.Close());
  Port.ArduinoBootloaderWaitMs = 150;
  ASSERT_TRUE(Port.Open(false));
  EXPECT_EQ(line->Clock.NowMs(), 2150);
}

// An abort at any line an opening logs (a click the window takes in while
// the log lets it run) leaves no open block and no hidden errors behind.
TEST_F(SimPortTest, AnOpenCutShortByAnAbortLeavesTheLogAndErrorsAsTheyWere) {
  const std::string name = "sim:line";
  RegisterSimLine(name, std::make_shared<TSimLine>(std::make_shared<TEchoDevice>(), TSimFaults{}, true));
  Port.PortSource = [name] { return std::vector<TPortInfo>{{name, "", ""}}; };
  Port.EnumComPorts(false);
  Port.SetPort(name);
  Port.WaitforArduinoBootloader = true;
  int cut = 0;
  for (int line = 1;; ++line) {
    SCOPED_TRACE("abort after log line " + std::to_string(line));
    test::TLogSession log;
    bool aborted = false;
    try {
      test::TAbortAtLogLine abort(line);
      Port.Open(false);
    } catch (const ESilentAbort&) {
      aborted = true;
    }
    if (!aborted) break;
    ++cut;
    EXPECT_EQ(LogIndentLevel(), 0) << "the opening's block was left open";
    EXPECT_FALSE(Port.HideErrorsTmp) << "later errors would never be shown";
    Port.Close();
  }
  EXPECT_GE(cut, 2);
  EXPECT_TRUE(Port.Connected());
}

TEST_F(SimPortTest, PacedWriteReturnsWhenItsBytesHaveLeft) {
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
  EXPECT_EQ(line->Clock.NowMs() - start, 100);
  std::vector<std::uint8_t> back(frame.size());
  ASSERT_TRUE(Port.Read(back.data(), back.size()));
  EXPECT_EQ(line->Clock.NowMs() - start, 200);

  // What cannot leave within the write time-out fails the write and is
  // dropped: the device hears only what had begun to leave.
  Port.SetWriteTotalTimeoutConstant(50);
  start = line->Clock.NowMs();
  EXPECT_FALSE(Port.WriteBytes(frame));
  EXPECT_EQ(line->Clock.NowMs() - start, 50);
  Port.SetReadTotalTimeoutConstant(500);
  std::size_t got = 0;
  EXPECT_FALSE(Port.Read(back.data(), back.size(), &got));
  EXPECT_EQ(got, 97u); // 50 ms hold 96 bytes and the start of one more
}

} // namespace
} // namespace vornix
