#pragma once

#include <csignal>

namespace vornix::cli {

// The code of a run the user ended (Ctrl+C, a terminal closed, a kill):
// the code of a run the user declined.
inline constexpr int kExitInterrupted = 2;

// For the run of a device command: SIGINT, SIGTERM and SIGHUP only record a
// request to end it (base/interrupt.h), which the program acts on where it
// waits and reads, so the port is closed and a flight controller left as on
// a normal end. The handlers in place before come back at the end.
class TStopSignals {
public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

private:
  struct sigaction FPrevious[3]; // of SIGINT, SIGTERM, SIGHUP
};

} // namespace vornix::cli
