/*
 * Checks the fixed name tables and the slot array, then the parameter catalogue of TVornix. The
 * catalogue tests cover key names, byte offsets, two-byte parameters, which parameters exist at
 * each layout revision, ranges, defaults and their per-layout overrides, capability quirks, LED
 * bit pairs, value texts, hints and enable rules. Most tests start from At() and then change
 * capability bytes or the layout name to see how defaults and ranges follow. SetLayout picks
 * defaults registered in EscDefaultsList, and GetParameterValueDefault results are checked against
 * what GetParameterValueDesc can describe.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/silent_abort.h"
#include "base/text.h"
#include "core/esc_layouts.h"
#include "core/esc_record.h"
#include "core/vornix.h"
#include "core/vornix_const.h"

namespace vornix {

TEST(VornixConst, NameTables) {
  // The invalid interface gives "[]" in all three tables, and so does an out-of-range value such
  // as 200.
  EXPECT_STREQ(InterfaceCaption(_InterfaceInvalid), "[]");
  EXPECT_STREQ(InterfaceName(_InterfaceInvalid), "[]");
  EXPECT_STREQ(InterfaceKindName(_InterfaceInvalid), "[]");
  // Every interface kind from _A_Sil_C2_Toolstick_Intf through _6_Atm_Zyk_CF_Intf has an empty
  // kind name.
  for (int kind = _A_Sil_C2_Toolstick_Intf; kind <= _6_Atm_Zyk_CF_Intf; ++kind)
    EXPECT_STREQ(InterfaceKindName(static_cast<TESCInterfaceType>(kind)), "") << kind;
  EXPECT_STREQ(InterfaceKindName(_X_Atm_Isp_Intf), "AVRDude");
  EXPECT_STREQ(InterfaceKindName(_M_Vornix32_Zyk_CF_Intf), "BF/CF");
  EXPECT_STREQ(InterfaceCaption(_K_Vornix32_Zyk_4wif_Intf), "[K]");
  EXPECT_STREQ(InterfaceName(_L_Vornix32_Zyk_Com_Intf), "Vornix32 Bootloader (USB/Com)");
  EXPECT_STREQ(InterfaceCaption(static_cast<TESCInterfaceType>(200)), "[]");
  EXPECT_STREQ(ConnectionModeName(con_None), "");
  EXPECT_STREQ(ConnectionModeName(con_ISP), "Atmel ISP interface");
  EXPECT_STREQ(ESCModeName(_MULTI), "Multi");
  // Input protocol names are looked up by number; 8 falls outside the table and reads "Unknown".
  EXPECT_STREQ(InputProtocolName(5), "DShot");
  EXPECT_STREQ(InputProtocolName(7), "SBUS");
  EXPECT_STREQ(InputProtocolName(8), "Unknown");
  // Bootloader revision 104 prints as the text "h", while 32 and 0 print as '#' followed by the
  // number.
  EXPECT_EQ(BootloaderRevText(104), "h");
  EXPECT_EQ(BootloaderRevText(32), "#32");
  EXPECT_EQ(BootloaderRevText(0), "#0");
  // Both markers are 16 bytes long.
  EXPECT_EQ(FlashFailedMarker().size(), 16u);
  EXPECT_EQ(InvalidSettingsMarker(), TBytes({'*', '*', '*', '*', '*', 'I', 'N', 'V', 'A', 'L', 'I', 'D', '*', '*', '*', '*'}));
}

TEST(VornixConst, SlotArraysAreIndexedByTheSlotNumber) {
  TESCArray escs;
  // Slots are numbered 1 to 8: begin() is slot 1, end() - 1 is slot 8, and indexes 0 and 9 throw
  // std::out_of_range.
  escs[1].ButtonCaption = "1";
  escs[8].ButtonCaption = "8";
  EXPECT_EQ(escs.begin()->ButtonCaption, "1");
  EXPECT_EQ((escs.end() - 1)->ButtonCaption, "8");
  EXPECT_THROW(escs[0], std::out_of_range);
  EXPECT_THROW(escs[9], std::out_of_range);
  // The hint adds a blank line, then two lines naming the slot number, all separated by CR LF.
  EXPECT_EQ(ESCButtonHint("Ready", 3),
            "Ready\r\n\r\nLeft click adds ESC#3 to Multiple ESC configuration.\r\nRight click selects ESC#3 as a Single target.");
}

namespace {

// A settings object at the given layout revision and firmware 32.sub, hardware bytes erased.
TVornix At(int layout, int sub = 80) {
  TVornix v;
  v.SetParameterValue(Eep_FW_Sub_Revision_ID, static_cast<std::uint16_t>(sub));
  v.SetParameterValue(Eep_Layout_Revision_ID, static_cast<std::uint16_t>(layout));
  return v;
}

} // namespace

TEST(ParameterCatalogue, KeysOffsetsAndWords) {
  EXPECT_EQ(ParameterKeyName(Eep_Pgm_Pwm_Frequency_ID), "Eep_Pgm_Pwm_Freq");
  EXPECT_EQ(ParameterCaption(Eep_Pgm_Curr_Sense_Cal_ID), "Current Sense Calibration");
  // Key lookup ignores case and also accepts the key spelled with Ppm for minimum throttle. An
  // unknown key gives Eep_Invalid_ID.
  EXPECT_EQ(ParameterIdByKeyName("eep_pgm_ppm_min_throttle"), Eep_Pgm_Min_Throttle_ID);
  EXPECT_EQ(ParameterIdByKeyName("Eep_Note_Array"), Eep_Note_Array_ID);
  EXPECT_EQ(ParameterIdByKeyName("Eep_Pgm_Nothing"), Eep_Invalid_ID);
  EXPECT_EQ(ParameterOffset(Eep_Invalid_ID), 255);
  // The low PWM frequency and the single PWM frequency share offset 5, since each exists only on
  // layouts where the other does not.
  EXPECT_EQ(ParameterOffset(Eep_Pgm_Pwm_Frequency_Lo_ID), 5);
  EXPECT_EQ(ParameterOffset(Eep_Pgm_Pwm_Frequency_ID), 5);
  EXPECT_EQ(ParameterOffset(Eep_SPORT_Capable_ID), 62);
  // Exactly four parameters are two bytes wide: minimum, center and maximum throttle, and beacon
  // delay.
  for (int id = 0; id < ParameterCount; ++id) {
    const auto p = static_cast<TVornixParameterID>(id);
    const bool word = p == Eep_Pgm_Min_Throttle_ID || p == Eep_Pgm_Center_Throttle_ID || p == Eep_Pgm_Max_Throttle_ID ||
                      p == Eep_Pgm_Beacon_Delay_ID;
    EXPECT_EQ(ParameterIsWord(p), word) << id;
  }
  TVornix v;
  // These IDs cannot be set through SetParameterValue: it returns false, and a read still gives
  // 0xFFFF.
  for (const TVornixParameterID p : {Eep_Invalid_ID, Eep_Dummy_ID, Eep_FlashCounter_ID, Eep_ESC_Layout_ID, Eep_Name_ID}) {
    EXPECT_FALSE(v.SetParameterValue(p, 1)) << p;
    EXPECT_EQ(v.GetParameterValue(p), 0xFFFF) << p;
  }
}

TEST(ParameterCatalogue, ExistenceAndRangesByLayoutRevision) {
  // Layout 45 has the single PWM frequency, and from 46 it is split into low and high. The note
  // array appears at 41, and the flash counter is absent at 48.
  EXPECT_TRUE(At(45).IsParameterExisting(Eep_Pgm_Pwm_Frequency_ID));
  EXPECT_FALSE(At(45).IsParameterExisting(Eep_Pgm_Pwm_Frequency_Lo_ID));
  EXPECT_FALSE(At(45).IsParameterExisting(Eep_Pgm_Pwm_Frequency_Hi_ID));
  EXPECT_FALSE(At(46).IsParameterExisting(Eep_Pgm_Pwm_Frequency_ID));
  EXPECT_TRUE(At(46).IsParameterExisting(Eep_Pgm_Pwm_Frequency_Lo_ID));
  EXPECT_TRUE(At(46).IsParameterExisting(Eep_Pgm_Pwm_Frequency_Hi_ID));
  EXPECT_FALSE(At(40).IsParameterExisting(Eep_Note_Array_ID));
  EXPECT_TRUE(At(41).IsParameterExisting(Eep_Note_Array_ID));
  EXPECT_FALSE(At(48).IsParameterExisting(Eep_FlashCounter_ID));
  // Maximums grow with the revision: direction goes from 4 to 6 at 42, while demag compensation
  // goes from 3 to 4 and power protection from 1 to 2 at 47.
  EXPECT_EQ(At(41).GetParameterMax(Eep_Pgm_Direction_ID), 4);
  EXPECT_EQ(At(42).GetParameterMax(Eep_Pgm_Direction_ID), 6);
  EXPECT_EQ(At(46).GetParameterMax(Eep_Pgm_Demag_Comp_ID), 3);
  EXPECT_EQ(At(47).GetParameterMax(Eep_Pgm_Demag_Comp_ID), 4);
  EXPECT_EQ(At(46).GetParameterMax(Eep_Pgm_Enable_Power_Prot_ID), 1);
  EXPECT_EQ(At(47).GetParameterMax(Eep_Pgm_Enable_Power_Prot_ID), 2);
  // A parameter missing from the layout has default 0xFFFF, while asking for the name's default
  // throws ESilentAbort.
  EXPECT_EQ(At(46).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_ID), 0xFFFF);
  EXPECT_THROW(At(46).GetParameterValueDefault(Eep_Name_ID), ESilentAbort);
}

TEST(ParameterCatalogue, ThrottleDefaultsFollowTheFirmwareRevision) {
  // Sub revision 39 uses 1000 and 2000 as throttle defaults; at 40 they narrow to 1040 and 1960.
  EXPECT_EQ(At(41, 39).GetParameterValueDefault(Eep_Pgm_Min_Throttle_ID), 1000);
  EXPECT_EQ(At(41, 39).GetParameterValueDefault(Eep_Pgm_Max_Throttle_ID), 2000);
  EXPECT_EQ(At(41, 40).GetParameterValueDefault(Eep_Pgm_Min_Throttle_ID), 1040);
  EXPECT_EQ(At(41, 40).GetParameterValueDefault(Eep_Pgm_Max_Throttle_ID), 1960);
}

TEST(ParameterCatalogue, VoltageSenseDecidesVoltageProtection) {
  // Sense is the voltage sense byte, Enabled is whether voltage protection is hard enabled, and
  // Default is its expected default.
  struct TCase {
    std::uint8_t Sense;
    bool Enabled;
    std::uint16_t Default;
  };
  // 1..23 cannot hold a threshold: the default is off instead of an underflow.
  const TCase cases[] = {{54, true, 30}, {24, true, 0}, {0, true, 0}, {10, true, 0}, {23, true, 0}, {0xFF, false, 0}};
  for (const TCase& c : cases) {
    TVornix v = At(46);
    v.SetParameterValue(Eep_Hw_Voltage_Sense_Capable_ID, c.Sense);
    EXPECT_EQ(v.IsParameterHardEnabled(Eep_Pgm_Volt_Prot_ID), c.Enabled) << int(c.Sense);
    EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Volt_Prot_ID), c.Default) << int(c.Sense);
  }
}

TEST(ParameterCatalogue, PwmHighByRpm) {
  TVornix v = At(48, 81);
  // With a hardware range of 24..96, the high frequency runs 24..97, one past the hardware
  // maximum. 97 reads "By RPM" and 96 reads "96 kHz", while the low frequency stops at 96.
  v.SetParameterValue(Eep_Hw_Pwm_Freq_Min_ID, 24);
  v.SetParameterValue(Eep_Hw_Pwm_Freq_Max_ID, 96);
  std::uint16_t min, max;
  v.GetParameterMinMaxRange(Eep_Pgm_Pwm_Frequency_Hi_ID, min, max);
  EXPECT_EQ(min, 24);
  EXPECT_EQ(max, 97);
  EXPECT_EQ(v.GetParameterMax(Eep_Pgm_Pwm_Frequency_Lo_ID), 96);
  EXPECT_EQ(v.GetParameterValueDesc(Eep_Pgm_Pwm_Frequency_Hi_ID, 97), "By RPM");
  EXPECT_EQ(v.GetParameterValueDesc(Eep_Pgm_Pwm_Frequency_Hi_ID, 96), "96 kHz");
  EXPECT_FALSE(v.IsPwmFreqHiByRPM());
  v.SetPwmFreqHiByRPM();
  EXPECT_TRUE(v.IsPwmFreqHiByRPM());
  // An old bootloader cannot set the range: the fixed one applies.
  v.BootloaderRev = 106;
  // With bootloader revision 106, the high maximum falls back to 49 and the low default to 24,
  // although the hardware bytes are still 24 and 96.
  EXPECT_EQ(v.GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID), 49);
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), 24);
  TVornix w = At(47);
  // Hardware 8..48 at layout 47 still gives a low default of 24; raising the minimum to 30 moves
  // the default up to 30.
  w.SetParameterValue(Eep_Hw_Pwm_Freq_Min_ID, 8);
  w.SetParameterValue(Eep_Hw_Pwm_Freq_Max_ID, 48);
  EXPECT_EQ(w.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), 24) << "minimum below 24, maximum above";
  w.SetParameterValue(Eep_Hw_Pwm_Freq_Min_ID, 30);
  EXPECT_EQ(w.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), 30);
}

TEST(ParameterCatalogue, PwmDefaultsStayInsideTheRange) {
  struct TCase {
    const char* Layout;
    int LayoutRev;
    std::uint8_t HwMin, HwMax; // 0xFF: not stated
    TVornixParameterID Id;
    std::uint16_t Default;
  };
  const TCase cases[] = {
      {"VX_MINI_12A", 46, 0xFF, 0xFF, Eep_Pgm_Pwm_Frequency_Lo_ID, 48}, // override 128, range 16..48
      {"VX_GENERIC_45A", 45, 0xFF, 0xFF, Eep_Pgm_Pwm_Frequency_ID, 48}, // override 96
      {"VX_GENERIC_45A", 46, 24, 96, Eep_Pgm_Pwm_Frequency_Lo_ID, 96},  // the hardware holds it
      {"VX_MINI_12A", 46, 24, 96, Eep_Pgm_Pwm_Frequency_Hi_ID, 96},     // 128 -> the hardware maximum
      {"VX_MINI_12A", 48, 24, 96, Eep_Pgm_Pwm_Frequency_Hi_ID, 96},     // not 97, which means "By RPM"
      {"VX_MINI_12A", 48, 0xFF, 0xFF, Eep_Pgm_Pwm_Frequency_Hi_ID, 48}, // not 49 either
      {"VX_LR_40A", 46, 20, 30, Eep_Pgm_Pwm_Frequency_Lo_ID, 20},       // override 16 -> the hardware minimum
  };
  for (const TCase& c : cases) {
    // Layout 48 cases use sub revision 81, the others 80.
    TVornix v = At(c.LayoutRev, c.LayoutRev >= 48 ? 81 : 80);
    v.SetLayout(c.Layout);
    v.SetParameterValue(Eep_Hw_Pwm_Freq_Min_ID, c.HwMin);
    v.SetParameterValue(Eep_Hw_Pwm_Freq_Max_ID, c.HwMax);
    const std::uint16_t d = v.GetParameterValueDefault(c.Id);
    EXPECT_EQ(d, c.Default) << c.Layout << " " << c.LayoutRev << " " << c.Id;
    // Each default must also have a description other than "Unknown", so it lies among the values
    // the parameter can show.
    EXPECT_NE(v.GetParameterValueDesc(c.Id, d), "Unknown") << c.Layout << " " << c.Id;
  }
}

TEST(ParameterCatalogue, LayoutListsChangeDefaults) {
  TVornix v = At(46);
  // At layout 46 with no layout name, temperature protection defaults to 140 and timing to 16.
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Temp_Prot_ID), 140);
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Comm_Timing_ID), 16);
  v.SetLayout("VX_MINI_12A"); // low temperature list, PWM override 128
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Temp_Prot_ID), 120);
  // 128 does not fit the range 16..48 of an ESC without hardware PWM bytes.
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), 48);
  v.SetLayout("VX_LR_40A"); // power protection off, PWM 16 with high 24, timing 0
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Enable_Power_Prot_ID), 0);
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), 16);
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Hi_ID), 24);
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Comm_Timing_ID), 0);
  // VX_QUIET_40A gives a high PWM default of 32.
  v.SetLayout("VX_QUIET_40A");
  EXPECT_EQ(v.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Hi_ID), 32);
  // FindEscDefaults is case-sensitive: the lower-case spelling is not found and gives -1.
  EXPECT_EQ(EscDefaultsList().FindEscDefaults("VX_LR_40A") >= 0, true);
  EXPECT_EQ(EscDefaultsList().FindEscDefaults("vx_lr_40a"), -1);
  TESCDefaultsList list;
  // Registering the same name twice returns false and keeps the first row, whose PWM frequency
  // stays 48.
  EXPECT_TRUE(list.RegisterEscDefaults("A", 48, NoOverride, NoOverride, NoOverride));
  EXPECT_FALSE(list.RegisterEscDefaults("A", 96, NoOverride, NoOverride, 0));
  EXPECT_EQ(list.Row(0).PwmFrequency, 48);
}

TEST(ParameterCatalogue, CapabilityQuirks) {
  TVornix v = At(46);
  v.SetLayout("VX_NOSENSE_25A");
  // With current sense 50 on VX_NOSENSE_25A, current protection is flagged as falsely enabled. It
  // stays hard disabled, and the written section holds 0 at the byte checked here.
  v.SetParameterValue(Eep_Hw_Current_Sense_Capable_ID, 50);
  EXPECT_TRUE(v.IsCurrentProtectionFalselyHardEnabled());
  EXPECT_FALSE(v.IsParameterHardEnabled(Eep_Pgm_Curr_Prot_ID));
  TBytes out;
  v.WriteSetupToString(out);
  EXPECT_EQ(out[17], 0);
  v.SetLayout("VX_PROTO_A");
  // VX_PROTO_A with current sense 0xFF still shows current protection. Through the fake LED
  // option, it also reports three LEDs and a valid LED control.
  v.SetParameterValue(Eep_Hw_Current_Sense_Capable_ID, 0xFF);
  EXPECT_TRUE(v.IsShowCurrentProtOptionFake());
  EXPECT_TRUE(v.IsParameterHardEnabled(Eep_Pgm_Curr_Prot_ID));
  EXPECT_TRUE(v.IsShowLEDOptionFake());
  EXPECT_EQ(v._HW_LED_Count(), 3);
  EXPECT_TRUE(v.IsParameterValid(Eep_Pgm_LED_Control_ID));
  v.SetLayout("VX_OLD_20A");
  // VX_OLD_20A at layout 40 has fixed brake force: setting 70 is accepted but stored as 1, which
  // is described as "100 %".
  v.SetParameterValue(Eep_Layout_Revision_ID, 40);
  EXPECT_FALSE(v.IsProgrammableBrakeForceCapable());
  EXPECT_TRUE(v.SetParameterValue(Eep_Pgm_Brake_On_Stop_ID, 70));
  EXPECT_EQ(v.GetParameterValue(Eep_Pgm_Brake_On_Stop_ID), 1);
  EXPECT_EQ(v.GetParameterValueDesc(Eep_Pgm_Brake_On_Stop_ID, 1), "100 %");
}

TEST(ParameterCatalogue, LedSlotsAndColours) {
  TVornix v = At(46);
  // LED slots 0 to 2 hold 1, 2 and 3, and slot 3 holds 0.
  const std::uint16_t slots[4] = {1, 2, 3, 0};
  for (int i = 0; i < 4; ++i) v.SetParameterValue(static_cast<TVornixParameterID>(Eep_Hw_LED_Capable_0_ID + i), slots[i]);
  // 0x0C sets only bits 2 and 3, which reads as green on with red and yellow off, shown as "Off On
  // Off ".
  v.SetParameterValue(Eep_Pgm_LED_Control_ID, 0x0C);
  EXPECT_FALSE(v.IsLED_On(_LedRed));
  EXPECT_TRUE(v.IsLED_On(_LedGreen));
  EXPECT_FALSE(v.IsLED_On(_LedYellow));
  EXPECT_EQ(v.GetParameterValueDesc(Eep_Pgm_LED_Control_ID, 0x0C), "Off On Off ");
  // Yellow cannot be switched, but blue can. Simulated, the change leaves 0x0C; for real it adds
  // 0x30 (bits 4 and 5) to give 0x3C, and switching green off then clears 0x0C to leave 0x30.
  EXPECT_FALSE(v.SetLED_On(_LedYellow, true, false));
  EXPECT_TRUE(v.SetLED_On(_LedBlue, true, true));
  EXPECT_EQ(v.GetParameterValue(Eep_Pgm_LED_Control_ID), 0x0C) << "simulated";
  EXPECT_TRUE(v.SetLED_On(_LedBlue, true, false));
  EXPECT_EQ(v.GetParameterValue(Eep_Pgm_LED_Control_ID), 0x3C);
  EXPECT_TRUE(v.SetLED_On(_LedGreen, false, false));
  EXPECT_EQ(v.GetParameterValue(Eep_Pgm_LED_Control_ID), 0x30);
  v.SetLayout("VX_RGB_40A"); // red and blue swapped
  // The same 0x30 value now reads as red on and blue off.
  EXPECT_TRUE(v.IsLED_On(_LedRed));
  EXPECT_FALSE(v.IsLED_On(_LedBlue));
}

TEST(ParameterCatalogue, ValueTexts) {
  TVornix v = At(47);
  // Voltage sense 40 makes voltage protection valid, so its text can be checked.
  v.SetParameterValue(Eep_Hw_Voltage_Sense_Capable_ID, 40);
  struct TCase {
    TVornixParameterID Id;
    std::uint16_t Value;
    const char* Text;
  };
  // Beacon delay 125 seconds is 2:05, and acceleration 15 is 1.5 %. Calibration is an offset from
  // 100, so 112 is +12 % and 90 is -10 %. Note config 0x35 splits into length 3 and interval 5,
  // and voltage protection 6 reads 3.00 V.
  const TCase cases[] = {
      {Eep_Pgm_Direction_ID, 4, "Bidirectional 3D Rev."},
      {Eep_Pgm_Direction_ID, 7, "Unknown"},
      {Eep_Pgm_Rampup_Pwr_ID, 50, "50 %"},
      {Eep_Pgm_Comm_Timing_ID, 0, "Auto"},
      {Eep_Pgm_Comm_Timing_ID, 16, "16 deg"},
      {Eep_Pgm_Demag_Comp_ID, 4, "Very High"},
      {Eep_Pgm_Min_Throttle_ID, 1040, "1040"},
      {Eep_Pgm_Temp_Prot_ID, 0, "Off"},
      {Eep_Pgm_Temp_Prot_ID, 140, "140 C"},
      {Eep_Pgm_Volt_Prot_ID, 6, "3.00 V"},
      {Eep_Pgm_Curr_Prot_ID, 0, "Off"},
      {Eep_Pgm_Enable_Power_Prot_ID, 2, "On Adaptive"},
      {Eep_Pgm_Beacon_Delay_ID, 125, "2:05 min"},
      {Eep_Pgm_Beacon_Delay_ID, 45, "45 sec"},
      {Eep_Pgm_Beacon_Delay_ID, 5, "05 sec"},
      {Eep_Pgm_Max_Acceleration_ID, 0, "Maximum"},
      {Eep_Pgm_Max_Acceleration_ID, 15, "1.5% per millisecond"},
      {Eep_Pgm_Curr_Sense_Cal_ID, 100, "+/- 0%"},
      {Eep_Pgm_Curr_Sense_Cal_ID, 112, "+12%"},
      {Eep_Pgm_Curr_Sense_Cal_ID, 90, "-10%"},
      {Eep_Note_Config_ID, 255, "Music Off"},
      {Eep_Note_Config_ID, 0x35, "Length 03 Interval 05"},
      {Eep_Pgm_Nondamped_Mode_ID, 0, "Off"},
      {Eep_Pgm_Stall_Prot_ID, 0, "Relaxed"},
      {Eep_Pgm_SBUS_Channel_ID, 17, "Off"},
      {Eep_Pgm_SBUS_Channel_ID, 3, "CH 3"},
      {Eep_Pgm_SPORT_Physical_ID_ID, 0, "Off"},
      {Eep_Pgm_SPORT_Physical_ID_ID, 28, "28"},
      {Eep_Hw_LED_Capable_0_ID, 1, "Unknown"},
      // Revisions as ESCs report them.
      {Eep_FW_Sub_Revision_ID, 80, "80"},
      {Eep_FW_Sub_Revision_ID, 99, "99"},
      {Eep_FW_Sub_Revision_ID, 100, "Unknown"},
      {Eep_Layout_Revision_ID, 46, "46"},
      {Eep_Layout_Revision_ID, 53, "53"},
      {Eep_Layout_Revision_ID, 64, "Unknown"},
  };
  for (const TCase& c : cases) EXPECT_EQ(v.GetParameterValueDesc(c.Id, c.Value), c.Text) << c.Id << " " << c.Value;
  // Demag compensation at layout 47 lists four values, ending with 4 as "Very High"; sine mode at
  // layout 40 has no list at all.
  const auto list = v.GetParameterValueDescList(Eep_Pgm_Demag_Comp_ID);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].Value, 4);
  EXPECT_EQ(list[3].Text, "Very High");
  EXPECT_TRUE(At(40).GetParameterValueDescList(Eep_Pgm_Sine_Mode_ID).empty());
}

TEST(ParameterCatalogue, Hints) {
  TVornix v = At(46);
  // A hint is the caption followed by CR LF, then either the listed value texts or the value
  // range, then the default and any extra note.
  EXPECT_EQ(v.GetParameterHint(Eep_Pgm_Demag_Comp_ID), "Demag Compensation:\r\nOff\r\nLow\r\nHigh\r\n\r\nDefault = Low");
  EXPECT_EQ(v.GetParameterHint(Eep_Pgm_Temp_Prot_ID),
            "Temperature Protection:\r\nValue Range: Off, 1 C .. 255 C\r\nDefault: 140 C");
  EXPECT_EQ(v.GetParameterHint(Eep_Pgm_Rampup_Pwr_ID), "Rampup Power:\r\nValue Range: 3 % .. 150 %\r\nDefault: 50 %");
  EXPECT_EQ(v.GetParameterHint(Eep_Pgm_Min_Throttle_ID),
            "Minimum Throttle:\r\nValue Range: 900 .. 2100\r\nDefault: 1040\r\n>= 1000 (us)\r\nDifference between MIN and MAX "
            "must not fall below 140 (us)");
  EXPECT_EQ(v.GetParameterHint(Eep_Pgm_Beep_Strength_ID),
            "Startup Beep Volume:\r\nValue Range: Off, 1 .. 254\r\nDefault: 40\r\n\r\nDetermines the volume of the ESC startup "
            "beep tones.");
  EXPECT_EQ(v.GetParameterHint(Eep_FW_Main_Revision_ID), "Main Revision");
  EXPECT_EQ(v.GetParameterHint(Eep_Note_Array_ID), "Startup Music Data:" + ExpandEscapes(MusicScriptHelpText()));
  // Hints are empty for parameters missing from the layout, such as the note array at 40 and the
  // single PWM frequency at 46.
  EXPECT_EQ(At(40).GetParameterHint(Eep_Note_Array_ID), "");
  EXPECT_EQ(v.GetParameterHint(Eep_Pgm_Pwm_Frequency_ID), "");
  v.SetParameterValue(Eep_Hw_LED_Capable_0_ID, 1);
  v.SetParameterValue(Eep_Hw_LED_Capable_1_ID, 2);
  // With two LED slots, the hint describes each LED by its pair of bits.
  const std::string led = v.GetParameterHint(Eep_Pgm_LED_Control_ID);
  EXPECT_NE(led.find("\r\n0 = All Off\r\n255 = All On\r\nLED1 = Bits 0,1\r\nLED2 = Bits 2,3"), std::string::npos) << led;
}

TEST(ParameterCatalogue, SetOrDefaultAndDefaultTest) {
  TVornix v = At(46);
  // 151 is past the 150 maximum, so the default 50 is stored instead, while 150 is taken as given.
  v.SetParameterValueOrDefault(Eep_Pgm_Rampup_Pwr_ID, 151);
  EXPECT_EQ(v.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 50);
  v.SetParameterValueOrDefault(Eep_Pgm_Rampup_Pwr_ID, 150);
  EXPECT_EQ(v.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 150);
  EXPECT_FALSE(v.IsParameterValueDefault(Eep_Pgm_Rampup_Pwr_ID));
  v.SetParameterValueToDefault(Eep_Pgm_Rampup_Pwr_ID);
  EXPECT_TRUE(v.IsParameterValueDefault(Eep_Pgm_Rampup_Pwr_ID));
  // The name and note array count as default on a fresh object; setting the name to "x" changes
  // that.
  EXPECT_TRUE(v.IsParameterValueDefault(Eep_Name_ID));
  EXPECT_TRUE(v.IsParameterValueDefault(Eep_Note_Array_ID));
  v.Set_Eep_Name("x");
  EXPECT_FALSE(v.IsParameterValueDefault(Eep_Name_ID));
  // Enable rules on top of validity.
  v.SetParameterValue(Eep_Pgm_Direction_ID, 2);
  // Direction 2 disables center throttle and enables throttle calibration; direction 3 reverses
  // both.
  EXPECT_FALSE(v.IsParameterEnabled(Eep_Pgm_Center_Throttle_ID));
  EXPECT_TRUE(v.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID));
  v.SetParameterValue(Eep_Pgm_Direction_ID, 3);
  EXPECT_TRUE(v.IsParameterEnabled(Eep_Pgm_Center_Throttle_ID));
  EXPECT_FALSE(v.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID));
  // Sine mode 1 disables the low PWM frequency, and beacon strength 0 disables beacon delay.
  v.SetParameterValue(Eep_Pgm_Sine_Mode_ID, 1);
  EXPECT_FALSE(v.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_Lo_ID));
  v.SetParameterValue(Eep_Pgm_Beacon_Strength_ID, 0);
  EXPECT_FALSE(v.IsParameterEnabled(Eep_Pgm_Beacon_Delay_ID));
}

} // namespace vornix
