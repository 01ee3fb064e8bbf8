// What the last settings read says about the ESC's firmware, and what the
// person is told about it. Flashing itself builds on these.
#include "base/format.h"
#include "base/product.h"
#include "base/user_interaction.h"
#include "firmware/update_check.h"
#include "manager/vornix_interface_manager.h"

namespace vornix {

namespace {
const char* const kPrototype = "pre-release Rev31.x prototype sample";
} // namespace

// Runs the update check in interactive mode and keeps the time the server took in FLastServerTime.
// The check's answer on whether the program may go on is not consulted, so callers continue either
// way.
void TVornixInterfaceManager::CheckForUpdateNow() {
  std::int64_t serverTime = 0;
  Services().CheckForUpdate(ucInteractive, serverTime);
  FLastServerTime = serverTime;
}

// Classifies the stored copy of the current ESC's last read and caches the result in
// FTargetFlashState. CheckOnFlashStateAndAsk reads only that cache, so this must run first. True
// means any state other than _FlashStateVornix, i.e. the ESC needs attention.
bool TVornixInterfaceManager::CheckInTargetFlashState() {
  FTargetFlashState = FlashStateOf(FVornix_stored[FCurrentESCNum]);
  return FTargetFlashState != _FlashStateVornix;
}

// Turns the cached state into a message. It returns true only when the person answers yes to a
// reflash offer, which happens only in the unknown, erased and prior-flash-failed states. Read
// failures, unsupported revisions or MCUs and wrong release kinds always give false, the
// unsupported ones after an optional update check.
bool TVornixInterfaceManager::CheckOnFlashStateAndAsk() {
  if (FTargetFlashState == _FlashStateVornix) return false;
  const TVornix& s = FVornix_stored[FCurrentESCNum];
  const std::string slot = GetESCNumStr();
  switch (FTargetFlashState) {
  // The read itself failed, so there is nothing to flash over: a warning only.
  case _FlashStateReadFailed:
    ShowWarning(FormatMsg("%s: Reading the Setup of this ESC has failed for unknown reason.\\n\\nPlease check the "
                          "connections and try again.",
                          slot));
    return false;
  case _FlashStateUnknown:
    return AskWarningYesNo(FormatMsg("%s: Most likely a write attempt to this ESC has failed.\\nNow the memory content is "
                                     "most likely corrupted, so do not try to use this ESC.\\n\\nDo you want to try to flash "
                                     "the again with Vornix, to remedy the failure?",
                                     slot));
  case _FlashStateErased:
    return AskWarningYesNo(FormatMsg("%s: Most likely a write or flash attempt to this ESC has failed.\\nNow the memory "
                                     "content is most likely corrupted, so do not try to use this ESC.\\n\\nDo you want to "
                                     "try to flash the again with Vornix, to remedy the failure?",
                                     slot));
  case _FlashStateUnsupportedRev:
    // The answer only decides whether the update check runs; no flash is offered, and false is
    // returned either way.
    if (AskWarningYesNo(s.DetectedESCLayout() + FormatMsg("\\nThis application supports firmware up to revision %d.%d.", 32, 80) +
                        FormatMsg("\\nFound firmware revision: %s", s.FirmwareRevStr()) +
                        FormatMsg("\\n\\nPlease get the latest revision of %s...", ProductName()) +
                        FormatMsg("\\nCheck for new revsion now?")))
      CheckForUpdateNow();
    return false;
  case _FlashStateUnsupportedMCU:
    if (AskWarningYesNo(s.DetectedESCLayout() +
                        FormatMsg("\\n%s: Vornix_32 MCU \"%s\" is not yet supported by %s!\\n\\nPlease download the "
                                  "latest revsion.\\nCheck for new revsion now?",
                                  slot, s._Eep_ESC_MCU(), ProductName())))
      CheckForUpdateNow();
    return false;
  case _FlashStatePriorFlashFailed:
    return AskWarningYesNo(FormatMsg("Obviously an attempt to flash %s has failed.\\nNow the memory content is most likely "
                                     "corrupted, so do not try to use this ESC.\\n\\nDo you want to try to flash %s again "
                                     "with Vornix, to remedy the failure?",
                                     slot, slot));
  case _FlashIsWrongReleaseKind:
    // A wrong release kind cannot be upgraded at all, so this is an error, not a question.
    ShowError(FormatMsg("Sorry, %s seems to be a \"%s\" %s.\\n\\nIt is not possible to upgrade this ESC to a release "
                        "version.",
                        slot, s._Eep_ESC_Layout(), kPrototype));
    return false;
  // Listed so the switch names every state; the early return at the top already left for this one.
  case _FlashStateVornix: break;
  }
  return false;
}

} // namespace vornix
