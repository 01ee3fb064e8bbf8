#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/format.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "core/music_notes.h"

namespace vornix::cli {

namespace {

// Music files hold eight short scripts; a script alone is shorter still.
constexpr TFileLimit kMusicFileLimit{64u << 10, "music script or music file"};

struct TWaveName {
  const char* Name;
  TMusicWaveform Wave;
};
constexpr TWaveName kWaveNames[] = {{"sine", wfSine}, {"sawtooth", wfSawtooth}, {"triangle", wfTriangle}, {"pulse", wfPulse}};

struct TWavArgs {
  std::string Out;
  int Length = 8, Interval = 0;
  std::string Wave = "sawtooth";
  bool Lower = false;
};

TOptionRows WavOptions(TWavArgs& a) {
  std::vector<std::string> waves;
  for (const auto& w : kWaveNames) waves.push_back(w.Name);
  return {
      {{"-o", "--out"}, "OUT.wav", "the WAV file to write (asks before replacing one)", TextValue(a.Out)},
      {{"--length"}, "L", "tempo: note length factor in eighths, 0..15 (default 8)", WholeValue(0, 15, a.Length)},
      {{"--interval"}, "I", "gap after each note in 32nds of it, 0..15 (default 0)", WholeValue(0, 15, a.Interval)},
      {{"--wave"}, "NAME", "waveform, " + ChoiceList(waves) + " (default sawtooth)", ChoiceValue(waves, a.Wave)},
      {{"--lower"}, "", "play one octave lower", SwitchValue(a.Lower)},
  };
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
    if (text[i] == '1' && i + 1 < text.size() && text[i + 1] == '/') ++i;
    else rest += text[i];
  }
  return rest.find_first_of("/.\\~") != std::string::npos;
}

// SCRIPT is the script itself, a file holding one, or a music file of the
// editor ("MUSIC#n" sections), whose tunes are mixed. False after an error
// was printed.
bool TunesFrom(TCliContext& context, const std::string& script, int length, int interval, std::vector<TTune>& tunes,
               std::string& source) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(script, ec);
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
  for (int slot = 1; slot <= 8; ++slot) {
    const std::string section = FormatMsg("MUSIC#%d", slot);
    if (!ini.SectionExists(section)) continue;
    const std::string notes = Trim(ini.ReadString(section, "NOTES", ""));
    if (notes.empty()) continue;
    tunes.push_back(
        {slot, notes, ini.ReadInteger(section, "NOTE_LENGTH", 8) & 15, ini.ReadInteger(section, "NOTE_INTERVAL", 0) & 15});
  }
  if (!tunes.empty() || !ini.Sections().empty()) {
    source = "music file";
    return true;
  }
  source = "script file";
  tunes = {{1, text, length, interval}};
  return true;
}

} // namespace

TOptionRows MusicCommandOptions() {
  static TWavArgs unused;
  return WavOptions(unused);
}

int RunMusicCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  if (args.empty() || args[0] != "wav") {
    context.Err << "vornix: music: use \"music wav SCRIPT -o OUT.wav [--length L --interval I]\""
                   " (music get|set need a device)\n";
    return kExitUsage;
  }
  TWavArgs a;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseCommandArgs(args, 1, WavOptions(a), positional, error)) {
    context.Err << "vornix: music wav: " << TerminalSafeText(error) << "\n";
    return kExitUsage;
  }
  if (positional.size() != 1 || a.Out.empty()) {
    context.Err << "vornix: music wav needs one SCRIPT and -o OUT.wav\n";
    return kExitUsage;
  }
  TMusicWaveform wave = wfSawtooth;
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
    if (!ParseMusicScript(tune.Script, tune.Length, tune.Interval, tune.Slot, &sounds, notes, &parseError)) {
      if (parseError.empty()) parseError = FormatMsg("No Script commands for ESC#%d found.", tune.Slot);
      context.Err << TerminalSafeText(parseError) << "\n";
      return kExitFailed;
    }
    int count = 0;
    for (auto b : notes) count += b != kNoNote;
    escs.push_back({{"slot", tune.Slot}, {"notes", count}, {"config", tune.Length * 16 + tune.Interval}});
  }
  if (tunes.empty()) {
    context.Err << "No Script commands found.\n";
    return kExitFailed;
  }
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

} // namespace vornix::cli
