/*
 * Keeps the four cipher keys in one mutable table that starts with built-in values, and lets a key
 * file replace any of them. LoadCipherKeySetting picks the file, if any. LoadCipherKeysFile reads
 * each entry through ParseKey and checks all of them before it writes any.
 */
#include "core/cipher_keys.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/ini_file.h"
#include "base/text.h"

namespace vornix {

namespace {

// [variant X normal, X alternate, T normal, T alternate]
std::array<TCipherKey, 4>& Keys() {
  // A function-local static, so the table is built on the first call and every later CipherKey and
  // SetCipherKey call works on this same storage.
  static std::array<TCipherKey, 4> keys = {{
      {0x5A1C93E7u, 0x0B64F2D8u, 0xC37E195Au, 0x8D42A6F1u},
      {0x2E97D04Bu, 0xF158A3C6u, 0x7A0D6E92u, 0x14B8C53Fu},
      {0x93C6E15Du, 0x486F0A27u, 0xD5B1374Cu, 0x6E29F880u},
      {0xB70E4A19u, 0x3DC2856Eu, 0x0F7B9AD3u, 0xA1645C2Bu},
  }};
  return keys;
}

std::size_t Slot(TCipherVariant variant, bool alternate) {
  // Variant T takes slots 2 and 3 and any other variant takes slots 0 and 1. Alternate adds 1, so
  // T alternate is slot 3.
  return (variant == TCipherVariant::T ? 2u : 0u) + (alternate ? 1u : 0u);
}

} // namespace

const TCipherKey& CipherKey(TCipherVariant variant, bool alternate) { return Keys()[Slot(variant, alternate)]; }

void SetCipherKey(TCipherVariant variant, bool alternate, const TCipherKey& key) { Keys()[Slot(variant, alternate)] = key; }

namespace {

std::optional<TCipherKey> ParseKey(const std::string& text) {
  const std::string hex = Trim(text);
  // Only exactly 32 hexadecimal digits after trimming pass; 31 digits or a stray 'g' give nullopt.
  if (hex.size() != 32 ||
      !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  TCipherKey key{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int byte = HexToIntDef(hex.substr(2 * i, 2));
    if (byte < 0) return std::nullopt;
    // Byte i goes into word i/4 at bit 8*(i%4), so text that starts "01020304" gives word 0 the
    // value 0x04030201.
    key[i / 4] |= static_cast<std::uint32_t>(byte) << (8 * (i % 4));
  }
  return key;
}

} // namespace

bool LoadCipherKeysFile(const std::string& path, std::string& error) {
  TIniFile file(path);
  if (!file.Load()) {
    error = file.LoadError().empty() ? FileReadErrorText(path, {TFileReadError::frMissing}) : file.LoadError();
    return false;
  }
  struct TEntry {
    const char* Name;
    TCipherVariant Variant;
    bool Alternate;
  };
  static constexpr TEntry kEntries[] = {{"X", TCipherVariant::X, false},
                                        {"X_Alternate", TCipherVariant::X, true},
                                        {"T", TCipherVariant::T, false},
                                        {"T_Alternate", TCipherVariant::T, true}};
  // Every present entry is parsed before any key is set, so one bad entry leaves all four keys as
  // they were.
  std::array<std::optional<TCipherKey>, 4> found;
  for (std::size_t i = 0; i < 4; ++i) {
    auto text = file.Find("CipherKeys", kEntries[i].Name);
    if (!text) continue;
    found[i] = ParseKey(*text);
    if (!found[i]) {
      error = std::string("Cipher key \"") + kEntries[i].Name + "\" in \"" + path + "\" is not 32 hexadecimal digits";
      return false;
    }
  }
  for (std::size_t i = 0; i < 4; ++i)
    if (found[i]) SetCipherKey(kEntries[i].Variant, kEntries[i].Alternate, *found[i]);
  return true;
}

bool LoadCipherKeySetting(const std::string& settingsFolder, std::string* error) {
  const char* env = std::getenv("VORNIX_CIPHER_KEYS");
  const bool named = env && *env;
  // The path is a plain concatenation, so the folder string must end with its own separator.
  std::string path = named ? env : settingsFolder + kCipherKeysFileName;
  std::error_code ec;
  // Without the variable, a missing default file is not an error. The error-code overload of
  // exists does not throw, and a failed check also counts as absent. A named file that is missing
  // fails in the load below.
  if (!named && !std::filesystem::exists(path, ec)) return true;
  std::string reason;
  if (LoadCipherKeysFile(path, reason)) return true;
  if (error) *error = reason;
  return false;
}

} // namespace vornix
