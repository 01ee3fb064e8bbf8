/*
 * Derives the manager's verdict on an ESC from the result of its last settings read, and gives
 * each verdict a short name for scripts.
 */
#include "manager/flash_state.h"

#include "core/vornix.h"

namespace vornix {

TFlashState FlashStateOf(const TVornix& stored) {
  switch (stored.ReadSettingResult()) {
  case _SetupSectionTooSmall: return _FlashStateReadFailed;
  case _SetupErased: return _FlashStateErased;
  case _SetupUnsupportedRevision: return _FlashStateUnsupportedRev;
  case _SetupMCUid_Error: return _FlashStateUnsupportedMCU;
  // A normal read and a read with the alternate key both count as good.
  case _SetupReadSuccess:
  case _SetupAlternateKey:
    if (stored.IsWrongReleaseKind()) return _FlashIsWrongReleaseKind;
    if (stored.IsFlashFailed() || stored.IsSettingsRestored()) return _FlashStatePriorFlashFailed;
    return _FlashStateVornix;
  // A failed read ends as unknown, like any result not listed here.
  case _SetupReadFailed: break;
  }
  return _FlashStateUnknown;
}

const char* FlashStateName(TFlashState state) {
  switch (state) {
  case _FlashStateUnknown: return "unknown";
  case _FlashStateReadFailed: return "read-failed";
  case _FlashStateErased: return "erased";
  case _FlashStateVornix: return "ready";
  case _FlashStateUnsupportedRev: return "unsupported-revision";
  case _FlashStateUnsupportedMCU: return "unsupported-mcu";
  case _FlashStatePriorFlashFailed: return "prior-flash-failed";
  case _FlashIsWrongReleaseKind: return "prototype";
  }
  // A value outside the enum gets "unknown".
  return "unknown";
}

} // namespace vornix
