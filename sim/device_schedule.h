#pragma once

#include <cstdint>
#include <deque>

#include "base/bytes.h"
#include "sim/sim_device.h"

namespace vornix {

// The time a simulated device takes: the work it is busy with and the
// answers it holds back until they are due. A device queues an answer from
// Receive with the work it reports, gives it out from Tick, and tells the
// line when to tick it (NextDueMs). Any device with slow operations keeps
// one; the device's own lock guards it.
class TDeviceSchedule {
public:
  // Work of durationMs that begins at nowMs, or when the work under way
  // ends, and is reported by answer (empty: no answer) once done. Returns
  // the time it is done.
  std::int64_t Work(std::int64_t nowMs, std::int64_t durationMs, TBytes answer);
  // An answer due at dueMs that reports no work (the late part of an answer).
  void Say(std::int64_t dueMs, TBytes answer);
  // While work is under way the device can attend to nothing else.
  bool Busy(std::int64_t nowMs) const { return nowMs < FBusyUntilMs; }
  // Appends the answers due by nowMs to out, in the order they fall due.
  void TakeDue(std::int64_t nowMs, TBytes& out);
  // When the next answer falls due; kSimNever when none waits.
  std::int64_t NextDueMs() const;
  // A restart or an unplug: work and answers are gone.
  void Clear();
  // Time spent working since the schedule was made.
  std::int64_t WorkedMs() const { return FWorkedMs; }

private:
  struct TAnswer {
    std::int64_t DueMs;
    TBytes Bytes;
  };
  std::deque<TAnswer> FAnswers; // by due time; equal times keep their order
  std::int64_t FBusyUntilMs = 0;
  std::int64_t FWorkedMs = 0;
};

} // namespace vornix
