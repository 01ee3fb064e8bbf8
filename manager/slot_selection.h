#pragma once

#include "core/esc_record.h"
#include "core/vornix.h"

namespace vornix {

// Which setting categories a slave takes from the master when several ESCs
// are written, and which count when slaves are compared with it.
struct TMergeOptions {
  bool MotorDir = false;
  bool Throttle = true;
  bool LED = false;
  bool CurrentSenseCalibration = false;
  bool Music = false;
};

// Counts and picks over the eight slots; 0 stands for "none".
int GetSelectedESCCount(const TESCArray& slots);
int GetESCTargetsCount(const TESCArray& slots);
// The lowest selected slot.
int GetESCSelectedMaster(const TESCArray& slots);
int GetESCLastSelected(const TESCArray& slots);
int GetESCFirstTargetFound(const TESCArray& slots);
// The master, else the first slot with an ESC, else 1.
int GetESCSelectedMasterOrFirstTarget(const TESCArray& slots);
// ESCs of the 8-bit families.
int GetWrongDeviceBrandTargetsCount(const TESCArray& slots);

// A slot that may take part in a multiple-ESC configuration: good settings
// of a release firmware this program supports, not invalidated, and of the
// master's ESC mode.
bool IsUsableSlot(const TESCArray& slots, const TVornixArray& settings, int slot);

// Compares every slot's settings with the master's: direction, throttle,
// mode, layout revision, and the whole setup under the merge options.
void AnalyzeESCMasterSlaveData(TESCArray& slots, const TVornixArray& settings, const TMergeOptions& merge);

// The selection after a click on a slot's button: right selects it alone;
// shift selects the usable slots from the master up to it; a plain click
// adds a usable slot or takes a selected one away, never the last one. A
// master that is no longer usable is dropped first.
void ClickESCSlot(TESCArray& slots, const TVornixArray& settings, const TMergeOptions& merge, int slot, bool right, bool shift);

} // namespace vornix
