// Passthrough of the flight-controller client: the controller relays the
// 4-way protocol to its ESCs, and the 4-way client on the shared port does
// the talking.
#include "base/format.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "core/vornix.h"
#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"
#include "protocols/operation_scopes.h"
#include "protocols/uni_serial_interface.h"

namespace vornix {

namespace {

// Pause after a successful passthrough init when no extended wait is configured, that is when
// FExtendedWaitTimeOnConnect is zero or negative.
constexpr int kShortWaitAfterInitMs = 260;
// Length of the extended wait when FExtendedWaitTimeOnConnect is not positive, which is the case
// when ConnectDevice's retry calls DoExtendedWaitTimeOnConnect.
constexpr int kDefaultExtendedWaitMs = 5000;
// Pause between a forced exit and reading the controller's MSP_SET_PASSTHROUGH answer.
constexpr int kForcedExitSettleMs = 20;
// Wait handed to cmd_MSP_REBOOT when a board is rebooted on disconnect.
constexpr std::int64_t kF7RebootWaitMs = 10000;

} // namespace

// Builds the 4-way client with 256-byte TX and RX limits, no Arduino mode and no automatic 1-wire
// check. It must run before the passthrough methods below, because they dereference
// FUniSerialIntf.
void TFlightCtrlIntf::CreateUniSerialIntf() {
  FUniSerialIntf = std::make_unique<TUniSerialInterface>();
  FUniSerialIntf->SetIsArduino4wayInterface(false);
  FUniSerialIntf->SetMaxTXByteCount(256);
  FUniSerialIntf->SetMaxRXByteCount(256);
  FUniSerialIntf->SetAutoCheck1Wire(false);
  // The port stays owned by FComPort, so MSP and 4-way bytes travel over the same line and the two
  // protocols take turns on it.
  FUniSerialIntf->SharePort(FComPort.get());
  // Progress and a lost link reach whoever listens to this object.
  FUniSerialIntf->OnDeviceDataFlow = [this](bool write, bool on) { DataFlow(write, on); };
  FUniSerialIntf->OnInterfaceConnectionLost = [this](void*) {
    if (OnInterfaceConnectionLost) OnInterfaceConnectionLost(this);
  };
}

// --- passthrough ---------------------------------------------------------------

bool TFlightCtrlIntf::Connect4wayInterface(bool ShowErrors) {
  // A passthrough that is already active is reported as connected without a second handshake.
  if (FMSP_4way_Active) return true;
  try {
    return Connect4waySteps(ShowErrors);
  } catch (...) {
    // The controller may have entered passthrough before the abort came.
    AbandonConnect();
    throw;
  }
}

// Runs the MSP connect, the motor check and stop, and then the passthrough init. Any failure ends
// in DisconnectInterface(true), so a false result leaves the interface closed.
bool TFlightCtrlIntf::Connect4waySteps(bool ShowErrors) {
  // Cleared so that one extended wait may run during this connection, either in init or later in
  // ConnectDevice's retry.
  FExtendedWaitTimeOnConnectDone = false;
  TLogBlock block("Connect FlightCtrl 1Wire or 4Way @" + Port() + ":");
  bool ok = false;
  if (ConnectInterfaceMSP(ShowErrors)) {
    // Nothing may turn while the line belongs to the ESCs, nor once it is
    // handed back. Stopping motors someone left running is safer than
    // refusing, but it is said.
    ReadStopValues();
    // If cmd_MSP_MOTOR fails, only the warning is skipped; StopMotors below runs either way.
    if (cmd_MSP_MOTOR() && FC.FC_MOTOR_RUNNING_COUNT > 0) {
      LogRedLine(FormatMsg("%d motors found RUNNING: stopping them before passthrough", FC.FC_MOTOR_RUNNING_COUNT));
      ShowWarning(kMotorsFoundRunningText);
    }
    StopMotors();
    bool stopped = false;
    // If the stop check fails, stopped stays false. Then no init is tried and no error dialog
    // appears, only the disconnect below.
    cmd_MSP_CheckMotorStopped(stopped, true);
    // With no active motor output the init is never tried, and the first error branch reports that
    // case.
    if (stopped && FC.FC_MOTOR_ACTIVE_COUNT > 0) ok = cmd_MSP_4Way_Init();
    if (!ok && stopped && ShowErrors) {
      if (FC.FC_MOTOR_ACTIVE_COUNT == 0)
        ShowError(FormatMsg("Initialization of serial 4way interface failed, no active motor outputs found!\\n\\nPlease "
                            "select an apropriate motor output protocol in %s!",
                            VariantName()));
      else if (FCurrentEscCount == 0)
        // The outputs drive motors, but the controller's passthrough counted
        // no ESC behind them.
        ShowError("Initialization of serial 4way interface failed, the flight controller offers no ESCs for passthrough: "
                  "its firmware may lack the 4-way interface, or the ESCs have no power!");
      else
        ShowError(FormatMsg("Initialization of serial 4way interface failed!\\n\\nPlease check %s revision for support of %s "
                            "serial 4way interface!",
                            VariantName(), "Vornix32"));
    }
  }
  block.Close(ok);
  if (!ok) DisconnectInterface(true);
  return ok;
}

// Sends MSP_SET_PASSTHROUGH. A one-byte reply is the controller's ESC count, which also caps the
// client's valid ESC numbers. A reply of any other length leaves the count at zero, so the init
// fails.
bool TFlightCtrlIntf::cmd_MSP_4Way_Init() {
  if (FMSP_4way_Active) return true;
  const std::int64_t start = NowMs();
  TLogBlock block("MSP 4wayInit");
  TBytes reply;
  bool ok = false;
  if (send_msp(MSP_SET_PASSTHROUGH) && recv_msp(MSP_SET_PASSTHROUGH, reply)) {
    // Reset before the reply is parsed, so a reply of the wrong length counts as no ESCs.
    FCurrentEscCount = 0;
    if (reply.size() == 1) {
      FCurrentEscCount = reply[0];
      FUniSerialIntf->SetMaxValidESCNum(FCurrentEscCount);
    }
    // Only recorded: the client is not connected yet.
    FUniSerialIntf->SetInterfaceMode(imVornix32_Zyk, true, false);
    // Short-circuit order matters here: there is no handshake with zero ESCs, and the second
    // SetInterfaceMode call, with its flags reversed, runs only after ConnectInterface succeeded.
    ok = FCurrentEscCount > 0 && FUniSerialIntf->ConnectInterface(true) &&
         FUniSerialIntf->SetInterfaceMode(imVornix32_Zyk, false, true);
    if (!ok) {
      // Read before the client is closed, since closing it changes the connected state.
      const bool handshakeDone = FUniSerialIntf->InterfaceConnected();
      FUniSerialIntf->DisconnectInterface();
      // The controller switched but its server was not reached: it would
      // stay in passthrough and deaf to MSP, so it is told to leave.
      if (FCurrentEscCount > 0 && !handshakeDone) FUniSerialIntf->Send_cmd_InterfaceExit();
    }
  }
  // The wait happens only on success: either the fixed short pause or the extended wait. The
  // extended wait marks itself done, so ConnectDevice will not repeat it.
  if (ok) {
    if (FExtendedWaitTimeOnConnect <= 0) {
      LogLine(FormatMsg("Waiting: %d ms", kShortWaitAfterInitMs));
      SleepMs(kShortWaitAfterInitMs);
    } else {
      DoExtendedWaitTimeOnConnect();
    }
  }
  // Also set false on failure, so the next call runs the whole init again.
  FMSP_4way_Active = ok;
  LogLine(FormatMsg("elapsed time ms: %d", NowMs() - start));
  return block.Close(ok);
}

// Runs at most once per Connect4waySteps, because only that method clears the flag; returns false
// if the wait already ran. Example: with FExtendedWaitTimeOnConnect at 0, init takes the short
// pause and a failing ConnectDevice later waits 5000 ms here.
bool TFlightCtrlIntf::DoExtendedWaitTimeOnConnect() {
  if (FExtendedWaitTimeOnConnectDone) return false;
  FExtendedWaitTimeOnConnectDone = true;
  const int wait = FExtendedWaitTimeOnConnect > 0 ? FExtendedWaitTimeOnConnect : kDefaultExtendedWaitMs;
  LogLine(FormatMsg("Waiting: %d ms", wait));
  SleepMs(wait);
  return true;
}

// Without ForceExit and with the client not connected, there is nothing to leave and the result is
// ok. A connected client exits through DisconnectInterface. With ForceExit and no client, the raw
// exit command is sent. Forced exits succeed only if the controller's MSP_SET_PASSTHROUGH answer
// arrives afterwards. FMSP_4way_Active ends false in every case.
bool TFlightCtrlIntf::cmd_MSP_4Way_Deactivate(bool ForceExit) {
  const std::int64_t start = NowMs();
  TLogBlock block("MSP 4Way deactivate");
  bool ok = false;
  if (!ForceExit && !FUniSerialIntf->InterfaceConnected()) {
    ok = true;
  } else {
    bool exited = false;
    if (FUniSerialIntf->InterfaceConnected()) {
      // Judged by the exit command's own answer: closing the client resets
      // its last acknowledge.
      exited = FUniSerialIntf->DisconnectInterface();
    } else if (ForceExit) {
      exited = FUniSerialIntf->Send_cmd_InterfaceExit();
    }
    if (exited) {
      if (ForceExit) {
        SleepMs(kForcedExitSettleMs);
        TBytes reply;
        ok = recv_msp(MSP_SET_PASSTHROUGH, reply);
      } else {
        ok = true;
      }
    }
  }
  // Taken before it is cleared, so the motor stop below follows only a passthrough that this
  // object had marked active.
  const bool wasActive = FMSP_4way_Active;
  FMSP_4way_Active = false;
  LogLine(FormatMsg("elapsed time ms: %d", NowMs() - start));
  block.Close(ok);
  // Values given before passthrough drive the motors again once it ends.
  // A controller still in passthrough would take MSP for 4-way bytes.
  if (wasActive && ok && !ForceExit && FInterfaceConnectedMSP && PortOpen()) StopMotors();
  return ok;
}

// For a controller that may still be relaying even though the client is not connected.
bool TFlightCtrlIntf::ForceExitPassthrough() { return cmd_MSP_4Way_Deactivate(true); }

// The deactivate result is ignored, so the reboot or the wait happens even when leaving
// passthrough failed.
void TFlightCtrlIntf::LeavePassthroughForDisconnect() {
  cmd_MSP_4Way_Deactivate(false);
  // The controller's port needs its time to speak MSP again before it closes.
  if (FRebootF7FCOnDisconnect && FC.FC_BOARD_IDENTIFIER.find('7') != std::string::npos) {
    cmd_MSP_REBOOT(kF7RebootWaitMs);
  } else {
    SleepMs(FPassthroughExitWaitTime);
  }
}

// --- ESCs through passthrough ---------------------------------------------------

bool TFlightCtrlIntf::ConnectDevice(bool ShowErrors) {
  // Refuses without touching the port unless passthrough is active and the client is connected.
  if (!FMSP_4way_Active || !FUniSerialIntf->InterfaceConnected()) return false;
  bool ok = FUniSerialIntf->ConnectDevice(ShowErrors);
  // Allows one retry after the extended wait, only once per connection and only while the client
  // still holds its link.
  if (!ok && FUniSerialIntf->InterfaceConnected() && !FExtendedWaitTimeOnConnectDone) {
    DoExtendedWaitTimeOnConnect();
    ok = FUniSerialIntf->ConnectDevice(ShowErrors);
  }
  // If the client lost its link during the attempts, the whole interface is taken down.
  if (!FUniSerialIntf->InterfaceConnected()) {
    DisconnectInterface(false);
    return false;
  }
  if (!FUniSerialIntf->DeviceConnected()) return false;
  // Records the mode the device answered in, using the same record-only flags as the first call in
  // init.
  FUniSerialIntf->SetInterfaceMode(FUniSerialIntf->InterfaceModeDetected(), true, false);
  return ok || FUniSerialIntf->DeviceConnected();
}

bool TFlightCtrlIntf::SetESCNum(std::uint8_t NewESCNum) {
  // Accepts 1..MaxESCSlots, so 0 is rejected as well. Success is read back from the client, so a
  // number the client refuses, for example one above the ESC count set in init, yields false.
  if (NewESCNum < 1 || NewESCNum > MaxESCSlots) {
    LogRedLine(FormatMsg("ESC number out of range for current board: %d (max %d)", NewESCNum, MaxESCSlots));
    ShowError(FormatMsg("ESC number out of range for current board: %d (max %d)", NewESCNum, MaxESCSlots));
    return false;
  }
  FUniSerialIntf->SetESCNum(NewESCNum);
  return FUniSerialIntf->ESCNum() == NewESCNum;
}

std::uint8_t TFlightCtrlIntf::GetESCNum() const { return FUniSerialIntf->ESCNum(); }

std::string TFlightCtrlIntf::InterfaceName4way() const {
  // Without a connected client, the name only tells whether passthrough was marked active.
  if (!FUniSerialIntf->InterfaceConnected()) return FMSP_4way_Active ? "4way-Interface" : "FC-4way";
  std::string suffix;
  // The Vornix32 cyclic mode adds no suffix.
  switch (FUniSerialIntf->InterfaceMode()) {
  case imC2: suffix = " C2"; break;
  case imSIL_Zyk: suffix = " SIL-Zyk"; break;
  case imATM_Zyk: suffix = " ATM-Zyk"; break;
  case imSK: suffix = " SK"; break;
  case imVornix32_Zyk: break;
  }
  // Example: in mode imSK the result is InterfaceName() + " SK v" + InterfaceVersionStr().
  return FUniSerialIntf->InterfaceName() + suffix + " v" + FUniSerialIntf->InterfaceVersionStr();
}

// --- the device operations, passed to the 4-way client ----------------------------

bool TFlightCtrlIntf::DisconnectDevice() { return FUniSerialIntf->DisconnectDevice(); }
// These methods forward to the 4-way client unchanged and rely on CreateUniSerialIntf having run.
bool TFlightCtrlIntf::DeviceReset() { return FUniSerialIntf->DeviceReset(); }
bool TFlightCtrlIntf::DeviceConnectionAlive() { return FUniSerialIntf->DeviceConnectionAlive(); }
bool TFlightCtrlIntf::Send_cmd_DevicePageErase(std::uint32_t PageStartAddress) {
  return FUniSerialIntf->Send_cmd_DevicePageErase(PageStartAddress);
}
bool TFlightCtrlIntf::Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) {
  return FUniSerialIntf->Send_cmd_DeviceEraseAll(Verify, ShowProgress, Silent);
}
bool TFlightCtrlIntf::Send_cmd_DeviceReadVornixSetupSection(TBytes& SetupMem) {
  return FUniSerialIntf->Send_cmd_DeviceReadVornixSetupSection(SetupMem);
}
bool TFlightCtrlIntf::Send_cmd_DeviceWriteVornixSetupSection(const TBytes& Buff, bool Verify) {
  return FUniSerialIntf->Send_cmd_DeviceWriteVornixSetupSection(Buff, Verify);
}
bool TFlightCtrlIntf::Send_cmd_DeviceReadFlash(TBytes& Buff, std::uint32_t StartAddress, std::uint32_t NumBytes) {
  return FUniSerialIntf->Send_cmd_DeviceReadFlash(Buff, StartAddress, NumBytes);
}
bool TFlightCtrlIntf::Send_cmd_DeviceWrite(const TBytes& BuffStr, std::uint32_t StartAddress) {
  return FUniSerialIntf->Send_cmd_DeviceWrite(BuffStr, StartAddress);
}
bool TFlightCtrlIntf::Send_cmd_DeviceVerify(const TBytes& BuffStr, std::uint32_t StartAddress, bool* PUserAborted, bool Verbose) {
  return FUniSerialIntf->Send_cmd_DeviceVerify(BuffStr, StartAddress, PUserAborted, Verbose);
}
bool TFlightCtrlIntf::Send_cmd_DeviceWriteFull(const TBytes& FlashStr, const TVornix& VornixTarget, bool Verify) {
  return FUniSerialIntf->Send_cmd_DeviceWriteFull(FlashStr, VornixTarget, Verify);
}

bool TFlightCtrlIntf::DeviceConnected() const { return FUniSerialIntf->DeviceConnected(); }
std::uint16_t TFlightCtrlIntf::DeviceIDConnected() const { return FUniSerialIntf->DeviceIDConnected(); }
std::uint16_t TFlightCtrlIntf::MCUIdRaw() const { return FUniSerialIntf->MCUIdRaw(); }
TFirmwareBrand TFlightCtrlIntf::DeviceBrand() const { return FUniSerialIntf->DeviceBrand(); }
// FlashSize is the only getter here gated on active passthrough and reports 0 otherwise; the other
// getters return whatever the client holds.
std::int32_t TFlightCtrlIntf::FlashSize() const { return FMSP_4way_Active ? FUniSerialIntf->FlashSize() : 0; }
std::int32_t TFlightCtrlIntf::FlashSizeForApp() const { return FUniSerialIntf->FlashSizeForApp(); }
std::int32_t TFlightCtrlIntf::FlashPageSize() const { return FUniSerialIntf->FlashPageSize(); }
std::uint8_t TFlightCtrlIntf::BootloaderRev() const { return FUniSerialIntf->BootloaderRev(); }
TUniInterfaceMode TFlightCtrlIntf::Interface4wayMode() const { return FUniSerialIntf->InterfaceMode(); }
TUniInterfaceMode TFlightCtrlIntf::Interface4wayModeDetected() const { return FUniSerialIntf->InterfaceModeDetected(); }
std::uint16_t TFlightCtrlIntf::InterfaceVersion4way() const { return FUniSerialIntf->InterfaceVersion(); }
std::string TFlightCtrlIntf::InterfaceVersion4wayStr() const { return FUniSerialIntf->InterfaceVersionStr(); }
int TFlightCtrlIntf::ConnectDeviceRetry() const { return FUniSerialIntf->ConnectDeviceRetry(); }
void TFlightCtrlIntf::SetConnectDeviceRetry(int count) { FUniSerialIntf->SetConnectDeviceRetry(count); }

} // namespace vornix
