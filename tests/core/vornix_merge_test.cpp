/*
 * Checks how TVornix settings objects compare, merge and copy. Most tests decode sections made by
 * a TSectionBuilder, or start from default objects set to a chosen layout revision. They then call
 * Compare, MergeFrom or CopyTo with switches for name, motor direction, throttle, LEDs, current
 * sense calibration and music, plus a trailing flag. For Compare that flag makes parameter
 * validity count; for MergeFrom it asks for a simulated merge that predicts the result without
 * changing the object. State() flattens an object so that a simulated merge, or a repeated merge,
 * can be checked for changing nothing.
 */
#include <gtest/gtest.h>

#include "base/user_interaction.h"
#include "core/cipher_keys.h"
#include "core/settings_cipher.h"
#include "core/vornix.h"
#include "tests/core/merge_table.h"
#include "tests/core/settings_section_builder.h"

namespace vornix {
namespace {

using namespace test;

// Returns the bytes WriteSetupToString produces, so tests can check that a copy or a reset matches
// byte for byte.
TBytes Encode(TVornix& v) {
  TBytes out;
  v.WriteSetupToString(out);
  return out;
}

// A failed read is reported through a non-fatal EXPECT carrying the object's error text, and the
// object is returned either way.
TVornix Decoded(const TBytes& section) {
  TVornix v;
  EXPECT_EQ(v.ReadSetupFromBinString(section), _SetupReadSuccess) << v.GetlastErrorMsg();
  return v;
}

// Everything a TVornix holds, for "nothing changed" checks.
std::string State(TVornix& v) {
  const TBytes bytes = Encode(v);
  std::string text(bytes.begin(), bytes.end());
  // Appends every parameter value in ID order, each followed by a comma, after the encoded bytes.
  // Two results are equal only if both the encoding and each parameter value match.
  for (int i = 0; i < ParameterCount; ++i) text += std::to_string(v.GetParameterValue(static_cast<TVornixParameterID>(i))) + ",";
  return text;
}

// Compare of an object with itself must hold for all 128 settings of the seven switches, over 200
// decoded sections.
TEST(VornixCompare, AnObjectEqualsItselfUnderEverySwitchCombination) {
  TSectionBuilder builder(11);
  for (int round = 0; round < 200; ++round) {
    const TVornix a = Decoded(builder.Make().Bytes);
    for (unsigned mask = 0; mask < 128; ++mask) {
      // bit(n) reads bit n of the mask. For example, mask 5 turns on the first and third switches
      // (name and throttle) and leaves the rest off.
      auto bit = [mask](int n) { return (mask >> n & 1) != 0; };
      ASSERT_TRUE(a.Compare(&a, bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), bit(6))) << round << " mask " << mask;
    }
  }
}

TEST(VornixCompare, SwitchesDecideWhatCounts) {
  TSectionBuilder builder(12);
  TVornix a = Decoded(builder.Make().Bytes);
  TVornix b = a;
  // A null partner never compares equal, whatever the switches.
  EXPECT_FALSE(a.Compare(nullptr, false, false, false, false, false, false, false));
  b.Set_Eep_Name("Other");
  // Only the name differs, so leaving the first switch off hides the difference, and turning that
  // switch on alone exposes it.
  EXPECT_TRUE(a.Compare(&b, false, true, true, true, true, true, true));
  EXPECT_FALSE(a.Compare(&b, true, false, false, false, false, false, false));
  b = a;
  // Flips the direction between 1 and 2: 1 becomes 2 and any other value becomes 1, so b always
  // differs from a here.
  b.SetParameterValue(Eep_Pgm_Direction_ID, a.GetParameterValue(Eep_Pgm_Direction_ID) == 1 ? 2 : 1);
  EXPECT_TRUE(a.Compare(&b, false, false, false, false, false, false, false));
  EXPECT_FALSE(a.Compare(&b, false, true, false, false, false, false, false));
  b = a;
  // A changed maximum throttle counts only with the third switch on. CompareThrottle checks
  // throttle on its own and, like Compare, fails for null.
  b.SetParameterValue(Eep_Pgm_Max_Throttle_ID, 1234);
  EXPECT_TRUE(a.Compare(&b, false, false, false, false, false, false, false));
  EXPECT_FALSE(a.Compare(&b, false, false, true, false, false, false, false));
  EXPECT_FALSE(a.CompareThrottle(&b));
  EXPECT_TRUE(a.CompareThrottle(&a));
  EXPECT_FALSE(a.CompareThrottle(nullptr));
}

TEST(VornixCompare, ParameterValidOnlyOnTheLeftNeedsTheValiditySwitch) {
  TVornix left, right;
  // Voltage sense 40 makes voltage protection valid on the left object, while the default right
  // object lacks it, as the two assertions confirm.
  left.SetParameterValue(Eep_Hw_Voltage_Sense_Capable_ID, 40);
  ASSERT_TRUE(left.IsParameterValid(Eep_Pgm_Volt_Prot_ID));
  ASSERT_FALSE(right.IsParameterValid(Eep_Pgm_Volt_Prot_ID));
  // With every category switch on, validity is the only difference, so the result turns on the
  // seventh switch alone.
  EXPECT_TRUE(left.Compare(&right, true, true, true, true, true, true, false));
  EXPECT_FALSE(left.Compare(&right, true, true, true, true, true, true, true));
}

TEST(VornixCompare, LedsAndMusic) {
  TVornix a;
  // Marks three LED slots as capable with the values 1, 2 and 3, leaving the fourth at its
  // default.
  for (int i = 0; i < 3; ++i)
    a.SetParameterValue(static_cast<TVornixParameterID>(Eep_Hw_LED_Capable_0_ID + i), static_cast<std::uint16_t>(i + 1));
  TVornix b = a;
  // Turning green on changes b's LED setting. Compare_Hw_LED_Capable is expected to report a
  // mismatch, and Compare to ignore it unless the fourth (LED) switch is on.
  b.SetLED_On(_LedGreen, true, false);
  EXPECT_FALSE(a.Compare_Hw_LED_Capable(b));
  EXPECT_TRUE(a.Compare(&b, true, true, true, false, true, true, true)) << "LED byte not compared without the switch";
  EXPECT_FALSE(a.Compare(&b, true, true, true, true, true, true, true));
  b = a;
  TNoteArray notes = b._Eep_Note_Array();
  // Changing one note byte makes the objects differ only in music, which the sixth switch decides.
  notes[3] = 0x42;
  b.Set_Eep_Note_Array(notes);
  EXPECT_TRUE(a.Compare(&b, true, true, true, true, true, false, true));
  EXPECT_FALSE(a.Compare(&b, true, true, true, true, true, true, true));
}

// One hardware with a field for every switch and every other parameter:
// current and voltage sensing, three LEDs, non-damped mode and S.PORT.
TVornix FullyEquipped() {
  TVornix v; // firmware 32.8, layout revision 46
  v.SetParameterValue(Eep_Hw_Current_Sense_Capable_ID, 40);
  v.SetParameterValue(Eep_Hw_Voltage_Sense_Capable_ID, 54);
  // Slots 0 to 2 get 1, 2 and 3, and slot 3 gets 0.
  for (int i = 0; i < 4; ++i)
    v.SetParameterValue(static_cast<TVornixParameterID>(Eep_Hw_LED_Capable_0_ID + i),
                        static_cast<std::uint16_t>(i < 3 ? i + 1 : 0));
  v.SetParameterValue(Eep_Nondamped_Capable_ID, 1);
  v.SetParameterValue(Eep_SPORT_Capable_ID, 1);
  return v;
}

TEST(VornixCompare, EachSwitchDecidesWhetherItsCategoryCounts) {
  TVornix master = FullyEquipped(), slave = FullyEquipped();
  SetEveryFieldApart(master, slave);
  for (int s = msName; s < msCount; ++s) {
    SCOPED_TRACE(MergeSwitchName(static_cast<TMergeSwitch>(s)));
    TVornix other = master; // apart from the master in this category alone
    TakeCategory(other, slave, static_cast<TMergeSwitch>(s));
    // equal(thisOne, others) sets this category's switch to thisOne and every other switch to
    // others, with validity always on. With this switch off and the rest on, the objects must
    // compare equal; with it alone on, they must not.
    auto equal = [&](bool thisOne, bool others) {
      TMergeSwitches on;
      on.fill(others);
      on[static_cast<std::size_t>(s)] = thisOne;
      return master.Compare(&other, on[msName], on[msMotorDir], on[msThrottle], on[msLED], on[msCurrSenseCal], on[msMusic], true);
    };
    EXPECT_TRUE(equal(false, true));
    EXPECT_FALSE(equal(true, false));
  }
}

TEST(VornixMerge, EachSwitchDecidesItsCategoryFieldByField) {
  TVornix master = FullyEquipped(), slave = FullyEquipped();
  SetEveryFieldApart(master, slave);
  // Confirms the objects start different in every field, so a merge that copies nothing cannot
  // pass by accident.
  ExpectEveryFieldApart(master, slave);
  for (const TSwitchRow& row : MergeSwitchRows(true)) {
    SCOPED_TRACE(row.Label);
    const TMergeSwitches& on = row.On;
    // Each row merges the master into a fresh copy of the slave for real (last flag false). Every
    // field is then checked against ExpectedMerge for the same switches.
    TVornix merged = slave;
    EXPECT_EQ(
        merged.MergeFrom(master, on[msName], on[msMotorDir], on[msThrottle], on[msLED], on[msCurrSenseCal], on[msMusic], false),
        _MergeSucceeded);
    ExpectSameFields(merged, ExpectedMerge(master, slave, on));
  }
}

TEST(VornixMerge, SimulateChangesNothingAndPredictsTheRealResult) {
  TSectionBuilder builder(21);
  for (int round = 0; round < 300; ++round) {
    const TVornix source = Decoded(builder.Make().Bytes);
    const TVornix original = Decoded(builder.Make().Bytes);
    // Steps of 7 visit ten of the 64 masks, 0, 7, 14 and so on up to 63, which turns all six
    // categories on.
    for (unsigned mask = 0; mask < 64; mask += 7) {
      auto bit = [mask](int n) { return (mask >> n & 1) != 0; };
      // simulated runs with the simulate flag and real without it, while copy stays untouched as
      // the reference for an unchanged object.
      TVornix simulated = original, real = original, copy = original;
      const TMergeResult predicted = simulated.MergeFrom(source, bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), true);
      ASSERT_EQ(State(simulated), State(copy)) << round;
      // The real merge must return exactly the result the simulated call predicted.
      EXPECT_EQ(real.MergeFrom(source, bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), false), predicted) << round;
      // Merging the same source again changes nothing more.
      TVornix again = real;
      again.MergeFrom(source, bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), false);
      ASSERT_EQ(State(again), State(real)) << round << " mask " << mask;
    }
  }
}

TEST(VornixMerge, SecondMergeOfTheSameRevisionAndHardwareFindsNothing) {
  TSectionBuilder builder(31);
  int merged = 0;
  for (int round = 0; round < 300; ++round) {
    TBytes a = builder.Make().Bytes, b = builder.Make().Bytes;
    // Same revisions and hardware bytes, other values.
    for (std::size_t i : {0u, 1u, 2u, 48u, 49u, 50u, 51u, 52u, 53u, 54u, 55u, 62u, 63u}) b[i] = a[i];
    TVornix source, dest;
    if (source.ReadSetupFromBinString(a) != _SetupReadSuccess || dest.ReadSetupFromBinString(b) != _SetupReadSuccess)
      continue; // a value of b out of the shared hardware's range: defaults, still fine but skip
    ++merged;
    // Music is left out of the first two merges, so the second merge can find nothing left to do.
    const TMergeResult first = dest.MergeFrom(source, true, true, true, true, true, false, false);
    EXPECT_NE(first, _MergeSucceededByDifferentRev) << round;
    EXPECT_EQ(dest.MergeFrom(source, true, true, true, true, true, false, false), _MergeNotNeeded) << round;
    // After merging, the destination must match the source in every category but music, validity
    // included.
    EXPECT_TRUE(dest.Compare(&source, true, true, true, true, true, false, true)) << round;
    // Only destinations where note configuration is valid take part in the music-only check.
    if (dest.IsParameterValid(Eep_Note_Config_ID)) {
      EXPECT_EQ(dest.MergeFrom(source, false, false, false, false, false, true, false), _MergeSucceeded)
          << "music alone always merges";
    }
  }
  // More than 100 of the 300 rounds must have read both sections, so the skip above cannot empty
  // the test.
  EXPECT_GT(merged, 100);
}

TVornix AtLayout(int layout, int sub) {
  TVornix v;
  v.SetParameterValue(Eep_FW_Sub_Revision_ID, static_cast<std::uint16_t>(sub));
  v.SetParameterValue(Eep_Layout_Revision_ID, static_cast<std::uint16_t>(layout));
  // Non-damped capability 0 keeps brake force non-programmable unless a test turns it on.
  v.SetParameterValue(Eep_Nondamped_Capable_ID, 0);
  return v;
}

TEST(VornixMerge, SoftBidirectionalBecomes3DOnAnOlderLayout) {
  // Layout 42 allows directions up to 6 and layout 41 up to 4. Merging 5 or 6 into layout 41 maps
  // them to 3 and 4, and the merge reports the revision difference.
  for (const auto& [direction, expected] : {std::pair{5, 3}, {6, 4}}) {
    TVornix source = AtLayout(42, 50), dest = AtLayout(41, 40);
    source.SetParameterValue(Eep_Pgm_Direction_ID, static_cast<std::uint16_t>(direction));
    // Only the motor direction switch is on.
    EXPECT_EQ(dest.MergeFrom(source, false, true, false, false, false, false, false), _MergeSucceededByDifferentRev);
    EXPECT_EQ(dest.GetParameterValue(Eep_Pgm_Direction_ID), expected);
  }
  // A later step that only changes a value never lowers the result.
  TVornix source = AtLayout(42, 50), dest = AtLayout(41, 40);
  source.SetParameterValue(Eep_Pgm_Direction_ID, 5);
  source.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 99);
  EXPECT_EQ(dest.MergeFrom(source, false, true, false, false, false, false, false), _MergeSucceededByDifferentRev);
  // Rampup power 99 arrives unchanged alongside the converted direction.
  EXPECT_EQ(dest.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 99);
  // Values out of the destination's range are clamped.
  TVornix s47 = AtLayout(47, 81), d46 = AtLayout(46, 80);
  // Layout 47 allows demag compensation 4, but layout 46 tops out at 3, so 4 becomes 3.
  s47.SetParameterValue(Eep_Pgm_Demag_Comp_ID, 4);
  EXPECT_EQ(d46.MergeFrom(s47, false, false, false, false, false, false, false), _MergeSucceededByDifferentRev);
  EXPECT_EQ(d46.GetParameterValue(Eep_Pgm_Demag_Comp_ID), 3);
}

TEST(VornixMerge, PwmHighByRpm) {
  TVornix source = AtLayout(48, 81), dest = AtLayout(48, 81);
  // Both sides are at layout 48, so the merge is a plain success. A second merge finds the high
  // PWM already set by RPM.
  source.SetPwmFreqHiByRPM();
  EXPECT_EQ(dest.MergeFrom(source, false, false, false, false, false, false, false), _MergeSucceeded);
  EXPECT_TRUE(dest.IsPwmFreqHiByRPM());
  // Already by RPM: nothing changed, nothing reported.
  EXPECT_EQ(dest.MergeFrom(source, false, false, false, false, false, false, false), _MergeNotNeeded);
  TVornix old = AtLayout(47, 81);
  // On layout 47, the source's by-RPM setting arrives as 48, and the revision difference is
  // reported.
  EXPECT_EQ(old.MergeFrom(source, false, false, false, false, false, false, false), _MergeSucceededByDifferentRev);
  EXPECT_EQ(old.GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID), 48);
}

TEST(VornixMerge, BrakeForceAcrossCapabilities) {
  // Both objects are at layout 46. Setting non-damped capability on one makes its brake force
  // programmable, as the assertions check.
  TVornix programmable = AtLayout(46, 80), fixed = AtLayout(46, 80);
  programmable.SetParameterValue(Eep_Nondamped_Capable_ID, 1);
  ASSERT_TRUE(programmable.IsProgrammableBrakeForceCapable());
  ASSERT_FALSE(fixed.IsProgrammableBrakeForceCapable());
  programmable.SetParameterValue(Eep_Pgm_Brake_On_Stop_ID, 40);
  // Merging a programmable 40 into the fixed object gives 0. Below, 100 gives 1, and merging the
  // fixed 1 back into a programmable object gives 100.
  EXPECT_EQ(fixed.MergeFrom(programmable, false, false, false, false, false, false, false), _MergeSucceededByDifferentRev);
  EXPECT_EQ(fixed.GetParameterValue(Eep_Pgm_Brake_On_Stop_ID), 0) << "only the maximum maps to the maximum";
  programmable.SetParameterValue(Eep_Pgm_Brake_On_Stop_ID, 100);
  fixed.MergeFrom(programmable, false, false, false, false, false, false, false);
  EXPECT_EQ(fixed.GetParameterValue(Eep_Pgm_Brake_On_Stop_ID), 1);
  TVornix other = AtLayout(46, 80);
  other.SetParameterValue(Eep_Nondamped_Capable_ID, 1);
  other.MergeFrom(fixed, false, false, false, false, false, false, false);
  EXPECT_EQ(other.GetParameterValue(Eep_Pgm_Brake_On_Stop_ID), 100);
}

TEST(VornixCopy, CarriesWhatAWriteCarries) {
  TSectionBuilder builder(41);
  for (int round = 0; round < 100; ++round) {
    TVornix source = Decoded(builder.Make().Bytes);
    // Status fields are set on the source so the two copies show which of them CopyTo carries.
    source.DshotGoodFrames = 10;
    source.InputProtocol = 5;
    source.BootloaderRev = 0;
    TVornix plain, withStatus;
    plain.DshotGoodFrames = 3;
    // The plain copy must encode and compare like the source, and its DshotGoodFrames of 3 is
    // reset to 0. The copy made with CopyStatus and CopyBootlRev keeps the source's 10 and
    // protocol 5.
    source.CopyTo(&plain);
    source.CopyTo(&withStatus, {CopyStatus, CopyBootlRev});
    EXPECT_EQ(Encode(plain), Encode(source));
    EXPECT_TRUE(plain.Compare(&source, true, true, true, true, true, true, true));
    EXPECT_EQ(plain.DshotGoodFrames, 0u) << "a copy is a fresh read";
    EXPECT_EQ(withStatus.DshotGoodFrames, 10u);
    EXPECT_EQ(withStatus.InputProtocol, 5);
  }
}

TEST(VornixCopy, FailedOrUnsupportedSourceResetsTheDestination) {
  TSectionBuilder builder(42);
  TBytes section = builder.Make().Bytes;
  TVornix good = Decoded(section), dest = Decoded(section);
  // Overwriting these two bytes makes the read report an unsupported revision, as the assertion
  // requires.
  section[1] = 95;
  section[2] = 48;
  TVornix unsupported;
  ASSERT_EQ(unsupported.ReadSetupFromBinString(section), _SetupUnsupportedRevision);
  // Copying from that source turns dest, which held a good decode, into the encoding of a default
  // object and marks its read result as failed.
  unsupported.CopyTo(&dest);
  TVornix fresh;
  EXPECT_EQ(Encode(dest), Encode(fresh));
  EXPECT_EQ(dest.ReadSettingResult(), _SetupReadFailed);
  (void)good;
}

TEST(VornixCopy, AlternateKeyStatusSurvivesTheCopy) {
  TSectionBuilder builder(43);
  const TBytes section = builder.Make().Bytes;
  // Enciphers the section with the alternate key of variant X, so reading it reports
  // _SetupAlternateKey instead of success.
  const TBytes sealed =
      EncipherSettings(section, TCipherVariant::X, CipherKey(TCipherVariant::X, true), 0x7C00, [] { return std::uint8_t{1}; });
  TVornix source;
  ASSERT_EQ(source.ReadSetupFromBinString(sealed), _SetupAlternateKey);
  TVornix dest;
  dest.DshotGoodFrames = 9;
  // The copy carries the alternate-key status, firmware revision and layout. Unlike the plain copy
  // in the earlier test, which reset DshotGoodFrames, it leaves the destination's value at 9.
  source.CopyTo(&dest);
  EXPECT_EQ(dest.ReadSettingResult(), _SetupAlternateKey);
  EXPECT_TRUE(dest.IsAlternateSettingsKey());
  EXPECT_TRUE(dest.IsWrongReleaseKind());
  EXPECT_EQ(dest.FirmwareRev(), source.FirmwareRev());
  EXPECT_EQ(dest._Eep_ESC_Layout(), source._Eep_ESC_Layout());
  EXPECT_EQ(dest.DshotGoodFrames, 9u);
}

} // namespace
} // namespace vornix
