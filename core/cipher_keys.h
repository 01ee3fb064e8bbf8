#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vornix {

// The two cipher variants of a 32-bit MCU's settings and flash: the MCU table's Enc value.
enum class TCipherVariant : std::uint8_t { X = 1, T = 2 };

// A 128-bit key as four 32-bit words, each read little-endian from the key bytes.
using TCipherKey = std::array<std::uint32_t, 4>;

// The one place the four keys live (normal and alternate per variant). They
// are never logged or shown; the codec, the link clients and the simulated ESC
// all reach them through here.
const TCipherKey& CipherKey(TCipherVariant variant, bool alternate);

// Replaces a key for this process, for a build or a test that needs other values.
void SetCipherKey(TCipherVariant variant, bool alternate, const TCipherKey& key);

// The keys are a setting: a key file replaces the built-in values. Its
// section "CipherKeys" may hold "X", "X_Alternate", "T" and "T_Alternate",
// each 32 hexadecimal digits (the 16 key bytes); keys it does not name keep
// their values. On any fault nothing changes and error says why (never the
// key itself).
bool LoadCipherKeysFile(const std::string& path, std::string& error);

inline constexpr const char* kCipherKeysFileName = "CipherKeys.ini";

// At start, after the folders are known: the file named by
// VORNIX_CIPHER_KEYS, else "CipherKeys.ini" in the settings folder when it
// exists; otherwise the built-in values stay.
bool LoadCipherKeySetting(const std::string& settingsFolder, std::string* error);

} // namespace vornix
