/*
 * Implements the services on the real system: a steady clock and sleep unless SetClock replaced
 * them, and waits that pump messages in short slices. Everything else passes through to the
 * process-wide settings file, platform facts, firmware list and update check. The base
 * SettingsFolder gives the application's folder; the system class returns the backup folder
 * instead when one is set.
 */
#include "manager/manager_services.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/app_folders.h"
#include "base/main_ini_file.h"
#include "base/platform.h"
#include "base/user_interaction.h"
#include "firmware/firmware_hex_files.h"
#include "firmware/update_check.h"

namespace vornix {

namespace {
// Short enough that a click on Cancel or a repaint is never kept waiting.
constexpr int kPumpSliceMs = 10;
} // namespace

std::string TManagerServices::SettingsFolder() { return AppFolders().SettingsFolder; }

void TSystemManagerServices::SetClock(std::function<std::int64_t()> now, std::function<void(int)> sleep) {
  FNow = std::move(now);
  FSleep = std::move(sleep);
}

std::string TSystemManagerServices::SettingsFolder() {
  return FBackupFolder.empty() ? TManagerServices::SettingsFolder() : FBackupFolder;
}

std::int64_t TSystemManagerServices::NowMs() {
  if (FNow) return FNow();
  // The steady clock's origin is arbitrary, so only differences between readings mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A negative ms counts as 0 and returns at once. Each pass pumps messages, then sleeps at most 10
// ms; on a clock that advances exactly, Wait(25) sleeps 10, 10 and 5. A replaced sleep is used so
// that a simulated clock advances with it.
void TSystemManagerServices::Wait(int ms) {
  const std::int64_t end = NowMs() + std::max(ms, 0);
  for (std::int64_t now = NowMs(); now < end; now = NowMs()) {
    ProcessMessages();
    const int slice = static_cast<int>(std::min<std::int64_t>(end - now, kPumpSliceMs));
    if (FSleep) FSleep(slice);
    else std::this_thread::sleep_for(std::chrono::milliseconds(slice));
  }
}

void TSystemManagerServices::ProcessMessages() { UserInteraction().ProcessMessages(); }

TMainIniFile* TSystemManagerServices::SettingsStore() { return MainIniFile(); }

bool TSystemManagerServices::BluetoothLESupported() { return Platform().BluetoothLESupported; }

std::string TSystemManagerServices::OperatingSystemName() { return Platform().WindowsRelease; }

bool TSystemManagerServices::LoadFirmwareList() { return FirmwareHexFiles().InitFirmware(); }

void TSystemManagerServices::ClearServerTimeoutList() { FirmwareHexFiles().ClearServerTimoutList(); }

void TSystemManagerServices::AddServerFirmware(const std::string& layout, TESCMode mode) {
  FirmwareHexFiles().AddServerHexToList(layout, mode);
}

bool TSystemManagerServices::CheckForUpdate(int mode, std::int64_t& serverTime) { return CheckSeverAndUpdate(mode, serverTime); }

} // namespace vornix
