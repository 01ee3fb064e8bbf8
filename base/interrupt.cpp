/*
 * Records an interrupt request from a signal handler in a lock-free atomic, and lets the program
 * act on it where it waits. gHolds counts the live TInterruptHold objects, and a request counts as
 * pending only while there are none. PollInterrupt cancels the open progress display when it can
 * still be cancelled, then throws EInterrupted. SleepUnlessInterrupted sleeps in 20 ms slices, so
 * a request ends it within one slice.
 */
#include "base/interrupt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "base/user_interaction.h"

namespace vornix {

namespace {

// A handler may store only into a lock-free atomic.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// A count rather than a flag, so nested holds keep a request off until the outermost hold ends.
std::atomic<int> gHolds{0};

// Short enough that a request ends a wait at once for a person watching.
constexpr int kSleepSliceMs = 20;

std::string SignalName(int signal) {
  switch (signal) {
  case SIGHUP: return "SIGHUP";
  case SIGINT: return "SIGINT";
  case SIGTERM: return "SIGTERM";
  default: return "signal " + std::to_string(signal);
  }
}

} // namespace

EInterrupted::EInterrupted(int signal) : std::runtime_error("interrupted by " + SignalName(signal)), FSignal(signal) {}

void RequestInterrupt(int signal) noexcept { gSignal.store(signal); }

int InterruptSignal() noexcept { return gSignal.load(); }

void ClearInterrupt() noexcept { gSignal.store(0); }

bool InterruptPending() noexcept { return gSignal.load() != 0 && gHolds.load() == 0; }

void PollInterrupt() {
  if (!InterruptPending()) return;
  if (ProgressCancellable() && !ProgressAborted()) AbortProgress();
  throw EInterrupted(InterruptSignal());
}

TInterruptHold::TInterruptHold() { ++gHolds; }

TInterruptHold::~TInterruptHold() { --gHolds; }

void SleepUnlessInterrupted(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  while (!InterruptPending()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kSleepSliceMs)));
  }
}

} // namespace vornix
