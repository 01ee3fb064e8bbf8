/*
 * Maps music script names to files in a folder and reads and writes those files as INI data, one
 * MUSIC#n section per slot with NOTES, NOTE_LENGTH and NOTE_INTERVAL. Each name is first reduced
 * to a bare, sanitized file name, then the folder and the .txt extension are added. The listing
 * returns stems, which MusicScriptOpenPath turns back into paths. ReadMusicNoteValue reads one
 * nibble value, accepting a sign and clamping numbers that are too large.
 */
#include "core/music_script_file.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "base/format.h"
#include "base/text.h"

namespace vornix {

namespace {

constexpr const char* kExt = ".txt";

} // namespace

// Slot 3 gives "MUSIC#3".
std::string MusicScriptSection(int slot) { return FormatMsg("MUSIC#%d", slot); }

std::string MusicScriptFileName(std::string_view name) {
  // Only the last path part is kept, after either kind of slash, so "a/b\tune" becomes "tune".
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string file = Trim(SanitizeFileName(name));
  // Empty when the result is not usable; the path builders then return empty as well.
  return IsUsableFileName(file) ? file : std::string();
}

// An existing extension is replaced, so "tune.old" saves as "tune.txt". The folder is joined as
// given, so it must end with a separator.
std::string MusicScriptSavePath(const std::string& folder, std::string_view name) {
  const std::string file = MusicScriptFileName(name);
  if (file.empty()) return {};
  // A leading period starts a name, not an extension.
  return folder + std::filesystem::path(file).replace_extension(kExt).string();
}

std::string MusicScriptOpenPath(const std::string& folder, std::string_view name) {
  const std::string file = MusicScriptFileName(name);
  // .txt is always appended here, so a stem from MusicScriptNames maps back to its file, while
  // "tune.txt" becomes "tune.txt.txt".
  return file.empty() ? std::string() : folder + file + kExt;
}

std::vector<std::string> MusicScriptNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code form, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::filesystem::path& p = entry.path();
    // Only regular files ending in .txt count, and they are returned without the extension.
    if (p.extension() == kExt && entry.is_regular_file(ec)) names.push_back(p.stem().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
  return names;
}

int ReadMusicNoteValue(const TIniFile& ini, std::string_view section, std::string_view key, int def) {
  const auto value = ini.Find(section, key);
  if (!value) return def;
  const std::string text = Trim(*value);
  std::string_view digits = text;
  // One sign is allowed; anything else that is not digits returns def, e.g. "+" or "7a".
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return def;
  // Far too many digits still means far too much.
  if (digits.size() > 9) return text[0] == '-' ? 0 : 15;
  long n = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // E.g. "-3" gives 0, "20" gives 15 and " 7 " gives 7.
  return std::clamp(text[0] == '-' ? -n : n, 0L, 15L);
}

bool LoadMusicScriptFile(const std::string& path, TIniFile& ini, std::string& error) {
  TFileReadError readError;
  const auto bytes = ReadFileBytes(path, kMusicFileLimit, &readError);
  if (!bytes) {
    // Returns before loading, so ini is left untouched on a read failure.
    error = FileReadErrorText(path, readError);
    return false;
  }
  ini.LoadFromText(std::string(bytes->begin(), bytes->end()));
  return true;
}

bool SaveMusicScriptFile(const std::string& path, const TMusicScriptEntries& entries) {
  TIniFile ini(path);
  // Slot n is entries[n - 1]; empty entries write nothing.
  for (int slot = 1; slot <= static_cast<int>(entries.size()); ++slot) {
    const auto& entry = entries[static_cast<std::size_t>(slot - 1)];
    if (!entry) continue;
    const std::string section = MusicScriptSection(slot);
    ini.WriteString(section, "NOTES", entry->Notes);
    ini.WriteInteger(section, "NOTE_LENGTH", entry->Length);
    ini.WriteInteger(section, "NOTE_INTERVAL", entry->Interval);
  }
  return ini.Save();
}

} // namespace vornix
