#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "base/format.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "core/music_notes.h"

namespace vornix::cli {

namespace {

bool ReadNibble(const std::string& text, int& value) {
  const int v = StrToIntIfDigits(text, -1);
  if (v < 0 || v > 15) return false;
  value = v;
  return true;
}

struct TWaveName {
  const char* Name;
  TMusicWaveform Wave;
};
constexpr TWaveName kWaveNames[] = {{"sine", wfSine}, {"sawtooth", wfSawtooth}, {"triangle", wfTriangle}, {"pulse", wfPulse}};

struct TTune {
  int Slot;
  std::string Script;
  int Length;
  int Interval;
};

// SCRIPT is the script itself, a file holding one, or a music file of the
// editor ("MUSIC#n" sections), whose tunes are mixed.
std::vector<TTune> TunesFrom(const std::string& script, int length, int interval, std::string& source) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(script, ec)) {
    source = "script";
    return {{1, script, length, interval}};
  }
  std::ifstream in(script, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  TIniFile ini;
  ini.LoadFromText(text.str());
  std::vector<TTune> tunes;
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
    return tunes;
  }
  source = "script file";
  return {{1, text.str(), length, interval}};
}

} // namespace

int RunMusicCommand(TCliContext& context) {
  const auto& args = context.Options.Args;
  if (args.empty() || args[0] != "wav") {
    context.Err << "vornix: music: use \"music wav SCRIPT -o OUT.wav [--length L --interval I]\""
                   " (music get|set need a device)\n";
    return kExitUsage;
  }
  std::string script, out;
  bool haveScript = false, lower = false;
  int length = 8, interval = 0;
  TMusicWaveform wave = wfSawtooth;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if ((a == "-o" || a == "--out") && hasValue) out = args[++i];
    else if (a == "--length" && hasValue) {
      if (!ReadNibble(args[++i], length)) {
        context.Err << "vornix: music wav: --length takes 0..15\n";
        return kExitUsage;
      }
    } else if (a == "--interval" && hasValue) {
      if (!ReadNibble(args[++i], interval)) {
        context.Err << "vornix: music wav: --interval takes 0..15\n";
        return kExitUsage;
      }
    } else if (a == "--wave" && hasValue) {
      const std::string name = args[++i];
      bool found = false;
      for (const auto& w : kWaveNames)
        if (SameText(name, w.Name)) {
          wave = w.Wave;
          found = true;
        }
      if (!found) {
        context.Err << "vornix: music wav: --wave takes sine, sawtooth, triangle or pulse\n";
        return kExitUsage;
      }
    } else if (a == "--lower") lower = true;
    else if (!haveScript && (a.empty() || a[0] != '-' || a == "-")) {
      script = a;
      haveScript = true;
    } else {
      context.Err << "vornix: music wav: unexpected \"" << a << "\"\n";
      return kExitUsage;
    }
  }
  if (!haveScript || out.empty()) {
    context.Err << "vornix: music wav needs a SCRIPT and -o OUT.wav\n";
    return kExitUsage;
  }

  std::string source;
  const std::vector<TTune> tunes = TunesFrom(script, length, interval, source);
  TSoundsArray sounds;
  nlohmann::json escs = nlohmann::json::array();
  for (const auto& tune : tunes) {
    TNoteArray notes;
    std::string error;
    if (!ParseMusicScript(tune.Script, tune.Length, tune.Interval, tune.Slot, &sounds, notes, &error)) {
      if (error.empty()) error = FormatMsg("No Script commands for ESC#%d found.", tune.Slot);
      context.Err << TerminalSafeText(error) << "\n";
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
  const std::string wav = MusicWavBytes(sounds, slot, lower, wave);
  if (wav.empty()) {
    // Very short notes at the slowest tempo last 0 ms each.
    context.Err << "vornix: music wav: the tune is shorter than one sample; nothing to write\n";
    return kExitFailed;
  }
  if (!WriteFileAtomically(out, wav)) {
    context.Err << "Unable to write \"" << out << "\"\n";
    return kExitFailed;
  }
  const std::uint64_t samples = (wav.size() - 46) / 2;
  if (context.Options.Json) {
    nlohmann::json doc = {{"ok", true},  {"file", out}, {"source", source}, {"samples", samples}, {"ms", samples * 1000 / 44100},
                          {"escs", escs}};
    context.Out << JsonText(doc) << "\n";
  } else {
    context.Out << "wrote " << out << ": " << samples << " samples (" << samples * 1000 / 44100 << " ms) from " << tunes.size()
                << (tunes.size() == 1 ? " tune" : " tunes") << "\n";
  }
  return kExitOk;
}

} // namespace vornix::cli
