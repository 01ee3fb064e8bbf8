// Parameter rules of TVornix: existence, hardware enabling, ranges, defaults, LEDs.
#include <algorithm>

#include "base/silent_abort.h"
#include "core/esc_layouts.h"
#include "core/vornix.h"

namespace vornix {

namespace {
// Returned for a parameter without a numeric field, or without a default at the current layout.
constexpr std::uint16_t NoValue = 0xFFFF;

bool IsLedSlot(TVornixParameterID id) { return id >= Eep_Hw_LED_Capable_0_ID && id <= Eep_Hw_LED_Capable_3_ID; }
} // namespace

// Quirks are looked up by the ESC's original layout string, not by any edited or cleaned-up form.
bool TVornix::LayoutIs(TLayoutQuirk quirk) const { return LayoutHasQuirk(FESC_Layout_Org_Str, quirk); }

// Checks the Never flag first, then the layout window. For example, at layout 45 PWM Frequency
// exists (ExistsBelow 46) and PWM Frequency Low does not (ExistsFrom 46). At 46 the two swap.
bool TVornix::IsParameterExisting(TVornixParameterID id) const {
  const TParameterInfo& info = ParameterInfo(id);
  if (info.Never || id >= ParameterCount) return false;
  const int layout = LayoutRev();
  if (info.ExistsFrom != 0 && layout < info.ExistsFrom) return false;
  if (info.ExistsBelow != 0 && layout >= info.ExistsBelow) return false;
  return true;
}

bool TVornix::IsCurrentProtectionFalselyHardEnabled() const {
  // True when the sense byte claims current sensing (anything but 0xFF) on a layout whose quirk
  // list says the sensing is absent.
  return Byte(Eep_Hw_Current_Sense_Capable_ID) != 0xFF && LayoutIs(TLayoutQuirk::CurrentProtNoSense);
}

bool TVornix::IsNeedAdaptHw_Current_Sense_Capable() const { return LayoutIs(TLayoutQuirk::CurrentProtNoSense); }

bool TVornix::IsShowLEDOptionFake() const {
  // Applies only on FakeCapabilities layouts, and only when all four slot bytes are 0 or all are
  // 0xFF. A mix of the two returns false.
  if (!LayoutIs(TLayoutQuirk::FakeCapabilities)) return false;
  bool allZero = true, allFF = true;
  for (int id = Eep_Hw_LED_Capable_0_ID; id <= Eep_Hw_LED_Capable_3_ID; ++id) {
    const std::uint8_t b = Byte(static_cast<TVornixParameterID>(id));
    allZero = allZero && b == 0;
    allFF = allFF && b == 0xFF;
  }
  return allZero || allFF;
}

bool TVornix::IsShowCurrentProtOptionFake() const {
  // On such layouts a 0xFF sense byte still shows the current protection option, through the first
  // branch of the Curr_Prot case below.
  return LayoutIs(TLayoutQuirk::FakeCapabilities) && Byte(Eep_Hw_Current_Sense_Capable_ID) == 0xFF;
}

bool TVornix::IsParameterHardEnabled(TVornixParameterID id) const {
  // Hardware gate for each parameter. Every identifier not listed is treated as hardware-enabled.
  switch (id) {
  case Eep_Pgm_Volt_Prot_ID: return Byte(Eep_Hw_Voltage_Sense_Capable_ID) != 0xFF;
  case Eep_Pgm_LED_Control_ID: return _HW_LED_Count() > 0;
  case Eep_Pgm_Nondamped_Mode_ID: return LayoutRev() >= 41 && Byte(Eep_Nondamped_Capable_ID) == 1;
  case Eep_Pgm_Curr_Prot_ID:
    return IsShowCurrentProtOptionFake() ||
           (Byte(Eep_Hw_Current_Sense_Capable_ID) != 0xFF && !IsCurrentProtectionFalselyHardEnabled());
  // Follows current protection, and also requires layout 41, the first layout where the
  // calibration byte exists.
  case Eep_Pgm_Curr_Sense_Cal_ID: return LayoutRev() >= 41 && IsParameterHardEnabled(Eep_Pgm_Curr_Prot_ID);
  case Eep_Pgm_SPORT_Physical_ID_ID: return LayoutRev() >= 45 && Byte(Eep_SPORT_Capable_ID) == 1;
  default: return true;
  }
}

bool TVornix::IsParameterValid(TVornixParameterID id) const { return IsParameterExisting(id) && IsParameterHardEnabled(id); }

// Adds dependencies on other current values, beyond validity. PWM fields are disabled while Sine
// Mode is valid and nonzero. Center throttle needs direction above 2 and throttle calibration
// needs direction below 3, so exactly one of the two is enabled.
bool TVornix::IsParameterEnabled(TVornixParameterID id) const {
  if (!IsParameterValid(id)) return false;
  switch (id) {
  case Eep_Pgm_Pwm_Frequency_ID:
  case Eep_Pgm_Pwm_Frequency_Lo_ID:
  case Eep_Pgm_Pwm_Frequency_Hi_ID:
    return !IsParameterValid(Eep_Pgm_Sine_Mode_ID) || GetParameterValue(Eep_Pgm_Sine_Mode_ID) == 0;
  case Eep_Pgm_Center_Throttle_ID: return GetParameterValue(Eep_Pgm_Direction_ID) > 2;
  case Eep_Pgm_Enable_Throttle_Cal_ID: return GetParameterValue(Eep_Pgm_Direction_ID) < 3;
  case Eep_Pgm_Beacon_Delay_ID: return GetParameterValue(Eep_Pgm_Beacon_Strength_ID) != 0;
  default: return true;
  }
}

std::uint16_t TVornix::GetParameterValue(TVornixParameterID id) const {
  if (!ParameterHasField(id)) return NoValue;
  if (IsLedSlot(id) && IsShowLEDOptionFake()) {
    // Ordinals of red, green, blue and off, so a faked ESC reports three usable LED slots.
    static constexpr std::uint16_t fake[] = {1, 2, 3, 0};
    return fake[id - Eep_Hw_LED_Capable_0_ID];
  }
  return FValues[id];
}

bool TVornix::SetParameterValue(TVornixParameterID id, std::uint16_t value) {
  if (!ParameterHasField(id)) return false;
  // Single-byte parameters keep only the low 8 bits, so 300 is stored as 44.
  if (!ParameterIsWord(id)) value &= 0xFF;
  // Without programmable brake force, any nonzero brake value collapses to 1. For example, 40 is
  // stored as 1.
  if (id == Eep_Pgm_Brake_On_Stop_ID && !IsProgrammableBrakeForceCapable() && value != 0) value = 1;
  FValues[id] = value;
  return true;
}

void TVornix::SetParameterValueToDefault(TVornixParameterID id) { SetParameterValue(id, GetParameterValueDefault(id)); }

void TVornix::SetParameterValueOrDefault(TVornixParameterID id, std::uint16_t value) {
  // A value that is invalid or out of range is replaced by the parameter's default, never stored
  // as given.
  if (IsParameterValid(id) && IsParameterValueInRange(id, value)) SetParameterValue(id, value);
  else SetParameterValueToDefault(id);
}

bool TVornix::IsProgrammableBrakeForceCapable() const {
  // From layout 41, where the non-damped parameter exists, brake force follows its hardware
  // enable. Older layouts rely on the NoBrakeForce quirk.
  if (IsParameterExisting(Eep_Pgm_Nondamped_Mode_ID)) return IsParameterHardEnabled(Eep_Pgm_Nondamped_Mode_ID);
  return !LayoutIs(TLayoutQuirk::NoBrakeForce);
}

bool TVornix::IsProgrammablePwmFreqMinMaxCapable() const {
  if (!IsParameterExisting(Eep_Hw_Pwm_Freq_Min_ID) || !IsParameterExisting(Eep_Hw_Pwm_Freq_Max_ID)) return false;
  const std::uint8_t lo = Byte(Eep_Hw_Pwm_Freq_Min_ID), hi = Byte(Eep_Hw_Pwm_Freq_Max_ID);
  // Both capability bytes exist from layout 44, and they count only when neither is 0 or 0xFF and
  // the minimum is strictly below the maximum.
  if (lo == 0 || lo == 0xFF || hi == 0 || hi == 0xFF || lo >= hi) return false;
  // A BootloaderRev of 0 passes as well, as does any value of 107 or more.
  return BootloaderRev == 0 || BootloaderRev >= 107;
}

bool TVornix::IsPwmFreqHiByRPMcapable() const { return LayoutRev() >= 48; }

bool TVornix::IsPwmFreqHiByRPM() const {
  // By RPM is stored as the top value of the PWM high range, which lies one above the highest real
  // frequency.
  return IsPwmFreqHiByRPMcapable() &&
         GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID) == GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID);
}

void TVornix::SetPwmFreqHiByRPM() {
  if (IsPwmFreqHiByRPMcapable()) SetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID, GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID));
}

// Starts from the catalogue range, then applies the rules that depend on layout and hardware.
// Values are not clamped here; callers do that.
void TVornix::GetParameterMinMaxRange(TVornixParameterID id, std::uint16_t& min, std::uint16_t& max) const {
  const TParameterInfo& info = ParameterInfo(id);
  min = info.Min;
  max = info.Max;
  switch (id) {
  case Eep_Pgm_Direction_ID: max = LayoutRev() < 42 ? 4 : 6; break;
  case Eep_Pgm_Demag_Comp_ID: max = LayoutRev() < 47 ? 3 : 4; break;
  case Eep_Pgm_Enable_Power_Prot_ID: max = LayoutRev() > 46 ? 2 : 1; break;
  case Eep_Pgm_Brake_On_Stop_ID: max = IsProgrammableBrakeForceCapable() ? 100 : 1; break;
  case Eep_Pgm_Pwm_Frequency_ID:
  case Eep_Pgm_Pwm_Frequency_Lo_ID:
  case Eep_Pgm_Pwm_Frequency_Hi_ID:
    if (IsProgrammablePwmFreqMinMaxCapable()) {
      min = Byte(Eep_Hw_Pwm_Freq_Min_ID);
      max = Byte(Eep_Hw_Pwm_Freq_Max_ID);
    } else {
      min = 16;
      max = 48;
    }
    // From layout 48, PWM high gains one extra top value for By RPM, so 16..48 becomes 16..49.
    if (id == Eep_Pgm_Pwm_Frequency_Hi_ID && LayoutRev() >= 48) ++max;
    break;
  default: break;
  }
}

std::uint16_t TVornix::GetParameterMin(TVornixParameterID id) const {
  std::uint16_t min, max;
  GetParameterMinMaxRange(id, min, max);
  return min;
}

std::uint16_t TVornix::GetParameterMax(TVornixParameterID id) const {
  std::uint16_t min, max;
  GetParameterMinMaxRange(id, min, max);
  return max;
}

bool TVornix::IsParameterValueInRange(TVornixParameterID id, std::uint16_t value) const {
  std::uint16_t min, max;
  GetParameterMinMaxRange(id, min, max);
  return value >= min && value <= max;
}

// Begins at 24. A programmable hardware range keeps 24 when it lies strictly inside that range,
// and otherwise uses the hardware minimum. For example, 32..96 gives 32.
std::uint16_t TVornix::PwmDefault(TVornixParameterID id) const {
  std::uint16_t value = 24;
  if (IsProgrammablePwmFreqMinMaxCapable()) {
    const std::uint8_t lo = Byte(Eep_Hw_Pwm_Freq_Min_ID), hi = Byte(Eep_Hw_Pwm_Freq_Max_ID);
    value = (lo < 24 && hi > 24) ? 24 : lo;
  }
  // The Pwm32 and Pwm48 quirks take priority for the main PWM, and the table row is consulted only
  // when neither quirk applies.
  if (LayoutIs(TLayoutQuirk::Pwm32)) value = 32;
  else if (LayoutIs(TLayoutQuirk::Pwm48)) value = 48;
  else if (id == Eep_Pgm_Pwm_Frequency_ID && LayoutRev() >= 44) {
    const int row = EscDefaultsList().FindEscDefaults(FESC_Layout_Org_Str);
    if (row >= 0 && EscDefaultsList().Row(row).PwmFrequency != NoOverride) value = EscDefaultsList().Row(row).PwmFrequency;
  }
  // This runs even after a Pwm32 or Pwm48 quirk, so on layout 46 and above a table row can
  // override the quirk for Low and High. The row's specific Low or High value beats its general
  // PWM value.
  if (id != Eep_Pgm_Pwm_Frequency_ID && LayoutRev() >= 46) {
    const int row = EscDefaultsList().FindEscDefaults(FESC_Layout_Org_Str);
    if (row >= 0) {
      const TESCDefaults& d = EscDefaultsList().Row(row);
      if (d.PwmFrequency != NoOverride) value = d.PwmFrequency;
      const std::uint16_t own = id == Eep_Pgm_Pwm_Frequency_Lo_ID ? d.PwmFrequencyLo : d.PwmFrequencyHi;
      if (own != NoOverride) value = own;
    }
  }
  // A layout's default may be meant for hardware with a wider range (96 or
  // 128 kHz): on an ESC whose range cannot hold it, it would read "Unknown"
  // and be written back. The top value of PWM high means "By RPM", not a
  // frequency, so a default never lands on it.
  std::uint16_t min, max;
  GetParameterMinMaxRange(id, min, max);
  // Lowers max by one so the default stops at the top real frequency. For example, 16..49 clamps
  // to at most 48.
  if (id == Eep_Pgm_Pwm_Frequency_Hi_ID && IsPwmFreqHiByRPMcapable()) --max;
  return std::clamp(value, min, max);
}

std::uint16_t TVornix::TimingDefault() const {
  // TimingAuto layouts default to 0. From layout 44 a table row may override the value, and
  // otherwise the default is 16.
  if (LayoutIs(TLayoutQuirk::TimingAuto)) return 0;
  if (LayoutRev() >= 44) {
    const int row = EscDefaultsList().FindEscDefaults(FESC_Layout_Org_Str);
    if (row >= 0 && EscDefaultsList().Row(row).MotorTiming != NoOverride) return EscDefaultsList().Row(row).MotorTiming;
  }
  return 16;
}

std::uint16_t TVornix::GetParameterValueDefault(TVornixParameterID id) const {
  // Layout, MCU and name have no numeric default. Asking for one throws ESilentAbort, so callers
  // must route those parameters elsewhere.
  if (id == Eep_ESC_Layout_ID || id == Eep_ESC_MCU_ID || id == Eep_Name_ID) throw ESilentAbort();
  if (!IsParameterExisting(id)) return NoValue;
  // Firmware 3240 and later use the narrower throttle defaults, 1040 and 1960.
  const bool newThrottle = FirmwareRev() >= 3240;
  switch (id) {
  case Eep_Pgm_Direction_ID: return 1;
  case Eep_Pgm_Rampup_Pwr_ID: return 50;
  case Eep_Pgm_Pwm_Frequency_ID:
  case Eep_Pgm_Pwm_Frequency_Lo_ID:
  case Eep_Pgm_Pwm_Frequency_Hi_ID: return PwmDefault(id);
  case Eep_Pgm_Comm_Timing_ID: return TimingDefault();
  case Eep_Pgm_Demag_Comp_ID: return 2;
  case Eep_Pgm_Min_Throttle_ID: return newThrottle ? 1040 : 1000;
  case Eep_Pgm_Center_Throttle_ID: return 1500;
  case Eep_Pgm_Max_Throttle_ID: return newThrottle ? 1960 : 2000;
  case Eep_Pgm_Enable_Throttle_Cal_ID: return 1;
  case Eep_Pgm_Temp_Prot_ID: return LayoutIs(TLayoutQuirk::LowTempDefault) ? 120 : 140;
  case Eep_Pgm_Volt_Prot_ID: {
    // A sense byte below 24 cannot hold a threshold: off rather than an underflow.
    const std::uint8_t sense = Byte(Eep_Hw_Voltage_Sense_Capable_ID);
    // For example, a sense byte of 40 gives a default of 16.
    return (sense == 0xFF || sense < 24) ? 0 : static_cast<std::uint16_t>(sense - 24);
  }
  case Eep_Pgm_Curr_Prot_ID: {
    const std::uint8_t sense = Byte(Eep_Hw_Current_Sense_Capable_ID);
    // The current default is the sense byte itself, or 0 when the byte is 0xFF.
    return sense == 0xFF ? 0 : sense;
  }
  case Eep_Pgm_Enable_Power_Prot_ID: return LayoutIs(TLayoutQuirk::PowerProtOff) ? 0 : 1;
  case Eep_Pgm_Brake_On_Stop_ID: return 0;
  case Eep_Pgm_Beep_Strength_ID: return 40;
  case Eep_Pgm_Beacon_Strength_ID: return 80;
  case Eep_Pgm_Beacon_Delay_ID: return 600;
  case Eep_Pgm_LED_Control_ID:
  case Eep_Pgm_Max_Acceleration_ID: return 0;
  case Eep_Pgm_Nondamped_Mode_ID: return LayoutIs(TLayoutQuirk::NondampedOn) ? 1 : 0;
  case Eep_Pgm_Curr_Sense_Cal_ID: return 100;
  case Eep_Note_Config_ID: return 255;
  case Eep_Pgm_Sine_Mode_ID: return 0;
  case Eep_Pgm_Auto_Tlm_Mode_ID: return LayoutIs(TLayoutQuirk::AutoTlmOn) ? 1 : 0;
  case Eep_Pgm_Stall_Prot_ID: return 1;
  case Eep_Pgm_SBUS_Channel_ID: return 17;
  case Eep_Pgm_SPORT_Physical_ID_ID: return 0;
  default: return NoValue;
  }
}

bool TVornix::IsParameterValueDefault(TVornixParameterID id) const {
  // The byte-string parameters are judged separately: the name by emptiness, and the notes by
  // equality with the default music.
  if (id == Eep_Name_ID) return _Eep_Name().empty();
  if (id == Eep_Note_Array_ID) return FEep_Note_Array == DefaultVornixMusic().Eep_Note_Array;
  return GetParameterValue(id) == GetParameterValueDefault(id);
}

int TVornix::_HW_LED_Count() const {
  int count = 0;
  for (int id = Eep_Hw_LED_Capable_0_ID; id <= Eep_Hw_LED_Capable_3_ID; ++id) {
    const std::uint16_t v = GetParameterValue(static_cast<TVornixParameterID>(id));
    // Counts values after fake substitution, so a faked ESC reports 3. Only slots holding neither
    // 0 nor 0xFF count.
    if (v != 0 && v != 0xFF) ++count;
  }
  return count;
}

TLedColor TVornix::FixedHw_LED_Capable_Value(TLedColor LedCol) const {
  // On RedBlueSwapped layouts, red and blue trade places before slot matching. Green and yellow
  // are unchanged.
  if (LayoutIs(TLayoutQuirk::RedBlueSwapped)) {
    if (LedCol == _LedRed) return _LedBlue;
    if (LedCol == _LedBlue) return _LedRed;
  }
  return LedCol;
}

namespace {
// Returns the first slot whose value equals the mapped colour, or -1 for off or for a colour no
// slot holds.
int LedSlotOf(const TVornix& v, TLedColor colour) {
  const TLedColor wanted = v.FixedHw_LED_Capable_Value(colour);
  if (wanted == _LedOff) return -1;
  for (int slot = 0; slot < 4; ++slot)
    if (v.GetParameterValue(static_cast<TVornixParameterID>(Eep_Hw_LED_Capable_0_ID + slot)) == wanted) return slot;
  return -1;
}
} // namespace

bool TVornix::IsLED_On(TLedColor aLedCol) const {
  if (!IsParameterValid(Eep_Pgm_LED_Control_ID)) return false;
  const int slot = LedSlotOf(*this, aLedCol);
  if (slot < 0) return false;
  // Each slot owns two bits of the LED control byte, so slot 1 uses 0x0C. A colour counts as on
  // only when both bits are set.
  const unsigned bits = 3u << (2 * slot);
  return (GetParameterValue(Eep_Pgm_LED_Control_ID) & bits) == bits;
}

bool TVornix::SetLED_On(TLedColor aLedCol, bool SetOn, bool Simulate) {
  if (!IsParameterValid(Eep_Pgm_LED_Control_ID)) return false;
  const int slot = LedSlotOf(*this, aLedCol);
  if (slot < 0) return false;
  // In simulation, finding a slot is enough to report success. Nothing is written.
  if (Simulate) return true;
  const unsigned bits = 3u << (2 * slot);
  unsigned value = GetParameterValue(Eep_Pgm_LED_Control_ID);
  value = SetOn ? (value | bits) : (value & ~bits);
  SetParameterValue(Eep_Pgm_LED_Control_ID, static_cast<std::uint16_t>(value));
  // Reads the value back, so the result is false if the stored value did not end up in the
  // requested state.
  return IsLED_On(aLedCol) == SetOn;
}

} // namespace vornix
