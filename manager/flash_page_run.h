#pragma once

#include "base/bytes.h"
#include "manager/esc_flash_workspace.h"

namespace vornix {

// Where an ESC of a run stands: being worked on, done, failed.
enum TFlashRunMark { frmWorking, frmDone, frmFailed };

// How the slots take part in a flash-page run: the page's rows, or the
// slots a script chose.
class TFlashRunRows {
public:
  virtual ~TFlashRunRows() = default;
  // The slot's ESC is flashed or verified in this run; the others are skipped.
  virtual bool Takes(int slot) const = 0;
  // The image for the slot, asked after its settings were read; empty: none.
  virtual TBytes ImageFor(int slot) = 0;
  virtual bool KeepSettings(int /*slot*/) const { return false; }
  // The read before each ESC tells a failure to decode in a box.
  virtual bool ShowReadErrors() const { return true; }
  virtual void Mark(int /*slot*/, TFlashRunMark /*mark*/) {}
};

struct TFlashRunCount {
  bool Started = false; // false: nothing was touched
  bool Refused = false; // the flow's Prepare said no (the server, or no interface)
  int Done = 0;
  int Errors = 0;
};

// A run over every slot whose ESC was found, in slot order, as the flash
// page makes it: each ESC's line ends with "OK", "Skipped" or "FAILED", the
// run's line collects the slot numbers ("#1") in green or red and ends with
// "OK" or "FAILED". The run ends at the first ESC that fails, a failed read of
// its settings included; the flow's Finish reports whenever an ESC was
// worked on. The controls are disabled for the run's length.
TFlashRunCount RunFlashPageFlash(TESCFlashWorkspace& m, TFlashRunRows& rows);
TFlashRunCount RunFlashPageVerify(TESCFlashWorkspace& m, TFlashRunRows& rows);

} // namespace vornix
