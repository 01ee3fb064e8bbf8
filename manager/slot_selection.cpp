/*
 * Counts and picks over the eight ESC slot records, decides which slots may take part, and
 * compares each slave with the master, storing the result flags in the slot records. The picks
 * return 0 when no slot matches. IsUsableSlot reads ModeDiff, which AnalyzeESCMasterSlaveData
 * sets, so usability depends on the latest analysis. ClickESCSlot combines these to update the
 * selection.
 */
#include "manager/slot_selection.h"

namespace vornix {

namespace {

template <class Pred> int CountSlots(const TESCArray& slots, Pred pred) {
  int n = 0;
  for (const TESCrec& r : slots)
    if (pred(r)) ++n;
  return n;
}

// Scans from the lowest index upward and returns 0 when no slot matches.
template <class Pred> int FirstSlot(const TESCArray& slots, Pred pred) {
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n)
    if (pred(slots[n])) return n;
  return 0;
}

} // namespace

int GetSelectedESCCount(const TESCArray& slots) {
  return CountSlots(slots, [](const TESCrec& r) { return r.Selected; });
}

int GetESCTargetsCount(const TESCArray& slots) {
  return CountSlots(slots, [](const TESCrec& r) { return r.TargetFound; });
}

int GetESCSelectedMaster(const TESCArray& slots) {
  return FirstSlot(slots, [](const TESCrec& r) { return r.Selected; });
}

int GetESCLastSelected(const TESCArray& slots) {
  // Scans downward so that the highest selected slot is found.
  for (int n = TESCArray::High(); n >= TESCArray::Low(); --n)
    if (slots[n].Selected) return n;
  return 0;
}

int GetESCFirstTargetFound(const TESCArray& slots) {
  return FirstSlot(slots, [](const TESCrec& r) { return r.TargetFound; });
}

int GetESCSelectedMasterOrFirstTarget(const TESCArray& slots) {
  if (int m = GetESCSelectedMaster(slots)) return m;
  if (int t = GetESCFirstTargetFound(slots)) return t;
  // Slot 1 is returned even when no ESC was found at all.
  return 1;
}

int GetWrongDeviceBrandTargetsCount(const TESCArray& slots) {
  // Slots with no brand are not counted.
  return CountSlots(slots, [](const TESCrec& r) { return r.DeviceBrand != _BrandNone && r.DeviceBrand != _BrandVornix32; });
}

bool IsUsableSlot(const TESCArray& slots, const TVornixArray& settings, int slot) {
  // Settings and slot records share the same slot index.
  const TVornix& s = settings[slot];
  return s.ReadSettingResult() == _SetupReadSuccess && !s.IsWrongReleaseKind() && !s.IsFlashFailed() &&
         !s.IsUnsupportedRevision() && !s.IsSettingsRestored() && !slots[slot].ModeDiff;
}

void AnalyzeESCMasterSlaveData(TESCArray& slots, const TVornixArray& settings, const TMergeOptions& merge) {
  const int m = GetESCSelectedMaster(slots);
  for (int i = TESCArray::Low(); i <= TESCArray::High(); ++i) {
    TESCrec& r = slots[i];
    // Every record is cleared first, so the master, and every slot when there is no master, ends
    // up with all flags false and empty texts.
    r.ButtonHint.clear();
    r.ButtonCaption.clear();
    r.MotorDirectionDiff = r.ThrottleDiff = r.ModeDiff = r.InSync = r.EEpLayoutDiff = false;
    r.TableHint.clear();
    if (m == 0 || i == m) continue;
    const TVornix& slave = settings[i];
    const TVornix& master = settings[m];
    // Flags stay false unless both settings were read.
    if (slave.ReadSettingResult() != _SetupReadSuccess || master.ReadSettingResult() != _SetupReadSuccess) continue;
    r.MotorDirectionDiff = slave.GetParameterValue(Eep_Pgm_Direction_ID) != master.GetParameterValue(Eep_Pgm_Direction_ID);
    r.ThrottleDiff = !slave.CompareThrottle(&master);
    r.ModeDiff = slave.ESC_Mode() != master.ESC_Mode();
    // The comparison follows the merge options. The first and last flags are passed as false.
    r.InSync = slave.Compare(&master, false, merge.MotorDir, merge.Throttle, merge.LED, merge.CurrentSenseCalibration,
                             merge.Music, false);
    r.EEpLayoutDiff = slave._Eep_Layout_Revision() != master._Eep_Layout_Revision();
  }
}

void ClickESCSlot(TESCArray& slots, const TVornixArray& settings, const TMergeOptions& merge, int slot, bool right, bool shift) {
  auto deselectAll = [&] {
    for (TESCrec& r : slots) r.Selected = false;
  };
  int m = GetESCSelectedMasterOrFirstTarget(slots);
  // An unusable master is deselected and the master is picked again. The new pick is not checked
  // again.
  if (!IsUsableSlot(slots, settings, m)) {
    slots[m].Selected = false;
    m = GetESCSelectedMasterOrFirstTarget(slots);
  }
  if (right) {
    deselectAll();
    // A right click selects the slot even if it is not usable.
    slots[slot].Selected = true;
  } else if (shift) {
    deselectAll();
    if (IsUsableSlot(slots, settings, m)) slots[m].Selected = true;
    // Slots above the master up to the clicked one are added, skipping locked and unusable ones. A
    // click below the master leaves only the master selected.
    for (int n = m + 1; n <= slot; ++n)
      if (IsUsableSlot(slots, settings, n) && !slots[n].Locked) slots[n].Selected = true;
  } else if (!slots[slot].Selected) {
    // The analysis runs first so that the clicked slot's ModeDiff reflects the current master
    // before its usability is checked.
    AnalyzeESCMasterSlaveData(slots, settings, merge);
    if (IsUsableSlot(slots, settings, slot)) slots[slot].Selected = true;
  } else if (GetSelectedESCCount(slots) > 1) {
    slots[slot].Selected = false;
  }
}

} // namespace vornix
