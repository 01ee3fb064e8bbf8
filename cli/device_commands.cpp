// The commands that talk to ESCs: info, read, write and set.
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/format.h"
#include "base/text.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "core/music_notes.h"
#include "manager/flash_state.h"
#include "manager/setup_file.h"

namespace vornix::cli {

namespace {

// Settings count only when the ESC's read result is _SetupReadSuccess. Read skips all others, and
// info then shows empty firmware, layout and name for them.
bool GoodSettings(const TVornix& s) { return s.ReadSettingResult() == _SetupReadSuccess; }

// Uses the same key/value pairs a settings file holds. Strings stay JSON strings and every other
// value becomes a JSON number, so --json output carries the .ini keys.
nlohmann::json SettingsJson(const TVornix& s) {
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& [key, value] : SetupFileValues(s)) {
    if (const auto* text = std::get_if<std::string>(&value)) settings[key] = *text;
    else settings[key] = std::get<long>(value);
  }
  return settings;
}

// Writes one ESC in settings-file form: a section header built from the slot, then a key=value
// line per setting.
void PrintSection(std::ostream& out, const TVornix& s, int slot) {
  out << "[" << SetupFileSection(slot) << "]\n";
  for (const auto& [key, value] : SetupFileValues(s)) {
    out << key << "=";
    // Name bytes are the ESC's own: they must neither start a line of their own nor drive the terminal.
    if (const auto* text = std::get_if<std::string>(&value)) out << TerminalSafeLine(*text);
    else out << std::get<long>(value);
    out << "\n";
  }
}

// An empty Out means the settings are printed instead of saved.
struct TReadArgs {
  std::string Out;
};

// TextValue binds the row to a.Out, so parsing the arguments fills the struct directly.
TOptionRows ReadOptions(TReadArgs& a) {
  return {{{"-o", "--out"}, "FILE", "save a settings file: .ini holds one ESC, .ixi several", TextValue(a.Out)}};
}

struct TWriteArgs {
  std::string In;
};

TOptionRows WriteOptions(TWriteArgs& a) {
  return {{{"--in"}, "FILE", "the settings file: .ini (section ESC0) or .ixi (ESC1..ESC8)", TextValue(a.In)}};
}

// Compares only the last suffix-length characters, through SameText. A text shorter than the
// suffix, such as an empty --out, never matches.
bool EndsWith(const std::string& text, const char* suffix) {
  const std::string s(suffix);
  return text.size() >= s.size() && SameText(text.substr(text.size() - s.size()), s);
}

} // namespace

// Builds the rows against a static dummy so the help text can list the options; nothing ever reads
// the values written there.
TOptionRows ReadCommandOptions() {
  static TReadArgs unused;
  return ReadOptions(unused);
}

TOptionRows WriteCommandOptions() {
  static TWriteArgs unused;
  return WriteOptions(unused);
}

std::string SetCommandDetails() {
  return "    KEY is a settings-file key (Eep_Pgm_Rampup_Pwr, Eep_Name, Eep_Note_Array ...; see vornix read),\n"
         "    VALUE a decimal number in the parameter's range, a name of up to 16 characters or a tune\n";
}

namespace {

// Each key of a JSON object as a line "  key: value".
void PrintFields(std::ostream& out, const nlohmann::json& fields, std::initializer_list<const char*> keys) {
  // Keys the object lacks are skipped. Strings go through TerminalSafeLine; any other value is
  // printed as its JSON dump.
  for (const char* key : keys) {
    if (!fields.contains(key)) continue;
    const auto& v = fields[key];
    out << "  " << key << ": " << (v.is_string() ? TerminalSafeLine(v.get<std::string>()) : v.dump()) << "\n";
  }
}

} // namespace

int RunInfoCommand(TCliContext& context) {
  if (!context.Options.Args.empty()) {
    context.Err << "vornix: info takes no arguments\n";
    return kExitUsage;
  }
  // The result of Open is kept rather than returned at once, so a controller that answered is
  // still printed when no ESC could be reached after it.
  TDeviceSession session(context);
  const int opened = session.Open();
  // A controller is told as soon as it answered, also when no ESC can be
  // reached through it.
  if (const TFCIdentity who = session.ControllerIdentity(); who.Known()) {
    const nlohmann::json controller = ControllerJson(who);
    if (context.Options.Json) {
      context.Json.Put({{"controller", controller}});
    } else {
      context.Out << "controller\n";
      PrintFields(context.Out, controller, {"variant", "version", "api", "board", "target"});
    }
  }
  if (opened) return opened;
  if (int code = session.FindEscs()) return code;
  // In JSON mode every ESC is collected into one array that is put once; text mode prints each ESC
  // as it goes.
  nlohmann::json escs = nlohmann::json::array();
  for (int n : session.Slots()) {
    const nlohmann::json e = EscInfoJson(session.Manager(), n);
    if (context.Options.Json) {
      escs.push_back(e);
    } else {
      context.Out << "ESC#" << n << "\n";
      PrintFields(context.Out, e, {"mcu", "bootloader", "firmware", "layout", "name", "state"});
    }
  }
  if (context.Options.Json) context.Json.Put({{"escs", escs}});
  return kExitOk;
}

int RunReadCommand(TCliContext& context) {
  TReadArgs a;
  std::vector<std::string> positional;
  std::string error;
  // When parsing succeeds but positional arguments are left over, error is still empty, so the
  // message names the first of them.
  if (!ParseCommandArgs(context.Options.Args, 0, ReadOptions(a), positional, error) || !positional.empty()) {
    if (error.empty()) error = "unknown argument \"" + positional[0] + "\"";
    context.Err << "vornix: read: " << TerminalSafeText(error) << " (read [--out FILE.ini|FILE.ixi])\n";
    return kExitUsage;
  }
  // An empty --out is neither .ini nor .ixi but passes the check below, since that check only runs
  // for a given name.
  const bool single = EndsWith(a.Out, ".ini");
  if (!a.Out.empty() && !single && !EndsWith(a.Out, ".ixi")) {
    context.Err << "vornix: read: --out names a .ini or .ixi file\n";
    return kExitUsage;
  }
  TDeviceSession session(context);
  if (int code = session.Open()) return code;
  if (int code = session.FindEscs()) return code;
  TVornixInterfaceManager& m = session.Manager();
  std::vector<int> good;
  bool unreadable = false;
  // Each unreadable slot is reported with its flash state and skipped. The run still saves or
  // prints the readable ones, then exits with kExitFailed.
  for (int n : session.Slots()) {
    if (GoodSettings(m.VornixStoredOf(n))) {
      good.push_back(n);
    } else {
      unreadable = true;
      context.Err << FormatMsg("ESC#%d: settings not readable (%s)", n, FlashStateName(FlashStateOf(m.VornixStoredOf(n))))
                  << "\n";
    }
  }
  if (!a.Out.empty()) {
    // A .ini file holds exactly one section, so no readable ESC and two or more readable ESCs both
    // fail here.
    if (single && good.size() != 1) {
      context.Err << "vornix: read: a .ini file holds one ESC; choose it with --esc or save a .ixi file\n";
      return kExitUsage;
    }
    // A refused overwrite counts as a usage exit.
    if (!OverwriteConfirmed(a.Out)) return kExitUsage;
    TIniFile ini(a.Out);
    // A .ini file gets the section for number 0; a .ixi file gets one section per slot number, so
    // slots 1 and 3 give two sections, for 1 and 3.
    for (int n : good) WriteSetupSection(ini, m.VornixStoredOf(n), single ? 0 : n);
    if (!ini.Save()) {
      ReportWriteError(context, a.Out);
      return kExitFailed;
    }
  } else if (context.Options.Json) {
    nlohmann::json escs = nlohmann::json::array();
    for (int n : good) escs.push_back({{"slot", n}, {"settings", SettingsJson(m.VornixStoredOf(n))}});
    context.Json.Put({{"escs", escs}});
  } else {
    // A blank line goes between sections, never before the first.
    for (std::size_t i = 0; i < good.size(); ++i) {
      if (i > 0) context.Out << "\n";
      PrintSection(context.Out, m.VornixStoredOf(good[i]), good[i]);
    }
  }
  return unreadable ? kExitFailed : kExitOk;
}

int RunWriteCommand(TCliContext& context) {
  TWriteArgs a;
  std::vector<std::string> positional;
  std::string error;
  // A missing --in is a usage error as well; the message below then asks for it instead of naming
  // an argument.
  if (!ParseCommandArgs(context.Options.Args, 0, WriteOptions(a), positional, error) || !positional.empty() || a.In.empty()) {
    if (error.empty()) error = positional.empty() ? "needs --in FILE" : "unknown argument \"" + positional[0] + "\"";
    context.Err << "vornix: write: " << TerminalSafeText(error) << " (write --in FILE)\n";
    return kExitUsage;
  }
  TIniFile file(a.In);
  if (!file.Load()) {
    // The file's own load error is preferred; a generic message naming the file is used only when
    // it gives none.
    context.Err << TerminalSafeText(file.LoadError().empty() ? FormatMsg("Unable to read file \"%s\"", a.In) : file.LoadError())
                << "\n";
    return kExitFailed;
  }
  // The content decides the mode, not the extension: any file holding section 0 is written as one
  // ESC's settings.
  const bool single = file.SectionExists(SetupFileSection(0));
  TDeviceSession session(context);
  if (int code = session.Open()) return code;
  if (int code = session.FindEscs()) return code;
  // Selection happens before the file is applied, so a slot whose settings cannot be written stops
  // the run before anything is read into it.
  if (int code = session.SelectForWrite()) return code;
  TVornixInterfaceManager& m = session.Manager();
  bool available = false, match = false;
  if (single) {
    // One ESC's settings for the master; the slaves take them by the merge options.
    std::string problem;
    // Section 0 goes into the working settings, and WriteSetupAll(true) then writes from them.
    if (!ReadSetupFromIniFile_Multiple(file, m.VornixWork(), 0, available, match, &problem))
      return session.OperationFailed(FormatMsg("Read Setups from \"%s\" failed", a.In) + (problem.empty() ? "" : "\n" + problem));
    return ReportWrite(context, session, m.WriteSetupAll(true));
  }
  bool any = false;
  // Section n goes into slot n's stored settings. A failure while data was available ends the run;
  // a missing section only warns and goes on. any records whether at least one slot read its data,
  // and only then does the write below happen.
  for (int n : session.Slots()) {
    std::string problem;
    if (ReadSetupFromIniFile_Multiple(file, m.VornixStoredOf(n), n, available, match, &problem)) any = true;
    else if (available)
      return session.OperationFailed(FormatMsg("ESC# %d :\\n\\tRead failed.", n) + (problem.empty() ? "" : "\n" + problem));
    else context.Err << TerminalSafeText(FormatMsg("ESC# %d :\\n\\tNo data available to read.", n)) << "\n";
  }
  if (!any) return session.OperationFailed(FormatMsg("No settings for the selected ESCs in \"%s\"", a.In));
  return ReportWrite(context, session, m.WriteSetupAll(false));
}

namespace {

// Id stays Eep_Invalid_ID until the key is parsed. Text keeps the raw value; Number is filled only
// for numeric settings.
struct TSetting {
  std::string Key;
  TVornixParameterID Id = Eep_Invalid_ID;
  std::string Text;
  long Number = 0;
};

// KEY=VALUE with a settings-file key; false with the reason.
bool ParseSetting(const std::string& arg, TSetting& out, std::string& error) {
  // Splits at the first '=', so a value may itself contain '='. "=5" is rejected, but "Eep_Name="
  // passes with empty text.
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) {
    error = "\"" + arg + "\" is no KEY=VALUE";
    return false;
  }
  out.Key = arg.substr(0, eq);
  out.Text = arg.substr(eq + 1);
  out.Id = ParameterIdByKeyName(out.Key);
  // A name or tune is accepted here as any text; ApplySetting checks it against the ESC.
  if (out.Id == Eep_Name_ID || out.Id == Eep_Note_Array_ID) return true;
  // Only ids between Eep_Pgm_Direction_ID and Eep_Pgm_Pwm_Frequency_Hi_ID, inclusive, are numeric
  // settings that can be changed.
  if (out.Id < Eep_Pgm_Direction_ID || out.Id > Eep_Pgm_Pwm_Frequency_Hi_ID) {
    error = "\"" + out.Key + "\" is no setting that can be changed (see vornix read)";
    return false;
  }
  std::int64_t value = 0;
  // WholeValue returns a checker that is applied to the text, limited here to 0..65535. On failure
  // the reason gets the key prefixed and the bad text appended, e.g. "KEY <reason>, not \"abc\"".
  if (!WholeValue(0, 65535, value)(out.Text, error)) {
    error = out.Key + " " + error + ", not \"" + out.Text + "\"";
    return false;
  }
  out.Number = static_cast<long>(value);
  return true;
}

// Puts the setting into an ESC's settings; false with the reason.
bool ApplySetting(TVornix& s, const TSetting& setting, std::string& error) {
  if (setting.Id == Eep_Name_ID) {
    // The limit counts bytes of the string, not characters.
    if (setting.Text.size() > 16) {
      error = "Eep_Name takes up to 16 characters";
      return false;
    }
    if (!s.Set_Eep_Name(setting.Text)) {
      error = s.LastMessage();
      return false;
    }
    return true;
  }
  if (setting.Id == Eep_Note_Array_ID) {
    if (!s.IsParameterValid(Eep_Note_Config_ID)) {
      error = "this ESC has no start-up music";
      return false;
    }
    // The parameter's high four bits and low four bits go to ParseMusicScript as two separate
    // values: 0x35 gives 3 and 5.
    const int config = s.GetParameterValue(Eep_Note_Config_ID);
    TNoteArray notes{};
    if (!ParseMusicScript(setting.Text, config >> 4, config & 0x0F, 1, nullptr, notes, &error)) {
      if (error.empty()) error = "Eep_Note_Array takes a tune, not \"" + setting.Text + "\"";
      return false;
    }
    s.Set_Eep_Note_Array(notes);
    return true;
  }
  // ParseSetting kept Number within 0..65535, so this cast does not change the value.
  const auto v = static_cast<std::uint16_t>(setting.Number);
  if (!s.IsParameterValid(setting.Id)) {
    error = setting.Key + " is no setting of this ESC";
    return false;
  }
  // The range is the ESC's own, and the error shows that ESC's minimum and maximum.
  if (!s.IsParameterValueInRange(setting.Id, v)) {
    error = FormatMsg("%s takes %u..%u on this ESC, not %u", setting.Key, s.GetParameterMin(setting.Id),
                      s.GetParameterMax(setting.Id), v);
    return false;
  }
  s.SetParameterValue(setting.Id, v);
  return true;
}

} // namespace

int RunSetCommand(TCliContext& context) {
  std::vector<TSetting> settings;
  // Every argument is parsed before any connection is made, so a malformed one fails without
  // touching the device.
  for (const auto& arg : context.Options.Args) {
    TSetting setting;
    std::string error;
    if (!ParseSetting(arg, setting, error)) {
      context.Err << "vornix: set: " << TerminalSafeText(error) << "\n";
      return kExitUsage;
    }
    settings.push_back(setting);
  }
  if (settings.empty()) {
    context.Err << "vornix: set needs KEY=VALUE ... (see vornix set --help)\n";
    return kExitUsage;
  }
  TDeviceSession session(context);
  if (int code = session.Open()) return code;
  if (int code = session.FindEscs()) return code;
  if (int code = session.SelectForWrite()) return code;
  TVornixInterfaceManager& m = session.Manager();
  // Each ESC keeps its own settings but for the ones named.
  for (int n : session.Slots()) {
    for (const auto& setting : settings) {
      std::string error;
      if (!ApplySetting(m.VornixStoredOf(n), setting, error)) {
        context.Err << "vornix: set: " << TerminalSafeText(FormatMsg("ESC#%d: %s", n, error)) << "\n";
        return kExitUsage;
      }
    }
  }
  return ReportWrite(context, session, m.WriteSetupAll(false));
}

} // namespace vornix::cli
