/*
 * Keeps a copy of an ESC's settings from before a flash as an ini file, and tracks whether that
 * copy is still pending through the Complete value in section Flash. The file name carries the
 * slot, the MCU, the layout and a fingerprint of the whole settings. SaveFlashBackup writes the
 * settings as section ESC0 together with two fingerprints and the save time, and leaves Complete
 * at 0. MarkFlashBackupComplete later sets Complete to 1. FindPendingFlashBackup matches one
 * slot's ESC against the pending files by fingerprint and keeps the newest;
 * PendingFlashBackupsSince collects every pending file saved from a given time on.
 */
#include "manager/flash_backup.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "base/date_time.h"
#include "base/format.h"
#include "base/text.h"
#include "manager/setup_file.h"

namespace vornix {

namespace {

const char* const kFlashSection = "Flash";
// 0 means pending and 1 means done; LoadPending reads a missing value as 1, so a file without it
// never counts as pending.
const char* const kCompleteKey = "Complete";
const char* const kIdentityKey = "Identity"; // the ESC's surviving settings
const char* const kLeftKey = "Flashed";      // the settings page the flash writes
const char* const kSavedKey = "Saved";

// FNV-1a: a short, stable tag, not a safeguard; the file's own values decide
// what is restored.
std::string Fingerprint(const TVornix& settings, bool survivingOnly) {
  // Hashes "key=value\n" for each setting in the order SetupFileValues yields them, so the
  // fingerprint also depends on that order.
  std::uint32_t hash = 2166136261u;
  auto add = [&](const std::string& text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 16777619u;
    }
  };
  for (const auto& [key, value] : SetupFileValues(settings)) {
    // These are the two values the flash-failed mark replaces, so the same settings give the same
    // surviving fingerprint before and after the mark.
    if (survivingOnly && (key == "Eep_Name" || key == "Eep_FlashCounter")) continue;
    add(key);
    add("=");
    // A value is either a long or a string; a long is hashed as its decimal text, so 5 counts as
    // "5".
    add(std::holds_alternative<long>(value) ? std::to_string(std::get<long>(value)) : std::get<std::string>(value));
    add("\n");
  }
  // Eight lowercase hex digits with leading zeros, so a hash of 0x1a2b3c gives "001a2b3c".
  return FormatMsg("%.8x", static_cast<unsigned>(hash));
}

std::string FilePrefix(int slot, const std::string& mcuName, const std::string& layout) {
  const std::string mcu = SanitizeFileName(mcuName), lay = SanitizeFileName(layout);
  // A text that sanitises to empty becomes "MCU" or "Layout", which keeps the prefix's shape. For
  // example, slot 2 with an empty MCU and layout "A" gives "Backup_ESC2_MCU_A_".
  return FormatMsg("Backup_ESC%d_%s_%s_", slot, mcu.empty() ? std::string("MCU") : mcu, lay.empty() ? std::string("Layout") : lay);
}

// Loads ini; false unless it is a backup still pending.
bool LoadPending(TIniFile& ini) {
  // A file that does not load, lacks section ESC0, or has Complete missing or nonzero is not
  // pending.
  return ini.Load() && ini.SectionExists("ESC0") && ini.ReadInteger(kFlashSection, kCompleteKey, 1) == 0;
}

TFlashBackupInfo InfoOf(const TIniFile& ini, int slot) {
  // The slot comes from the caller, not from the file.
  return {ini.FileName(), ini.ReadString("ESC0", "Eep_Name", ""), ini.ReadString(kFlashSection, kSavedKey, ""), slot};
}

} // namespace

std::string SettingsFingerprint(const TVornix& settings) { return Fingerprint(settings, false); }
std::string SurvivingSettingsFingerprint(const TVornix& settings) { return Fingerprint(settings, true); }

std::string FlashBackupFileName(const std::string& folder, int slot, const std::string& mcuName, const std::string& layout,
                                const TVornix& settings) {
  return folder + FilePrefix(slot, mcuName, layout) + SettingsFingerprint(settings) + ".ini";
}

bool SaveFlashBackup(const std::string& fileName, const TVornix& settings, const TVornix& flashed) {
  TIniFile ini(fileName);
  WriteSetupSection(ini, settings, 0);
  ini.WriteInteger(kFlashSection, kCompleteKey, 0);
  // Identity is matched against an ESC that carries the flash-failed mark; Flashed is matched
  // against an ESC that reads as the page being written.
  ini.WriteString(kFlashSection, kIdentityKey, SurvivingSettingsFingerprint(settings));
  ini.WriteString(kFlashSection, kLeftKey, SettingsFingerprint(flashed));
  ini.WriteString(kFlashSection, kSavedKey, DateTimeToText(Now()));
  return ini.Save();
}

bool MarkFlashBackupComplete(const std::string& fileName) {
  TIniFile ini(fileName);
  // A file that cannot be loaded is left untouched and gives false.
  if (!ini.Load()) return false;
  ini.WriteInteger(kFlashSection, kCompleteKey, 1);
  return ini.Save();
}

bool IsFlashBackupPending(const std::string& fileName) {
  TIniFile ini(fileName);
  return LoadPending(ini);
}

std::optional<TFlashBackupInfo> FindPendingFlashBackup(const std::string& folder, int slot, const std::string& mcuName,
                                                       const std::string& layout, const TVornix& escNow, bool readable) {
  const std::string prefix = FilePrefix(slot, mcuName, layout);
  // An unreadable ESC leaves both fingerprints empty; they are never compared, because every
  // pending file then fits.
  const std::string identity = readable ? SurvivingSettingsFingerprint(escNow) : std::string();
  const std::string whole = readable ? SettingsFingerprint(escNow) : std::string();
  const bool marked = readable && escNow.IsFlashFailed();
  std::optional<TFlashBackupInfo> found;
  std::error_code ec;
  // A missing or unlistable folder gives no entries, and the result stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // The prefix must start the name, so files of other slots, MCUs or layouts are passed over.
    if (name.rfind(prefix, 0) != 0 || !name.ends_with(".ini") || !entry.is_regular_file(ec)) continue;
    TIniFile ini(entry.path().string());
    if (!LoadPending(ini)) continue;
    // Three cases: an unreadable ESC fits any pending file, a marked ESC needs a matching
    // Identity, and a readable unmarked ESC needs a matching Flashed.
    bool fits = !readable;
    if (marked) fits = ini.ReadString(kFlashSection, kIdentityKey, "") == identity;
    else if (readable) fits = ini.ReadString(kFlashSection, kLeftKey, "") == whole;
    if (!fits) continue;
    TFlashBackupInfo info = InfoOf(ini, slot);
    // The newest file wins by its Saved text, with ties broken by file name; the text form
    // compares in time order.
    if (!found || std::tie(info.Saved, info.FileName) > std::tie(found->Saved, found->FileName)) found = info;
  }
  return found;
}

std::vector<TFlashBackupInfo> PendingFlashBackupsSince(const std::string& folder, const std::string& since) {
  std::vector<TFlashBackupInfo> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    int slot = 0;
    // The slot is read from the name, so every "Backup_ESC<n>_" file counts, whatever its MCU or
    // layout.
    if (std::sscanf(name.c_str(), "Backup_ESC%d_", &slot) != 1 || !name.ends_with(".ini") || !entry.is_regular_file(ec)) continue;
    TIniFile ini(entry.path().string());
    if (!LoadPending(ini)) continue;
    // since is compared as text, so it must be in DateTimeToText's form.
    if (TFlashBackupInfo info = InfoOf(ini, slot); info.Saved >= since) found.push_back(std::move(info));
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return std::tie(a.Saved, a.FileName) < std::tie(b.Saved, b.FileName); });
  return found;
}

} // namespace vornix
