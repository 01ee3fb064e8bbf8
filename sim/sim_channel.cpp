/*
 * Connects a serial-port interface to a simulated line. Writes go into the TSimWire, which carries
 * them to the device at the baud rate when paced or at once when not, and reads take what has come
 * back. Time moves only through the line's clock: Drain and Read wait in steps of at most
 * kTickStepUs, running the wire to the clock after each, until their deadline. A device that
 * reports itself vanished marks the line unplugged, after which Write, Drain and Read fail.
 */
#include "sim/sim_channel.h"

#include <algorithm>

namespace vornix {

namespace {

// Devices that do not say when they next speak are looked at this often.
constexpr std::int64_t kTickStepUs = 5000;

} // namespace

// The wire starts at FBaud, 19200, when paced; baud 0 is passed when unpaced.
TSimChannel::TSimChannel(TSimLinePtr line, bool paced)
    : FLine(std::move(line)), FPaced(paced), FWire(FLine->Device, FLine->Faults) {
  FWire.SetBaudrate(FPaced ? FBaud : 0);
}

bool TSimChannel::Open(const std::string&) {
  if (FLine->Unplugged) {
    FLastError = "No such device";
    return false;
  }
  FOpen = true;
  // The wire is reset to the clock's time before the device's Attach, which resets an Arduino
  // board.
  FWire.Reset(FLine->Clock.NowUs());
  FLine->Device->Attach();
  return true;
}

void TSimChannel::Close() {
  FOpen = false;
  FWire.Reset(FLine->Clock.NowUs());
}

bool TSimChannel::SetBaudrate(int baud) {
  // A non-positive rate is refused and changes nothing; otherwise the device learns the host's
  // rate, which an Arduino board compares with its bootloader rate.
  if (baud <= 0) return false;
  FBaud = baud;
  FWire.SetBaudrate(FPaced ? baud : 0);
  FLine->Device->SetBaudrate(baud);
  return true;
}

// The device gets both line levels even while closed; the result only reports whether the port is
// open.
bool TSimChannel::SetDTR(bool on) {
  FDTR = on;
  FLine->Device->SetLines(FDTR, FRTS);
  return FOpen;
}

bool TSimChannel::SetRTS(bool on) {
  FRTS = on;
  FLine->Device->SetLines(FDTR, FRTS);
  return FOpen;
}

void TSimChannel::RunToNow() {
  FWire.Advance(FLine->Clock.NowUs());
  // A device that vanished takes the line with it.
  if (FLine->Device->Vanished()) FLine->Unplugged = true;
}

void TSimChannel::WaitTowards(std::int64_t atUs) {
  const std::int64_t now = FLine->Clock.NowUs();
  // The wait ends at the earliest of the target, the wire's next event and one tick step ahead,
  // but at least 1 µs on so the loops always advance: with now 0, atUs 20000 and no earlier event,
  // it sleeps to 5000.
  FLine->Clock.SleepUntilUs(std::max(std::min({atUs, FWire.NextEventUs(now), now + kTickStepUs}), now + 1));
  RunToNow();
}

bool TSimChannel::Write(const std::uint8_t* data, std::size_t count, int) {
  if (!FOpen || FLine->Unplugged) {
    FLastError = "No such device";
    return false;
  }
  FWire.Send(data, count, FLine->Clock.NowUs());
  // Unpaced, the device hears the bytes at once.
  RunToNow();
  return true;
}

bool TSimChannel::Drain(int timeoutMs) {
  if (!FOpen || FLine->Unplugged) return false;
  // Negative time-outs count as zero; waiting goes on until all written bytes have left (SentByUs)
  // or the deadline passes.
  const std::int64_t deadline = FLine->Clock.NowUs() + static_cast<std::int64_t>(std::max(timeoutMs, 0)) * 1000;
  while (FLine->Clock.NowUs() < std::min(FWire.SentByUs(), deadline) && !FLine->Unplugged)
    WaitTowards(std::min(FWire.SentByUs(), deadline));
  RunToNow();
  if (FWire.SentByUs() <= FLine->Clock.NowUs()) return !FLine->Unplugged;
  FLastError = "Write time-out";
  return false;
}

std::size_t TSimChannel::Read(std::uint8_t* data, std::size_t count, int timeoutMs) {
  if (!FOpen || FLine->Unplugged) return 0;
  const std::int64_t deadline = FLine->Clock.NowUs() + static_cast<std::int64_t>(std::max(timeoutMs, 0)) * 1000;
  RunToNow();
  // What has already arrived is taken before any wait, so a zero time-out returns only that.
  std::size_t got = FWire.Take(data, count, FLine->Clock.NowUs());
  while (got < count && FLine->Clock.NowUs() < deadline && !FLine->Unplugged) {
    WaitTowards(deadline);
    got += FWire.Take(data + got, count - got, FLine->Clock.NowUs());
  }
  return got;
}

void TSimChannel::Purge(bool input, bool output) {
  const std::int64_t now = FLine->Clock.NowUs();
  // Output purge drops bytes still unsent at now; input purge first runs the wire to the clock so
  // bytes due by then count as arrived.
  if (output) FWire.DropUnsent(now);
  if (input) {
    RunToNow();
    // Only what has arrived is dropped; answers still on their way come later.
    FWire.DropArrived(now);
  }
}

} // namespace vornix
