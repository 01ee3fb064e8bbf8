// Texts of TVornix: value descriptions, hints and info strings.
#include "base/format.h"
#include "base/text.h"
#include "core/vornix.h"
#include "log/message_log.h"

namespace vornix {

namespace {
const char* const Off = "Off";
const char* const On = "On";
} // namespace

// Builds the display text for one parameter value. A parameter without a field, or a value that
// fails the range check, reads "Unknown" before the switch. Lookup tables are indexed from 1, so
// value 1 gives the first entry.
std::string TVornix::GetParameterValueDesc(TVornixParameterID id, std::uint16_t value) const {
  if (!ParameterHasField(id) || !IsParameterValueInRange(id, value)) return "Unknown";
  const int v = value;
  switch (id) {
  case Eep_FW_Main_Revision_ID:
  case Eep_FW_Sub_Revision_ID:
  case Eep_Layout_Revision_ID:
  case Eep_Pgm_Min_Throttle_ID:
  case Eep_Pgm_Center_Throttle_ID:
  // Revision and throttle parameters print the raw number, so 1040 gives "1040".
  case Eep_Pgm_Max_Throttle_ID: return FormatMsg("%d", v);
  case Eep_Pgm_Direction_ID: {
    static const char* const texts[] = {
        "Normal", "Reversed", "Bidirectional 3D", "Bidirectional 3D Rev.", "Bidirectional Soft", "Bidirectional Soft Rev."};
    // Value 3 maps to texts[2], "Bidirectional 3D"; 0 and values of 7 or more read "Unknown".
    return v >= 1 && v <= 6 ? texts[v - 1] : "Unknown";
  }
  case Eep_Pgm_Rampup_Pwr_ID: return FormatMsg("%d %s", v, "%");
  case Eep_Pgm_Pwm_Frequency_Hi_ID:
    // From layout revision 48 on, the top of the range stands for "By RPM"; below 48 the top value
    // prints in kHz like the rest.
    if (LayoutRev() >= 48 && value == GetParameterMax(id)) return "By RPM";
    return FormatMsg("%d %s", v, "kHz");
  case Eep_Pgm_Pwm_Frequency_ID:
  case Eep_Pgm_Pwm_Frequency_Lo_ID: return FormatMsg("%d %s", v, "kHz");
  case Eep_Pgm_Comm_Timing_ID: return v == 0 ? std::string("Auto") : FormatMsg("%d %s", v, "deg");
  case Eep_Pgm_Demag_Comp_ID: {
    static const char* const texts[] = {"Off", "Low", "High", "Very High"};
    return v >= 1 && v <= 4 ? texts[v - 1] : "Unknown";
  }
  case Eep_Pgm_Enable_Throttle_Cal_ID:
  case Eep_Pgm_Sine_Mode_ID:
  // These three accept only 0 and 1, whereas Nondamped below shows every value other than 1 as
  // Off.
  case Eep_Pgm_Auto_Tlm_Mode_ID: return v == 0 ? Off : v == 1 ? On : "Unknown";
  case Eep_Pgm_Nondamped_Mode_ID: return v == 1 ? On : Off;
  case Eep_Pgm_Temp_Prot_ID: return v == 0 ? std::string(Off) : FormatMsg("%d %s", v, "C");
  // Stored in tenths of a volt with an offset of 24, so value 10 gives (10 + 24) / 10.0 = 3.4 V.
  case Eep_Pgm_Volt_Prot_ID: return v == 0 ? std::string(Off) : FormatMsg("%f %s", (v + 24) / 10.0, "V");
  case Eep_Pgm_Curr_Prot_ID: return v == 0 ? std::string(Off) : FormatMsg("%d %s", v, "A");
  case Eep_Pgm_Enable_Power_Prot_ID: return v == 0 ? Off : v == 1 ? On : v == 2 ? "On Adaptive" : "Unknown";
  case Eep_Pgm_Brake_On_Stop_ID:
    // Without programmable brake force, every non-zero value shows as 100 %, so the value only
    // switches braking on.
    return v == 0 ? std::string(Off) : FormatMsg("%d %s", IsProgrammableBrakeForceCapable() ? v : 100, "%");
  case Eep_Pgm_Beep_Strength_ID:
  case Eep_Pgm_Beacon_Strength_ID: return v == 0 ? std::string(Off) : FormatMsg("%d", v);
  case Eep_Pgm_Beacon_Delay_ID:
    if (v == 0) return Off;
    // From 60 on, the value splits into minutes and seconds, so 90 gives "1:30 min"; below 60 it
    // stays in seconds, so 5 gives "05 sec".
    if (v >= 60) return FormatMsg("%d:%.2d %s", v / 60, v % 60, "min");
    return FormatMsg("%.2d %s", v, "sec");
  case Eep_Pgm_LED_Control_ID: {
    std::string text;
    // Each of the four slots owns two bits of the value, and a slot shows "On" only when both bits
    // are set. Slots whose capability reads 0 or 0xFF add no word, so the text has one word, plus
    // a space, per capable slot.
    for (int slot = 0; slot < 4; ++slot) {
      const std::uint16_t capable = GetParameterValue(static_cast<TVornixParameterID>(Eep_Hw_LED_Capable_0_ID + slot));
      if (capable == 0 || capable == 0xFF) continue;
      // Slot 1 gives 3 << 2 = 0x0C, which is bits 2 and 3.
      const unsigned bits = 3u << (2 * slot);
      text += (v & bits) == bits ? "On " : "Off ";
    }
    return text;
  }
  // Stored in tenths, so 25 gives "2.5% per millisecond"; 0 reads "Maximum".
  case Eep_Pgm_Max_Acceleration_ID: return v == 0 ? std::string("Maximum") : FormatMsg("%.1f%s", v / 10.0, "% per millisecond");
  case Eep_Pgm_Curr_Sense_Cal_ID: {
    // The value is centred on 100: 95 gives "-5%", 110 gives "+10%", and exactly 100 gives "+/-
    // 0%".
    const double d = v - 100;
    if (d == 0) return FormatMsg("+/- %.0f%s", d, "%");
    return d > 0 ? FormatMsg("+%.0f%s", d, "%") : FormatMsg("%.0f%s", d, "%");
  }
  case Eep_Note_Config_ID:
    if (v == 255) return FormatMsg("%s %s", "Music", Off);
    // The high nibble is the length and the low nibble the interval, so 0x35 gives "Length 03
    // Interval 05"; 255 alone reads as music off.
    return FormatMsg("Length %.2d Interval %.2d", v >> 4, v & 0x0F);
  case Eep_Pgm_Stall_Prot_ID: return v == 0 ? "Relaxed" : v == 1 ? "Normal" : "Unknown";
  // Values above 16 read Off, and 0..16 print as "CH n".
  case Eep_Pgm_SBUS_Channel_ID: return v > 16 ? std::string(Off) : FormatMsg("CH %d", v);
  // Only 1..28 print as a number; every other value reads Off.
  case Eep_Pgm_SPORT_Physical_ID_ID: return v >= 1 && v <= 28 ? FormatMsg("%d", v) : std::string(Off);
  default: return "Unknown";
  }
}

// Returns each value from min to max with its text, or an empty list when the parameter does not
// exist or has no field. The counter is unsigned rather than std::uint16_t, so the loop ends even
// when max is 65535.
std::vector<TValueDesc> TVornix::GetParameterValueDescList(TVornixParameterID id) const {
  std::vector<TValueDesc> list;
  if (!IsParameterExisting(id) || !ParameterHasField(id)) return list;
  std::uint16_t min, max;
  GetParameterMinMaxRange(id, min, max);
  for (unsigned v = min; v <= max; ++v)
    list.push_back({static_cast<std::uint16_t>(v), GetParameterValueDesc(id, static_cast<std::uint16_t>(v))});
  return list;
}

// Lists each value's text on its own line, then the default's text.
std::string TVornix::ListHintBody(TVornixParameterID id) const {
  std::uint16_t min, max;
  GetParameterMinMaxRange(id, min, max);
  std::string body;
  for (unsigned v = min; v <= max; ++v) body += "\r\n" + GetParameterValueDesc(id, static_cast<std::uint16_t>(v));
  return body + FormatMsg("\\n\\n%s = %s", "Default", GetParameterValueDesc(id, GetParameterValueDefault(id)));
}

// Shows the range as "min .. max" plus the default. When the lowest value reads Off or Auto and at
// least two values follow it, that value is shown apart. For example, a 0..15 range with 0 = Off
// reads "Off, 1 .. 15" rather than running from Off up to 15.
std::string TVornix::RangeHintBody(TVornixParameterID id) const {
  std::uint16_t min, max;
  GetParameterMinMaxRange(id, min, max);
  const std::string minText = GetParameterValueDesc(id, min);
  const std::string defText = GetParameterValueDesc(id, GetParameterValueDefault(id));
  if (max - min < 2 || (minText != Off && minText != "Auto"))
    return FormatMsg("\\n%s: %s .. %s\\n%s: %s", "Value Range", minText, GetParameterValueDesc(id, max), "Default", defText);
  return FormatMsg("\\n%s: %s, %s .. %s\\n%s: %s", "Value Range", minText,
                   GetParameterValueDesc(id, static_cast<std::uint16_t>(min + 1)), GetParameterValueDesc(id, max), "Default",
                   defText);
}

// Returns the caption, followed by ":" and the body when there is one. The first switch chooses a
// list, range or help body by parameter. The second switch appends per-parameter notes or wraps
// them around that body, so it must come after the first.
std::string TVornix::GetParameterHint(TVornixParameterID id) const {
  if (!IsParameterExisting(id)) return {};
  std::string body;
  switch (id) {
  case Eep_Pgm_Direction_ID:
  case Eep_Pgm_Demag_Comp_ID: body = ListHintBody(id); break;
  case Eep_Pgm_Enable_Throttle_Cal_ID:
    body = ListHintBody(id) +
           FormatMsg("\\nRemove checkmark here if throttle calibration by transmitter/FC is not needed.\\nThis prevents the "
                     "ESC from entering throttle calibration mode unintentionally.");
    break;
  case Eep_Note_Array_ID: body = ExpandEscapes(MusicScriptHelpText()); break;
  default:
    // The range test relies on the ids of these parameters lying between Rampup_Pwr and
    // Pwm_Frequency_Hi in the enum.
    if (id >= Eep_Pgm_Rampup_Pwr_ID && id <= Eep_Pgm_Pwm_Frequency_Hi_ID) body = RangeHintBody(id);
    break;
  }
  switch (id) {
  case Eep_Pgm_Min_Throttle_ID:
  case Eep_Pgm_Max_Throttle_ID:
    body = FormatMsg("%s\\n%s (us)\\nDifference between MIN and MAX must not fall below %d (us)", body,
                     id == Eep_Pgm_Min_Throttle_ID ? ">= 1000" : "<= 2200", 140);
    break;
  case Eep_Pgm_Beep_Strength_ID: body += FormatMsg("\\n\\nDetermines the volume of the ESC startup beep tones."); break;
  case Eep_Pgm_Beacon_Strength_ID:
    body += FormatMsg("\\n\\nDetermines the volume of the ESC beacon and\\nDShot initiated signal tones.");
    break;
  case Eep_Pgm_LED_Control_ID:
    // Wraps the body with the two extreme values, then adds one line per hardware LED naming its
    // bit pair; LED 2 gets bits 2,3.
    body = FormatMsg("%s\\n%d = %s %s\\n%d = %s %s", body, 0, "All", Off, GetParameterMax(id), "All", On);
    for (int n = 1; n <= _HW_LED_Count(); ++n)
      body = FormatMsg("%s\\n%s%d = %s %d,%d", body, "LED", n, "Bits", 2 * n - 2, 2 * n - 1);
    break;
  default: break;
  }
  const std::string caption = ParameterCaption(id);
  // With an empty body the hint is the caption alone, with no trailing colon.
  return body.empty() ? caption : caption + ":" + body;
}

std::string TVornix::GetModeString() const { return ESCModeName(ESC_Mode()); }

std::string TVornix::GetESCLayoutRevInfoString() const {
  return _Eep_ESC_Layout() + " - " + "Rev" + ". " + FirmwareRevStr() + " - " + GetModeString();
}

std::string TVornix::GetShortInfoString() const {
  const std::string name = _Eep_Name();
  // An empty name shows as "Noname", whereas the variant below drops the name and its separator
  // instead.
  return (name.empty() ? std::string("Noname") : name) + " - " + GetESCLayoutRevInfoString();
}

std::string TVornix::GetShortInfoString2() const {
  const std::string name = _Eep_Name();
  return (name.empty() ? std::string() : name + " - ") + GetESCLayoutRevInfoString();
}

std::string TVornix::GetInfoString() const {
  // Returns an empty text once reading the setup has failed, that is, for any status at or above
  // _SetupReadFailed.
  if (FStatus >= _SetupReadFailed) return {};
  const std::string crlf = "\r\n";
  std::string text;
  text += ParameterCaption(Eep_Name_ID) + ": " + _Eep_Name() + crlf;
  text += std::string("Vornix") + " " + "Rev" + ".: " + FirmwareRevStr() + crlf;
  text += ParameterCaption(Eep_ESC_Layout_ID) + ": " + _Eep_ESC_Layout() + crlf;
  text += std::string("ESC") + " " + "Mode" + ": " + GetModeString() + crlf;
  text += std::string("ESC") + " " + "MCU" + ": " + MCU_Name() + crlf;
  // Walks every id from Direction through Pwm_Frequency_Hi and shows each valid one with its value
  // text.
  for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (IsParameterValid(id)) text += ParameterCaption(id) + ": " + GetParameterValueDesc(id, GetParameterValue(id)) + crlf;
  }
  return text;
}

// Gives the same facts as label and value pairs for the log, with the layout revision added.
// Parameters are labelled by key name and shown as raw numbers rather than captions and value
// texts.
std::vector<std::pair<std::string, std::string>> TVornix::MsgInfoPairs() const {
  std::vector<std::pair<std::string, std::string>> lines;
  if (FStatus >= _SetupReadFailed) return lines;
  lines.emplace_back(ParameterCaption(Eep_Name_ID) + ":", _Eep_Name());
  lines.emplace_back(std::string("Vornix") + " " + "Rev" + ".:", FirmwareRevStr());
  lines.emplace_back("Eep_ESC_Layout:", _Eep_ESC_Layout());
  lines.emplace_back("Eep_ESC_Mode:", GetModeString());
  lines.emplace_back("Eep_ESC_MCU:", MCU_Name());
  lines.emplace_back("Eep_Layout_Revision:", std::to_string(LayoutRev()));
  for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (IsParameterValid(id)) lines.emplace_back(ParameterKeyName(id) + ":", std::to_string(GetParameterValue(id)));
  }
  return lines;
}

void TVornix::MsgInfoString() const {
  // When logging is off, the pairs are not built at all.
  if (!LogIsOn()) return;
  for (const auto& [label, value] : MsgInfoPairs()) LogLine(label + " " + value);
}

} // namespace vornix
