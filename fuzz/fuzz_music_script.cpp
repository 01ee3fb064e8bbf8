// Any bytes as a music script (the first byte as the note config): parsing
// must not crash or read past the script; a parsed tune must format and parse
// back to the same notes, and its tones must synthesize.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/music_notes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int length = data[0] >> 4;
  const int interval = data[0] & 0x0F;
  // A copy of exactly the script's bytes, so a read past its end is caught.
  const std::string script(reinterpret_cast<const char*>(data + 1), size - 1);

  vornix::TSoundsArray sounds;
  vornix::TNoteArray notes;
  std::string error;
  const bool ok = vornix::ParseMusicScript(script, length, interval, 1 + data[0] % 8, &sounds, notes, &error);
  if (!ok) return 0;
  if (!error.empty()) std::abort();

  for (int style = 0; style < 4; ++style) {
    std::string text;
    if (!vornix::FormatMusicScript(notes, style & 1, style & 2, text)) std::abort();
    vornix::TNoteArray again;
    if (!vornix::ParseMusicScript(text, length, interval, 1, nullptr, again) || again != notes) std::abort();
  }

  std::uint64_t ms = 0;
  for (const auto& tones : sounds)
    for (const auto& tone : tones) ms += tone.len;
  // Short tunes only: synthesis is linear in the tune's length.
  if (ms <= 400) {
    const std::string wav = vornix::MusicWavBytes(sounds, 0, data[0] & 1, static_cast<vornix::TMusicWaveform>(data[0] % 4));
    // Very short notes at tempo 0 last 0 ms: then there is nothing to write.
    std::uint64_t samples = 0;
    for (const auto& tones : sounds) {
      std::uint64_t sum = 0;
      for (const auto& tone : tones) sum += std::uint64_t(tone.len) * 44100 / 1000;
      samples = sum > samples ? sum : samples;
    }
    if (wav.size() != (samples ? 46 + 2 * samples : 0)) std::abort();
  }
  return 0;
}
