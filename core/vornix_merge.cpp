// Comparing, copying and merging settings objects.
#include <algorithm>

#include "core/vornix.h"
#include "log/message_log.h"

namespace vornix {

namespace {

// The four colours that can occupy a hardware slot, in the order every LED loop tests them.
// _LedOff is left out because it never has a slot.
constexpr TLedColor LedColours[] = {_LedRed, _LedGreen, _LedBlue, _LedYellow};

// These three identifiers are switched together by one flag in both Compare and MergeFrom.
bool IsThrottle(TVornixParameterID id) {
  return id == Eep_Pgm_Min_Throttle_ID || id == Eep_Pgm_Center_Throttle_ID || id == Eep_Pgm_Max_Throttle_ID;
}

// Merge results are ranked by ordinal, so std::max keeps the strongest outcome seen so far. A
// later, weaker outcome never lowers it.
void Raise(TMergeResult& result, TMergeResult to) { result = std::max(result, to); }
} // namespace

// Validity is checked on this object, but hardware enabling is checked on source. Both must report
// the same number of usable LED slots and the same on/off state for each colour, because the raw
// control bytes may map colours to different slots.
bool TVornix::Compare_Hw_LED_Capable(const TVornix& source) const {
  if (!IsParameterValid(Eep_Pgm_LED_Control_ID) || !source.IsParameterHardEnabled(Eep_Pgm_LED_Control_ID)) return false;
  if (_HW_LED_Count() != source._HW_LED_Count()) return false;
  for (TLedColor colour : LedColours)
    if (IsLED_On(colour) != source.IsLED_On(colour)) return false;
  return true;
}

bool TVornix::CompareThrottle(const TVornix* Source) const {
  if (!Source) return false;
  // A throttle value that is invalid on either side makes the result false, even when both sides
  // lack it.
  for (TVornixParameterID id : {Eep_Pgm_Min_Throttle_ID, Eep_Pgm_Center_Throttle_ID, Eep_Pgm_Max_Throttle_ID})
    if (!IsParameterValid(id) || !Source->IsParameterValid(id) || GetParameterValue(id) != Source->GetParameterValue(id))
      return false;
  return true;
}

// Walks the identifiers from Direction to PWM High in catalogue order. A parameter invalid here is
// skipped. One valid here but invalid on Source fails only when CompareParameterValidity is set.
bool TVornix::Compare(const TVornix* Source, bool CompareName, bool CompareMotorDir, bool CompareThrottle, bool CompareLED,
                      bool CompareCurr_Sense_Cal, bool CompareMusic, bool CompareParameterValidity) const {
  if (!Source) return false;
  if (CompareName && FEep_Name != Source->FEep_Name) return false;
  for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (!IsParameterValid(id)) continue;
    if (!Source->IsParameterValid(id)) {
      if (CompareParameterValidity) return false;
      continue;
    }
    // Excluded parameters are skipped before any value is read, so their differences never fail
    // the comparison.
    if ((id == Eep_Pgm_Direction_ID && !CompareMotorDir) || (IsThrottle(id) && !CompareThrottle) ||
        (id == Eep_Pgm_Curr_Sense_Cal_ID && !CompareCurr_Sense_Cal))
      continue;
    const std::uint16_t mine = GetParameterValue(id), theirs = Source->GetParameterValue(id);
    switch (id) {
    case Eep_Pgm_LED_Control_ID:
      // LED control is compared by colour state, not by raw byte. With CompareLED false, any LED
      // difference is ignored.
      if (CompareLED && !Compare_Hw_LED_Capable(*Source)) return false;
      break;
    case Eep_Pgm_Nondamped_Mode_ID:
      // Only equality with 1 matters, so stored values 0 and 2 compare as equal.
      if ((mine == 1) != (theirs == 1)) return false;
      break;
    case Eep_Note_Config_ID:
      // The note array and the config byte are compared only when CompareMusic is set. Otherwise
      // the music settings are ignored entirely.
      if (CompareMusic && (FEep_Note_Array != Source->FEep_Note_Array || mine != theirs)) return false;
      break;
    case Eep_Pgm_Pwm_Frequency_Hi_ID: {
      const bool myRpm = IsPwmFreqHiByRPM(), theirRpm = Source->IsPwmFreqHiByRPM();
      // When both sides are By RPM the stored values are not compared, because each side's By RPM
      // value is its own range maximum and the two may differ.
      if (myRpm != theirRpm || (!myRpm && mine != theirs)) return false;
      break;
    }
    default:
      if (mine != theirs) return false;
      break;
    }
  }
  return true;
}

void TVornix::CopyTo(TVornix* Destination, TVornixCopyOptions VornixCopyOptions) {
  if (!Destination || Destination == this) return;
  TLogPause pause;
  // A status beyond _SetupAlternateKey carries nothing worth copying, so the destination is reset
  // with Init instead.
  if (FStatus > _SetupAlternateKey) {
    Destination->Init();
    return;
  }
  if (FIsAlternateSettingsKey) {
    // A pre-release section re-encodes as a plain one of another kind: carry
    // the object itself so its status and flag survive the copy.
    const std::uint32_t good = Destination->DshotGoodFrames, bad = Destination->DshotBadFrames;
    const std::uint8_t protocol = Destination->InputProtocol, bootloader = Destination->BootloaderRev;
    const std::string prior = Destination->PriorFlashStatus;
    *Destination = *this;
    // PriorFlashStatus always stays the destination's own, whatever the options.
    Destination->PriorFlashStatus = prior;
    if (!VornixCopyOptions.Contains(CopyBootlRev)) Destination->BootloaderRev = bootloader;
    if (!VornixCopyOptions.Contains(CopyStatus)) {
      Destination->DshotGoodFrames = good;
      Destination->DshotBadFrames = bad;
      Destination->InputProtocol = protocol;
    }
    return;
  }
  TBytes bytes;
  // The plain path serialises this object and parses the result into the destination, so only what
  // the setup string carries is transferred.
  WriteSetupToString(bytes);
  // Set before the parse, so the parse runs with the source's revision already in the destination.
  if (VornixCopyOptions.Contains(CopyBootlRev)) Destination->BootloaderRev = BootloaderRev;
  Destination->ReadSetupFromBinString(bytes, false);
  // Re-applied after the parse. SetPwmFreqHiByRPM writes the destination's own range maximum,
  // which is the value that marks By RPM there.
  if (IsPwmFreqHiByRPM()) Destination->SetPwmFreqHiByRPM();
  if (VornixCopyOptions.Contains(CopyStatus)) {
    Destination->DshotGoodFrames = DshotGoodFrames;
    Destination->DshotBadFrames = DshotBadFrames;
    Destination->InputProtocol = InputProtocol;
  }
}

// Rejects objects of different ESC modes before touching anything. It then copies each allowed
// parameter that differs, adapting values across layout revisions, and reports the strongest
// outcome. With Simulate set, the result is computed but nothing is written.
TMergeResult TVornix::MergeFrom(const TVornix& Source, bool TransformName, bool TransformMotorDir, bool TransformThrottle,
                                bool TransformLED, bool TransformCurr_Sense_Cal, bool TransformMusic, bool Simulate) {
  if (ESC_Mode() != Source.ESC_Mode()) return _MergeFailedByMode;
  TMergeResult result = _MergeNotNeeded;
  if (TransformName && FEep_Name != Source.FEep_Name) {
    Raise(result, _MergeSucceeded);
    if (!Simulate) FEep_Name = Source.FEep_Name;
  }
  // Once music transfer is allowed and valid on both sides, this reports success even when the
  // arrays are already equal.
  if (TransformMusic && IsParameterValid(Eep_Note_Config_ID) && Source.IsParameterValid(Eep_Note_Config_ID)) {
    Raise(result, _MergeSucceeded);
    if (!Simulate) FEep_Note_Array = Source.FEep_Note_Array;
  }
  // Computed once before the loop, so LED changes made inside the loop do not affect the skip test
  // below.
  const bool ledsAlike = Compare_Hw_LED_Capable(Source);
  for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    // LED control is skipped only when TransformLED is false and the hardware differs. Hardware
    // that matches merges LED settings anyway.
    if ((id == Eep_Pgm_Direction_ID && !TransformMotorDir) || (IsThrottle(id) && !TransformThrottle) ||
        (id == Eep_Pgm_LED_Control_ID && !TransformLED && !ledsAlike) ||
        (id == Eep_Pgm_Curr_Sense_Cal_ID && !TransformCurr_Sense_Cal) || (id == Eep_Note_Config_ID && !TransformMusic))
      continue;
    // A parameter invalid on either side is left unchanged.
    if (!IsParameterValid(id) || !Source.IsParameterValid(id)) continue;
    std::uint16_t v = Source.GetParameterValue(id);
    std::uint16_t min, max;
    GetParameterMinMaxRange(id, min, max);
    switch (id) {
    case Eep_Pgm_Direction_ID:
      // Directions 5 and 6 exist only from layout 42 (the max is 4 below that), so they are
      // lowered by 2. For example, 6 becomes 4.
      if (LayoutRev() < 42 && Source.LayoutRev() > 41 && (v == 5 || v == 6)) {
        v = static_cast<std::uint16_t>(v - 2);
        Raise(result, _MergeSucceededByDifferentRev);
      }
      break;
    case Eep_Pgm_Pwm_Frequency_ID:
    case Eep_Pgm_Demag_Comp_ID:
    case Eep_Pgm_Min_Throttle_ID:
    case Eep_Pgm_Center_Throttle_ID:
    case Eep_Pgm_Max_Throttle_ID:
    case Eep_Pgm_Enable_Throttle_Cal_ID:
    case Eep_Pgm_Temp_Prot_ID:
    case Eep_Pgm_Volt_Prot_ID:
    case Eep_Pgm_Curr_Prot_ID:
    case Eep_Pgm_Enable_Power_Prot_ID:
    case Eep_Pgm_Pwm_Frequency_Lo_ID:
      // An out-of-range value is clamped into this ESC's range. For example, source PWM 48 against
      // a range of 16..32 becomes 32 and is flagged as a different revision.
      if (v < min || v > max) {
        v = std::clamp(v, min, max);
        Raise(result, _MergeSucceededByDifferentRev);
      }
      break;
    case Eep_Pgm_Brake_On_Stop_ID:
      if (IsProgrammableBrakeForceCapable() != Source.IsProgrammableBrakeForceCapable()) {
        // A capable target taking from a non-capable source maps anything above the source minimum
        // (0) to 100. A non-capable target maps the source maximum (100) to its own max of 1, and
        // anything else to 0.
        if (IsProgrammableBrakeForceCapable()) v = v > Source.GetParameterMin(id) ? max : v;
        else v = v == Source.GetParameterMax(id) ? max : min;
        Raise(result, _MergeSucceededByDifferentRev);
      }
      break;
    case Eep_Pgm_LED_Control_ID:
      // Colours are merged one by one through SetLED_On, and the continue skips the generic write
      // below.
      for (TLedColor colour : LedColours) {
        const bool wanted = Source.IsLED_On(colour);
        if (wanted != IsLED_On(colour) && SetLED_On(colour, wanted, Simulate)) Raise(result, _MergeSucceeded);
      }
      continue;
    case Eep_Pgm_Pwm_Frequency_Hi_ID:
      if (Source.IsPwmFreqHiByRPM()) {
        if (IsPwmFreqHiByRPMcapable()) {
          // Only a real change counts: an object already set by RPM needs nothing.
          if (!IsPwmFreqHiByRPM()) {
            if (!Simulate) SetPwmFreqHiByRPM();
            Raise(result, _MergeSucceeded);
          }
          continue;
        }
        // A target that cannot store By RPM receives the source's top real frequency, which is the
        // source maximum minus one, and the clamp below then fits it to this range.
        v = static_cast<std::uint16_t>(v - 1);
        Raise(result, _MergeSucceededByDifferentRev);
      }
      if (v < min || v > max) {
        v = std::clamp(v, min, max);
        Raise(result, _MergeSucceededByDifferentRev);
      }
      break;
    default: break;
    }
    // The generic write: nothing is raised or written when the adapted value already matches.
    if (v != GetParameterValue(id)) {
      if (!Simulate) SetParameterValue(id, v);
      Raise(result, _MergeSucceeded);
    }
  }
  return result;
}

} // namespace vornix
