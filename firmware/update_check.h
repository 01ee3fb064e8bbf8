#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/vornix_const.h"
#include "firmware/server_settings.h"

namespace vornix {

// Modes of CheckSeverAndUpdate.
enum TUpdateCheckMode { ucAutomatic = 0, ucInteractive = 1, ucBeforeFlashing = 2 };

// What the status request brought, before anything is shown.
struct TStatusCheckResult {
  bool Passed = false; // the token is "OK>" or "MAY_UPDATE>"
  std::string Token, Text, Url;
  std::int64_t ServerTime = 0;
};

// The request alone: no message, no settings store; safe on any thread
// (interactive must then be false).
TStatusCheckResult RunStatusCheck(const TServerSettings& settings, int TestDataLen = 0, bool interactive = true);
// Shows what the reply means in the mode and keeps the check's time and the
// offered version in the settings store; main thread only. True when the
// program may go on (for flashing: only after "OK>" or "MAY_UPDATE>").
bool PresentStatusCheck(int Mode, const TStatusCheckResult& result);
// Both, with the server settings in force.
bool CheckSeverAndUpdate(int Mode, std::int64_t& ServerTime, int TestDataLen = 0);

// The automatic check after start: the request runs on a thread of its own;
// `deliver` is called on that thread with the result and must hand it to the
// main thread (the window posts it to its event loop), where
// PresentStatusCheck(ucAutomatic, ...) shows it. Destruction cancels a
// request still running and waits for the thread.
class TBackgroundUpdateCheck {
public:
  using TDeliver = std::function<void(const TStatusCheckResult&)>;
  TBackgroundUpdateCheck() = default;
  ~TBackgroundUpdateCheck();
  TBackgroundUpdateCheck(const TBackgroundUpdateCheck&) = delete;
  TBackgroundUpdateCheck& operator=(const TBackgroundUpdateCheck&) = delete;

  // Read the settings on the main thread and pass them in.
  void Start(TServerSettings settings, TDeliver deliver);
  void Cancel() { FCancel = true; }

private:
  std::atomic<bool> FCancel{false};
  std::thread FThread;
};

// Firmware lookups on the download folder, each with a handler of its own.
bool GetServerHexFiles(const std::string& ESC_Layout, TESCMode ESC_Mode, int FWMainRev, const std::vector<int>& FWSubRevisions,
                       std::vector<int>& HexFileVersionsFound, std::vector<std::string>& HexFilesFound,
                       std::int64_t& OperationTime, int& StatusCode);
// On success Text holds the Intel HEX text, on failure why it failed.
bool LoadServerHexFile(const std::string& FileName, std::string& Text, int& StatusCode, std::int64_t& OperationTime);

} // namespace vornix
