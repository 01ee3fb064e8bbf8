#include "cli/stop_signals.h"

#include "base/interrupt.h"

namespace vornix::cli {

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnStopSignal(int signal) { RequestInterrupt(signal); }

} // namespace

TStopSignals::TStopSignals() {
  ClearInterrupt();
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Reads and writes go on where the signal met them; the request is acted
  // on at the next wait or read. A shell starts background jobs with Ctrl+C
  // ignored: the handler is installed all the same, as a stop is asked for.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &action, &FPrevious[i]);
}

TStopSignals::~TStopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &FPrevious[i], nullptr);
  ClearInterrupt();
}

} // namespace vornix::cli
