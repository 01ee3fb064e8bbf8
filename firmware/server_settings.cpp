/*
 * Builds the settings for reaching the update server. It starts from built-in defaults and lets
 * the "Server" section of an INI source override each value. LoadServerSettings picks that source:
 * the file named by the environment variable when it is set and not empty, else the application
 * settings store, else no source at all.
 */
#include "firmware/server_settings.h"

#include <cstdlib>

#include "base/ini_file.h"
#include "base/main_ini_file.h"

namespace vornix {

TServerSettings DefaultServerSettings() {
  TServerSettings s;
  s.StatusUrl = "https://update.vornixsuite32.example/vornix32/status";
  s.FirmwareUrl = "https://update.vornixsuite32.example/vornix32/firmware/";
  s.CertOrganisation = "O=VornixSuite32 Update Service";
  s.CertName1 = "update.vornixsuite32.example";
  s.CertName2 = "www.vornixsuite32.example";
  s.ReplyKey = "5c0e9b3f2d7a41c68e1f04b7a93d25e6c4b18f7d0a62e95b3f7c1d84a06e29b5";
  return s;
}

TServerSettings ReadServerSettings(const TIniFile& ini) {
  TServerSettings s = DefaultServerSettings();
  // The current value is passed as ReadString's default, so a key the section lacks keeps the
  // built-in value.
  auto text = [&](const char* key, std::string& value) { value = ini.ReadString(kServerSection, key, value); };
  text("StatusUrl", s.StatusUrl);
  text("FirmwareUrl", s.FirmwareUrl);
  text("CertOrganisation", s.CertOrganisation);
  text("CertName1", s.CertName1);
  text("CertName2", s.CertName2);
  text("ReplyKey", s.ReplyKey);
  text("CAFile", s.CAFile);
  s.ConnectTimeoutMs = ini.ReadInteger(kServerSection, "ConnectTimeout", s.ConnectTimeoutMs);
  s.ReadTimeoutMs = ini.ReadInteger(kServerSection, "ReadTimeout", s.ReadTimeoutMs);
  // A zero or negative time-out falls back to the struct's default of 30000 ms.
  if (s.ConnectTimeoutMs <= 0) s.ConnectTimeoutMs = DefaultServerSettings().ConnectTimeoutMs;
  if (s.ReadTimeoutMs <= 0) s.ReadTimeoutMs = DefaultServerSettings().ReadTimeoutMs;
  return s;
}

TServerSettings LoadServerSettings() {
  // An empty variable counts as unset. A named file is loaded even if the settings store is open.
  if (const char* file = std::getenv(kServerSettingsEnv); file && *file) {
    TIniFile ini(file);
    ini.Load();
    return ReadServerSettings(ini);
  }
  // With no settings store open, the built-in defaults are returned unchanged.
  if (const TMainIniFile* store = MainIniFile()) return ReadServerSettings(*store);
  return DefaultServerSettings();
}

} // namespace vornix
