#include "sim/pty_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vornix {

namespace {

// Devices that do not say when they next speak are looked at this often.
constexpr std::int64_t kTickStepUs = 2000;

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int BaudOf(speed_t speed) {
  switch (speed) {
  case B1200: return 1200;
  case B2400: return 2400;
  case B4800: return 4800;
  case B9600: return 9600;
  case B19200: return 19200;
  case B38400: return 38400;
  case B57600: return 57600;
  case B115200: return 115200;
  case B230400: return 230400;
  case B460800: return 460800;
  case B500000: return 500000;
  case B921600: return 921600;
  case B1000000: return 1000000;
  default: return 0;
  }
}

} // namespace

TPtyHost::TPtyHost(TSimDevicePtr device, TSimFaults faults, bool pace)
    : FDevice(std::move(device)), FFaults(std::move(faults)), FPace(pace) {}

TPtyHost::~TPtyHost() { Stop(); }

TWireCounts TPtyHost::Counts() const { return FWire ? FWire->Counts() : TWireCounts{}; }

bool TPtyHost::Start(std::string* error) {
  // One terminal per host: a second start would replace a running thread.
  if (FThread.joinable()) {
    if (error) *error = "already serving";
    return false;
  }
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    Stop();
    return false;
  };
  FMaster = posix_openpt(O_RDWR | O_NOCTTY);
  if (FMaster < 0) return fail("posix_openpt");
  if (grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) return fail("unlockpt");
  char name[128];
  if (ptsname_r(FMaster, name, sizeof name) != 0) return fail("ptsname");
  FSlavePath = name;
  // Holding the slave open keeps the master readable while no client is
  // attached; raw mode keeps the line from echoing or translating bytes.
  FSlave = ::open(name, O_RDWR | O_NOCTTY);
  if (FSlave < 0) return fail("open");
  termios tio{};
  if (tcgetattr(FSlave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(FSlave, TCSANOW, &tio);
  }
  // Packet mode tells when the program purges what it wrote.
  int packet = 1;
  if (::ioctl(FMaster, TIOCPKT, &packet) != 0) return fail("TIOCPKT");
  fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
  FWire = std::make_unique<TSimWire>(FDevice, FFaults);
  FWire->Reset(NowUs());
  FStop = false;
  FThread = std::thread([this] { Serve(); });
  return true;
}

void TPtyHost::CloseTerminal() {
  FStop = true;
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
  // Closing the master takes the terminal from the system, as unplugging
  // an adapter does.
  if (FMaster >= 0) ::close(FMaster);
  if (FSlave >= 0) ::close(FSlave);
  FMaster = FSlave = -1;
}

void TPtyHost::Stop() { CloseTerminal(); }

void TPtyHost::Unplug() { CloseTerminal(); }

void TPtyHost::Serve() {
  TSimWire& wire = *FWire;
  int baud = -1;
  TBytes toTerminal; // reached the program's side, not yet taken by the terminal
  std::uint8_t buf[4097];
  while (!FStop) {
    // The rate is whatever the program set on its side of the terminal.
    int rate = 0;
    if (FPace) {
      termios tio{};
      if (tcgetattr(FSlave, &tio) == 0) rate = BaudOf(cfgetospeed(&tio));
    }
    if (rate != baud) {
      baud = rate;
      wire.SetBaudrate(baud);
    }

    std::int64_t now = NowUs();
    wire.Advance(now);
    if (FDevice->Vanished()) {
      CloseTerminal();
      return;
    }
    std::uint8_t arrived[4096];
    for (std::size_t n; (n = wire.Take(arrived, sizeof arrived, now)) > 0;)
      toTerminal.insert(toTerminal.end(), arrived, arrived + n);
    while (!toTerminal.empty()) {
      const ssize_t w = ::write(FMaster, toTerminal.data(), toTerminal.size());
      if (w <= 0) break; // the program's input is full: the bytes wait
      toTerminal.erase(toTerminal.begin(), toTerminal.begin() + w);
    }

    const std::int64_t next = std::min(wire.NextEventUs(now), now + kTickStepUs);
    const std::int64_t waitUs = toTerminal.empty() ? std::max<std::int64_t>(next - NowUs(), 0) : 500;
    const timespec wait{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000 * 1000)};
    pollfd p{FMaster, POLLIN, 0};
    if (::ppoll(&p, 1, &wait, nullptr) <= 0 || !(p.revents & POLLIN)) continue;
    const ssize_t n = ::read(FMaster, buf, sizeof buf);
    if (n <= 0) continue;
    now = NowUs();
    // In packet mode each read is a status byte, then the data when it is 0.
    if (buf[0] == TIOCPKT_DATA) {
      wire.Send(buf + 1, static_cast<std::size_t>(n - 1), now);
    } else if (buf[0] & TIOCPKT_FLUSHWRITE) {
      // The program dropped its output: what has not begun to leave is gone.
      wire.Advance(now);
      wire.DropUnsent(now);
    }
  }
}

} // namespace vornix
