/*
 * Wraps one TVornixInterfaceManager for the run of one device command. Callers go through Open,
 * which builds and connects the manager, then FindEscs, which scans the slots and fixes FSlots,
 * then for writes SelectForWrite, which marks exactly those slots; each returns a nonzero exit
 * code that the caller passes on at once. Fail prints a failure on Err and turns it into that
 * code. A lost connection is recorded through the manager's callback in FConnectionLost, and
 * OperationFailed then reports the manager's last message instead of its own. The destructor
 * records what is known into the JSON document in JSON mode, disconnects, and removes any port
 * registered for the run.
 */
#include "cli/device_session.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "base/app_folders.h"
#include "base/format.h"
#include "base/interrupt.h"
#include "base/main_ini_file.h"
#include "base/text.h"
#include "channels/channel_registry.h"
#include "channels/fvt_usb_linker.h"
#include "cli/console_interaction.h"
#include "core/mcu_info.h"
#include "manager/flash_state.h"

namespace vornix::cli {

namespace {

// Marks that no port is saved; Open treats it the same as an empty port.
const char* const kNoPort = "...";

// Any name other than "4way" or "usbcom", a typo included, selects the flight-controller kind.
TESCInterfaceType KindOf(const std::string& name) {
  if (name == "4way") return _K_Vornix32_Zyk_4wif_Intf;
  if (name == "usbcom") return _L_Vornix32_Zyk_Com_Intf;
  return _M_Vornix32_Zyk_CF_Intf;
}

const char* KindName(TESCInterfaceType kind) {
  switch (kind) {
  case _K_Vornix32_Zyk_4wif_Intf: return "4way";
  case _L_Vornix32_Zyk_Com_Intf: return "usbcom";
  default: return "fc";
  }
}

} // namespace

TDeviceSession::TDeviceSession(TCliContext& context) : FContext(context) {}

// LearnWhatIsKnown has to run before the disconnect and reset, while the manager still holds the
// identity and slot data. Exceptions from the disconnect are caught so that none can leave the
// destructor.
TDeviceSession::~TDeviceSession() {
  // A run ended by a signal closes its link as a normal end does.
  TInterruptHold hold;
  if (FManager && FContext.Options.Json) LearnWhatIsKnown();
  if (FManager) {
    try {
      FManager->DoDisconnectInterface();
    } catch (...) {
      // The command has ended already; a link that fails to close says nothing more.
    }
    FManager.reset();
  }
  // The extra port is unregistered only after the manager that used it is gone.
  if (!FExtraPort.empty()) UnregisterSimPort(FExtraPort);
}

TFCIdentity TDeviceSession::ControllerIdentity() const { return FManager ? FManager->FlightCtrlIdentity() : TFCIdentity{}; }

// Scans slots 1 to GetMaxESCNumToCheck and keeps only those with TargetFound. A key is learned
// only when there is something to put under it, so a run that reached nothing adds neither
// "controller" nor "escs".
void TDeviceSession::LearnWhatIsKnown() {
  if (const TFCIdentity who = ControllerIdentity(); who.Known()) FContext.Json.Learn("controller", ControllerJson(who));
  nlohmann::json escs = nlohmann::json::array();
  for (int n = 1; n <= FManager->GetMaxESCNumToCheck(); ++n)
    if (FManager->ESCSlot(n).TargetFound) escs.push_back(EscInfoJson(*FManager, n));
  if (!escs.empty()) FContext.Json.Learn("escs", escs);
}

// An empty message prints nothing. It is used where the manager has already shown its own message
// and only the code is still needed.
int TDeviceSession::Fail(int code, const std::string& message) {
  if (!message.empty()) FContext.Err << TerminalSafeText(message) << "\n";
  return code;
}

// FConnectionLost is only set by the callback installed on a live manager, so FManager exists
// whenever it is dereferenced here.
int TDeviceSession::OperationFailed(const std::string& message) {
  // A question the operation asked on its way (flash again? transform?) and
  // that was answered No does not make its failure a decline of the run.
  return Fail(kExitFailed, FConnectionLost ? FManager->LastResultMsg() : message);
}

// The kind comes from --interface, else from the saved settings, else the flight-controller kind.
// The port comes from --port, else the port saved for that kind, else kNoPort.
int TDeviceSession::Open() {
  const TCliOptions& options = FContext.Options;
  OpenSettingsStore(AppFolders());
  TMainIniFile* store = MainIniFile();
  const TESCInterfaceType kind =
      options.Interface.empty() ? (store ? store->InterfaceType() : _M_Vornix32_Zyk_CF_Intf) : KindOf(options.Interface);
  std::string port = options.Port.empty() ? (store ? store->ComPort(kind) : std::string(kNoPort)) : options.Port;
  if (port.empty() || port == kNoPort)
    return Fail(kExitUsage, FormatMsg("vornix: no port given (-p PORT) and none saved for the %s interface", KindName(kind)));

  // A simulated line may run on a virtual clock; the manager's waits keep to it.
  auto services = std::make_shared<TSystemManagerServices>();
  // Both waits use the simulated port's clock only when it supplies NowMs; a real port keeps the
  // system clock.
  const auto simPort = FindSimPort(port);
  if (simPort && simPort->NowMs) services->SetClock(simPort->NowMs, simPort->SleepMs);
  // When the environment variable names a folder, it is created if missing, and errors are ignored
  // through ec. Backups then go there with a trailing delimiter added, e.g. "runs/p1" becomes
  // "runs/p1/".
  if (const char* backups = std::getenv(kBackupFolderEnv); backups && *backups) {
    const std::string folder = IncludeTrailingPathDelimiter(backups);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    services->SetBackupFolder(folder);
  }
  FManager = std::make_unique<TVornixInterfaceManager>(CreateLinkClients(), services);
  if (!FManager->HasLinkFor(kind))
    return Fail(kExitFailed, FormatMsg("vornix: this build has no client for the %s interface", KindName(kind)));
  if (simPort && simPort->NowMs) FManager->SetFlightCtrlClock(simPort->NowMs, simPort->SleepMs);
  // Only sets the flag; FindEscs and OperationFailed read it after the manager's call has
  // returned.
  FManager->OnInterfaceConnectionLost = [this](void*) { FConnectionLost = true; };
  FManager->ReadIniSettings();
  FManager->SetAutoPortScan(false);
  // The command prints its own results; failures still come as messages.
  FManager->SetShowSuccessMsg(false);
  FManager->SetESCInterfacetype(kind);
  // The port is resolved before the baud rate is set and before the connect, since both work on
  // the chosen port.
  if (int code = ResolvePort(port)) return code;
  if (options.Baud > 0) FManager->SetBaudrate(options.Baud);
  if (!FManager->DoConnectInterface(true)) {
    // A controller that answered was reached: its message told what failed
    // after that.
    if (ControllerIdentity().Known()) return Fail(kExitFailed, "");
    return OperationFailed(FormatMsg("vornix: no connection to the interface at %s", port));
  }
  // The kind is saved only after a successful connect, so a later run without --interface reuses a
  // kind that worked.
  if (store) store->SetInterfaceType(kind);
  return kExitOk;
}

// "hid" maps to the linker's port name, and "ble:NAME" turns Bluetooth LE on and looks for NAME.
// If BLE cannot be enabled, the run fails with no message of its own. After enumeration, the port
// counts as found only when the manager's Port() matches the wanted name. An unlisted path such as
// "/dev/pts/3" is registered for this run and enumerated again; sim, hid and BLE names never are.
int TDeviceSession::ResolvePort(std::string& port) {
  TVornixInterfaceManager& m = *FManager;
  std::string wanted = port;
  const bool listedOnly = IsSimPortName(port) || port == "hid" || port.rfind("ble:", 0) == 0;
  if (port == "hid") {
    wanted = kFVTLinkerPortName;
  } else if (port.rfind("ble:", 0) == 0) {
    m.SetBluetoothLEenabled(true);
    if (!m.BluetoothLEenabled()) return Fail(kExitFailed, "");
    wanted = port.substr(4);
  }
  m.EnumComPorts(true, false);
  m.SetPort(wanted);
  if (!SameText(m.Port(), wanted) && !listedOnly) {
    // A device the system does not list (a pseudo-terminal) is listed for this run.
    if (RegisterSimPortOnce({wanted, "", nullptr})) FExtraPort = wanted;
    m.EnumComPorts(true, false);
    m.SetPort(wanted);
  }
  if (!SameText(m.Port(), wanted)) return Fail(kExitFailed, FormatMsg("vornix: port \"%s\" not found (see vornix ports)", port));
  return kExitOk;
}

// A multi-ESC interface checks every slot without questions; a direct link reads slot 1 only.
int TDeviceSession::FindEscs() {
  TVornixInterfaceManager& m = *FManager;
  if (m.InterfaceMultiESCEnabled()) {
    m.CheckMultiESC(1, m.GetMaxESCNumToCheck(), false);
  } else {
    // The direct link connected its ESC with the interface: read it as a
    // check reads each slot, without questions.
    m.SetCurrentESCNum(1, false);
    if (m.DoConnectDevice(false, false)) m.ReadDeviceSetupSection(false);
  }
  if (FConnectionLost) return OperationFailed("");
  std::vector<int> found;
  for (int n = 1; n <= m.GetMaxESCNumToCheck(); ++n)
    if (m.ESCSlot(n).TargetFound) found.push_back(n);
  std::string error;
  // Without --esc the text "all" is parsed. A non-empty request must name only ESCs that were
  // found: "--esc 2" with only slot 1 found fails with "ESC#2: No ESC Found". Otherwise every
  // found slot is used.
  const auto requested = ParseEscList(FContext.Options.EscList.empty() ? "all" : FContext.Options.EscList, error);
  if (requested && !requested->empty()) {
    for (int n : *requested)
      if (std::find(found.begin(), found.end(), n) == found.end()) return Fail(kExitFailed, FormatMsg("ESC#%d: No ESC Found", n));
    FSlots = *requested;
  } else {
    FSlots = found;
  }
  if (FSlots.empty()) return Fail(kExitFailed, "No ESC found.");
  // Afterwards the manager's current ESC is the selected master, or the first target found.
  m.SetCurrentESCNum(m.GetESCSelectedMasterOrFirstTarget(), true);
  return kExitOk;
}

// Deselects everything first, so only FSlots end up selected. The first slot that cannot be used
// ends the call, possibly with earlier slots already selected.
int TDeviceSession::SelectForWrite() {
  TVornixInterfaceManager& m = *FManager;
  m.DeSelectESCAll();
  for (int n : FSlots) {
    if (!m.IsUsableSlot(n))
      return Fail(kExitFailed,
                  FormatMsg("ESC#%d: settings cannot be written (%s)", n, FlashStateName(FlashStateOf(m.VornixStoredOf(n)))));
    m.SetESCSelected(n, true);
  }
  m.SetCurrentESCNum(m.GetESCSelectedMasterOrFirstTarget(), true);
  return kExitOk;
}

// Prints one line, or one JSON entry, per entry of WriteResults, with each message trimmed. A
// failed write goes through OperationFailed with no message, so only a lost connection adds text.
int ReportWrite(TCliContext& context, TDeviceSession& session, bool ok) {
  const auto& results = session.Manager().WriteResults();
  if (context.Options.Json) {
    nlohmann::json escs = nlohmann::json::array();
    for (const auto& r : results)
      escs.push_back({{"slot", r.Slot}, {"ok", r.Ok}, {"message", TerminalSafeText(Trim(r.Message))}});
    context.Json.Put({{"ok", ok}, {"escs", escs}});
  } else {
    for (const auto& r : results) context.Out << "ESC#" << r.Slot << ": " << TerminalSafeLine(Trim(r.Message)) << "\n";
  }
  return ok ? kExitOk : session.OperationFailed("");
}

// "mcu" is empty for a raw id of 0, hex otherwise (raw 0x1f gives "0x001f"), and the known name
// replaces the hex when the MCU table has it. Firmware, layout and name stay empty unless the
// settings were read successfully.
nlohmann::json EscInfoJson(TVornixInterfaceManager& m, int slot) {
  const TESCrec& r = m.ESCSlot(slot);
  const TVornix& s = m.VornixStoredOf(slot);
  const bool good = s.ReadSettingResult() == _SetupReadSuccess;
  std::string mcu = r.MCUidRaw == 0 ? std::string() : FormatMsg("0x%.4x", r.MCUidRaw);
  if (FindMcu32IndexOrNone(r.MCUidRaw) >= 0) mcu = Mcu32Name(r.MCUidRaw);
  return {{"slot", slot},
          {"mcu", mcu},
          {"bootloader", s.BootloaderRev},
          {"firmware", good ? s.FirmwareRevStr() : std::string()},
          {"layout", good ? s._Eep_ESC_Layout() : std::string()},
          {"name", good ? s._Eep_Name() : std::string()},
          {"state", FlashStateName(FlashStateOf(s))}};
}

// "target" is added only when it is not empty, so PrintFields leaves it out for such controllers.
nlohmann::json ControllerJson(const TFCIdentity& who) {
  nlohmann::json doc = {{"variant", who.Variant}, {"version", who.Version}, {"api", who.Api}, {"board", who.Board}};
  if (!who.Target.empty()) doc["target"] = who.Target;
  return doc;
}

} // namespace vornix::cli
