#pragma once

#include <cstdint>

namespace vornix {

class TVornix;

// What the manager concludes about an ESC from its last settings read.
enum TFlashState : std::uint8_t {
  _FlashStateUnknown,          // contents not recognised (also before any read)
  _FlashStateReadFailed,       // the settings section could not be read completely
  _FlashStateErased,           // settings area erased
  _FlashStateVornix,           // normal firmware, ready
  _FlashStateUnsupportedRev,   // firmware newer than this program supports
  _FlashStateUnsupportedMCU,   // MCU not known to this program
  _FlashStatePriorFlashFailed, // a previous flash did not complete, or the settings were invalidated
  _FlashIsWrongReleaseKind,    // prototype firmware
};

// The state an ESC's stored settings lead to. Of the checks made on a good
// read, the release kind comes before a failed flash or restored settings.
TFlashState FlashStateOf(const TVornix& stored);

// A short name for scripts: "ready", "erased", "prototype" ...
const char* FlashStateName(TFlashState state);

} // namespace vornix
