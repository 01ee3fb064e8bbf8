#pragma once

#include <string>

namespace vornix {

class TVornix;

// The settings an ESC held before a flash, kept as a settings file (section
// "ESC0") in the settings folder. One file per slot, MCU and layout: a
// later flash of the same ESC replaces it only once its settings were read
// fresh and valid, so the backup of an ESC left flash-failed survives for
// the restore.

// "Backup_ESC1_STM32F051x6_VX_SIM_ESC.ini" in folder (with its trailing
// '/'); the ESC's texts are stripped of what a file name cannot hold.
std::string FlashBackupFileName(const std::string& folder, int slot, const std::string& mcuName, const std::string& layout);

// Writes the backup atomically (an old backup stays whole until the new one
// is complete), marked as belonging to a flash not yet complete. False when
// it could not be written.
bool SaveFlashBackup(const std::string& fileName, const TVornix& settings);
// The flash the backup was made for has ended well.
bool MarkFlashBackupComplete(const std::string& fileName);
// A backup exists whose flash never completed: the ESC may hold anything
// now (another image's default settings too), so the backup is the last
// good state and must not be replaced.
bool IsFlashBackupPending(const std::string& fileName);

} // namespace vornix
