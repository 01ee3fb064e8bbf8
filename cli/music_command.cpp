/*
 * Implements the "music" command and its three sub-commands. "wav" renders a tune script into a
 * WAV file. "get" prints the tune and tempo stored on each ESC found. "set" writes one script to
 * every ESC found. The wav path gathers tunes through TunesFrom, parses each with ParseMusicScript
 * into one shared sounds array, and renders that array once. get and set open a device session and
 * check every slot with MusicUnavailable first; set then routes the tune through the music editor
 * set before writing. MusicOptions supplies the same option rows to the argument parsers and to
 * the help, filtered by each row's scope.
 */
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/app_folders.h"
#include "base/format.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "core/music_notes.h"
#include "core/music_script_file.h"
#include "manager/flash_state.h"
#include "manager/music_editor_set.h"

namespace vornix::cli {

namespace {

struct TWaveName {
  const char* Name;
  TMusicWaveform Wave;
};
// Maps each --wave choice to its waveform; the same names build the choice list in MusicOptions,
// so a name added here is both accepted and listed.
constexpr TWaveName kWaveNames[] = {{"sine", wfSine}, {"sawtooth", wfSawtooth}, {"triangle", wfTriangle}, {"pulse", wfPulse}};

// -1: not given.
struct TMusicArgs {
  std::string Out;
  // The value -1 lets each sub-command tell an omitted option from an explicit 0: wav then falls
  // back to 8 and 0, while set keeps the ESC's own value.
  int Length = -1, Interval = -1;
  std::string Wave = "sawtooth";
  bool Lower = false;
  bool Off = false;
};

// The rows of one sub-command, or of all for the help (sub empty).
TOptionRows MusicOptions(TMusicArgs& a, const std::string& sub) {
  std::vector<std::string> waves;
  for (const auto& w : kWaveNames) waves.push_back(w.Name);
  TOptionRows rows = {
      {{"-o", "--out"}, "OUT.wav", "the WAV file to write (asks before replacing one)", TextValue(a.Out), "wav"},
      {{"--length"},
       "L",
       "tempo: note length factor in eighths, 0..15 (wav: default 8; set: default the ESC's own, 8 when its music was "
       "off)",
       WholeValue(0, 15, a.Length)},
      {{"--interval"},
       "I",
       "gap after each note in 32nds of it, 0..15 (wav: default 0; set: default the ESC's own, 0 when its music was "
       "off)",
       WholeValue(0, 15, a.Interval)},
      {{"--wave"}, "NAME", "waveform, " + ChoiceList(waves) + " (default sawtooth)", ChoiceValue(waves, a.Wave), "wav"},
      {{"--lower"}, "", "play one octave lower", SwitchValue(a.Lower), "wav"},
      {{"--off"}, "", "switch the music off; the ESC keeps the tune for later", SwitchValue(a.Off), "set"},
  };
  // A row with an empty Scope is shared by every sub-command, and a scoped row is kept only for
  // its own, so "set" gets --length, --interval and --off but no -o, --wave or --lower.
  if (!sub.empty()) std::erase_if(rows, [&sub](const TOptionRow& row) { return !row.Scope.empty() && row.Scope != sub; });
  return rows;
}

struct TTune {
  int Slot;
  std::string Script;
  int Length;
  int Interval;
};

// A path, not a tune: a tune has no dots, no slashes but in "1/" and no
// backslashes.
bool LooksLikePath(const std::string& text) {
  std::string rest;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The '1' of a "1/" pair is dropped and ++i also skips its slash, so "C1/4" leaves "C4", with
    // no path sign in it.
    if (text[i] == '1' && i + 1 < text.size() && text[i + 1] == '/') ++i;
    else rest += text[i];
  }
  // Any slash, dot, backslash or tilde left over marks a path, e.g. "tunes/a" or "~x".
  return rest.find_first_of("/.\\~") != std::string::npos;
}

// SCRIPT is the script itself, a file holding one, or a music file of the
// editor ("MUSIC#n" sections), whose tunes are mixed. False after an error
// was printed.
bool TunesFrom(TCliContext& context, const std::string& script, int length, int interval, std::vector<TTune>& tunes,
               std::string& source) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(script, ec);
  // A missing file whose text has no path signs is the script itself, one tune in slot 1 with the
  // caller's tempo; a missing path-like name falls through so that reading it reports the error.
  if (!exists && !LooksLikePath(script)) {
    source = "script";
    tunes = {{1, script, length, interval}};
    return true;
  }
  const auto data = ReadInputFile(context, script, kMusicFileLimit);
  if (!data) return false;
  const std::string text(data->begin(), data->end());
  TIniFile ini;
  ini.LoadFromText(text);
  // Slots 1 to 8; a section with blank NOTES is skipped, and absent tempo keys default to length 8
  // and interval 0, not to the command's options.
  for (int slot = 1; slot <= 8; ++slot) {
    const std::string section = MusicScriptSection(slot);
    if (!ini.SectionExists(section)) continue;
    const std::string notes = Trim(ini.ReadString(section, "NOTES", ""));
    if (notes.empty()) continue;
    tunes.push_back(
        {slot, notes, ReadMusicNoteValue(ini, section, "NOTE_LENGTH", 8), ReadMusicNoteValue(ini, section, "NOTE_INTERVAL", 0)});
  }
  // Any INI section, even with no usable NOTES, makes the input a music file; tunes may then be
  // empty, which RunMusicWav reports as no script commands. Only text without sections is used
  // whole as one script.
  if (!tunes.empty() || !ini.Sections().empty()) {
    source = "music file";
    return true;
  }
  source = "script file";
  tunes = {{1, text, length, interval}};
  return true;
}

int RunMusicWav(TCliContext& context) {
  TMusicArgs a;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseCommandArgs(context.Options.Args, 1, MusicOptions(a, "wav"), positional, error)) {
    context.Err << "vornix: music wav: " << TerminalSafeText(error) << "\n";
    return kExitUsage;
  }
  if (positional.size() != 1 || a.Out.empty()) {
    context.Err << "vornix: music wav needs one SCRIPT and -o OUT.wav\n";
    return kExitUsage;
  }
  if (a.Length < 0) a.Length = 8;
  if (a.Interval < 0) a.Interval = 0;
  TMusicWaveform wave = wfSawtooth;
  // A name matching no entry leaves sawtooth.
  for (const auto& w : kWaveNames)
    if (a.Wave == w.Name) wave = w.Wave;

  std::string source;
  std::vector<TTune> tunes;
  if (!TunesFrom(context, positional[0], a.Length, a.Interval, tunes, source)) return kExitFailed;
  TSoundsArray sounds;
  nlohmann::json escs = nlohmann::json::array();
  for (const auto& tune : tunes) {
    TNoteArray notes;
    std::string parseError;
    // Every tune adds to the same sounds array, passing its own slot; the first tune that fails
    // stops the command before anything is written.
    if (!ParseMusicScript(tune.Script, tune.Length, tune.Interval, tune.Slot, &sounds, notes, &parseError)) {
      if (parseError.empty()) parseError = FormatMsg("No Script commands for ESC#%d found.", tune.Slot);
      context.Err << TerminalSafeText(parseError) << "\n";
      return kExitFailed;
    }
    int count = 0;
    for (auto b : notes) count += b != kNoNote;
    // Length takes the high nibble: length 8 with interval 2 gives 8*16+2 = 130, the layout
    // RunMusicGet unpacks with >> 4 and & 0x0F.
    escs.push_back({{"slot", tune.Slot}, {"notes", count}, {"config", tune.Length * 16 + tune.Interval}});
  }
  // Reached only when a music file had sections but no tune with NOTES.
  if (tunes.empty()) {
    context.Err << "No Script commands found.\n";
    return kExitFailed;
  }
  // A single tune renders its own slot; several pass slot 0, the mixed case of a music file.
  const int slot = tunes.size() == 1 ? tunes[0].Slot : 0;
  const std::string wav = MusicWavBytes(sounds, slot, a.Lower, wave);
  if (wav.empty()) {
    // Very short notes at the slowest tempo last 0 ms each.
    context.Err << "vornix: music wav: the tune is shorter than one sample; nothing to write\n";
    return kExitFailed;
  }
  ConfirmOverwrite(a.Out);
  if (!WriteFileAtomically(a.Out, wav)) {
    ReportWriteError(context, a.Out);
    return kExitFailed;
  }
  // Counts 16-bit samples after a 46-byte header: an 88,246-byte file holds 44,100 samples, shown
  // as 44100*1000/44100 = 1000 ms.
  const std::uint64_t samples = (wav.size() - 46) / 2;
  if (context.Options.Json) {
    nlohmann::json doc = {
        {"ok", true}, {"file", a.Out}, {"source", source}, {"samples", samples}, {"ms", samples * 1000 / 44100}, {"escs", escs}};
    context.Json.Put(doc);
  } else {
    context.Out << "wrote " << TerminalSafeText(a.Out) << ": " << samples << " samples (" << samples * 1000 / 44100
                << " ms) from " << tunes.size() << (tunes.size() == 1 ? " tune" : " tunes") << "\n";
  }
  return kExitOk;
}

// An ESC whose tune cannot be read or written: its settings did not read,
// or its firmware plays no start-up music. Empty when it can.
std::string MusicUnavailable(const TVornix& s, int slot) {
  if (s.ReadSettingResult() != _SetupReadSuccess)
    return FormatMsg("ESC#%d: settings not readable (%s)", slot, FlashStateName(FlashStateOf(s)));
  // The note array parameter being invalid is read as firmware without start-up music.
  if (!s.IsParameterValid(Eep_Note_Array_ID)) return FormatMsg("ESC#%d: this ESC has no start-up music", slot);
  return {};
}

int RunMusicGet(TCliContext& context) {
  if (context.Options.Args.size() > 1) {
    context.Err << "vornix: music get takes no arguments\n";
    return kExitUsage;
  }
  TDeviceSession session(context);
  if (int code = session.Open()) return code;
  if (int code = session.FindEscs()) return code;
  TVornixInterfaceManager& m = session.Manager();
  bool failed = false;
  nlohmann::json escs = nlohmann::json::array();
  for (int n : session.Slots()) {
    const TVornix& s = m.VornixStoredOf(n);
    // An unavailable ESC is reported and marks the run failed, but the remaining slots are still
    // listed.
    if (const std::string why = MusicUnavailable(s, n); !why.empty()) {
      context.Err << why << "\n";
      failed = true;
      continue;
    }
    const TVornixMusic music = VornixMusic(s);
    std::string script, error;
    // A format error marks the run failed, yet the ESC is still printed, with an empty script.
    if (!FormatMusicScript(music.Eep_Note_Array, m.ShowNumeratorInMusicScript(), m.ShowSpacesInMusicScript(), script, &error)) {
      context.Err << TerminalSafeText(FormatMsg("ESC#%d: %s", n, error)) << "\n";
      failed = true;
    }
    // A config of 0x82 gives length 8 and interval 2; the off state is tested on the whole byte,
    // not on the nibbles.
    const int length = music.Eep_Note_Config >> 4, interval = music.Eep_Note_Config & 0x0F;
    const bool on = music.Eep_Note_Config != kMusicOff;
    if (context.Options.Json) {
      escs.push_back({{"slot", n}, {"script", script}, {"length", length}, {"interval", interval}, {"on", on}});
    } else {
      context.Out << (on ? FormatMsg("ESC#%d (length %d, interval %d):", n, length, interval)
                         : FormatMsg("ESC#%d (music off):", n))
                  << (script.empty() ? "" : " " + TerminalSafeLine(script)) << "\n";
    }
  }
  if (context.Options.Json) context.Json.Put({{"escs", escs}});
  return failed ? kExitFailed : kExitOk;
}

int RunMusicSet(TCliContext& context) {
  TMusicArgs a;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseCommandArgs(context.Options.Args, 1, MusicOptions(a, "set"), positional, error)) {
    context.Err << "vornix: music set: " << TerminalSafeText(error) << "\n";
    return kExitUsage;
  }
  if (positional.size() != 1) {
    context.Err << "vornix: music set needs one SCRIPT (music set SCRIPT [--length L --interval I | --off])\n";
    return kExitUsage;
  }
  if (a.Off && (a.Length >= 0 || a.Interval >= 0)) {
    context.Err << "vornix: music set: --off takes no --length or --interval\n";
    return kExitUsage;
  }
  // Both at 15 would pack to 15*16+15 = 255; the pair is refused and the user is pointed to --off
  // instead.
  if (a.Length == 15 && a.Interval == 15) {
    context.Err << "vornix: music set: length 15 with interval 15 is music off; use --off\n";
    return kExitUsage;
  }
  TDeviceSession session(context);
  if (int code = session.Open()) return code;
  if (int code = session.FindEscs()) return code;
  TVornixInterfaceManager& m = session.Manager();
  // Every slot is checked before any is selected for writing, so one unreadable ESC stops the
  // command with no ESC changed.
  for (int n : session.Slots())
    if (const std::string why = MusicUnavailable(m.VornixStoredOf(n), n); !why.empty()) return session.OperationFailed(why);
  if (int code = session.SelectForWrite()) return code;

  // Each ESC's tune goes through the editor as a person's edit would: the
  // script, then "Music On" and the two combos, then Apply.
  m.LoadMusicFromSlots();
  TMusicEditorRequest request = m.MusicEditorRequest(true);
  TMusicEditorSet editors;
  editors.Init(request, AppFolders().MusicFolder);
  for (int n : session.Slots()) {
    TMusicEditorState& e = editors.Editor(n);
    // The same script goes to every slot; passing the editor's current length and interval keeps
    // them until the options below replace them.
    e.SetMusicScript(positional[0], e.Note_Len_Work(), e.Note_Intv_Work());
    // Returning here skips ApplyMusic and the write, so a script that fails to parse leaves every
    // ESC as it was.
    if (e.TextHasData() && !e.TextToData(true)) return kExitFailed;
    e.SetMusicOn(!a.Off);
    if (a.Length >= 0) e.SetLength(a.Length);
    if (a.Interval >= 0) e.SetInterval(a.Interval);
  }
  // Only arFailed stops the write; any other apply result goes on to write the tunes to the ESCs.
  if (editors.ApplyMusic() == TMusicEditorSet::arFailed) return kExitFailed;
  return ReportWrite(context, session, m.WriteMusicToESCs());
}

} // namespace

TOptionRows MusicCommandOptions() {
  // Gives the value bindings a target that outlives the call; only the rows' texts are used, for
  // the help.
  static TMusicArgs unused;
  return MusicOptions(unused, "");
}

int RunMusicCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  // With no arguments the sub-command is empty and falls through to the usage text.
  const std::string sub = args.empty() ? std::string() : args[0];
  if (sub == "wav") return RunMusicWav(context);
  if (sub == "get") return RunMusicGet(context);
  if (sub == "set") return RunMusicSet(context);
  context.Err << "vornix: music: use \"music wav SCRIPT -o OUT.wav [--length L --interval I]\", \"music get\" or "
                 "\"music set SCRIPT [--length L --interval I | --off]\"\n";
  return kExitUsage;
}

} // namespace vornix::cli
