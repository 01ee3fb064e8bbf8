/*
 * Holds the fixed catalogue of every settings parameter, indexed by TVornixParameterID, and
 * answers lookups against it. ParameterInfo routes any out-of-range identifier to the Eep_Invalid
 * row, and the other accessors either go through it or scan the whole table. Rows are found by
 * ordinal alone, so the catalogue must keep exactly the enum's order.
 */
#include "core/vornix_parameters.h"

#include "base/text.h"

namespace vornix {

namespace {

// Marks a parameter that has no byte in the settings section, which so far is only the invalid
// row.
constexpr std::uint8_t NoOffset = 255;

// Key, caption, offset, width, min, max, exists from, exists below, never.
// The sub and layout revision ranges are what the decoder lets through (sub
// revision below 100; layout revision 40 up to 48, plus 5 for a beta), so
// every revision an ESC reports reads as its number.
constexpr TParameterInfo Catalogue[ParameterCount] = {
    {"Eep_Invalid", "Invalid", NoOffset, 0, 0, 255, 0, 0, true},
    {"Eep_FW_Main_Revision", "Main Revision", 0, 1, 32, 64, 0, 0, false},
    {"Eep_FW_Sub_Revision", "Sub Revision", 1, 1, 0, 99, 0, 0, false},
    {"Eep_Layout_Revision", "Eeprom Layout Revision", 2, 1, 40, 53, 0, 0, false},
    {"Eep_Pgm_Direction", "Motor Direction", 3, 1, 1, 6, 0, 0, false},
    {"Eep_Pgm_Rampup_Pwr", "Rampup Power", 4, 1, 3, 150, 0, 0, false},
    {"Eep_Pgm_Pwm_Freq", "PWM Frequency", 5, 1, 16, 48, 0, 46, false},
    {"Eep_Pgm_Comm_Timing", "Motor Timing", 6, 1, 0, 31, 0, 0, false},
    {"Eep_Pgm_Demag_Comp", "Demag Compensation", 7, 1, 1, 4, 0, 0, false},
    {"Eep_Pgm_Ppm_Min_Throttle", "Minimum Throttle", 8, 2, 900, 2100, 0, 0, false},
    {"Eep_Pgm_Ppm_Center_Throttle", "Center Throttle", 10, 2, 900, 2100, 0, 0, false},
    {"Eep_Pgm_Ppm_Max_Throttle", "Maximum Throttle", 12, 2, 900, 2100, 0, 0, false},
    {"Eep_Pgm_Enable_Throttle_Cal", "Throttle Cal Enable", 14, 1, 0, 1, 0, 0, false},
    {"Eep_Pgm_Temp_Prot_Enable", "Temperature Protection", 15, 1, 0, 255, 0, 0, false},
    {"Eep_Pgm_Volt_Prot", "Low Voltage Protection", 16, 1, 0, 16, 0, 0, false},
    {"Eep_Pgm_Curr_Prot", "Current Protection", 17, 1, 0, 200, 0, 0, false},
    {"Eep_Pgm_Enable_Power_Prot", "Low RPM Power Protect", 18, 1, 0, 2, 0, 0, false},
    {"Eep_Pgm_Brake_On_Stop", "Brake On Stop", 19, 1, 0, 100, 0, 0, false},
    {"Eep_Pgm_Beep_Strength", "Startup Beep Volume", 20, 1, 0, 254, 0, 0, false},
    {"Eep_Pgm_Beacon_Strength", "Beacon/Signal Volume", 21, 1, 0, 255, 0, 0, false},
    {"Eep_Pgm_Beacon_Delay", "Beacon Delay", 22, 2, 0, 3600, 0, 0, false},
    {"Eep_Pgm_LED_Control", "LED Control", 24, 1, 0, 255, 0, 0, false},
    {"Eep_Pgm_Max_Acceleration", "Maximum Acceleration", 25, 1, 0, 255, 0, 0, false},
    {"Eep_Pgm_Nondamped_Mode", "Non Damped Mode", 26, 1, 0, 1, 41, 0, false},
    {"Eep_Pgm_Curr_Sense_Cal", "Current Sense Calibration", 27, 1, 1, 254, 41, 0, false},
    {"Eep_Note_Config", "Music Note Config", 28, 1, 0, 255, 41, 0, false},
    {"Eep_Pgm_Sine_Mode", "Sine Modulation Mode", 29, 1, 0, 1, 42, 0, false},
    {"Eep_Pgm_Auto_Tlm_Mode", "Auto Telemetry", 30, 1, 0, 1, 42, 0, false},
    {"Eep_Pgm_Stall_Prot", "Stall Protection", 31, 1, 0, 1, 43, 0, false},
    {"Eep_Pgm_SBUS_Channel", "SBUS Channel", 32, 1, 0, 17, 45, 0, false},
    {"Eep_Pgm_SPORT_Physical_ID", "S.PORT Physical ID", 33, 1, 0, 28, 45, 0, false},
    {"Eep_Pgm_Pwm_Frequency_Lo", "PWM Frequency Low", 5, 1, 16, 48, 46, 0, false},
    {"Eep_Pgm_Pwm_Frequency_Hi", "PWM Frequency High", 34, 1, 16, 48, 46, 0, false},
    {"Eep_Dummy", "Dummy", 35, 1, 0, 255, 0, 0, true},
    {"Eep_FlashCounter", "FlashCounter", 47, 1, 0, 255, 0, 0, true},
    {"Eep_Hw_Voltage_Sense_Capable", "Voltage Sense Capable", 48, 1, 0, 255, 0, 0, false},
    {"Eep_Hw_Current_Sense_Capable", "Current Sense Capable", 49, 1, 0, 255, 0, 0, false},
    {"Eep_Hw_LED_Capable_0", "LED Capable_0", 50, 1, 0, 255, 0, 0, false},
    {"Eep_Hw_LED_Capable_1", "LED Capable_1", 51, 1, 0, 255, 0, 0, false},
    {"Eep_Hw_LED_Capable_2", "LED Capable_2", 52, 1, 0, 255, 0, 0, false},
    {"Eep_Hw_LED_Capable_3", "LED Capable_3", 53, 1, 0, 255, 0, 0, false},
    {"Eep_Hw_Pwm_Freq_Min", "PWM Freq Min Capable", 54, 1, 0, 255, 44, 0, false},
    {"Eep_Hw_Pwm_Freq_Max", "PWM Freq Max Capable", 55, 1, 0, 255, 44, 0, false},
    {"Eep_SPORT_Capable", "S.PORT Capable", 62, 1, 0, 255, 45, 0, false},
    {"Eep_Nondamped_Capable", "Non-damped Capable", 63, 1, 0, 255, 41, 0, false},
    {"Eep_ESC_Layout", "ESC Layout", 64, 32, 0, 0, 0, 0, false},
    {"Eep_ESC_MCU", "ESC MCU", 96, 32, 0, 0, 0, 0, false},
    {"Eep_Name", "Name", 128, 16, 0, 0, 0, 0, false},
    {"Eep_Note_Array", "Startup Music Data", 144, 48, 0, 0, 41, 0, false},
};

} // namespace

// The range check maps any identifier at or past ParameterCount to the Eep_Invalid row, whose
// Never flag makes it read as absent.
const TParameterInfo& ParameterInfo(TVornixParameterID id) {
  return Catalogue[static_cast<unsigned>(id) < ParameterCount ? id : Eep_Invalid_ID];
}

// Copies the view into a new string. The catalogue texts are literals, so the view always refers
// to static storage.
std::string ParameterKeyName(TVornixParameterID id) { return std::string(ParameterInfo(id).KeyName); }

std::string ParameterCaption(TVornixParameterID id) { return std::string(ParameterInfo(id).Caption); }

// Scans every row linearly, including Eep_Invalid. For example, "eep_name" returns Eep_Name_ID.
// The key "Eep_Invalid" returns the same result as no match at all.
TVornixParameterID ParameterIdByKeyName(std::string_view name) {
  for (int i = 0; i < ParameterCount; ++i)
    if (SameText(Catalogue[i].KeyName, name)) return static_cast<TVornixParameterID>(i);
  return Eep_Invalid_ID;
}

// Eep_Pgm_Pwm_Frequency and Eep_Pgm_Pwm_Frequency_Lo share offset 5. Their existence ranges split
// at layout 46, so only one of them is live for any ESC.
std::uint8_t ParameterOffset(TVornixParameterID id) { return ParameterInfo(id).Offset; }

// Exactly the four rows with Width 2. The wider rows (layout, MCU, name, notes) are byte strings
// with no numeric value, so they are not listed.
bool ParameterIsWord(TVornixParameterID id) {
  return id == Eep_Pgm_Min_Throttle_ID || id == Eep_Pgm_Center_Throttle_ID || id == Eep_Pgm_Max_Throttle_ID ||
         id == Eep_Pgm_Beacon_Delay_ID;
}

// Covers every identifier from Main Revision through Nondamped_Capable except Dummy and
// FlashCounter. TVornix checks this before indexing FValues, for both reads and writes.
bool ParameterHasField(TVornixParameterID id) {
  return id > Eep_Invalid_ID && id <= Eep_Nondamped_Capable_ID && id != Eep_Dummy_ID && id != Eep_FlashCounter_ID;
}

} // namespace vornix
