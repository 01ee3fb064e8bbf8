#pragma once

#include "core/vornix.h"
#include "core/vornix_const.h"

namespace vornix {

// What the ESC setup page needs from the interface manager: the working
// settings it edits, the current slot's stored settings it compares with
// (undo), the slot itself and the music editor. The manager implements it;
// page tests use a small fake.
class TESCSetupWorkspace {
public:
  virtual ~TESCSetupWorkspace() = default;

  // The working settings (FVornixWork): shown and edited by the page.
  virtual TVornix& VornixWork() = 0;
  // The stored settings of the current slot (VornixStored): what undo goes back to.
  virtual const TVornix& VornixStored() const = 0;
  // The current slot, 1..8 (FCurrentESCNum).
  virtual int CurrentESCNum() const = 0;
  // How the current slot's ESC was reached (its slot record's ConnectionMode).
  virtual TConnectionMode CurrentConnectionMode() const = 0;
  // Opens the music editor with every slot's music (DoShowMusicEditor);
  // true when the person confirmed the changes.
  virtual bool DoShowMusicEditor() = 0;
};

} // namespace vornix
