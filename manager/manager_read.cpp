// Reading an ESC's settings section, its status memory, and the current ESC.
#include <algorithm>

#include "base/format.h"
#include "base/user_interaction.h"
#include "log/message_log.h"
#include "manager/manager_scopes.h"
#include "manager/vornix_interface_manager.h"
#include "protocols/operation_scopes.h"

namespace vornix {

namespace {

// The window in which the bootloader shows the ESC's status memory.
constexpr std::uint32_t kStatusWindow64k = 0xFA00;
// Window base for a bootloader that is not the 64k kind, chosen in ReadDeviceRam.
constexpr std::uint32_t kStatusWindow32k = 0xEB00;
// The smallest flash read ReadDeviceRam issues: a 2-byte request reads 8 bytes and keeps the first
// 2.
constexpr std::uint32_t kMinFlashRead = 8;
constexpr std::uint32_t kStatusBytes = 16;
// Input protocol codes above this are stored as 0.
constexpr std::uint8_t kMaxInputProtocol = 7;

// Builds a value least significant byte first: bytes 01 02 03 04 at `at` give 0x04030201. The
// caller must supply at least at+4 bytes.
std::uint32_t LittleEndian32(const TBytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

} // namespace

// The operation scope keeps the idle tick out while the read runs and handles a reported
// connection loss when it ends.
bool TVornixInterfaceManager::ReadDeviceFlash(TBytes& FlashMem, std::uint32_t StartAddress, std::uint32_t len) {
  TDeviceOperations* d = ActiveDevice();
  if (!d) return false;
  TManagerOperation op(*this);
  return d->Send_cmd_DeviceReadFlash(FlashMem, StartAddress, len);
}

// StartOffset is relative to the status window; offset 0 reads at 0xFA00 on a 64k bootloader.
// Fails when the flash read fails or returns fewer than len bytes.
bool TVornixInterfaceManager::ReadDeviceRam(TBytes& RamMem, std::uint32_t StartOffset, std::uint32_t len) {
  const std::uint32_t base = BootloaderIs_64k() ? kStatusWindow64k : kStatusWindow32k;
  TBytes buffer;
  if (!ReadDeviceFlash(buffer, StartOffset + base, std::max(len, kMinFlashRead)) || buffer.size() < len) return false;
  RamMem.assign(buffer.begin(), buffer.begin() + len);
  return true;
}

bool TVornixInterfaceManager::ReadEscRuntimeStatus() {
  TVornix& s = FVornix_stored[FCurrentESCNum];
  // Zeroed first, so a failed read or a layout older than revision 41 leaves zero counters.
  // InputProtocol keeps its previous value in those cases.
  s.DshotGoodFrames = 0;
  s.DshotBadFrames = 0;
  TBytes ram;
  const bool ok = ReadDeviceRam(ram, 0, kStatusBytes);
  const bool counters = s._Eep_Layout_Revision() >= 41;
  // A successful read returned at least kStatusBytes (16) bytes, which covers bytes 3 through 11
  // used here.
  if (ok && counters) {
    s.InputProtocol = ram[3] > kMaxInputProtocol ? 0 : ram[3];
    s.DshotGoodFrames = LittleEndian32(ram, 4);
    s.DshotBadFrames = LittleEndian32(ram, 8);
  }
  // Logged whenever the layout has counters, even after a failed read, which shows the zeroed
  // counters.
  if (LogIsOn() && counters) {
    LogLine(FormatMsg("Input Protocol: %s", InputProtocolName(s.InputProtocol)));
    LogLine(FormatMsg("Input Frames Good: %u / Bad: %u", s.DshotGoodFrames, s.DshotBadFrames));
  }
  return ok;
}

// Connects, reads the raw setup section into FLastReadSetupMem and parses it into the stored copy.
// The status memory is read, and the master/slave analysis and auto-selection run, only for reads
// that rank below _SetupReadFailed and pass the listed checks. A failed read invalidates the copy
// and parses empty bytes. Multi-ESC info is refreshed either way.
bool TVornixInterfaceManager::ReadDeviceSetupSection(bool ShowError) {
  TManagerOperation op(*this);
  FLastReadSetupMem.clear();
  TLogBlock block("DeviceReadSetup:");
  const int n = FCurrentESCNum;
  TVornix& s = FVornix_stored[n];
  const bool ok = DoConnectDevice(true, false) && ActiveDevice()->Send_cmd_DeviceReadVornixSetupSection(FLastReadSetupMem);
  if (ok) {
    s.BootloaderRev = DeviceBootloaderRev();
    s.ReadSetupFromBinString(FLastReadSetupMem, ShowError);
    if (s.ReadSettingResult() < _SetupReadFailed) {
      if (!s.IsSettingsRestored() && !s.IsWrongReleaseKind() && s.MCU_DeviceID() != 0) ReadEscRuntimeStatus();
      if (LogIsOn() && s.IsCurrentProtectionFalselyHardEnabled())
        LogLine("ESC " + s._Eep_ESC_Layout() + " with falsely indicating current sensor firmware.");
      if (!s.IsWrongReleaseKind() && !s.IsFlashFailed() && !s.IsUnsupportedRevision() && !s.IsSettingsRestored()) {
        AnalyzeESCMasterSlaveData();
        // An ESC whose mode matches the others is selected automatically.
        if (!FESCs_stored[n].ModeDiff) FESCs_stored[n].Selected = true;
      }
    }
  } else {
    s.Invalidate();
    s.ReadSetupFromBinString({}, false);
  }
  block.Close(ok);
  UpdateMultiESCInfo();
  return ok;
}

// When the connect or presence check fails, that ESC's multi-ESC entry is cleared and readOk is
// false. The loop reads again only after an accepted offer and a FlashESC result of 1; the second
// pass never offers again.
void TVornixInterfaceManager::ReadSetupAttempt(bool ShowMsg, bool& needsAttention, bool& readOk) {
  // At most one offer to flash: an ESC that still needs it afterwards is
  // reported, not offered again and again.
  bool offered = false;
  for (;;) {
    if (!DoConnectDevice(true, false) || !DoCheckDeviceIsPresent(true)) {
      const int n = FCurrentESCNum;
      ClearMultiESC(n, n);
      UpdateMultiESCInfo();
      SetupToControls();
      readOk = false;
      return;
    }
    readOk = ReadDeviceSetupSection(ShowMsg);
    // Only status and bootloader revision go to the work copy, so edits in progress keep their
    // settings.
    FVornix_stored[FCurrentESCNum].CopyTo(&FVornixWork, {CopyStatus, CopyBootlRev});
    SetupToControls();
    needsAttention = CheckInTargetFlashState();
    if (!needsAttention || offered) return;
    offered = true;
    if (!CheckOnFlashStateAndAsk() || FlashESC() != 1) return;
  }
}

// The stored copy is reset before reading. An exception restores the log indentation, logs a
// failure and is rethrown. The result text is kept in the ESC's LastOpResult.
bool TVornixInterfaceManager::ReadSetupCurrentESC(bool ShowMsg) {
  if (!DoConnectInterface(true)) return false;
  TManagerOperation op(*this);
  const int n = FCurrentESCNum;
  const std::string slot = GetESCNumStr();
  LogText("Reading Setup for ");
  LogBlueLine(slot);
  LogIndent();
  SetLastResultMsg("");
  FVornix_stored[n].Init();
  bool ok = false, needsAttention = false;
  try {
    ReadSetupAttempt(ShowMsg, needsAttention, ok);
  } catch (...) {
    LogOutdent();
    LogOKFailed(false);
    throw;
  }
  // No success box over an ESC that still needs attention.
  if (needsAttention) ShowMsg = false;
  LogOutdent();
  LogOKFailed(ok);
  SetLastResultMsg(slot + (ok ? " setup read successfully" : " setup read failed"));
  FESCs_stored[n].LastOpResult = FLastResultMsg;
  if (ShowMsg && ok && FShowSuccessMsg) ShowInfo(FLastResultMsg);
  return ok;
}

void TVornixInterfaceManager::DoBtnReadSetup() {
  TManagerOperation op(*this);
  if (!DoConnectInterface(true)) return;
  // A single-ESC interface, or a multi-ESC one with targets and a present device, reads the
  // selected master or first target. Otherwise the multi-ESC check runs instead.
  if (!InterfaceMultiESCEnabled() || (GetESCTargetsCount() > 0 && DoCheckDeviceIsPresent(false))) {
    // Clearing the lookup list makes the next firmware lookups ask the server again.
    Services().ClearServerTimeoutList();
    SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
    ReadSetupCurrentESC(true);
  } else {
    DoBtnCheckMultiESC(true);
  }
  UpdateInterfaceConnectionState();
}

} // namespace vornix
