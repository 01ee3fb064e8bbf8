/*
 * Implements the device operations over a direct bootloader link by delegating to one owned
 * TBootloader, which the constructor sets to Vornix bootloader mode, a 1000 ms keep-alive interval
 * and 19200 baud. Each operation opens a log block, wraps the bootloader call in a data-flow scope
 * (true for erase and write, false for connect, read and verify) and closes the block with the
 * result. Address and capability checks call ShowErrorAndAbort before anything is sent. Erase-all,
 * setup-section and full-image writes are built from the page-erase, write and verify commands, so
 * those commands' address checks apply to them as well.
 */
#include "protocols/zyk_interface.h"

#include <algorithm>

#include "base/format.h"
#include "base/product.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "core/mcu_info.h"
#include "core/vornix.h"
#include "core/vornix_const.h"
#include "log/message_log.h"
#include "protocols/full_image_write.h"
#include "protocols/operation_scopes.h"

namespace vornix {

namespace {
// Progress units added after each page erase; the totals in Send_cmd_DeviceEraseAll and
// Send_cmd_DeviceWriteArmFull count it once.
constexpr int kEraseProgressStep = 30;
} // namespace

TZykInterface::TZykInterface() : FBootloader(TBootloader::NewCreate("Vornix Bootloader interface")) {
  FBootloader->SetBootloaderMode(BootVornix);
  FBootloader->SetKeepAliveInterval(1000);
  FBootloader->SetBaudrate(19200);
  // Only stLostConnection is passed on, and only while the owner has set
  // OnInterfaceConnectionLost; the captured this cannot dangle, because the bootloader is a member
  // and dies with this object.
  FBootloader->OnStatusChanged = [this](TBootloader&, TBootloaderStatus status) {
    if (status == stLostConnection && OnInterfaceConnectionLost) OnInterfaceConnectionLost(this);
  };
}

TZykInterface::~TZykInterface() {
  // Callbacks are cleared first so the disconnect below reports nothing back to an owner that may
  // already be gone.
  OnInterfaceConnectionLost = nullptr;
  OnDeviceDataFlow = nullptr;
  try {
    DisconnectDevice();
  } catch (...) {
    // A destructor cannot report; the port closes with the bootloader.
  }
}

void TZykInterface::SetPort(const std::string& name) {
  // A different port name disconnects the ESC first, so the restart-app command still goes out on
  // the old port; the same name keeps the connection.
  if (name != Port()) DisconnectDevice();
  FBootloader->SetPort(name);
}

void TZykInterface::SetPortIndex(int index) {
  // Same rule as SetPort: only a changed index disconnects.
  if (index != PortIndex()) DisconnectDevice();
  FBootloader->SetPortIndex(index);
}

// The BLE settings live on the bootloader's own port object, not here.
bool TZykInterface::BluetoothLEenabled() const { return FBootloader->ComPort().BluetoothLEenabled(); }
void TZykInterface::SetBluetoothLEenabled(bool on) { FBootloader->ComPort().SetBluetoothLEenabled(on); }
bool TZykInterface::BLEselected() const { return FBootloader->ComPort().BLEselected(); }

namespace {
// True only for exactly four bytes 'Q','V','Z' and a revision byte strictly above the given value;
// {'Q','V','Z',99} passes with above 98, {'Q','V','Z',98} does not.
bool IsQVZInfo(const TBytes& info, std::uint8_t above) {
  return info.size() == 4 && info[0] == 'Q' && info[1] == 'V' && info[2] == 'Z' && info[3] > above;
}
} // namespace

// Atmel bootloaders can read from revision byte 99 on; any brand not listed, including none,
// cannot.
bool TZykInterface::CanReadFlash() const {
  switch (DeviceBrand()) {
  case _BrandVornix32:
  case _BrandSiLabs: return true;
  case _BrandAtmel: return IsQVZInfo(FBootloader->DeviceInfo().BootloaderInformation, 98);
  default: return false;
  }
}

// Atmel needs revision byte 98 or more; SiLabs may read but never verifies here.
bool TZykInterface::VerifyEnabled() const {
  switch (DeviceBrand()) {
  case _BrandVornix32: return true;
  case _BrandAtmel: return IsQVZInfo(FBootloader->DeviceInfo().BootloaderInformation, 97);
  default: return false;
  }
}

bool TZykInterface::ConnectDevice(bool ShowErrors) {
  // Cleared on every connect so an abort from an earlier operation does not carry over.
  FAborted = false;
  TLogBlock block("Zyk Connect to ESC:");
  {
    TDataFlowScope flow(OnDeviceDataFlow, false);
    // The line kind is found at every connect, on the port the connect
    // then uses: the adapter on a port may have been swapped, and a wrong
    // kind misreads every answer.
    if (!DeviceConnected() && !FVTLinkerMode() && FBootloader->OpenPort()) DoAutoAdjust1Wire(false);
    // Connect runs even when the port did not open or the ESC is already connected; the outcome is
    // read back through DeviceConnected.
    FBootloader->Connect();
  }
  // No dialog after a user abort; otherwise the first matching cause is shown: a port error, then
  // a time-out (ConnectTimeLimit 2500 ms shows as (2500+999)/1000 = 3 s), then an 8-bit brand,
  // then a missing MCU id.
  if (!DeviceConnected() && !FBootloader->ConnectAborted() && ShowErrors) {
    const std::string& portError = FBootloader->ComPort().LastErrorMsg();
    if (!FVTLinkerMode() && !portError.empty())
      ShowError(
          FormatMsg("Connection to Vornix Bootloader at %s failed!\\n\\nError:\"%s\"\\n\\nPlease check usb/serial port settings!",
                    Port(), portError));
    else if (FBootloader->ConnectTimedOut())
      ShowError(FormatMsg("No ESC answered at %s within %d s (%s connection).\\n\\nPlease check the wiring to the ESC and "
                          "its power, then connect again.",
                          Port(), (FBootloader->ConnectTimeLimit() + 999) / 1000, OneWire() ? "1-Wire" : "2-Wire"));
    else if (DeviceBrand() == _BrandSiLabs || DeviceBrand() == _BrandAtmel)
      ShowError(FormatMsg("Vornix/Vornix_S 8Bit ESC found.\\n\\n%s is only intended to be used with Vornix_32 type ESCs!",
                          ProductTitle()));
    else if (MCUIdRaw() == 0)
      ShowError(FVTLinkerMode()
                    ? "Connection to ESC failed!\\nPlease check all connections to the ESC.\\n\\nDisconnect and "
                      "reconnect the FVT-USB-Tool\\nto the USB port before next try!"
                    : "Connection to ESC failed!\\nPlease check usb/serial Port- und power-connections to the Interface!");
  }
  // The logged and returned result is the connection state after all of the above.
  return block.Close(DeviceConnected());
}

bool TZykInterface::DisconnectDevice() {
  // Not connected counts as success, so the destructor and the port setters can call this freely.
  if (!DeviceConnected()) return true;
  TLogBlock block("Zyk Disconnect ESC:");
  // Restarts the ESC's firmware before letting go of the bootloader; the restart result is ignored
  // and only the disconnect result is returned.
  Send_cmd_DeviceRestartApp();
  return block.Close(FBootloader->Disconnect());
}

bool TZykInterface::DeviceReset() {
  LogLine("Zyk DeviceReset:");
  // Restarts into the bootloader (SendCMDRun true), not into the firmware.
  return Send_cmd_DeviceRestartBootlooder();
}

bool TZykInterface::Send_cmd_DeviceRestartBootlooder() {
  TLogBlock block("cmd_DeviceRestartBootloader:");
  TDataFlowScope flow(OnDeviceDataFlow, false);
  return block.Close(FBootloader->SendCMDRun(true));
}

bool TZykInterface::Send_cmd_DeviceRestartApp() {
  TLogBlock block("cmd_DeviceRestartApp:");
  TDataFlowScope flow(OnDeviceDataFlow, false);
  return block.Close(FBootloader->SendCMDRun(false));
}

// Sends a keep-alive only while connected; otherwise false without any traffic.
bool TZykInterface::DeviceConnectionAlive() {
  if (!DeviceConnected()) return false;
  TDataFlowScope flow(OnDeviceDataFlow, false);
  return FBootloader->SendCMDKeepAlive();
}

bool TZykInterface::Send_cmd_DevicePageErase(std::uint32_t PageStartAddress) {
  // The bootloader area and whatever lies beyond the flash are never erased.
  if (PageStartAddress < kAppStartAddress || static_cast<std::int64_t>(PageStartAddress) >= FlashSize())
    ShowErrorAndAbort("Buffer size exeeds allowed flash address");
  TLogBlock block(FormatMsg("cmd_DevicePageErase ($%0.4x)", PageStartAddress));
  TDataFlowScope flow(OnDeviceDataFlow, true);
  SetProgressText("Erasing Flash ...");
  // The erase is sent only if setting the address succeeded.
  const bool ok = FBootloader->SendCMDSetAddress(PageStartAddress) && FBootloader->SendCMDEraseFlash(1);
  // Progress advances even when the erase failed, so the totals stay reachable.
  AddProgress(kEraseProgressStep);
  return block.Close(ok);
}

bool TZykInterface::Send_cmd_DeviceEraseAll(bool /*Verify*/, bool ShowProgress_, bool Silent) {
  // The TResume guard resumes the log on every exit, including an exception from the erase calls.
  if (Silent) SuspendLog();
  struct TResume {
    bool On;
    ~TResume() {
      if (On) ResumeLog();
    }
  } resume{Silent};
  TLogBlock block("cmd_DeviceEraseARMAll:");
  // Opens a progress display only when none is shown yet, and closes only the one it opened.
  const bool opened = !ProgressShown() && ShowProgress_;
  if (opened) ShowProgress(FlashSize() - 8192 + kEraseProgressStep);
  // Clamped to 1 so the division never divides by zero.
  const std::int32_t page = std::max(FlashPageSize(), 1);
  // 8192 rounded down to a whole page: page 1024 gives 8192, page 3000 gives 6000.
  const auto appPage = static_cast<std::uint32_t>(page * (8192 / page));
  bool ok = Send_cmd_DevicePageErase(appPage);
  // The settings page is erased even if the first erase failed; both results are combined.
  ok = Send_cmd_DevicePageErase(SettingsAddress()) && ok;
  if (opened) CloseProgress();
  return block.Close(ok);
}

bool TZykInterface::Send_cmd_DeviceReadFlash(TBytes& Buff, std::uint32_t StartAddress, std::uint32_t NumBytes) {
  if (!CanReadFlash()) ShowErrorAndAbort("Bootloader version does not support reading of flash memory!");
  TLogBlock block("cmd_DeviceReadFlash:");
  {
    TDataFlowScope flow(OnDeviceDataFlow, false);
    Buff = FBootloader->ReadFlash(StartAddress, NumBytes);
  }
  // NumBytes 0 expects the whole flash; a negative FlashSize becomes 0, which always fails.
  const std::uint32_t expected = NumBytes == 0 ? static_cast<std::uint32_t>(std::max(FlashSize(), 0)) : NumBytes;
  // Success needs exactly the expected count and a nonzero one.
  return block.Close(Buff.size() == expected && expected > 0, FormatMsg("(%d Bytes)", Buff.size()));
}

bool TZykInterface::Send_cmd_DeviceReadVornixSetupSection(TBytes& SetupMem) {
  // The setup section is the 256 bytes at the settings address.
  return Send_cmd_DeviceReadFlash(SetupMem, SettingsAddress(), 256);
}

bool TZykInterface::Send_cmd_DeviceWrite(const TBytes& BuffStr, std::uint32_t StartAddress) {
  // End limit is 0xFF00 on 64k parts, else 0x8000, plus one page; 64-bit math keeps start plus
  // size from wrapping.
  const std::uint64_t limit = (Is_64k() ? 0xFF00u : 0x8000u) + static_cast<std::uint64_t>(std::max(FlashPageSize(), 0));
  const std::uint64_t last = static_cast<std::uint64_t>(StartAddress) + BuffStr.size() - 1;
  // With page 512 on a 64k part the limit is 0x10100, so 256 bytes at 0xFF00 (last 0xFFFF) pass;
  // an empty buffer is checked only against the start.
  if (StartAddress < kAppStartAddress || (!BuffStr.empty() && last > limit))
    ShowErrorAndAbort("Buffer size exeeds allowed flash address");
  TLogBlock block("cmd_DeviceWrite:");
  bool ok;
  {
    TDataFlowScope flow(OnDeviceDataFlow, true);
    ok = FBootloader->WriteFlashARM(StartAddress, BuffStr);
  }
  block.Close(ok, FormatMsg("(%d Bytes)", BuffStr.size()));
  // A failed write is both logged and shown to the user.
  if (!ok) ShowError("Failed to write Flash!");
  return ok;
}

bool TZykInterface::Send_cmd_DeviceVerify(const TBytes& BuffStr, std::uint32_t StartAddress, bool* PUserAborted, bool Verbose) {
  if (!VerifyEnabled()) ShowErrorAndAbort("Bootloader version does not support verifying of flash memory!");
  TLogBlock block("cmd_DeviceVerify:");
  TDataFlowScope flow(OnDeviceDataFlow, false);
  return block.Close(FBootloader->VerifyFlashArm(StartAddress, BuffStr, PUserAborted, Verbose));
}

bool TZykInterface::Send_cmd_DeviceWriteVornixSetupSection(const TBytes& Buff, bool Verify) {
  TDataFlowScope flow(OnDeviceDataFlow, true);
  const std::uint32_t address = SettingsAddress();
  // Bootloaders before revision 102 do not erase the settings page themselves.
  if (BootloaderRev() < 102 && !Send_cmd_DevicePageErase(address)) return false;
  if (!Send_cmd_DeviceWrite(Buff, address)) return false;
  // A verify mismatch aborts rather than returning false.
  if (Verify && !Send_cmd_DeviceVerify(Buff, address, nullptr, true)) ShowErrorAndAbort("Flash verify failed.");
  return true;
}

bool TZykInterface::DoAutoAdjust1Wire(bool ShowErrors) {
  // A port that was open (for a connect) stays open.
  const bool wasOpen = !FVTLinkerMode() && FBootloader->ComPort().Connected();
  if (!FBootloader->OpenPort()) return false;
  const bool ok = FBootloader->Detect1WireCon(ShowErrors);
  if (!wasOpen) FBootloader->ClosePort();
  return ok;
}

bool TZykInterface::Send_cmd_DeviceWriteArmFull(const TBytes& FlashStr, const TVornix& VornixTarget, bool Verify) {
  const TFlashImagePieces pieces = CutFlashImageFor(*this, FlashStr);
  // Image bytes once, twice with verify, plus 286 for valid settings and one erase step: 1000
  // bytes with verify and settings give 2000+286+30 = 2316.
  const auto total = static_cast<int>(
      (1 + (Verify ? 1 : 0)) * (pieces.Main.size() + pieces.SettingsImage.size() + pieces.First.size() + pieces.Last.size()) +
      286 * (HasValidSettingsForFlash(VornixTarget) ? 1 : 0) + kEraseProgressStep);
  return WriteFullImage(*this, pieces, VornixTarget, Verify, total);
}

} // namespace vornix
