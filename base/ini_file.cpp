/*
 * Holds an INI file in memory as a preamble plus ordered sections of lines, and writes it back
 * whole. Load reads at most kFileLimit bytes into LoadFromText, which keeps key=value lines as
 * pairs and all other lines verbatim. ToText rebuilds CRLF text, which Save writes through
 * WriteFileAtomically. Reads go through Find, which matches sections and keys without case; writes
 * go through WriteString, which cleans section, key and value first. FModified marks unsaved
 * changes, and FKeepFile, set when an existing file could not be read, makes Save refuse.
 */
#include "base/ini_file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "base/text.h"

namespace vornix {

namespace {

// CR, LF and CRLF each end one line, and a trailing ending adds no line: "a\r\nb\n" gives "a" and
// "b", while "a\n\nb" keeps the empty line between them.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Takes an optional sign, then "$" or "0x" for hexadecimal, and the digits must fill the rest. So
// "-$1F" gives -31, and a lone "0x" is read as decimal and rejected.
std::optional<long long> ParseInteger(std::string_view text) {
  std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  bool negative = false;
  std::string_view s = t;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  unsigned long long v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  long long value = static_cast<long long>(v);
  return negative ? -value : value;
}

} // namespace

// The name joins the process id and a process-wide counter, and O_EXCL never opens an existing
// file. Only a name clash (EEXIST) tries another name, up to 100 times.
bool WriteFileAtomically(const std::string& path, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // The umask applies to this mode, as for any other file the user saves.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  const char* p = data.data();
  std::size_t left = data.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    // An interrupted write is retried; a write of zero bytes counts as failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else {
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // fsync comes before the rename, so the target is only replaced by flushed content. On any
  // failure the temporary file is removed instead.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Control characters, DEL and ']' are dropped so the name cannot end its header early: "a]b"
// becomes "[ab]".
std::string TIniFile::CleanSectionName(std::string_view name) {
  std::string out;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 32 && c != 127 && c != ']') out += c;
  return Trim(out);
}

// '=' is dropped because reading splits key from value at the first '='.
std::string TIniFile::CleanKey(std::string_view key) {
  std::string out;
  for (char c : key)
    if (static_cast<unsigned char>(c) >= 32 && c != 127 && c != '=') out += c;
  // A key must not read back as a section header or a remark; lines are
  // trimmed on reading, so blanks in front do not protect it.
  std::size_t start = 0;
  while (start < out.size() && (out[start] == '[' || out[start] == ';' || out[start] == '#' || out[start] == ' ')) ++start;
  return Trim(std::string_view(out).substr(start));
}

std::string TIniFile::CleanValue(std::string_view value) {
  std::string out(value);
  // Line breaks and NUL become blanks, so a value stays on its own line.
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  // Lines are trimmed on reading, so trailing blanks would not survive anyway.
  while (!out.empty() && static_cast<unsigned char>(out.back()) <= ' ') out.pop_back();
  return out;
}

// A failed read empties the store. FModified is reset after Clear, which sets it. Only a missing
// file is not treated as an error.
bool TIniFile::Load() {
  TFileReadError error;
  const auto data = ReadFileBytes(FFileName, kFileLimit, &error);
  FLoadError.clear();
  FKeepFile = false;
  if (!data) {
    Clear();
    FModified = false;
    if (error.Kind != TFileReadError::frMissing) {
      FLoadError = FileReadErrorText(FFileName, error);
      FKeepFile = true;
    }
    return false;
  }
  LoadFromText(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  return true;
}

void TIniFile::LoadFromText(std::string_view text) {
  Clear();
  TSection* current = nullptr;
  bool first = true;
  for (std::string_view raw : SplitLines(text)) {
    std::string line = Trim(raw);
    // A byte-order mark opens the first line that holds anything.
    while (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line = Trim(std::string_view(line).substr(3));
    if (line.empty()) continue;
    first = false;
    // A header that matches an earlier section without case continues that section, so section
    // names stay unique.
    if (line.front() == '[' && line.back() == ']') {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      current = FindSection(name);
      if (!current) {
        FSections.push_back({name, {}});
        current = &FSections.back();
      }
      continue;
    }
    if (!current) {
      FPreamble.push_back(line);
      continue;
    }
    // Lines that are no key=value pair (remarks, a value without a key) stay as they are.
    std::size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? std::string() : Trim(std::string_view(line).substr(0, eq));
    // A line starting with ';' or '#' is a remark even if it holds '='. Only the whole line was
    // trimmed, so "key = v" keeps the value " v". A repeated key is stored twice, and Find returns
    // the first.
    if (key.empty() || line[0] == ';' || line[0] == '#') current->lines.push_back({"", line});
    else current->lines.push_back({key, line.substr(eq + 1)});
  }
  FModified = false;
}

// Empty lines were skipped when loading, so the only blank lines written are those separating a
// header from what comes before it.
std::string TIniFile::ToText() const {
  std::string out;
  for (const auto& l : FPreamble) out += l + "\r\n";
  for (std::size_t i = 0; i < FSections.size(); ++i) {
    if (i > 0 || !FPreamble.empty()) out += "\r\n";
    out += "[" + FSections[i].name + "]\r\n";
    for (const auto& l : FSections[i].lines) out += (l.key.empty() ? l.value : l.key + "=" + l.value) + "\r\n";
  }
  return out;
}

bool TIniFile::Save() {
  if (FFileName.empty() || FKeepFile) return false;
  if (!WriteFileAtomically(FFileName, ToText())) return false;
  FModified = false;
  return true;
}

TIniFile::TSection* TIniFile::FindSection(std::string_view name) {
  for (auto& s : FSections)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view name) const {
  return const_cast<TIniFile*>(this)->FindSection(name);
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const { return Find(section, key).has_value(); }

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> out;
  for (const auto& s : FSections) out.push_back(s.name);
  return out;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  std::vector<std::string> out;
  if (const TSection* s = FindSection(section))
    for (const auto& l : s->lines)
      if (!l.key.empty()) out.push_back(l.key);
  return out;
}

void TIniFile::EraseSection(std::string_view section) {
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (SameText(it->name, section)) {
      FSections.erase(it);
      FModified = true;
      return;
    }
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  TSection* s = FindSection(section);
  if (!s) return;
  // Only the first pair with that key is removed; a repeated key from the file then becomes the
  // one Find returns.
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
    if (!it->key.empty() && SameText(it->key, key)) {
      s->lines.erase(it);
      FModified = true;
      return;
    }
}

void TIniFile::Clear() {
  FPreamble.clear();
  FSections.clear();
  FModified = true;
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  if (const TSection* s = FindSection(section))
    for (const auto& l : s->lines)
      if (!l.key.empty() && SameText(l.key, key)) return l.value;
  return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  auto v = Find(section, key);
  return v ? *v : std::string(def);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  auto v = Find(section, key);
  if (!v) return def;
  auto n = ParseInteger(*v);
  // Values from -2147483648 to 4294967295 keep their low 32 bits, so "$FFFFFFFF" reads as -1;
  // anything beyond that range gives def.
  if (!n || *n < INT32_MIN || *n > UINT32_MAX) return def;
  return static_cast<int>(static_cast<std::int32_t>(*n));
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  auto v = Find(section, key);
  if (!v) return def;
  std::string t = Trim(*v);
  // Besides "true" and "false" in any case, any integer ParseInteger accepts counts, with nonzero
  // meaning true; "yes" gives def.
  if (SameText(t, "true")) return true;
  if (SameText(t, "false")) return false;
  auto n = ParseInteger(t);
  return n ? *n != 0 : def;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const {
  auto v = Find(section, key);
  if (!v) return def;
  std::string t = Trim(*v);
  // from_chars accepts neither a comma nor a leading '+', so commas become points and the '+' is
  // removed: "45292,5" reads as 45292.5.
  for (char& c : t)
    if (c == ',') c = '.';
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(value)) return def;
  return value;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string name = CleanSectionName(section), k = CleanKey(key), v = CleanValue(value);
  if (name.empty() || k.empty()) return;
  TSection* s = FindSection(name);
  if (!s) {
    FSections.push_back({name, {}});
    s = &FSections.back();
  }
  for (auto& l : s->lines)
    if (!l.key.empty() && SameText(l.key, k)) {
      // An unchanged value leaves FModified alone, so writing the same settings again needs no
      // save.
      if (l.value != v) {
        l.value = v;
        FModified = true;
      }
      return;
    }
  s->lines.push_back({k, v});
  FModified = true;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  char buf[64];
  // to_chars without a format gives the shortest text that reads back as the same double,
  // independent of the locale.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  WriteString(section, key, ec == std::errc() ? std::string_view(buf, static_cast<std::size_t>(end - buf)) : "0");
}

} // namespace vornix
