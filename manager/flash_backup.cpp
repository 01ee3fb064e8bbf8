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

bool SaveFlashBackup(const std::string& fileName, const TVornix& settings) {
  TIniFile ini(fileName);
  WriteSetupSection(ini, settings, 0);
  return ini.Save();
}

} // namespace vornix
