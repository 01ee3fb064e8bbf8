/*
 * Tracks when a device is free and the answers it holds back, sorted by due time: Work starts each
 * job when the current one ends and files its answer at the finish, and TakeDue drains the answers
 * now due.
 */
#include "sim/device_schedule.h"

#include <algorithm>

namespace vornix {

std::int64_t TDeviceSchedule::Work(std::int64_t nowMs, std::int64_t durationMs, TBytes answer) {
  const std::int64_t start = std::max(nowMs, FBusyUntilMs);
  // A negative duration counts as zero, so a job never ends before it starts.
  const std::int64_t done = start + std::max<std::int64_t>(durationMs, 0);
  FBusyUntilMs = done;
  FWorkedMs += done - start;
  if (!answer.empty()) Say(done, std::move(answer));
  return done;
}

void TDeviceSchedule::Say(std::int64_t dueMs, TBytes answer) {
  // upper_bound puts a new answer after any already due at the same time, so ties leave in arrival
  // order: due 5 among 5, 5, 7 goes before the 7.
  auto at =
      std::upper_bound(FAnswers.begin(), FAnswers.end(), dueMs, [](std::int64_t due, const TAnswer& a) { return due < a.DueMs; });
  FAnswers.insert(at, TAnswer{dueMs, std::move(answer)});
}

void TDeviceSchedule::TakeDue(std::int64_t nowMs, TBytes& out) {
  while (!FAnswers.empty() && FAnswers.front().DueMs <= nowMs) {
    AppendBytes(out, FAnswers.front().Bytes);
    FAnswers.pop_front();
  }
}

std::int64_t TDeviceSchedule::NextDueMs() const { return FAnswers.empty() ? kSimNever : FAnswers.front().DueMs; }

void TDeviceSchedule::Clear() {
  FAnswers.clear();
  FBusyUntilMs = 0;
}

} // namespace vornix
