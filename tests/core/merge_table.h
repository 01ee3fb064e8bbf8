#pragma once

// The merge switches as a table: the switch that decides each field, two
// settings objects of one hardware that differ in every field a merge can
// carry, and field-by-field checks of what a merge or a write left.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/vornix.h"

namespace vornix::test {

// In the order of MergeFrom's and Compare's arguments.
enum TMergeSwitch { msName, msMotorDir, msThrottle, msLED, msCurrSenseCal, msMusic, msCount };
using TMergeSwitches = std::array<bool, msCount>;

inline const char* MergeSwitchName(TMergeSwitch s) {
  static const char* const names[] = {"name", "motor direction", "throttle", "LED", "current-sense calibration", "music"};
  return names[s];
}

// msCount for the parameters that every merge carries.
inline TMergeSwitch MergeSwitchOf(TVornixParameterID id) {
  switch (id) {
  case Eep_Pgm_Direction_ID: return msMotorDir;
  case Eep_Pgm_Min_Throttle_ID:
  case Eep_Pgm_Center_Throttle_ID:
  case Eep_Pgm_Max_Throttle_ID: return msThrottle;
  case Eep_Pgm_LED_Control_ID: return msLED;
  case Eep_Pgm_Curr_Sense_Cal_ID: return msCurrSenseCal;
  case Eep_Note_Config_ID: return msMusic;
  default: return msCount;
  }
}

inline std::vector<TVornixParameterID> MergedParameters() {
  std::vector<TVornixParameterID> ids;
  for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) ids.push_back(static_cast<TVornixParameterID>(i));
  return ids;
}

// Each switch alone on with every other off, and alone off with every other
// on, so that a switch ignored, inverted or read in another's place shows.
// Without the name, that switch stays off in every row.
struct TSwitchRow {
  std::string Label;
  TMergeSwitches On;
};

inline std::vector<TSwitchRow> MergeSwitchRows(bool withName) {
  std::vector<TSwitchRow> rows;
  for (int s = withName ? msName : msMotorDir; s < msCount; ++s)
    for (bool on : {true, false}) {
      TMergeSwitches switches;
      switches.fill(!on);
      switches[s] = on;
      if (!withName) switches[msName] = false;
      rows.push_back({std::string(MergeSwitchName(static_cast<TMergeSwitch>(s))) + (on ? " alone on" : " alone off"), switches});
    }
  return rows;
}

// The master at each valid field's minimum and the slave at its maximum,
// their LEDs lit in other colours, and names and tunes of their own. Both
// must have the same hardware.
inline void SetEveryFieldApart(TVornix& master, TVornix& slave) {
  for (TVornixParameterID id : MergedParameters()) {
    if (!master.IsParameterValid(id)) continue;
    if (id == Eep_Pgm_LED_Control_ID) {
      master.SetParameterValue(id, 0x03); // red
      slave.SetParameterValue(id, 0x3C);  // green and blue
      continue;
    }
    master.SetParameterValue(id, master.GetParameterMin(id));
    slave.SetParameterValue(id, slave.GetParameterMax(id));
  }
  master.Set_Eep_Name("Master");
  slave.Set_Eep_Name("Slave");
  TNoteArray tune;
  tune.fill(0x42);
  master.Set_Eep_Note_Array(tune);
  tune.fill(0x37);
  slave.Set_Eep_Note_Array(tune);
}

// The fixture holds what the table needs: every switch has a field in this
// hardware, and the two objects differ in every valid field.
inline void ExpectEveryFieldApart(const TVornix& master, const TVornix& slave) {
  for (TVornixParameterID id :
       {Eep_Pgm_Direction_ID, Eep_Pgm_Min_Throttle_ID, Eep_Pgm_LED_Control_ID, Eep_Pgm_Curr_Sense_Cal_ID, Eep_Note_Config_ID})
    EXPECT_TRUE(master.IsParameterValid(id) && slave.IsParameterValid(id)) << ParameterKeyName(id);
  for (TVornixParameterID id : MergedParameters()) {
    if (master.IsParameterValid(id)) {
      EXPECT_NE(master.GetParameterValue(id), slave.GetParameterValue(id)) << ParameterKeyName(id);
    }
  }
  EXPECT_NE(master._Eep_Name(), slave._Eep_Name());
  EXPECT_NE(master._Eep_Note_Array(), slave._Eep_Note_Array());
}

// Gives `to` the fields of one category as `from` holds them.
inline void TakeCategory(TVornix& to, const TVornix& from, TMergeSwitch s) {
  if (s == msName) to.Set_Eep_Name(from._Eep_Name());
  if (s == msMusic) to.Set_Eep_Note_Array(from._Eep_Note_Array());
  for (TVornixParameterID id : MergedParameters())
    if (MergeSwitchOf(id) == s) to.SetParameterValue(id, from.GetParameterValue(id));
}

// Every field a merge can carry, as `actual` and `expected` hold it; the LED
// control by the colours lit.
inline void ExpectSameFields(const TVornix& actual, const TVornix& expected) {
  EXPECT_EQ(actual._Eep_Name(), expected._Eep_Name());
  EXPECT_EQ(actual._Eep_Note_Array(), expected._Eep_Note_Array()) << "note array";
  for (TVornixParameterID id : MergedParameters()) {
    if (!expected.IsParameterValid(id)) continue;
    if (id == Eep_Pgm_LED_Control_ID) {
      for (TLedColor colour : {_LedRed, _LedGreen, _LedBlue, _LedYellow})
        EXPECT_EQ(actual.IsLED_On(colour), expected.IsLED_On(colour)) << "LED colour " << static_cast<int>(colour);
      continue;
    }
    EXPECT_EQ(actual.GetParameterValue(id), expected.GetParameterValue(id)) << ParameterKeyName(id);
  }
}

// What the slave holds after the master was merged into it under the
// switches: the master's fields, except the categories switched off, which
// stay the slave's own.
inline TVornix ExpectedMerge(const TVornix& master, const TVornix& slave, const TMergeSwitches& on) {
  TVornix expected = master;
  for (int s = 0; s < msCount; ++s)
    if (!on[static_cast<std::size_t>(s)]) TakeCategory(expected, slave, static_cast<TMergeSwitch>(s));
  return expected;
}

} // namespace vornix::test
