#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_read.h"

namespace vornix {

// An INI file held in memory and written back as a whole.
//
// Our own codec rather than a settings class that escapes keys and values:
// files written by earlier releases (CRLF, 8-bit text, "[General]") must read
// and write back unchanged. Sections and keys compare without case and keep
// their order; values are kept byte for byte.
class TIniFile {
public:
  TIniFile() = default;
  explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string fileName) {
    FFileName = std::move(fileName);
    FKeepFile = false;
  }

  // Settings files hold a few kilobytes; a larger one is not an INI file.
  static constexpr TFileLimit kFileLimit{1u << 20, "settings file"};

  // Loads the file; a missing file gives an empty store and false. A file
  // that exists but cannot be read (too large, unreadable, a folder) also
  // gives an empty store and false, LoadError() says why, and Save() then
  // refuses to replace it: what could not be read is never lost.
  bool Load();
  const std::string& LoadError() const { return FLoadError; }
  void LoadFromText(std::string_view text);
  std::string ToText() const;
  // Writes a temporary file beside the target, then renames it over the
  // target, so a crash never leaves half a settings file.
  bool Save();
  bool Modified() const { return FModified; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);
  void Clear();

  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // Floating-point values written by either locale: "45292.5" or "45292,5".
  double ReadFloat(std::string_view section, std::string_view key, double def) const;

  // Section names, keys and values that come from outside (device names,
  // paths) are cleaned so they can never start a new line, section or key.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteFloat(std::string_view section, std::string_view key, double value);

  static std::string CleanSectionName(std::string_view name);
  static std::string CleanKey(std::string_view key);
  static std::string CleanValue(std::string_view value);

private:
  struct TLine {
    std::string key;   // empty for a line kept as it is (comments)
    std::string value; // or the raw line
  };
  struct TSection {
    std::string name;
    std::vector<TLine> lines;
  };

  TSection* FindSection(std::string_view name);
  const TSection* FindSection(std::string_view name) const;

  std::string FFileName;
  std::vector<std::string> FPreamble; // lines before the first section
  std::vector<TSection> FSections;
  bool FModified = false;
  std::string FLoadError;
  bool FKeepFile = false; // the file exists but could not be read
};

// Writes data to path through a temporary file in the same folder and a rename.
bool WriteFileAtomically(const std::string& path, std::string_view data);

} // namespace vornix
