#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_read.h"
#include "base/ini_file.h"

namespace vornix {

// Music script files: INI text in the music folder, named by the script's
// name with ".txt", one section "MUSIC#n" per ESC slot with the keys "NOTES",
// "NOTE_LENGTH" and "NOTE_INTERVAL".

// Eight short scripts fit easily; a larger file is no music file.
inline constexpr TFileLimit kMusicFileLimit{64u << 10, "music script or music file"};
// The file the editor's previews are played from, in the music folder.
inline constexpr const char* kMusicPreviewFileName = "MusicTest.wav";

std::string MusicScriptSection(int slot);

// The file name a script name stands for: what follows its last '/' or '\',
// without the characters no file name may hold. Empty when nothing usable
// is left, so no name ever reaches outside the music folder.
std::string MusicScriptFileName(std::string_view name);
// Where a script of that name is saved: its extension replaced by ".txt".
// Empty for a name that names no file.
std::string MusicScriptSavePath(const std::string& folder, std::string_view name);
// Where a script of that name is loaded from and deleted: ".txt" appended.
std::string MusicScriptOpenPath(const std::string& folder, std::string_view name);
// Every "*.txt" of the folder without its extension, in a person's order.
std::vector<std::string> MusicScriptNames(const std::string& folder);

// A general length or interval of a file: a decimal number, limited to
// 0..15; anything else (text, nothing) is def.
int ReadMusicNoteValue(const TIniFile& ini, std::string_view section, std::string_view key, int def);

// Reads a music file of at most kMusicFileLimit; false with the message.
bool LoadMusicScriptFile(const std::string& path, TIniFile& ini, std::string& error);

struct TMusicScriptEntry {
  std::string Notes;
  int Length = 8;
  int Interval = 0;
};
// Slot n's entry is element n - 1; slots without one get no section.
using TMusicScriptEntries = std::array<std::optional<TMusicScriptEntry>, 8>;

// Writes the file anew through a temporary file: it holds the new scripts
// or stays as it was.
bool SaveMusicScriptFile(const std::string& path, const TMusicScriptEntries& entries);

} // namespace vornix
