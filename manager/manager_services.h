#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/vornix_const.h"

namespace vornix {

class TMainIniFile;

// What the interface manager needs from the program around it besides the
// link clients: a clock and a way to wait that lets pending work run, the
// busy cursor, the settings store, the firmware list and the update server.
// Message boxes, questions and progress go through the user contracts
// (base/user_interaction.h) and the message log is the process's; both are
// replaced there, not here.
class TManagerServices {
public:
  virtual ~TManagerServices() = default;

  // Milliseconds of a monotonic clock.
  virtual std::int64_t NowMs() = 0;
  // Waits ms while pending work (repaints, a click on Cancel) runs.
  virtual void Wait(int ms) = 0;
  // Lets pending work run once.
  virtual void ProcessMessages() = 0;
  virtual void SetBusyCursor(bool /*busy*/) {}

  // Null when no settings file is open: nothing is read or kept then.
  virtual TMainIniFile* SettingsStore() = 0;
  virtual bool BluetoothLESupported() = 0;
  // "Debian GNU/Linux 12, Linux 6.1" as the messages name the system.
  virtual std::string OperatingSystemName() = 0;

  // Loads the firmware list (container and loose files).
  virtual bool LoadFirmwareList() = 0;
  // Forgets which server lookups were made, so the next ones ask again.
  virtual void ClearServerTimeoutList() = 0;
  // Adds the images the update server offers for a layout and mode to the
  // firmware list; a lookup made within the last seconds is not repeated.
  virtual void AddServerFirmware(const std::string& layout, TESCMode mode) = 0;
  // The update check in a mode of TUpdateCheckMode; true when the program
  // may go on. serverTime receives the time the server took.
  virtual bool CheckForUpdate(int mode, std::int64_t& serverTime) = 0;
  // Where backups of an ESC's settings go before a flash (with its trailing
  // '/'): the program's settings folder unless replaced.
  virtual std::string SettingsFolder();
};

// The program's: the system's monotonic clock, the installed user
// interaction's message pump, the process-wide settings store and firmware
// list, and the update server of the settings.
class TSystemManagerServices : public TManagerServices {
public:
  std::int64_t NowMs() override;
  void Wait(int ms) override;
  void ProcessMessages() override;
  TMainIniFile* SettingsStore() override;
  bool BluetoothLESupported() override;
  std::string OperatingSystemName() override;
  bool LoadFirmwareList() override;
  void ClearServerTimeoutList() override;
  void AddServerFirmware(const std::string& layout, TESCMode mode) override;
  bool CheckForUpdate(int mode, std::int64_t& serverTime) override;

  // Another clock for the waits (a simulated line's virtual one); empty
  // functions put the system's back.
  void SetClock(std::function<std::int64_t()> now, std::function<void(int)> sleep);
  // Flash backups go to folder (with its trailing '/') instead of the
  // settings folder; empty puts the settings folder back.
  void SetBackupFolder(std::string folder) { FBackupFolder = std::move(folder); }
  std::string SettingsFolder() override;

private:
  std::string FBackupFolder;
  std::function<std::int64_t()> FNow;
  std::function<void(int)> FSleep;
};

} // namespace vornix
