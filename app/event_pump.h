#pragma once

namespace vornix {

// Lets the toolkit run while work holds the main thread (a wait for a device,
// a log line, a step of progress): windows repaint, timers fire, and the
// progress window's Cancel and close box answer. Mouse, wheel and key input
// meant for any other window is dropped, not kept for later: a click made
// while the program works must not act once the work has ended. A box that
// comes up meanwhile (it is modal) and an open list take their input as usual.
void PumpEvents();

// Work the person did not start (keeping a link alive, looking for ports) runs
// inside one: its pumps keep input for when it has ended, since a click made
// then is meant for the window as it stands.
class TBackgroundWork {
public:
  TBackgroundWork();
  ~TBackgroundWork();
  TBackgroundWork(const TBackgroundWork&) = delete;
  TBackgroundWork& operator=(const TBackgroundWork&) = delete;
};

} // namespace vornix
