// Connecting and disconnecting the interface and the ESC of the current slot.
#include "base/format.h"
#include "base/product.h"
#include "base/user_interaction.h"
#include "core/mcu_info.h"
#include "firmware/update_check.h"
#include "log/message_log.h"
#include "manager/manager_scopes.h"
#include "manager/vornix_interface_manager.h"
#include "protocols/operation_scopes.h"

namespace vornix {

namespace {

// The pause after disconnecting a flight controller, which reboots when it leaves passthrough.
constexpr int kFCRebootWaitMs = 2000;

// The range is inclusive: 101 and 122 count, while 100 and 123 do not.
bool IsVornix32BootloaderRev(std::uint8_t rev) { return rev >= 101 && rev <= 122; }

} // namespace

void TVornixInterfaceManager::ResetInterfaceData() {
  // Every slot record is emptied except ButtonVisible, so a reset does not change which slot
  // buttons are shown.
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    const bool visible = FESCs_stored[n].ButtonVisible;
    FESCs_stored[n] = TESCrec{};
    FESCs_stored[n].ButtonVisible = visible;
    FVornix_stored[n].Init();
  }
  // A new connection starts without the power-cycle reminder that a flash sets up.
  FESCwasFlashedIncurrentIFConnection = false;
}

bool TVornixInterfaceManager::DoConnectInterface(bool ShowErrors) {
  // The port timer is stopped even when the interface is already connected.
  StopPortTimer();
  if (InterfaceConnected()) return true;
  if (!ActiveDevice()) return false;
  TManagerOperation op(*this);
  try {
    TBusyCursor busy(*this);
    // Slot records are emptied before the attempt, so a failed connect leaves no ESC data from an
    // earlier connection.
    ResetInterfaceData();
    switch (FESCInterfaceType) {
    case _K_Vornix32_Zyk_4wif_Intf:
      FUniSerialInterf->SetIsArduino4wayInterface(true);
      // The current mode is set again after connecting; if that fails, the interface is closed so
      // a board is not left connected in an unknown mode.
      if (FUniSerialInterf->ConnectInterface(ShowErrors) &&
          !FUniSerialInterf->SetInterfaceMode(FUniSerialInterf->InterfaceMode(), false, ShowErrors))
        FUniSerialInterf->DisconnectInterface();
      break;
    // With the Com interface the ESC's bootloader is the interface, so connecting the interface
    // means connecting the device.
    case _L_Vornix32_Zyk_Com_Intf: DoConnectDevice(ShowErrors, false); break;
    case _M_Vornix32_Zyk_CF_Intf: FCfIntf->Connect4wayInterface(ShowErrors); break;
    default: break;
    }
  } catch (...) {
    // The connection state and the multi-ESC info are brought up to date before the exception
    // travels on.
    UpdateInterfaceConnectionState();
    UpdateMultiESCInfo();
    throw;
  }
  UpdateInterfaceConnectionState();
  UpdateMultiESCInfo();
  const bool connected = InterfaceConnected();
  // The port is remembered only after a successful connect.
  if (connected) StoreInterfacePort();
  SetupToControls();
  return connected;
}

bool TVornixInterfaceManager::DoConnectDevice(bool ShowErrors, bool ForceConnect) {
  TDeviceOperations* d = ActiveDevice();
  if (!d) return false;
  TManagerOperation op(*this);
  const auto n = static_cast<std::uint8_t>(FCurrentESCNum);
  bool attempted = false;
  switch (FESCInterfaceType) {
  case _K_Vornix32_Zyk_4wif_Intf:
    FUniSerialInterf->SetConnectDeviceRetry(FConnectDeviceRetry);
    // A new connect is made when forced, when no device is connected, or when the board addresses
    // another ESC than the current slot.
    if (ForceConnect || !d->DeviceConnected() || FUniSerialInterf->ESCNum() != n) {
      attempted = true;
      if (FUniSerialInterf->SetESCNum(n)) d->ConnectDevice(ShowErrors);
    }
    break;
  case _L_Vornix32_Zyk_Com_Intf:
    if (ForceConnect || !d->DeviceConnected()) {
      attempted = true;
      if (d->ConnectDevice(ShowErrors)) StoreInterfacePort();
    }
    break;
  case _M_Vornix32_Zyk_CF_Intf:
    FCfIntf->SetConnectDeviceRetry(FConnectDeviceRetry);
    // For an already connected controller, only a change of ESC number causes a reconnect;
    // otherwise the number is set and a connect is made.
    if (d->DeviceConnected() && !ForceConnect) {
      if (FCfIntf->GetESCNum() != n) {
        attempted = true;
        if (FCfIntf->SetESCNum(n)) d->ConnectDevice(ShowErrors);
      }
    } else {
      attempted = true;
      if (FCfIntf->SetESCNum(n)) d->ConnectDevice(ShowErrors);
    }
    // A controller that has dropped out of passthrough leaves every slot record emptied.
    if (!FCfIntf->InterfaceConnected()) ResetInterfaceData();
    break;
  default: break;
  }
  // Without an attempt, a connected slot keeps its record; a disconnected slot is still refreshed
  // from what the device reports.
  UpdateCurrentSlotRecord(attempted);
  if (attempted) UpdateInterfaceConnectionState();
  const bool connected = d->DeviceConnected();
  // A scan asks every slot quietly; its summary names what it found.
  if (!connected && ShowErrors) TellDeviceNotConnected();
  return connected;
}

void TVornixInterfaceManager::UpdateCurrentSlotRecord(bool connectAttempted) {
  TDeviceOperations* d = ActiveDevice();
  TESCrec& r = FESCs_stored[FCurrentESCNum];
  TVornix& s = FVornix_stored[FCurrentESCNum];
  // A failed slot records the brand, the raw MCU id and the raw bootloader revision, from which
  // TellDeviceNotConnected picks its message.
  if (!d->DeviceConnected()) {
    r.TargetFound = false;
    r.DeviceBrand = d->DeviceBrand();
    r.MCUidRaw = d->MCUIdRaw();
    s.BootloaderRev = DeviceBootloaderRevRaw();
    // Only an MCU of the 32-bit shape that this release does not list is
    // "not yet supported"; a listed one failed for another reason.
    r.UnsupportedVornix32MCU =
        IsVornix32BootloaderRev(s.BootloaderRev) && IsVornix32McuId(r.MCUidRaw) && FindMcu32IndexOrNone(r.MCUidRaw) < 0;
  } else if (connectAttempted) {
    r.TargetFound = true;
    r.ConnectionMode = DeviceConnectionMode();
    r.DeviceBrand = d->DeviceBrand();
    r.MCUidRaw = d->MCUIdRaw();
    r.UnsupportedVornix32MCU = false;
    s.BootloaderRev = DeviceBootloaderRev();
  }
}

void TVornixInterfaceManager::TellDeviceNotConnected() {
  const TESCrec& r = FESCs_stored[FCurrentESCNum];
  const std::uint8_t rev = FVornix_stored[FCurrentESCNum].BootloaderRev;
  const std::string slot = GetESCNumStr();
  // The first matching case wins: an unsupported MCU, then a nonzero bootloader revision outside
  // 101..122, then any nonzero MCU id. When all of these are zero, nothing is shown.
  if (r.UnsupportedVornix32MCU) {
    if (AskWarningYesNo(FormatMsg("%s: Vornix_32 MCU with ID \"0x%.4x\" is not yet supported by %s!\\n\\nPlease download "
                                  "the latest revsion.\\nCheck for new revsion now?",
                                  slot, r.MCUidRaw, ProductName())))
      CheckForUpdateNow();
  } else if (rev != 0 && !IsVornix32BootloaderRev(rev)) {
    // The revision byte is shown both as a character and as its number.
    ShowError(
        FormatMsg("%s: Bootloader \"%s\" #%d seems not valid for Vornix_32", slot, std::string(1, static_cast<char>(rev)), rev));
  } else if (r.MCUidRaw != 0) {
    ShowError(FormatMsg("%s: MCU with ID \"0x%.4x\" seems not valid for Vornix_32", slot, r.MCUidRaw));
  }
}

bool TVornixInterfaceManager::DoFullConnect(bool ShowErrors) {
  TManagerOperation op(*this);
  // The device is tried only once the interface is up.
  return DoConnectInterface(ShowErrors) && DoConnectDevice(ShowErrors, false);
}

bool TVornixInterfaceManager::DoBtnConnect() {
  TManagerOperation op(*this);
  TLogBlock block("Connect to Interface/Device:");
  bool ok;
  if (InterfaceConnected()) {
    LogLine("Interface connected.");
    ok = true;
  } else {
    ok = DoConnectInterface(true);
  }
  // On a single-ESC Com link at slot 1, the button also connects the ESC when the interface was
  // already connected.
  if (ok && !InterfaceMultiESCEnabled() && FCurrentESCNum == 1 && FESCInterfaceType == _L_Vornix32_Zyk_Com_Intf)
    ok = DoConnectDevice(true, false);
  return block.Close(ok);
}

bool TVornixInterfaceManager::DoBtnDisconnect() {
  TManagerOperation op(*this);
  TLogBlock block("Disconnect Interface/Device:");
  bool ok = true;
  if (InterfaceConnected()) {
    ok = DoDisconnectInterface();
    if (FESCInterfaceType == _M_Vornix32_Zyk_CF_Intf) {
      // The controller reboots.
      TBusyCursor busy(*this);
      Services().Wait(kFCRebootWaitMs);
    }
  } else {
    LogLine("Interface/Device not connected.");
  }
  return block.Close(ok);
}

bool TVornixInterfaceManager::DoDisconnectInterface() {
  if (InterfaceConnected()) {
    TManagerOperation op(*this);
    // The power-cycle reminder appears only for the 4-way and controller links, and only after a
    // flash during this connection.
    if ((FESCInterfaceType == _K_Vornix32_Zyk_4wif_Intf || FESCInterfaceType == _M_Vornix32_Zyk_CF_Intf) &&
        FESCwasFlashedIncurrentIFConnection)
      ShowInfo("After flashing an ESC, it is mandatory to restart the ESC by\\ndisconnecting and reconnecting the power "
               "connection before use!");
    // Slot data is reset before the client is closed.
    ResetInterfaceData();
    {
      TBusyCursor busy(*this);
      switch (FESCInterfaceType) {
      case _K_Vornix32_Zyk_4wif_Intf: FUniSerialInterf->DisconnectInterface(); break;
      // On the Com interface, closing the ESC's device connection is what closes the interface.
      case _L_Vornix32_Zyk_Com_Intf: FZykInterf->Device().DisconnectDevice(); break;
      case _M_Vornix32_Zyk_CF_Intf: FCfIntf->DisconnectInterface(true); break;
      default: break;
      }
    }
    UpdateInterfaceConnectionState();
  }
  // Returns true also when nothing was connected to begin with.
  return !InterfaceConnected();
}

bool TVornixInterfaceManager::DoCheckDeviceIsPresent(bool ShowErrors) {
  if (!DeviceConnected()) return false;
  TManagerOperation op(*this);
  TDeviceOperations* d = ActiveDevice();
  // The 4-way link answers from its own connection state, while the other links probe whether the
  // ESC still answers.
  const bool alive = FESCInterfaceType == _K_Vornix32_Zyk_4wif_Intf ? d->DeviceConnected() : d->DeviceConnectionAlive();
  if (!alive && ShowErrors) ShowError("ESC connection lost.");
  return alive;
}

void TVornixInterfaceManager::DoInterfaceConnectionLost(void* Sender) {
  // The owner's handler runs first, while the manager still reports the interface as connected.
  if (OnInterfaceConnectionLost) OnInterfaceConnectionLost(Sender);
  SetLastResultMsg("Connection lost.");
  DoDisconnectInterface();
  // A client that closed its link itself is no longer connected, so the
  // disconnect had nothing to do: its slots go all the same.
  ResetInterfaceData();
  UpdateInterfaceConnectionState();
}

} // namespace vornix
