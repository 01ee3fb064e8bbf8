// Any bytes as a settings file: reading, every kind of value, writing back
// and reading again must not crash, and the second read must equal the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vornix::TIniFile ini;
  ini.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));
  for (const auto& section : ini.Sections())
    for (const auto& key : ini.Keys(section)) {
      ini.ReadInteger(section, key, 0);
      ini.ReadFloat(section, key, 0);
      ini.ReadBool(section, key, false);
    }
  const std::string once = ini.ToText();
  vornix::TIniFile again;
  again.LoadFromText(once);
  if (again.ToText() != once) std::abort();
  // Writing outside text keeps the file's shape.
  std::string text(reinterpret_cast<const char*>(data), size > 64 ? 64 : size);
  again.WriteString(text, text, text);
  vornix::TIniFile third;
  third.LoadFromText(again.ToText());
  if (third.Sections().size() != again.Sections().size()) std::abort();
  return 0;
}
