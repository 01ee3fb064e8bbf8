#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "base/bytes.h"

namespace vornix {

// A time that never comes.
inline constexpr std::int64_t kSimNever = std::numeric_limits<std::int64_t>::max();

// A device at the far end of a serial line, played by the program: it hears
// the host's bytes and answers with its own. The same device serves an
// in-process sim: port and a pseudo-terminal.
class TSimDevice {
public:
  virtual ~TSimDevice() = default;

  virtual std::string Kind() const = 0;
  virtual std::string Description() const = 0;
  // The host opened the line.
  virtual void Attach() {}
  // Bytes from the host at time nowMs; the answer goes into out.
  virtual void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) = 0;
  // Time passes without input: a device may speak on its own.
  virtual void Tick(std::int64_t /*nowMs*/, TBytes& /*out*/) {}
  // When the device next has something to say on its own (an answer whose
  // work is done), so the line ticks it right then; kSimNever when only
  // input can change that. Lines tick every few milliseconds besides.
  virtual std::int64_t NextTickMs() const { return kSimNever; }
  virtual void SetBaudrate(int /*baud*/) {}
  virtual void SetLines(bool /*dtr*/, bool /*rts*/) {}
  // The device has gone from the line, as if its cable were pulled: the
  // line that serves it must go too.
  virtual bool Vanished() const { return false; }
  // One wire both ways: the line gives the host each of its bytes back as
  // it passes, and they and the answers share the line's time.
  virtual bool HalfDuplex() const { return false; }
};

using TSimDevicePtr = std::shared_ptr<TSimDevice>;

// Loop-back: every byte comes back unchanged.
class TEchoDevice final : public TSimDevice {
public:
  std::string Kind() const override { return "echo"; }
  std::string Description() const override { return "Simulated loop-back device"; }
  void Receive(const TBytes& data, std::int64_t, TBytes& out) override { AppendBytes(out, data); }
};

// " (4 ESCs)": how many ESCs a simulated interface carries, for its description.
inline std::string EscCountText(int escs) { return " (" + std::to_string(escs) + (escs == 1 ? " ESC)" : " ESCs)"); }

} // namespace vornix
