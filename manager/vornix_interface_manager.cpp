/*
 * Wires up the three link clients, decides when a lost connection is handled, runs the idle tick
 * and forwards state changes to the window's callbacks. The constructor hooks each present
 * client's data-flow and connection-lost events back into the manager, and pushes the stored
 * options and wait times into the clients. FOperationDepth, the count of running operations,
 * decides whether Tick does anything. It also decides whether a reported loss is handled at once
 * or deferred to OperationEnded. The facts about the connected device go through ActiveDevice,
 * which maps the selected interface kind to its client. When there is no client, these facts
 * answer 0, false or empty.
 */
#include "manager/vornix_interface_manager.h"

#include <algorithm>

#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/user_interaction.h"
#include "core/mcu_info.h"
#include "manager/manager_scopes.h"

namespace vornix {

namespace {
// The port-list timer gets this interval in the constructor but is left stopped.
constexpr int kFirstPortScanMs = 100;
} // namespace

TVornixInterfaceManager::TVornixInterfaceManager(TLinkClients clients, std::shared_ptr<TManagerServices> services)
    : FZykInterf(std::move(clients.Direct)), FCfIntf(std::move(clients.FlightCtrl)), FUniSerialInterf(std::move(clients.FourWay)),
      FServices(services ? std::move(services) : std::make_shared<TSystemManagerServices>()) {
  // Both client events are routed through the manager's own handlers, so the window sees one
  // source whichever client is active.
  auto wire = [this](TDeviceOperations& d) {
    d.OnDeviceDataFlow = [this](bool write, bool on) { DoDeviceDataFlow(write, on); };
    d.OnInterfaceConnectionLost = [this](void* sender) { ClientConnectionLost(sender); };
  };
  if (FUniSerialInterf) wire(FUniSerialInterf->Device());
  if (FZykInterf) {
    wire(FZykInterf->Device());
    FZykInterf->SetBootloaderMode(BootVornix);
    FZykInterf->SetWaitforArduinoBootloader(true);
    FZykInterf->SetConnectTimeLimit(FConnectTimeLimit);
  }
  if (FCfIntf) {
    wire(FCfIntf->Device());
    FCfIntf->SetRebootF7FCOnDisconnect(FRebootF7FCOnDisconnect);
    FCfIntf->SetExtendedWaitTimeOnConnect(FExtendedWaitTimeOnFCconnect);
    FCfIntf->SetAutoSetDTR_RTS(FAutoSetDTR_RTS);
  }
  SetArduinoBootloaderWaitTime(FArduinoBootloaderWaitTime);
  SetFCRebootWaitTime(FFCRebootWaitTime);
  SetFCPassthroughExitWaitTime(FFCPassthroughExitWaitTime);
  ResetInterfaceData();
  SetTestPortOnEnum(false);
  FComportListTimer.SetInterval(kFirstPortScanMs);
  FComportListTimer.Stop();
  // No callbacks can be installed yet, so this call only sets every slot's button visibility.
  UpdateInterfaceConnectionState();
}

// Clearing both the manager's callbacks and the clients' hooks means a client event raised during
// teardown reaches neither the window nor this object.
TVornixInterfaceManager::~TVornixInterfaceManager() {
  // Nobody listens any more; the clients close their ports as they go.
  OnDeviceDataFlow = nullptr;
  OnInterfaceConnectionLost = nullptr;
  for (TDeviceOperations* d : {FUniSerialInterf ? &FUniSerialInterf->Device() : nullptr,
                               FZykInterf ? &FZykInterf->Device() : nullptr, FCfIntf ? &FCfIntf->Device() : nullptr})
    if (d) {
      d->OnDeviceDataFlow = nullptr;
      d->OnInterfaceConnectionLost = nullptr;
    }
}

// --- operations and the idle tick ---------------------------------------------------

void TVornixInterfaceManager::ClientConnectionLost(void* Sender) {
  if (FOperationDepth > 0) {
    // Clearing the slots now would pull them from under the running
    // operation; it fails on its link and the loss is handled after it.
    FConnectionLostPending = true;
    FPendingConnectionLost = Sender;
    return;
  }
  // Even the immediate path handles the loss inside an operation scope, like other device work.
  TManagerOperation op(*this);
  DoInterfaceConnectionLost(Sender);
}

// Called when an operation ends. A loss that ClientConnectionLost deferred is handled now with its
// sender. Otherwise, if the interface still counts as connected but its link's port has closed,
// the active device stands in as the sender. The pending state is cleared before the handling
// starts.
void TVornixInterfaceManager::OperationEnded() {
  void* sender = nullptr;
  if (FConnectionLostPending) {
    sender = FPendingConnectionLost;
  } else if (InterfaceConnected()) {
    // A port pulled from the system mid-operation: the client only saw its
    // exchanges fail.
    TLinkPortState* link = nullptr;
    switch (FESCInterfaceType) {
    case _K_Vornix32_Zyk_4wif_Intf: link = FUniSerialInterf.get(); break;
    case _L_Vornix32_Zyk_Com_Intf: link = FZykInterf.get(); break;
    case _M_Vornix32_Zyk_CF_Intf: link = FCfIntf.get(); break;
    default: break;
    }
    // An open port means nothing was lost, and there is nothing to handle.
    if (link && !link->PortStillOpen()) sender = ActiveDevice();
    else return;
  } else {
    return;
  }
  FConnectionLostPending = false;
  FPendingConnectionLost = nullptr;
  TManagerOperation op(*this);
  DoInterfaceConnectionLost(sender);
}

// Port polling comes first: a tick in which its timer is due does nothing else. Keep-alives go
// only to the 4-way and direct links; the flight-controller kind gets none here.
void TVornixInterfaceManager::Tick() {
  if (FOperationDepth > 0) return;
  if (FComportListTimer.Due(Services().NowMs())) {
    DoOnEnumComPortsTimer();
    return;
  }
  if (!InterfaceConnected()) return;
  TManagerOperation op(*this);
  switch (FESCInterfaceType) {
  case _K_Vornix32_Zyk_4wif_Intf: FUniSerialInterf->KeepAliveTick(); break;
  case _L_Vornix32_Zyk_Com_Intf: FZykInterf->KeepAliveTick(); break;
  default: break;
  }
}

// --- state to the window ---------------------------------------------------------------

void TVornixInterfaceManager::RaiseConnectionState() {
  if (OnUpdateInterfaceConnectionState) OnUpdateInterfaceConnectionState();
}

// SetInterfacePanelVisiblity is raised before and after the multi-ESC buttons are updated, so the
// panel callback fires twice per call.
void TVornixInterfaceManager::UpdateInterfaceConnectionState() {
  RaiseConnectionState();
  SetInterfacePanelVisiblity();
  UpdateMultiESCButtonVisibility();
  SetInterfacePanelVisiblity();
}

void TVornixInterfaceManager::SetInterfacePanelVisiblity() {
  if (OnUpdateInterfacePanelVisiblity) OnUpdateInterfacePanelVisiblity();
}

// A slot's button shows only with multi-ESC support and a slot number within the count to check.
// For example, with a maximum of 4, slots 5 and up are hidden.
void TVornixInterfaceManager::UpdateMultiESCButtonVisibility() {
  const bool multi = InterfaceMultiESCEnabled();
  const int max = GetMaxESCNumToCheck();
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) FESCs_stored[n].ButtonVisible = multi && n <= max;
  if (OnUpdateMultiESCButtonVisibility) OnUpdateMultiESCButtonVisibility();
}

void TVornixInterfaceManager::SetLastResultMsg(const std::string& Value) {
  FLastResultMsg = Value;
  if (OnUpdateLastResultMsg) OnUpdateLastResultMsg(FLastResultMsg);
}

void TVornixInterfaceManager::SetupToControls() {
  if (OnSetupToControls) OnSetupToControls();
}

void TVornixInterfaceManager::UpdateCopyPasteBtnVisibility() {
  if (OnUpdateCopyPasteBtnVisibility) OnUpdateCopyPasteBtnVisibility();
}

void TVornixInterfaceManager::EnableControls(bool Enable) {
  if (OnEnableControls) OnEnableControls(Enable);
}

void TVornixInterfaceManager::DisableUpdateControls() {
  if (OnUpdateControlsDisable) OnUpdateControlsDisable(true);
}

void TVornixInterfaceManager::EnableUpdateControls() {
  if (OnUpdateControlsDisable) OnUpdateControlsDisable(false);
}

void TVornixInterfaceManager::DoDeviceDataFlow(bool Data_write, bool Data_on) {
  if (OnDeviceDataFlow) OnDeviceDataFlow(Data_write, Data_on);
}

bool TVornixInterfaceManager::InitFirmware() {
  SetLastResultMsg("ESC Data loading...");
  const bool ok = Services().LoadFirmwareList();
  SetLastResultMsg(ok ? "ESC Data loaded." : "Loading ESC Data FAILED.");
  return ok;
}

void TVornixInterfaceManager::ClearServerTimeoutList() { Services().ClearServerTimeoutList(); }

void TVornixInterfaceManager::AddServerFirmware(const std::string& layout, TESCMode mode) {
  Services().AddServerFirmware(layout, mode);
}

bool TVornixInterfaceManager::AbortConfirmBLEFlashWarning() {
  // Once ignore has been chosen, the warning never shows again in this manager; choosing abort
  // leaves it on for the next flash.
  if (FDontShowBLEFlashWarning) return false;
  const bool abort = AskAbortIgnore(
      "Caution: BluetoothLE connection may be very slow and not always stable and reliable!\\nBetter use USB connection "
      "for ESC flashing.\\n(after selcting \"ignore\", this message will not show up again)");
  if (!abort) {
    FDontShowBLEFlashWarning = true;
    // Kept at once: the choice holds for later runs even if this one ends badly.
    if (TMainIniFile* store = Services().SettingsStore()) store->SetDontShowBLEFlashWarning(true);
  }
  return abort;
}

std::string TVornixInterfaceManager::GetESCNumStr() const { return "ESC#" + std::to_string(FCurrentESCNum); }

// --- the selected client and its facts -----------------------------------------------------

bool TVornixInterfaceManager::HasLinkFor(TESCInterfaceType kind) const {
  switch (kind) {
  case _K_Vornix32_Zyk_4wif_Intf: return FUniSerialInterf != nullptr;
  case _L_Vornix32_Zyk_Com_Intf: return FZykInterf != nullptr;
  case _M_Vornix32_Zyk_CF_Intf: return FCfIntf != nullptr;
  default: return false;
  }
}

void TVornixInterfaceManager::SetFlightCtrlClock(std::function<std::int64_t()> now, std::function<void(int)> sleep) {
  if (FCfIntf) FCfIntf->SetClock(std::move(now), std::move(sleep));
}

// Null for an invalid kind or a kind whose client the program lacks.
TDeviceOperations* TVornixInterfaceManager::ActiveDevice() const {
  switch (FESCInterfaceType) {
  case _K_Vornix32_Zyk_4wif_Intf: return FUniSerialInterf ? &FUniSerialInterf->Device() : nullptr;
  case _L_Vornix32_Zyk_Com_Intf: return FZykInterf ? &FZykInterf->Device() : nullptr;
  case _M_Vornix32_Zyk_CF_Intf: return FCfIntf ? &FCfIntf->Device() : nullptr;
  default: return nullptr;
  }
}

// The direct link counts as connected through its device, the two others through their interface.
bool TVornixInterfaceManager::InterfaceConnected() const {
  switch (FESCInterfaceType) {
  case _K_Vornix32_Zyk_4wif_Intf: return FUniSerialInterf && FUniSerialInterf->InterfaceConnected();
  case _L_Vornix32_Zyk_Com_Intf: return FZykInterf && FZykInterf->Device().DeviceConnected();
  case _M_Vornix32_Zyk_CF_Intf: return FCfIntf && FCfIntf->InterfaceConnected();
  default: return false;
  }
}

bool TVornixInterfaceManager::DeviceConnected() const {
  const TDeviceOperations* d = ActiveDevice();
  return d && d->DeviceConnected();
}

// Needs a connection. The 4-way board decides for itself, the flight controller always offers
// multi-ESC, and the direct link never does.
bool TVornixInterfaceManager::InterfaceMultiESCEnabled() const {
  if (!InterfaceConnected()) return false;
  if (FESCInterfaceType == _K_Vornix32_Zyk_4wif_Intf) return FUniSerialInterf->SupportsMultiESC();
  return FESCInterfaceType == _M_Vornix32_Zyk_CF_Intf;
}

// 0 without a client for the kind, 1 for a single-ESC link. Otherwise it is the client's highest
// slot number held to 0..MaxESCSlots, so a negative report gives 0.
int TVornixInterfaceManager::GetMaxESCNumToCheck() const {
  if (!ActiveDevice()) return 0;
  if (!InterfaceMultiESCEnabled()) return 1;
  const int max = FESCInterfaceType == _K_Vornix32_Zyk_4wif_Intf ? FUniSerialInterf->MaxValidESCNum() : FCfIntf->MaxValidESCNum();
  return std::clamp(max, 0, MaxESCSlots);
}

// The 4-way board and flight controller count only when they report this firmware family's
// interface mode. The direct link always counts once its device is connected.
TConnectionMode TVornixInterfaceManager::DeviceConnectionMode() const {
  if (!DeviceConnected()) return con_None;
  switch (FESCInterfaceType) {
  case _K_Vornix32_Zyk_4wif_Intf: return FUniSerialInterf->InterfaceMode() == imVornix32_Zyk ? con_Vornix32_Bootloader : con_None;
  case _L_Vornix32_Zyk_Com_Intf: return con_Vornix32_Bootloader;
  case _M_Vornix32_Zyk_CF_Intf:
    return FCfIntf->InterfaceConnected() && FCfIntf->Interface4wayModeDetected() == imVornix32_Zyk ? con_Vornix32_Bootloader
                                                                                                   : con_None;
  default: return con_None;
  }
}

// Unlike the Raw variant, this answers 0 whenever the device is not connected.
std::uint8_t TVornixInterfaceManager::DeviceBootloaderRev() const { return DeviceConnected() ? DeviceBootloaderRevRaw() : 0; }

std::uint8_t TVornixInterfaceManager::DeviceBootloaderRevRaw() const {
  const TDeviceOperations* d = ActiveDevice();
  return d ? d->BootloaderRev() : 0;
}

TFirmwareBrand TVornixInterfaceManager::GetDeviceBrand() const {
  const TDeviceOperations* d = ActiveDevice();
  return d ? d->DeviceBrand() : _BrandNone;
}

std::uint16_t TVornixInterfaceManager::GetMCUidRaw() const {
  const TDeviceOperations* d = ActiveDevice();
  return d ? d->MCUIdRaw() : 0;
}

std::uint16_t TVornixInterfaceManager::GetDeviceIDConnected() const {
  // ActiveDevice cannot be null here, because DeviceConnected already required it.
  return DeviceConnected() ? ActiveDevice()->DeviceIDConnected() : 0;
}

std::int32_t TVornixInterfaceManager::GetDeviceFlashSize() const {
  const TDeviceOperations* d = ActiveDevice();
  return d ? d->FlashSize() : 0;
}

std::int32_t TVornixInterfaceManager::GetDeviceFlashSizeForApp() const {
  const TDeviceOperations* d = ActiveDevice();
  return d ? d->FlashSizeForApp() : 0;
}

std::int32_t TVornixInterfaceManager::GetDeviceFlashPageSize() const {
  const TDeviceOperations* d = ActiveDevice();
  return d ? d->FlashPageSize() : 0;
}

bool TVornixInterfaceManager::BootloaderIs_64k() const {
  const TDeviceOperations* d = ActiveDevice();
  return d && d->Is_64k();
}

std::string TVornixInterfaceManager::GetDeviceMCU32Pref() const {
  const std::uint16_t id = GetDeviceIDConnected();
  // Empty when the connected ID has no entry in the MCU table.
  if (FindMcu32IndexOrNone(id) < 0) return {};
  return std::string(ManufacturerCode(Mcu32Manufacturer(id)));
}

// The direct link has no 4-way interface, so it always gets an empty name and version.
std::string TVornixInterfaceManager::InterfaceName4way() const {
  if (FESCInterfaceType == _K_Vornix32_Zyk_4wif_Intf && FUniSerialInterf) return FUniSerialInterf->InterfaceName();
  if (FESCInterfaceType == _M_Vornix32_Zyk_CF_Intf && FCfIntf) return FCfIntf->InterfaceName4way();
  return {};
}

std::string TVornixInterfaceManager::InterfaceVersion4wayStr() const {
  if (FESCInterfaceType == _K_Vornix32_Zyk_4wif_Intf && FUniSerialInterf) return FUniSerialInterf->InterfaceVersionStr();
  if (FESCInterfaceType == _M_Vornix32_Zyk_CF_Intf && FCfIntf) return FCfIntf->InterfaceVersion4wayStr();
  return {};
}

bool TVornixInterfaceManager::FVTLinkerMode() const {
  return FESCInterfaceType == _L_Vornix32_Zyk_Com_Intf && FZykInterf && FZykInterf->FVTLinkerMode();
}

bool TVornixInterfaceManager::FlightCtrlConnected() const {
  return FESCInterfaceType == _M_Vornix32_Zyk_CF_Intf && FCfIntf && FCfIntf->InterfaceConnectedMSP();
}

TFCIdentity TVornixInterfaceManager::FlightCtrlIdentity() const {
  // The identity is asked only of the flight-controller client; every other kind gets a
  // default-constructed one.
  return IsFlightCtrl() ? FCfIntf->ControllerIdentity() : TFCIdentity{};
}

} // namespace vornix
