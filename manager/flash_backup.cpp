#include "manager/flash_backup.h"

#include "base/format.h"
#include "base/text.h"
#include "manager/setup_file.h"

namespace vornix {

std::string FlashBackupFileName(const std::string& folder, int slot, const std::string& mcuName, const std::string& layout) {
  const std::string mcu = SanitizeFileName(mcuName), lay = SanitizeFileName(layout);
  return folder + FormatMsg("Backup_ESC%d_%s_%s.ini", slot, mcu.empty() ? std::string("MCU") : mcu,
                            lay.empty() ? std::string("Layout") : lay);
}

namespace {
const char* const kFlashSection = "Flash";
const char* const kCompleteKey = "Complete";
} // namespace

bool SaveFlashBackup(const std::string& fileName, const TVornix& settings) {
  TIniFile ini(fileName);
  WriteSetupSection(ini, settings, 0);
  ini.WriteInteger(kFlashSection, kCompleteKey, 0);
  return ini.Save();
}

bool MarkFlashBackupComplete(const std::string& fileName) {
  TIniFile ini(fileName);
  if (!ini.Load()) return false;
  ini.WriteInteger(kFlashSection, kCompleteKey, 1);
  return ini.Save();
}

bool IsFlashBackupPending(const std::string& fileName) {
  TIniFile ini(fileName);
  return ini.Load() && ini.SectionExists("ESC0") && ini.ReadInteger(kFlashSection, kCompleteKey, 1) == 0;
}

} // namespace vornix
