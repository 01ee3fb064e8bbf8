#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vornix {

class TVornix;

// The settings an ESC held before a flash, kept as a settings file (section
// "ESC0") in the settings folder, with what identifies the ESC they came
// from. A backup stays "pending" from before the write until the settings
// on the ESC are the ones its owner chose again; a pending backup is never
// overwritten by another ESC's settings, and is offered back only to an ESC
// that can be the one it came from.

// Fingerprints (8 hex digits) of what a settings file holds: all of it, or
// only what survives the flash-failed mark an interrupted flash leaves (the
// mark replaces the name and the flash counter; the rest stays).
std::string SettingsFingerprint(const TVornix& settings);
std::string SurvivingSettingsFingerprint(const TVornix& settings);

// "Backup_ESC1_STM32F051x6_VX_SIM_ESC_1a2b3c4d.ini" in folder (with its
// trailing '/'): the slot, the MCU, the layout and the fingerprint of the
// settings, so that two ESCs that differ in anything, the name included,
// never share a file. The ESC's texts are stripped of what a file name
// cannot hold.
std::string FlashBackupFileName(const std::string& folder, int slot, const std::string& mcuName, const std::string& layout,
                                const TVornix& settings);

// Writes the backup atomically (an old file stays whole until the new one is
// complete), pending. flashed: the settings page the flash is about to write,
// which the ESC holds if the flash is cut short after writing it.
bool SaveFlashBackup(const std::string& fileName, const TVornix& settings, const TVornix& flashed);
// The settings on the ESC are its owner's again (kept or restored, read back).
bool MarkFlashBackupComplete(const std::string& fileName);
bool IsFlashBackupPending(const std::string& fileName);

struct TFlashBackupInfo {
  std::string FileName;
  std::string EscName; // the name of the ESC the settings came from
  std::string Saved;   // "2026-12-15 14:03:07"
  int Slot = 0;
};

// The pending backup of this slot, MCU and layout that the ESC, as it reads
// now, can have come from; the newest when several can. An ESC left with the
// flash-failed mark matches by the settings the mark left alone; one that
// reads as the settings page of the interrupted flash matches that page; one
// without readable settings (readable: false) can be any of them. A healthy
// ESC with settings of its own matches none.
std::optional<TFlashBackupInfo> FindPendingFlashBackup(const std::string& folder, int slot, const std::string& mcuName,
                                                       const std::string& layout, const TVornix& escNow, bool readable);

// The pending backups in folder saved at since or later (as DateTimeToText
// writes it), oldest first: what a flash cut short there left, for a run
// that ended before it could name them itself.
std::vector<TFlashBackupInfo> PendingFlashBackupsSince(const std::string& folder, const std::string& since);

} // namespace vornix
