#include "manager/setup_file.h"

#include "base/format.h"
#include "base/user_interaction.h"
#include "core/music_notes.h"

namespace vornix {

namespace {

const char* const kDifferentVersions =
    "Found different versions of Vornix.\\nSource: %s\\nDestination: %s\\nDo you want to transform the parameters to the "
    "best match?";
constexpr int kMissingRevision = 255;

std::string ReadWithFallback(const TIniFile& ini, const std::string& section, const char* key, const char* oldKey) {
  if (auto v = ini.Find(section, key)) return *v;
  return ini.ReadString(section, oldKey, "");
}

// A stored value, or the fallback when the key is missing or holds no 16-bit number.
std::uint16_t ReadValue(const TIniFile& ini, const std::string& section, TVornixParameterID id, int fallback) {
  const int v = ini.ReadInteger(section, ParameterKeyName(id), fallback);
  return static_cast<std::uint16_t>(v >= 0 && v <= 0xFFFF ? v : fallback);
}

} // namespace

std::string SetupFileSection(int ESCNum) { return FormatMsg("ESC%d", ESCNum); }

std::vector<std::pair<std::string, TSetupFileValue>> SetupFileValues(const TVornix& v) {
  std::vector<std::pair<std::string, TSetupFileValue>> values;
  values.emplace_back("Eep_Name", v.IsFlashFailed() ? std::string() : v._Eep_Name());
  values.emplace_back("Eep_ESC_Layout", v._Eep_ESC_Layout());
  values.emplace_back("Eep_ESC_Mode", static_cast<long>(v.ESC_Mode()));
  for (int i = Eep_FW_Main_Revision_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (v.IsParameterValid(id)) values.emplace_back(ParameterKeyName(id), static_cast<long>(v.GetParameterValue(id)));
  }
  for (int i = Eep_FlashCounter_ID; i <= Eep_Nondamped_Capable_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (v.IsParameterExisting(id)) values.emplace_back(ParameterKeyName(id), static_cast<long>(v.GetParameterValue(id)));
  }
  std::string script;
  if (v.IsParameterExisting(Eep_Note_Array_ID) && FormatMusicScript(v._Eep_Note_Array(), false, false, script))
    values.emplace_back("Eep_Note_Array", script);
  return values;
}

void WriteSetupSection(TIniFile& ini, const TVornix& aVornix, int ESCNum) {
  const std::string section = SetupFileSection(ESCNum);
  for (const auto& [key, value] : SetupFileValues(aVornix)) {
    if (const auto* text = std::get_if<std::string>(&value)) ini.WriteString(section, key, *text);
    else ini.WriteInteger(section, key, static_cast<int>(std::get<long>(value)));
  }
}

bool SaveSetupToIniFile_Multiple(const std::string& IniFileName, const TVornix& aVornix, int ESCNum) {
  if (IniFileName.empty()) return false;
  TIniFile ini(IniFileName);
  ini.Load();
  WriteSetupSection(ini, aVornix, ESCNum);
  return ini.Save();
}

bool ReadSetupFromIniFile_Multiple(const std::string& FileName, TVornix& aVornix, int ESCNum, bool& DataAvailable,
                                   bool& ESCLayoutRevMatch) {
  DataAvailable = false;
  if (FileName.empty()) return false;
  TIniFile ini(FileName);
  if (!ini.Load()) return false;
  return ReadSetupFromIniFile_Multiple(ini, aVornix, ESCNum, DataAvailable, ESCLayoutRevMatch);
}

bool ReadSetupFromIniFile_Multiple(const TIniFile& ini, TVornix& aVornix, int ESCNum, bool& DataAvailable,
                                   bool& ESCLayoutRevMatch) {
  DataAvailable = false;
  if (aVornix.ReadSettingResult() != _SetupReadSuccess) return false;
  TVornix F;
  const std::string section = SetupFileSection(ESCNum);
  if (!ini.SectionExists(section)) return false;
  DataAvailable = true;

  const std::string name = ReadWithFallback(ini, section, "Eep_Name", "Name");
  ReadWithFallback(ini, section, "Eep_ESC_MCU", "Eep_BESC_MCU");
  const std::string layout = ReadWithFallback(ini, section, "Eep_ESC_Layout", "Eep_BESC_Layout");
  if (layout.empty() || !F.SetLayout(layout)) return false;
  F.Set_Eep_Name(name);
  // A calibration belongs to the hardware it was measured on.
  const bool sameLayout = F._Eep_ESC_Layout() == aVornix._Eep_ESC_Layout();

  // The revisions first: the file's layout revision decides which keys follow.
  for (TVornixParameterID id : {Eep_FW_Main_Revision_ID, Eep_FW_Sub_Revision_ID, Eep_Layout_Revision_ID})
    F.SetParameterValue(id, ReadValue(ini, section, id, kMissingRevision));
  for (int i = Eep_FlashCounter_ID; i <= Eep_Nondamped_Capable_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (F.IsParameterExisting(id)) F.SetParameterValue(id, ReadValue(ini, section, id, F.GetParameterValue(id)));
  }
  for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (!F.IsParameterValid(id) || (id == Eep_Pgm_Curr_Sense_Cal_ID && !sameLayout)) continue;
    F.SetParameterValue(id, ReadValue(ini, section, id, F.GetParameterValue(id)));
  }
  if (F._Eep_Layout_Revision() >= 41) {
    const std::string script = ini.ReadString(section, "Eep_Note_Array", "");
    if (!script.empty()) {
      const int config = F.GetParameterValue(Eep_Note_Config_ID);
      TNoteArray notes{};
      std::string error;
      if (ParseMusicScript(script, config >> 4, config & 0x0F, 1, nullptr, notes, &error)) F.Set_Eep_Note_Array(notes);
      else if (!error.empty()) ShowError(error);
    }
  }

  if (ESCLayoutRevMatch) {
    ESCLayoutRevMatch = F._Eep_ESC_Layout() == aVornix._Eep_ESC_Layout() &&
                        F._Eep_Layout_Revision() == aVornix._Eep_Layout_Revision() && F.FirmwareRev() == aVornix.FirmwareRev();
    if (!ESCLayoutRevMatch) return false;
  }

  if (aVornix.Compare(&F, true, true, true, true, sameLayout, true, false)) return true;
  const TMergeResult simulated = aVornix.MergeFrom(F, true, true, true, true, sameLayout, true, true);
  if (simulated == _MergeSucceededByDifferentRev &&
      !AskYesNo(FormatMsg(TFmt::Trusted(kDifferentVersions), F.GetESCLayoutRevInfoString(), aVornix.GetESCLayoutRevInfoString())))
    return true;
  if (simulated == _MergeFailedByMode) ShowErrorAndAbort("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match.");
  aVornix.MergeFrom(F, true, true, true, true, sameLayout, true, false);
  return true;
}

} // namespace vornix
