#include "sim/pty_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "channels/paced_channel.h"

namespace vornix {

namespace {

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
  fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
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
  struct TOut {
    std::int64_t AtUs;
    std::uint8_t Byte;
  };
  std::deque<TOut> out;
  std::int64_t lineFreeUs = 0;
  std::uint8_t buf[4096];
  while (!FStop) {
    int timeoutMs = 2;
    if (!out.empty()) timeoutMs = static_cast<int>(std::clamp<std::int64_t>((out.front().AtUs - NowUs()) / 1000, 0, 2));
    pollfd p{FMaster, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    std::int64_t nowMs = NowUs() / 1000;
    TBytes answer;
    if (r > 0 && (p.revents & POLLIN)) {
      ssize_t n = ::read(FMaster, buf, sizeof buf);
      if (n > 0) {
        TBytes heard = FFaults.ToDevice(BytesFromBuffer(buf, static_cast<std::size_t>(n)));
        if (!heard.empty()) FDevice->Receive(heard, nowMs, answer);
      }
    }
    FDevice->Tick(nowMs, answer);
    if (FDevice->Vanished()) {
      CloseTerminal();
      return;
    }
    if (!answer.empty()) {
      TBytes arrived = FFaults.ToHost(answer);
      std::int64_t at = NowUs() + static_cast<std::int64_t>(FFaults.DelayMs()) * 1000;
      int baud = 0;
      if (FPace) {
        termios tio{};
        if (tcgetattr(FSlave, &tio) == 0) baud = BaudOf(cfgetospeed(&tio));
      }
      for (std::uint8_t b : arrived) {
        if (baud > 0) {
          lineFreeUs = std::max(lineFreeUs, at) + TPacedChannel::WireTimeUs(1, baud);
          out.push_back({lineFreeUs, b});
        } else {
          out.push_back({at, b});
        }
      }
    }
    std::int64_t now = NowUs();
    std::uint8_t chunk[4096];
    std::size_t n = 0;
    while (!out.empty() && out.front().AtUs <= now && n < sizeof chunk) {
      chunk[n++] = out.front().Byte;
      out.pop_front();
    }
    std::size_t done = 0;
    while (done < n && !FStop) {
      ssize_t w = ::write(FMaster, chunk + done, n - done);
      if (w > 0) done += static_cast<std::size_t>(w);
      else if (w < 0 && errno != EAGAIN && errno != EINTR) break;
      else ::usleep(500);
    }
  }
}

} // namespace vornix
