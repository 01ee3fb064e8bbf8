/*
 * Tests the simulated devices and the transports that carry them. TFaultInjector drops or
 * bit-flips bytes by scripted position or seeded rate, counting positions separately in each
 * direction. TSimLine joins a device to its faults. TSimChannel reads and writes that line on a
 * virtual clock. The catalog registers each device kind as a "sim:" port that the channel registry
 * can open. TPtyHost serves a device on a pseudo-terminal; TPtyClient opens its slave path with
 * plain system calls, so those tests run on real file descriptors and wall-clock time.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "channels/channel_registry.h"
#include "protocols/bootloader.h"
#include "sim/pty_host.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"

namespace vornix {
namespace {

using ::testing::ElementsAre;

// Returns n bytes counting up from 0; past 255 the cast wraps, so Iota(300) would give 0..255 and
// then 0..43 again.
TBytes Iota(std::size_t n) {
  TBytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

TEST(FaultInjector, ScriptedFaultsHitTheirBytes) {
  TSimFaults faults;
  // Positions count every byte that has passed in that direction across calls: 1 and 5 hit the
  // second byte of each four-byte call below.
  faults.ToHost.LoseAt = {1, 5};
  faults.ToHost.CorruptAt = {3};
  faults.ToDevice.LoseAt = {0};
  TFaultInjector injector(faults);
  // Input 0,1,2,3: position 1 is lost and position 3 is corrupted, which leaves three bytes: 0, 2
  // and a damaged 3.
  TBytes first = injector.ToHost(Iota(4));  // bytes 0..3
  TBytes second = injector.ToHost(Iota(4)); // bytes 4..7: positions run on
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[1], 2);
  EXPECT_NE(first[2], 3); // one bit flipped
  // XOR with the original leaves exactly the flipped bits, so a popcount of 1 shows a single-bit
  // change.
  EXPECT_EQ(__builtin_popcount(first[2] ^ 3), 1);
  // Positions 4..7 carry the values 0..3 again; position 5 (value 1) is lost, so 0, 2 and 3
  // remain.
  EXPECT_THAT(second, ElementsAre(0, 2, 3));
  // The device direction keeps its own count from 0, so position 0 drops the 9.
  EXPECT_THAT(injector.ToDevice({9, 8}), ElementsAre(8));
  // Lost counts both directions: positions 1 and 5 towards the host plus position 0 towards the
  // device.
  EXPECT_EQ(injector.Lost(), 3u);
  EXPECT_EQ(injector.Corrupted(), 1u);
}

TEST(FaultInjector, RatesRepeatWithTheSeedAndSilenceSwallowsAll) {
  TSimFaults faults;
  faults.ToHost.LossRate = 0.3;
  faults.ToHost.CorruptRate = 0.2;
  faults.Seed = 42;
  // Both injectors get the same seed, so the same input must give the same output.
  TFaultInjector a(faults), b(faults);
  TBytes data = Iota(200);
  TBytes ra = a.ToHost(data);
  EXPECT_EQ(ra, b.ToHost(data));
  // At a 0.3 loss rate, 200 bytes lose about 60; the bounds of 30 and 90 leave room for chance.
  EXPECT_GT(a.Lost(), 30u);
  EXPECT_LT(a.Lost(), 90u);
  EXPECT_GT(a.Corrupted(), 10u);
  faults.Silent = true;
  // SetFaults replaces the faults of a live injector; with Silent set, not a byte gets through.
  a.SetFaults(faults);
  EXPECT_TRUE(a.ToHost(data).empty());
}

TEST(SimChannel, AnswersArriveAfterTheirDelayOnTheVirtualClock) {
  TSimFaults faults;
  faults.DelayMs = 200;
  auto line = std::make_shared<TSimLine>(std::make_shared<TEchoDevice>(), faults, true);
  TSimChannel channel(line);
  ASSERT_TRUE(channel.Open("sim:x"));
  const std::uint8_t out[] = {1, 2, 3};
  ASSERT_TRUE(channel.Write(out, 3, 100));
  std::uint8_t in[3] = {};
  // Nothing has arrived by 150 ms, and the clock advances by the whole wait of 150 ms.
  EXPECT_EQ(channel.Read(in, 3, 150), 0u); // not yet
  EXPECT_EQ(channel.NowMs(), 150);
  // The next read stops when the answer lands at 200 ms, not at 150 + 150 = 300.
  EXPECT_EQ(channel.Read(in, 3, 150), 3u);
  EXPECT_EQ(channel.NowMs(), 200);
  // A purge drops what has arrived, not what is still on its way.
  ASSERT_TRUE(channel.Write(out, 3, 100));
  // Taken right after the write, the purge finds the three bytes still in their 200 ms delay, so
  // the later read still gets them.
  channel.Purge(true, true);
  EXPECT_EQ(channel.Read(in, 3, 300), 3u);
}

TEST(SimCatalog, EveryKindIsASimPort) {
  // An unknown kind gives null rather than a default device.
  EXPECT_EQ(CreateSimDevice("nothing"), nullptr);
  ASSERT_NE(CreateSimDevice("echo"), nullptr);
  RegisterSimPorts(true);
  auto ports = RegisteredSimPorts();
  for (const auto& kind : SimDeviceKinds())
    EXPECT_TRUE(std::any_of(ports.begin(), ports.end(), [&](const TSimPortEntry& e) { return e.Name == "sim:" + kind.Kind; }))
        << kind.Kind;
  // The controllers of other motor protocols are ports too, told apart by
  // what they say of themselves.
  auto description = [&](const std::string& name) {
    // The lambda returns "(not listed)" for a missing port, so the failure shows a readable value
    // instead of an empty string.
    for (const auto& e : ports)
      if (e.Name == name) return e.Description;
    return std::string("(not listed)");
  };
  EXPECT_EQ(description("sim:fc"), "Simulated flight controller (4 ESCs)");
  EXPECT_EQ(description("sim:fc-pwm"), "Simulated flight controller (4 ESCs, PWM)");
  EXPECT_EQ(description("sim:fc-3d"), "Simulated flight controller (4 ESCs, 3D mode)");
  // The registry makes a channel from the port name; "sim:echo" sends each byte straight back.
  auto channel = CreateChannelFor("sim:echo");
  ASSERT_TRUE(channel->Open("sim:echo"));
  const std::uint8_t b = 0x5A;
  ASSERT_TRUE(channel->Write(&b, 1, 10));
  std::uint8_t back = 0;
  EXPECT_EQ(channel->Read(&back, 1, 10), 1u);
  EXPECT_EQ(back, 0x5A);
}

// A raw client of the pseudo-terminal, as any program would open it.
class TPtyClient {
public:
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal. cfmakeraw turns off
  // echo, line editing, signal characters and CR/NL translation, so bytes pass unchanged. If open
  // fails, FFd stays negative and Ok() reports it.
  explicit TPtyClient(const std::string& path, speed_t speed = B115200) {
    FFd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (FFd >= 0 && tcgetattr(FFd, &tio) == 0) {
      cfmakeraw(&tio);
      cfsetspeed(&tio, speed);
      tcsetattr(FFd, TCSANOW, &tio);
    }
  }
  ~TPtyClient() {
    if (FFd >= 0) ::close(FFd);
  }
  bool Ok() const { return FFd >= 0; }
  // Expects one write call to take every byte; a short write fails the test.
  void Send(const TBytes& b) { ASSERT_EQ(::write(FFd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  // Reads until n bytes have come or the deadline passes, and may return fewer. Each poll waits
  // only the time that is left. Each read asks for no more than is still missing, so it never
  // takes more than n.
  TBytes Receive(std::size_t n, int timeoutMs) {
    TBytes got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n) {
      int left =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      pollfd p{FFd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
      std::uint8_t buf[256];
      ssize_t r = ::read(FFd, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  // The terminal hung up: its device went from the system.
  bool HungUpWithin(int timeoutMs) {
    // Bytes that still arrive are read and thrown away until the hangup shows, either as POLLHUP
    // or POLLERR or as a read that returns 0 or an error. Running out of time returns false.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int left =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      pollfd p{FFd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
      if (p.revents & (POLLHUP | POLLERR)) return true;
      std::uint8_t buf[256];
      if (::read(FFd, buf, sizeof buf) <= 0) return true;
    }
  }

private:
  // -1 marks an fd that failed to open.
  int FFd = -1;
};

TEST(PtyHost, EchoesBytesUnchangedAndLosesWhatItIsTold) {
  TSimFaults faults;
  faults.ToHost.LoseAt = {2};
  TPtyHost host(std::make_shared<TEchoDevice>(), faults);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  const std::string path = host.SlavePath();
  // A failed second start leaves the slave path as it was.
  EXPECT_FALSE(host.Start(&error)); // a second start must not replace the serving thread
  EXPECT_EQ(host.SlavePath(), path);
  TPtyClient client(host.SlavePath());
  ASSERT_TRUE(client.Ok());
  // Control characters pass unchanged: the line is raw.
  client.Send({'\r', '\n', 0x03, 0x11, 0x13, 0x7F, 0x00});
  // Six of the seven bytes come back: LoseAt {2} drops the third byte sent, 0x03.
  EXPECT_THAT(client.Receive(6, 2000), ElementsAre('\r', '\n', 0x11, 0x13, 0x7F, 0x00));
}

TEST(PtyHost, PacedAnswersTakeTheirWireTime) {
  TPtyHost host(std::make_shared<TEchoDevice>(), {}, true);
  ASSERT_TRUE(host.Start());
  TPtyClient client(host.SlavePath(), B9600);
  ASSERT_TRUE(client.Ok());
  auto start = std::chrono::steady_clock::now();
  // At 9600 baud, 10 bits a byte: 96 bytes are 960 bits, which take 100 ms.
  client.Send(TBytes(96, 0x55)); // 100 ms at 9600 baud
  EXPECT_EQ(client.Receive(96, 3000).size(), 96u);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The check uses 90 rather than 100 to leave slack for timer rounding.
  EXPECT_GE(took, 90);
}

TEST(PtyHost, AnEscThatVanishesTakesTheTerminalFromTheSystem) {
  auto esc = std::make_shared<TSimEsc>(TSimEscConfig{.OneWire = false});
  // Unplug with a count of 0 means no command gets an answer before the ESC goes.
  esc->SetFault(TSimEscFault::Unplug);
  esc->SetUnplugAfter(0);
  TPtyHost host(esc);
  ASSERT_TRUE(host.Start());
  TPtyClient client(host.SlavePath());
  ASSERT_TRUE(client.Ok());
  // The boot sign and a keep-alive go in one write: the sign wakes the ESC and the command is
  // where it vanishes.
  TBytes frames = BootSignFrame(BootSignText(BootVornix));
  AppendBytes(frames, BootCmdFrame(CMD_KEEP_ALIVE, 0));
  client.Send(frames);
  // When the device vanishes, the host takes the terminal away, and the client sees a hangup.
  EXPECT_TRUE(client.HungUpWithin(10000)); // generous for a busy machine
  EXPECT_TRUE(esc->Vanished());
}

} // namespace
} // namespace vornix
