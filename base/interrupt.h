#pragma once

#include <stdexcept>

namespace vornix {

// A request from outside the program to end the run it is in (on the command
// line: SIGINT, SIGTERM or SIGHUP). The signal handler only records it; the
// program acts on it where it waits and reads (PollInterrupt), as a person
// would who ends the action: the open display's Cancel is pressed, and the
// action is abandoned by EInterrupted. Handlers of a single ESC's failure let
// it pass, so the whole run ends.
class EInterrupted : public std::runtime_error {
public:
  explicit EInterrupted(int signal);
  int Signal() const { return FSignal; }

private:
  int FSignal;
};

// Safe inside a signal handler.
void RequestInterrupt(int signal) noexcept;
// The signal of the request, 0 when none came since the last clear.
int InterruptSignal() noexcept;
void ClearInterrupt() noexcept;
// A request came and no cleanup holds it off.
bool InterruptPending() noexcept;
// Where the program waits or reads: with a request pending, cancels the open
// display (its abort handler runs) and throws EInterrupted.
void PollInterrupt();

// The cleanup of an ended action (closing the port, taking a flight
// controller out of passthrough) runs as on a normal end: while a hold
// exists, a request is not acted upon and waits last their full time.
class TInterruptHold {
public:
  TInterruptHold();
  ~TInterruptHold();
  TInterruptHold(const TInterruptHold&) = delete;
  TInterruptHold& operator=(const TInterruptHold&) = delete;
};

// Sleeps ms on the system's clock, cut short once a request is pending.
void SleepUnlessInterrupted(int ms);

} // namespace vornix
