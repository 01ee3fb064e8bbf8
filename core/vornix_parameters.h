#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornix {

// Every ESC setting, in catalogue order (the order of files, logs and loops).
enum TVornixParameterID : std::uint8_t {
  Eep_Invalid_ID,
  Eep_FW_Main_Revision_ID,
  Eep_FW_Sub_Revision_ID,
  Eep_Layout_Revision_ID,
  Eep_Pgm_Direction_ID,
  Eep_Pgm_Rampup_Pwr_ID,
  Eep_Pgm_Pwm_Frequency_ID,
  Eep_Pgm_Comm_Timing_ID,
  Eep_Pgm_Demag_Comp_ID,
  Eep_Pgm_Min_Throttle_ID,
  Eep_Pgm_Center_Throttle_ID,
  Eep_Pgm_Max_Throttle_ID,
  Eep_Pgm_Enable_Throttle_Cal_ID,
  Eep_Pgm_Temp_Prot_ID,
  Eep_Pgm_Volt_Prot_ID,
  Eep_Pgm_Curr_Prot_ID,
  Eep_Pgm_Enable_Power_Prot_ID,
  Eep_Pgm_Brake_On_Stop_ID,
  Eep_Pgm_Beep_Strength_ID,
  Eep_Pgm_Beacon_Strength_ID,
  Eep_Pgm_Beacon_Delay_ID,
  Eep_Pgm_LED_Control_ID,
  Eep_Pgm_Max_Acceleration_ID,
  Eep_Pgm_Nondamped_Mode_ID,
  Eep_Pgm_Curr_Sense_Cal_ID,
  Eep_Note_Config_ID,
  Eep_Pgm_Sine_Mode_ID,
  Eep_Pgm_Auto_Tlm_Mode_ID,
  Eep_Pgm_Stall_Prot_ID,
  Eep_Pgm_SBUS_Channel_ID,
  Eep_Pgm_SPORT_Physical_ID_ID,
  Eep_Pgm_Pwm_Frequency_Lo_ID,
  Eep_Pgm_Pwm_Frequency_Hi_ID,
  Eep_Dummy_ID,
  Eep_FlashCounter_ID,
  Eep_Hw_Voltage_Sense_Capable_ID,
  Eep_Hw_Current_Sense_Capable_ID,
  Eep_Hw_LED_Capable_0_ID,
  Eep_Hw_LED_Capable_1_ID,
  Eep_Hw_LED_Capable_2_ID,
  Eep_Hw_LED_Capable_3_ID,
  Eep_Hw_Pwm_Freq_Min_ID,
  Eep_Hw_Pwm_Freq_Max_ID,
  Eep_SPORT_Capable_ID,
  Eep_Nondamped_Capable_ID,
  Eep_ESC_Layout_ID,
  Eep_ESC_MCU_ID,
  Eep_Name_ID,
  Eep_Note_Array_ID,
};

inline constexpr int ParameterCount = Eep_Note_Array_ID + 1;

// Fixed facts of a parameter; what depends on the ESC is a method of TVornix.
struct TParameterInfo {
  std::string_view KeyName; // settings-file key
  std::string_view Caption;
  std::uint8_t Offset;      // byte offset in the settings section; 255 = none
  std::uint8_t Width;       // bytes in the section
  std::uint16_t Min, Max;   // fixed range; rule-based ranges are computed by TVornix
  std::uint8_t ExistsFrom;  // first layout revision (0 = every revision)
  std::uint8_t ExistsBelow; // first layout revision it no longer exists in (0 = never ends)
  bool Never;               // never exists (no value of its own)
};

const TParameterInfo& ParameterInfo(TVornixParameterID id);
std::string ParameterKeyName(TVornixParameterID id);
std::string ParameterCaption(TVornixParameterID id);
// Compared without regard to case; Eep_Invalid_ID when no key matches.
TVornixParameterID ParameterIdByKeyName(std::string_view name);
// 255 for Eep_Invalid_ID.
std::uint8_t ParameterOffset(TVornixParameterID id);
// Stored in two bytes, low byte first.
bool ParameterIsWord(TVornixParameterID id);
// True for an identifier with a numeric field (not 0, 33, 34 or 45..48).
bool ParameterHasField(TVornixParameterID id);

} // namespace vornix
