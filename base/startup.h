#pragma once

#include <string>
#include <vector>

#include "base/app_folders.h"

namespace vornix {

// Global initialisation, before anything else runs: platform facts, folders
// (VORNIX_HOME or homeOverride moves the data folders) and the data folders
// created. Returns false with the reason when a folder cannot be made.
// Without createFolders the folders are only worked out: what merely reads
// files leaves no folders behind.
bool GlobalInitialisation(const std::string& homeOverride = {}, std::string* error = nullptr, bool createFolders = true);

// What the window shows when mandatory files are missing: one warning for the
// first missing file, naming every folder it was looked for in, then the
// error. The USB HID library is linked into the program, so only the firmware
// container is a file of its own.
struct TMandatoryFilesCheck {
  bool Ok = true;
  std::vector<std::string> Warnings;
  std::string Error;
};

TMandatoryFilesCheck CheckMandatoryFiles(const std::vector<std::string>& folders);

} // namespace vornix
