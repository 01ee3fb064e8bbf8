/*
 * Writes one ESC's settings into an INI section and reads a section back into a settings object.
 * Reading happens in stages. The layout is required first, then the name and numbers are read
 * strictly through TStrictReader, which collects every offending key. Any bad key rejects the
 * whole section. The music script is parsed after that, then the optional layout and revision
 * match is checked. Finally the result is compared with and merged into the caller's object. The
 * merge's outcome may ask the user before a merge across revisions, or report a mode mismatch.
 */
#include "manager/setup_file.h"

#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "core/music_notes.h"

namespace vornix {

namespace {

const char* const kDifferentVersions =
    "Found different versions of Vornix.\\nSource: %s\\nDestination: %s\\nDo you want to transform the parameters to the "
    "best match?";
constexpr int kMissingRevision = 255;
constexpr int kNameLength = 16;

std::string ReadWithFallback(const TIniFile& ini, const std::string& section, const char* key, const char* oldKey) {
  // The current key wins. The old key is read only when the current one is absent, and it gives an
  // empty string if that is absent too.
  if (auto v = ini.Find(section, key)) return *v;
  return ini.ReadString(section, oldKey, "");
}

// Reads the keys of one section strictly: a key that is present must hold a
// plain decimal number within its range, or it is named as offending.
class TStrictReader {
public:
  TStrictReader(const TIniFile& ini, std::string section) : FIni(ini), FSection(std::move(section)) {}

  // A missing key returns the fallback without complaint. A present key that is not all digits
  // becomes -1 and so fails any range starting at 0. For example, "300" against 0..255 records
  // "key=300 (0..255)" and returns the fallback.
  std::uint16_t Value(TVornixParameterID id, int fallback, int min, int max) {
    const std::string key = ParameterKeyName(id);
    const auto text = FIni.Find(FSection, key);
    if (!text) return static_cast<std::uint16_t>(fallback);
    const int v = StrToIntIfDigits(*text, -1);
    if (v < min || v > max) {
      FBad.push_back(FormatMsg("%s=%s (%d..%d)", key, TerminalSafeLine(Trim(*text)), min, max));
      return static_cast<std::uint16_t>(fallback);
    }
    return static_cast<std::uint16_t>(v);
  }
  // The name field holds 16 characters: a longer name is refused like any
  // value out of range, never cut short silently.
  void Name(const std::string& name, TVornix& F) {
    // The length is measured after trimming. A rejected name leaves F's name untouched.
    if (Trim(name).size() > static_cast<std::size_t>(kNameLength)) FBad.push_back(FormatMsg("Eep_Name=%s (up to %d characters)", TerminalSafeLine(name), kNameLength));
    else F.Set_Eep_Name(name);
  }
  const std::vector<std::string>& Bad() const { return FBad; }

private:
  const TIniFile& FIni;
  std::string FSection;
  std::vector<std::string> FBad;
};

// Text the ESC itself delivered (its name, its layout) without control characters.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32 && c != 127) out += c;
  return out;
}

} // namespace

std::string SetupFileSection(int ESCNum) { return FormatMsg("ESC%d", ESCNum); }

std::vector<std::pair<std::string, TSetupFileValue>> SetupFileValues(const TVornix& v) {
  std::vector<std::pair<std::string, TSetupFileValue>> values;
  // After a failed flash the name is written as empty.
  values.emplace_back("Eep_Name", v.IsFlashFailed() ? std::string() : v._Eep_Name());
  values.emplace_back("Eep_ESC_Layout", v._Eep_ESC_Layout());
  values.emplace_back("Eep_ESC_Mode", static_cast<long>(v.ESC_Mode()));
  // This range takes only parameters that are valid for this ESC. The range below takes those that
  // merely exist.
  for (int i = Eep_FW_Main_Revision_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (v.IsParameterValid(id)) values.emplace_back(ParameterKeyName(id), static_cast<long>(v.GetParameterValue(id)));
  }
  for (int i = Eep_FlashCounter_ID; i <= Eep_Nondamped_Capable_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (v.IsParameterExisting(id)) values.emplace_back(ParameterKeyName(id), static_cast<long>(v.GetParameterValue(id)));
  }
  std::string script;
  // The key is left out when the note array is absent or cannot be formatted.
  if (v.IsParameterExisting(Eep_Note_Array_ID) && FormatMusicScript(v._Eep_Note_Array(), false, false, script))
    values.emplace_back("Eep_Note_Array", script);
  return values;
}

void WriteSetupSection(TIniFile& ini, const TVornix& aVornix, int ESCNum) {
  const std::string section = SetupFileSection(ESCNum);
  for (const auto& [key, value] : SetupFileValues(aVornix)) {
    // The ESC's own texts may hold control characters; a file gets none.
    if (const auto* text = std::get_if<std::string>(&value)) ini.WriteString(section, key, Printable(*text));
    else ini.WriteInteger(section, key, static_cast<int>(std::get<long>(value)));
  }
}

bool SaveSetupToIniFile_Multiple(const std::string& IniFileName, const TVornix& aVornix, int ESCNum) {
  if (IniFileName.empty()) return false;
  TIniFile ini(IniFileName);
  // The existing contents are loaded so that the other ESCs' sections are written back along with
  // this one.
  ini.Load();
  WriteSetupSection(ini, aVornix, ESCNum);
  return ini.Save();
}

bool ReadSetupFromIniFile_Multiple(const std::string& FileName, TVornix& aVornix, int ESCNum, bool& DataAvailable,
                                   bool& ESCLayoutRevMatch, std::string* Problem) {
  DataAvailable = false;
  if (FileName.empty()) return false;
  TIniFile ini(FileName);
  if (!ini.Load()) {
    // The INI file's own load error is preferred, with a generic message when it gives none.
    if (Problem) *Problem = ini.LoadError().empty() ? FormatMsg("Unable to read file \"%s\"", FileName) : ini.LoadError();
    return false;
  }
  return ReadSetupFromIniFile_Multiple(ini, aVornix, ESCNum, DataAvailable, ESCLayoutRevMatch, Problem);
}

bool ReadSetupFromIniFile_Multiple(const TIniFile& ini, TVornix& aVornix, int ESCNum, bool& DataAvailable,
                                   bool& ESCLayoutRevMatch, std::string* Problem) {
  DataAvailable = false;
  if (Problem) Problem->clear();
  // A target whose own settings were not read cannot be merged into, so DataAvailable stays false.
  if (aVornix.ReadSettingResult() != _SetupReadSuccess) return false;
  // F starts from defaults, and every key the file lacks keeps F's default.
  TVornix F;
  const std::string section = SetupFileSection(ESCNum);
  if (!ini.SectionExists(section)) return false;
  DataAvailable = true;

  const std::string name = ReadWithFallback(ini, section, "Eep_Name", "Name");
  ReadWithFallback(ini, section, "Eep_ESC_MCU", "Eep_BESC_MCU");
  const std::string layout = ReadWithFallback(ini, section, "Eep_ESC_Layout", "Eep_BESC_Layout");
  // The layout decides which parameters F has, so without a usable layout nothing further can be
  // read.
  if (layout.empty() || !F.SetLayout(Printable(layout))) {
    if (Problem) *Problem = FormatMsg("[%s] holds no ESC layout (Eep_ESC_Layout)", section);
    return false;
  }
  TStrictReader read(ini, section);
  read.Name(Printable(name), F);
  // A calibration belongs to the hardware it was measured on.
  const bool sameLayout = F._Eep_ESC_Layout() == aVornix._Eep_ESC_Layout();

  // The revisions first: the file's layout revision decides which keys follow.
  for (TVornixParameterID id : {Eep_FW_Main_Revision_ID, Eep_FW_Sub_Revision_ID, Eep_Layout_Revision_ID})
    F.SetParameterValue(id, read.Value(id, kMissingRevision, 0, 255));
  // The range is a fixed 0..255 here, and a missing key keeps F's default.
  for (int i = Eep_FlashCounter_ID; i <= Eep_Nondamped_Capable_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    if (F.IsParameterExisting(id)) F.SetParameterValue(id, read.Value(id, F.GetParameterValue(id), 0, 255));
  }
  for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    // The current sense calibration is skipped when the layouts differ. sameLayout is also passed
    // to Compare and MergeFrom below.
    if (!F.IsParameterValid(id) || (id == Eep_Pgm_Curr_Sense_Cal_ID && !sameLayout)) continue;
    F.SetParameterValue(id, read.Value(id, F.GetParameterValue(id), F.GetParameterMin(id), F.GetParameterMax(id)));
  }
  if (!read.Bad().empty()) {
    // Nothing of a file with bad values is taken: a half-applied file is worse than none.
    if (Problem) {
      *Problem = FormatMsg("[%s] holds values out of range or not numbers:", section);
      for (const auto& bad : read.Bad()) *Problem += "\n" + bad;
    }
    return false;
  }
  // The note script is read only from layout revision 41 on. Its config parameter is split into a
  // high nibble and a low nibble for the parser.
  if (F._Eep_Layout_Revision() >= 41) {
    const std::string script = ini.ReadString(section, "Eep_Note_Array", "");
    if (!script.empty()) {
      const int config = F.GetParameterValue(Eep_Note_Config_ID);
      TNoteArray notes{};
      std::string error;
      // A parse failure does not fail the read. F keeps its default notes, and an error is shown
      // only when the parser gave a message.
      if (ParseMusicScript(script, config >> 4, config & 0x0F, 1, nullptr, notes, &error)) F.Set_Eep_Note_Array(notes);
      else if (!error.empty()) ShowError(error);
    }
  }

  // When the flag is false on entry it is neither checked nor changed.
  if (ESCLayoutRevMatch) {
    ESCLayoutRevMatch = F._Eep_ESC_Layout() == aVornix._Eep_ESC_Layout() &&
                        F._Eep_Layout_Revision() == aVornix._Eep_Layout_Revision() && F.FirmwareRev() == aVornix.FirmwareRev();
    if (!ESCLayoutRevMatch) return false;
  }

  // When nothing under these flags differs, there is nothing to merge, and the read counts as a
  // success.
  if (aVornix.Compare(&F, true, true, true, true, sameLayout, true, false)) return true;
  // The result of this first MergeFrom call, made with the last flag true, decides on the question
  // and the error. The call at the end, made with false, does the merge.
  const TMergeResult simulated = aVornix.MergeFrom(F, true, true, true, true, sameLayout, true, true);
  if (simulated == _MergeSucceededByDifferentRev &&
      !AskYesNo(FormatMsg(TFmt::Trusted(kDifferentVersions), F.GetESCLayoutRevInfoString(), aVornix.GetESCLayoutRevInfoString())))
    return true;
  if (simulated == _MergeFailedByMode) ShowErrorAndAbort("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match.");
  aVornix.MergeFrom(F, true, true, true, true, sameLayout, true, false);
  return true;
}

std::string ProposedSetupFileName(const TVornix& aVornix, int year, int month, int day, bool IsMultiple) {
  // The year is reduced modulo 100, and each date part is padded to two digits, so a single-digit
  // month gets a leading zero.
  return FormatMsg("Vornix32_%s_%s.%s", SanitizeFileName(aVornix.GetShortInfoString2()),
                   FormatMsg("%.2d%.2d%.2d", year % 100, month, day), IsMultiple ? "ixi" : "ini");
}

} // namespace vornix
