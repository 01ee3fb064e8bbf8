/*
 * Keeps named parameter sets of one motor test as sections of an INI file and parses their values.
 * Each method loads the file afresh through LoadSets, so nothing is cached between calls, and
 * Store and Delete save the whole file back. ValidName is checked before any section is read or
 * written. Values read back pass through ParseParamValue, which holds them to each spec's range.
 */
#include "manager/test_param_sets.h"

#include <algorithm>
#include <charconv>

#include "base/ini_file.h"
#include "base/text.h"

namespace vornix {

namespace {

TIniFile LoadSets(const std::string& fileName) {
  TIniFile ini(fileName);
  // A missing file holds no sets yet.
  ini.Load();
  return ini;
}

} // namespace

// Words are accepted only for flags. The sign is stripped and checked by hand, the magnitude is
// parsed, and then it is negated. Example: "-7" with range 0..5 parses 7, becomes -7 and clamps to
// 0, while "3" for a flag becomes 1.
bool ParseParamValue(const TParamSpec& spec, const std::string& text, int& value) {
  const std::string t = Trim(text);
  if (spec.Flag && (SameText(t, "true") || SameText(t, "false"))) {
    value = SameText(t, "true") ? 1 : 0;
    return true;
  }
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // Past a long long the value is far out of every range: the nearer end.
  long long n = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc()) n = spec.Max;
  // t is not empty here, since digits had at least one character.
  if (t[0] == '-') n = -n;
  if (spec.Flag) n = n != 0;
  value = static_cast<int>(std::clamp<long long>(n, spec.Min, spec.Max));
  return true;
}

TTestParamSets::TTestParamSets(std::string fileName, std::vector<TParamSpec> specs)
    : FFileName(std::move(fileName)), FSpecs(std::move(specs)) {}

bool TTestParamSets::ValidName(const std::string& name) {
  if (name.empty() || Trim(name) != name) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // 0x7F is DEL; together with the bytes below 0x20 these are the control characters.
    return u < 0x20 || u == 0x7F || c == '[' || c == ']' || c == '=';
  });
}

// Sections whose names ValidName rejects are left out of the list.
std::vector<std::string> TTestParamSets::Names() const {
  std::vector<std::string> names;
  for (auto& s : LoadSets(FFileName).Sections())
    if (ValidName(s)) names.push_back(s);
  return names;
}

bool TTestParamSets::Exists(const std::string& name) const {
  return ValidName(name) && LoadSets(FFileName).SectionExists(name);
}

bool TTestParamSets::Store(const std::string& name, const TParamValues& values, std::string& error) {
  if (!ValidName(name)) {
    error = "\"" + name + "\" is no name for a parameter set (no brackets, \"=\" or control characters)";
    return false;
  }
  TIniFile ini = LoadSets(FFileName);
  for (const auto& spec : FSpecs)
    if (auto v = values.find(spec.Key); v != values.end()) ini.WriteInteger(name, spec.Key, v->second);
  if (!ini.Save()) {
    error = "Unable to write \"" + FFileName + "\"";
    return false;
  }
  return true;
}

bool TTestParamSets::Restore(const std::string& name, TParamValues& values) const {
  if (!ValidName(name)) return false;
  const TIniFile ini = LoadSets(FFileName);
  if (!ini.SectionExists(name)) return false;
  for (const auto& spec : FSpecs) {
    int v = 0;
    // A missing or unparsable key is skipped rather than failing the restore.
    if (auto text = ini.Find(name, spec.Key); text && ParseParamValue(spec, *text, v)) values[spec.Key] = v;
  }
  return true;
}

bool TTestParamSets::Delete(const std::string& name, std::string& error) {
  TIniFile ini = LoadSets(FFileName);
  // An invalid or unknown name gives false with error untouched; error is set only when saving
  // fails.
  if (!ValidName(name) || !ini.SectionExists(name)) return false;
  ini.EraseSection(name);
  if (!ini.Save()) {
    error = "Unable to write \"" + FFileName + "\"";
    return false;
  }
  return true;
}

} // namespace vornix
