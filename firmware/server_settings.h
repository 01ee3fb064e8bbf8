#pragma once

#include <string>

namespace vornix {

class TIniFile;

// Everything the program needs to reach the update server. Each value is a
// setting of the section "Server" with the default below; none of them is
// ever written to the message log or shown.
struct TServerSettings {
  // The status script's base address; the query (".php?p=...") is appended.
  std::string StatusUrl;
  // The firmware download folder; file names are appended.
  std::string FirmwareUrl;
  // The server's own certificate: the whole value of its O attribute (a
  // leading "O=" names the field) and of its CN, one of the two names.
  std::string CertOrganisation;
  std::string CertName1;
  std::string CertName2;
  // AES-256 key of the status replies, 64 hexadecimal digits.
  std::string ReplyKey;
  // Trusted certificate authorities (a PEM file); empty: the system's.
  std::string CAFile;
  int ConnectTimeoutMs = 30000;
  // The longest silence while waiting for the reply's next bytes.
  int ReadTimeoutMs = 30000;
};

inline constexpr const char* kServerSection = "Server";
// Names a file whose "Server" section replaces the one of the settings store
// (a demonstration or test server).
inline constexpr const char* kServerSettingsEnv = "VORNIX_SERVER_SETTINGS";

TServerSettings DefaultServerSettings();
// The defaults overridden by the keys the section holds.
TServerSettings ReadServerSettings(const TIniFile& ini);
// The file named by VORNIX_SERVER_SETTINGS when set, else the application
// settings store when open, else the defaults. Call it on the main thread.
TServerSettings LoadServerSettings();

} // namespace vornix
