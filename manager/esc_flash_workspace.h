#pragma once

#include <string>

#include "base/bytes.h"
#include "manager/esc_slots_view.h"

namespace vornix {

// What the flash page needs from the interface manager: the slots, the
// selection it makes on entering, the server's images for a layout, and the
// steps of the flash-page flow (prepare, one ESC, finish; likewise for
// verifying). The manager implements it; page tests use a fake.
class TESCFlashWorkspace : public TESCSlotsView {
public:
  virtual void DeSelectESCAll() = 0;
  virtual void SelectESCAllValid() = 0;
  virtual int GetESCTargetsCount() const = 0;
  virtual void SetCurrentESCNum(int Value, bool LoadWorkSpace) = 0;
  // "ESC#" and the current slot.
  virtual std::string GetESCNumStr() const = 0;
  virtual void UpdateMultiESCInfo() = 0;
  virtual void UpdateInterfaceConnectionState() = 0;
  virtual void EnableControls(bool Enable) = 0;
  virtual bool InterfaceConnected() const = 0;
  virtual bool BLEselected() const = 0;
  // True means abort.
  virtual bool AbortConfirmBLEFlashWarning() = 0;

  // Forgets which server lookups were made, so the next ones ask again.
  virtual void ClearServerTimeoutList() = 0;
  // Adds the server's images for a layout and mode to the firmware list;
  // the list may be sorted anew.
  virtual void AddServerFirmware(const std::string& layout, TESCMode mode) = 0;

  virtual bool ReadDeviceSetupSection(bool ShowError) = 0;
  // The current ESC's settings could not be read inside a run: its result
  // says so, and the run's report (the Finish of the flow) tells it.
  virtual void RecordFailedRead(bool Verify) = 0;
  virtual bool FlashVornix_BinStringVornix32_New_Prepare() = 0;
  virtual bool FlashVornix_BinStringVornix32_New(const TBytes& CodeMem, bool KeepSettings) = 0;
  virtual bool FlashVornix_BinStringVornix32_New_Finish(bool NoErrorsOccured) = 0;
  virtual bool VerifyFlashMemoryArm_Prepare() = 0;
  virtual bool VerifyFlashMemoryArm(const TBytes& MemFlashFile, bool& UserAborted) = 0;
  virtual bool VerifyFlashMemoryArm_Finish(bool NoErrorsOccured, bool UserAborted) = 0;
};

} // namespace vornix
