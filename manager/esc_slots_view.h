#pragma once

#include "core/esc_record.h"
#include "core/vornix.h"

namespace vornix {

// The ESC slots as the pages that only show them see them: how many the
// interface has, which one leads, and each slot's record and settings as last
// read. The manager implements it; page tests use a small fake.
class TESCSlotsView {
public:
  virtual ~TESCSlotsView() = default;

  // The highest slot of the interface; 0 without one.
  virtual int GetMaxESCNumToCheck() const = 0;
  // The selected master, else the first ESC found; 0 for none.
  virtual int GetESCSelectedMasterOrFirstTarget() const = 0;
  virtual const TESCrec& ESCSlot(int slot) const = 0;
  virtual const TVornix& VornixStoredOf(int slot) const = 0;
};

} // namespace vornix
