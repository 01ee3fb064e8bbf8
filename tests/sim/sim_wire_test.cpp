// The simulated wire as a serial adapter sees it: bytes take their time at
// the baud rate both ways, one wire is shared and gives the host its own
// bytes back, an output purge drops what has not begun to leave, and a
// device's own time is kept.
#include <gmock/gmock.h>

#include "sim/device_schedule.h"
#include "sim/sim_channel.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;

// Answers every piece it hears with one byte and keeps what it heard.
class TAckDevice final : public TSimDevice {
public:
  explicit TAckDevice(bool oneWire = false) : FOneWire(oneWire) {}
  std::string Kind() const override { return "ack"; }
  std::string Description() const override { return "ack"; }
  void Receive(const TBytes& data, std::int64_t, TBytes& out) override {
    AppendBytes(Heard, data);
    out.push_back(0x30);
  }
  bool HalfDuplex() const override { return FOneWire; }
  TBytes Heard;

private:
  bool FOneWire;
};

struct TPacedLine {
  explicit TPacedLine(TSimDevicePtr device, int baud) : Line(std::make_shared<TSimLine>(std::move(device), TSimFaults{}, true)) {
    EXPECT_TRUE(Channel.Open("sim:paced"));
    EXPECT_TRUE(Channel.SetBaudrate(baud));
    Start = Channel.NowMs();
  }
  std::int64_t Elapsed() const { return Channel.NowMs() - Start; }
  bool Write(const TBytes& bytes) { return Channel.Write(bytes.data(), bytes.size(), 5000); }
  // Exactly n bytes, however they come.
  TBytes Read(std::size_t n) {
    TBytes got(n);
    std::size_t have = 0;
    while (have < n) {
      const std::size_t r = Channel.Read(got.data() + have, n - have, 5000);
      if (r == 0) break;
      have += r;
    }
    got.resize(have);
    return got;
  }

  TSimLinePtr Line;
  TSimChannel Channel{Line, true};
  std::int64_t Start = 0;
};

TEST(SimWire, BytesTakeTheirTimeAndADrainWaitsUntilTheyHaveLeft) {
  TPacedLine paced(std::make_shared<TEchoDevice>(), 1000); // 10 ms a byte
  ASSERT_TRUE(paced.Write(TBytes(50, 0x55)));
  EXPECT_EQ(paced.Elapsed(), 0) << "the transmitter takes the bytes at once";
  EXPECT_FALSE(paced.Channel.Drain(100)) << "50 bytes cannot leave in 100 ms";
  EXPECT_EQ(paced.Elapsed(), 100);
  EXPECT_TRUE(paced.Channel.Drain(5000));
  EXPECT_EQ(paced.Elapsed(), 500);
  EXPECT_EQ(paced.Read(50).size(), 50u);
  EXPECT_EQ(paced.Elapsed(), 1000) << "the echo device answers once it has heard them";
  EXPECT_EQ(WireTimeUs(1, 115200), 86);
  EXPECT_EQ(WireTimeUs(1024, 19200), 533333);
}

TEST(SimWire, OneWireCarriesEachByteOnceAndGivesItBackAsItPasses) {
  // 50 bytes out and one answer byte take 510 ms at 1000 baud on either
  // line: on one wire the echo shares the time of the bytes sent.
  for (const bool oneWire : {true, false}) {
    SCOPED_TRACE(oneWire ? "one wire" : "two wires");
    auto device = std::make_shared<TAckDevice>(oneWire);
    TPacedLine paced(device, 1000);
    const TBytes frame(50, 0x55);
    ASSERT_TRUE(paced.Write(frame));
    if (oneWire) {
      EXPECT_EQ(paced.Read(10), TBytes(10, 0x55));
      EXPECT_EQ(paced.Elapsed(), 100) << "an echo byte is in once its own byte has passed";
      EXPECT_EQ(paced.Read(40), TBytes(40, 0x55));
    }
    EXPECT_THAT(paced.Read(1), ElementsAre(0x30));
    EXPECT_EQ(paced.Elapsed(), 510);
    EXPECT_EQ(device->Heard, frame) << "the device hears the frame once, in one piece";
    // The next frame and its answer follow on the line the first one left.
    ASSERT_TRUE(paced.Write({0x66}));
    EXPECT_EQ(paced.Read(oneWire ? 2 : 1).back(), 0x30);
    EXPECT_EQ(paced.Elapsed(), 530);
  }
}

TEST(SimWire, AnOutputPurgeDropsWhatHasNotBegunToLeave) {
  for (const bool oneWire : {true, false}) {
    SCOPED_TRACE(oneWire ? "one wire" : "two wires");
    auto device = std::make_shared<TAckDevice>(oneWire);
    TPacedLine paced(device, 1000);
    ASSERT_TRUE(paced.Write({0xFE, 0x00, 0x04, 0x00, 0x12, 0x34}));
    paced.Channel.Purge(false, true);
    // Only the byte already on its way reaches the device, and comes back.
    EXPECT_EQ(paced.Read(oneWire ? 2 : 1), oneWire ? (TBytes{0xFE, 0x30}) : (TBytes{0x30}));
    EXPECT_THAT(device->Heard, ElementsAre(0xFE));
    EXPECT_EQ(paced.Elapsed(), 20);

    // Drained first, nothing is left to drop.
    device->Heard.clear();
    ASSERT_TRUE(paced.Write({1, 2, 3}));
    ASSERT_TRUE(paced.Channel.Drain(1000));
    paced.Channel.Purge(true, true);
    EXPECT_THAT(device->Heard, ElementsAre(1, 2, 3));
    EXPECT_THAT(paced.Read(1), ElementsAre(0x30)) << "the answer was still on its way";
  }
}

TEST(SimWire, BytesShorterThanTheClockTickStillAddUp) {
  // 520.8 us a byte at 19200 baud; the clock's callers count milliseconds.
  for (const bool oneWire : {true, false}) {
    SCOPED_TRACE(oneWire ? "one wire" : "two wires");
    TPacedLine paced(std::make_shared<TAckDevice>(oneWire), 19200);
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(paced.Write({0x55}));
      ASSERT_EQ(paced.Read(oneWire ? 2 : 1).size(), oneWire ? 2u : 1u);
    }
    // 100 exchanges of one byte each way: 104.2 ms on the wire.
    EXPECT_EQ(paced.Elapsed(), 104);
  }
}

// Works 30 ms on every byte it hears and says 0x30 when done; deaf meanwhile.
class TWorker final : public TSimDevice {
public:
  std::string Kind() const override { return "worker"; }
  std::string Description() const override { return "worker"; }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes&) override {
    if (Schedule.Busy(nowMs)) return;
    Heard += data.size();
    Schedule.Work(nowMs, 30, {0x30});
  }
  void Tick(std::int64_t nowMs, TBytes& out) override { Schedule.TakeDue(nowMs, out); }
  std::int64_t NextTickMs() const override { return Schedule.NextDueMs(); }
  TDeviceSchedule Schedule;
  std::size_t Heard = 0;
};

TEST(SimWire, ADeviceAnswersWhenItsWorkIsDoneAndHearsNothingMeanwhile) {
  auto worker = std::make_shared<TWorker>();
  TPacedLine paced(worker, 10000); // 1 ms a byte
  ASSERT_TRUE(paced.Write({1}));
  ASSERT_TRUE(paced.Channel.Drain(100));
  ASSERT_TRUE(paced.Write({2})); // arrives while the worker works
  EXPECT_THAT(paced.Read(1), ElementsAre(0x30));
  EXPECT_EQ(paced.Elapsed(), 32) << "1 ms on the wire, 30 ms of work, 1 ms back";
  std::uint8_t more = 0;
  EXPECT_EQ(paced.Channel.Read(&more, 1, 100), 0u);
  EXPECT_EQ(worker->Heard, 1u);
  EXPECT_EQ(worker->Schedule.WorkedMs(), 30);

  // Work queued behind work begins when the first ends; a restart drops both.
  TDeviceSchedule schedule;
  EXPECT_EQ(schedule.Work(0, 20, {1}), 20);
  EXPECT_EQ(schedule.Work(5, 20, {2}), 40);
  schedule.Say(10, {3});
  EXPECT_EQ(schedule.NextDueMs(), 10);
  TBytes out;
  schedule.TakeDue(25, out);
  EXPECT_THAT(out, ElementsAre(3, 1));
  EXPECT_TRUE(schedule.Busy(39));
  schedule.Clear();
  EXPECT_FALSE(schedule.Busy(39));
  EXPECT_EQ(schedule.NextDueMs(), kSimNever);
}

} // namespace
} // namespace vornix
