#pragma once

#include <string>
#include <vector>

#include "core/app_folders.h"

namespace vornix {

inline constexpr const char* kFirmwareContainerName = "Vornix32Hex.dll";
inline constexpr const char* kCipherKeysFileName = "CipherKeys.ini";

// Global initialisation, before anything else runs: platform facts, folders
// (VORNIX_HOME or homeOverride moves the data folders), the data folders
// created, and the cipher key setting read. Returns false with the reason
// when a folder cannot be made or a key file is unusable.
bool GlobalInitialisation(const std::string& homeOverride = {}, std::string* error = nullptr);

// The settings ESCs encipher with use keys that are a setting: the file
// named by VORNIX_CIPHER_KEYS, else "CipherKeys.ini" in the settings folder
// when it exists; otherwise the built-in values stay.
bool LoadCipherKeySetting(const TAppFolders& folders, std::string* error);

// What the window shows when mandatory files are missing: one warning for the
// first missing file, then the error. The USB HID library is linked into the
// program, so only the firmware container is a file of its own.
struct TMandatoryFilesCheck {
  bool Ok = true;
  std::vector<std::string> Warnings;
  std::string Error;
};

TMandatoryFilesCheck CheckMandatoryFiles(const std::string& programFolder);

} // namespace vornix
