// Ports of the selected interface kind: enumeration, the polling schedule,
// baud rates, and the port kept per kind in the settings file.
#include <algorithm>

#include "base/main_ini_file.h"
#include "log/message_log.h"
#include "manager/manager_scopes.h"
#include "manager/vornix_interface_manager.h"

namespace vornix {

namespace {

// Interval of the rescans the port timer repeats while no port is found and Bluetooth LE is off.
constexpr int kRepeatPortScanMs = 2000;
constexpr int kDefaultFCBaudrate = 115200;
// Port name reported when no device is active. RestoreInterfacePort also compares against it to
// tell that the stored port was not taken.
const char* const kNoPort = "...";

// Rate lists that GetBaudrateList picks by interface type. kBaudListFC also decides whether a
// stored controller rate is accepted.
const std::vector<int> kBaudListStandard = {9600, 14400, 19200, 38400, 57600, 115200};
const std::vector<int> kBaudListFC = {9600, 14400, 19200, 38400, 57600, 115200, 256000, 460800};
const std::vector<int> kBaudListExtended = {9600,   14400,  19200,  28800,  38400,  56000,  57600,  115200,
                                            128000, 230400, 250000, 256000, 460800, 500000, 921600, 1000000};

} // namespace

// Returns false without enumerating when no device is active, while connected, or when called
// again during an enumeration. Timer-driven scans run without the busy cursor; both paths fire the
// before and after callbacks around the device's own enumeration.
bool TVornixInterfaceManager::EnumComPorts(bool ShowErrors, bool TimerMode) {
  TDeviceOperations* d = ActiveDevice();
  if (!d || InterfaceConnected() || FIsComPortsEmuerating) return false;
  // The guard's destructor clears the flag on every exit, including when the device call or a
  // callback throws, so later scans are not blocked for good.
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{FIsComPortsEmuerating};
  FIsComPortsEmuerating = true;
  if (OnBeforeEnumComports) OnBeforeEnumComports();
  bool result;
  if (TimerMode) {
    result = d->EnumComPorts(ShowErrors);
  } else {
    TBusyCursor busy(*this);
    result = d->EnumComPorts(ShowErrors);
  }
  if (OnAfterEnumComports) OnAfterEnumComports();
  return result;
}

bool TVornixInterfaceManager::GetComPortList(std::vector<std::string>& List) const {
  // Cleared first, so a caller gets an empty list, not stale names, when no device is active.
  List.clear();
  const TDeviceOperations* d = ActiveDevice();
  return d && d->GetComPortList(List);
}

int TVornixInterfaceManager::PortCount() const {
  const TDeviceOperations* d = ActiveDevice();
  return d ? d->PortCount() : 0;
}

int TVornixInterfaceManager::PortIndex() const {
  const TDeviceOperations* d = ActiveDevice();
  // -1 stands for "no index" when no device is active.
  return d ? d->PortIndex() : -1;
}

void TVornixInterfaceManager::SetPortIndex(int index) {
  if (TDeviceOperations* d = ActiveDevice()) d->SetPortIndex(index);
}

std::string TVornixInterfaceManager::Port() const {
  const TDeviceOperations* d = ActiveDevice();
  return d ? d->Port() : kNoPort;
}

void TVornixInterfaceManager::SetPort(const std::string& name) {
  if (TDeviceOperations* d = ActiveDevice()) d->SetPort(name);
}

int TVornixInterfaceManager::Baudrate() const {
  const TDeviceOperations* d = ActiveDevice();
  return d ? d->Baudrate() : 0;
}

void TVornixInterfaceManager::SetBaudrate(int baud) {
  if (TDeviceOperations* d = ActiveDevice()) d->SetBaudrate(baud);
  // Raised even when no device is active, so listeners always hear of the attempt.
  RaiseConnectionState();
}

// The Extended flag replaces the type's list with the long one. Any other interface type yields an
// empty list.
void TVornixInterfaceManager::GetBaudrateList(std::vector<int>& List, bool Extended) const {
  List.clear();
  switch (FESCInterfaceType) {
  case _K_Vornix32_Zyk_4wif_Intf:
  case _L_Vornix32_Zyk_Com_Intf: List = Extended ? kBaudListExtended : kBaudListStandard; break;
  case _M_Vornix32_Zyk_CF_Intf: List = Extended ? kBaudListExtended : kBaudListFC; break;
  default: break;
  }
}

// The port is kept per interface type. The baud rate is kept only for the controller kind, the one
// kind whose rate RestoreInterfacePort reads back.
void TVornixInterfaceManager::StoreInterfacePort() {
  TMainIniFile* store = Services().SettingsStore();
  if (!store || !ActiveDevice()) return;
  store->SetComPort(FESCInterfaceType, Port());
  if (FESCInterfaceType == _M_Vornix32_Zyk_CF_Intf) store->SetFCBaudrate(Baudrate());
}

// The baud rate and the DTR/RTS option are applied before the port. With no settings file, the
// port name falls back to kNoPort. If the device still reports kNoPort after SetPort and has
// ports, the first one is chosen.
void TVornixInterfaceManager::RestoreInterfacePort() {
  if (!ActiveDevice()) return;
  TMainIniFile* store = Services().SettingsStore();
  const std::string port = store ? store->ComPort(FESCInterfaceType) : std::string(kNoPort);
  if (store && FESCInterfaceType == _M_Vornix32_Zyk_CF_Intf) {
    // A rate the controller list does not offer is a damaged file.
    int baud = store->FCBaudrate();
    // For example, a stored 250000 is not in kBaudListFC, so 115200 is used.
    if (std::find(kBaudListFC.begin(), kBaudListFC.end(), baud) == kBaudListFC.end()) baud = kDefaultFCBaudrate;
    ActiveDevice()->SetBaudrate(baud);
    SetAutoSetDTR_RTS(store->ReadBool("Interface", "FC-4wifFCAutoSetDTR_RTS", FAutoSetDTR_RTS));
  }
  SetPort(port);
  // An empty list has no first port to fall back on.
  if (Port() == kNoPort && PortCount() > 0) SetPortIndex(0);
  if (OnAfterEnumComports) OnAfterEnumComports();
}

void TVornixInterfaceManager::StartPortTimer(int intervalMs) {
  FComportListTimer.SetInterval(intervalMs);
  FComportListTimer.Start(Services().NowMs());
}

void TVornixInterfaceManager::StopPortTimer() { FComportListTimer.Stop(); }

// The timer is stopped first, so each tick runs one scan. It restarts only when the scan found no
// ports and Bluetooth LE is off; otherwise polling ends until something starts the timer again.
void TVornixInterfaceManager::DoOnEnumComPortsTimer() {
  StopPortTimer();
  if (!FAutoPortScan) return;
  {
    TLogPause quiet; // the timer's port scans would flood the log
    EnumComPorts(false, true);
  }
  RestoreInterfacePort();
  FComportListTimer.SetInterval(kRepeatPortScanMs);
  if (PortCount() == 0 && !BluetoothLEenabled()) StartPortTimer(kRepeatPortScanMs);
}

} // namespace vornix
