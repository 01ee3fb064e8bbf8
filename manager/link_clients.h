#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/vornix_const.h"
#include "protocols/device_operations.h"
#include "protocols/flight_ctrl_types.h"

namespace vornix {

class TFlightCtrlIntf;

// The three link clients as the interface manager reaches them: the device
// operations every client offers, and the few calls of each kind's own that
// connecting, choosing an ESC and keeping the link alive need. The real
// clients stand behind them in the program; tests put fakes in.

// The port a client talks through still holds its device: false once the
// adapter was pulled (or the simulated device unplugged) while open.
class TLinkPortState {
public:
  virtual ~TLinkPortState() = default;
  virtual bool PortStillOpen() = 0;
};

// A stand-alone 4-way interface board (TUniSerialInterface).
class TFourWayLink : public TLinkPortState {
public:
  virtual TDeviceOperations& Device() = 0;
  virtual bool ConnectInterface(bool ShowErrors) = 0;
  virtual void DisconnectInterface() = 0;
  virtual bool InterfaceConnected() const = 0;
  virtual bool SetInterfaceMode(TUniInterfaceMode mode, bool offline, bool ShowErrors) = 0;
  virtual TUniInterfaceMode InterfaceMode() const = 0;
  virtual void SetIsArduino4wayInterface(bool on) = 0;
  // How long an Arduino board gets after the port opened (and reset it).
  virtual void SetArduinoBootloaderWaitTime(int ms) = 0;
  virtual bool SupportsMultiESC() const = 0;
  virtual int MaxValidESCNum() const = 0;
  virtual std::uint8_t ESCNum() const = 0;
  virtual bool SetESCNum(std::uint8_t n) = 0;
  virtual void SetConnectDeviceRetry(int count) = 0;
  virtual std::string InterfaceName() const = 0;
  virtual std::string InterfaceVersionStr() const = 0;
  virtual void KeepAliveTick() = 0;
};

// The direct link to one ESC's bootloader (TZykInterface).
class TDirectLink : public TLinkPortState {
public:
  virtual TDeviceOperations& Device() = 0;
  virtual void SetAllowFVTLinkerMode(bool on) = 0;
  virtual bool FVTLinkerMode() const = 0;
  virtual void SetBootloaderMode(TBootloaderMode mode) = 0;
  virtual void SetWaitforArduinoBootloader(bool on) = 0;
  virtual void SetArduinoBootloaderWaitTime(int ms) = 0;
  // How long a connect waits for the ESC to answer.
  virtual void SetConnectTimeLimit(int ms) = 0;
  virtual void KeepAliveTick() = 0;
};

// A flight controller with its 4-way passthrough (TFlightCtrlIntf).
class TFlightCtrlLink : public TLinkPortState {
public:
  virtual TDeviceOperations& Device() = 0;
  virtual bool Connect4wayInterface(bool ShowErrors) = 0;
  // ExitCLI: leave the controller's command line on the way out; leaving
  // passthrough reboots an F7 board when RebootF7FCOnDisconnect is on.
  virtual bool DisconnectInterface(bool ExitCLI) = 0;
  // In 4-way passthrough.
  virtual bool InterfaceConnected() const = 0;
  virtual bool InterfaceConnectedMSP() const = 0;
  virtual bool SetESCNum(std::uint8_t n) = 0;
  virtual std::uint8_t GetESCNum() const = 0;
  virtual int MaxValidESCNum() const = 0;
  virtual TUniInterfaceMode Interface4wayMode() const = 0;
  virtual TUniInterfaceMode Interface4wayModeDetected() const = 0;
  virtual std::uint16_t InterfaceVersion4way() const = 0;
  virtual std::string InterfaceVersion4wayStr() const = 0;
  virtual std::string InterfaceName4way() const = 0;
  virtual std::string VariantName() const = 0;
  // Who the last connect identified, also when it failed after that.
  virtual TFCIdentity ControllerIdentity() const = 0;
  virtual void SetConnectDeviceRetry(int count) = 0;
  virtual bool RebootF7FCOnDisconnect() const = 0;
  virtual void SetRebootF7FCOnDisconnect(bool on) = 0;
  virtual std::int32_t ExtendedWaitTimeOnConnect() const = 0;
  virtual void SetExtendedWaitTimeOnConnect(std::int32_t ms) = 0;
  virtual bool AutoSetDTR_RTS() const = 0;
  virtual void SetAutoSetDTR_RTS(bool on) = 0;
  // How long the controller gets to start after a reboot before its port is
  // opened again, and to speak MSP again after passthrough.
  virtual void SetRebootWaitTime(int ms) = 0;
  virtual void SetPassthroughExitWaitTime(int ms) = 0;
  // The clock the client's waits run on (a simulated line's virtual one).
  virtual void SetClock(std::function<std::int64_t()> now, std::function<void(int)> sleep) = 0;
  // The client itself, for the motor pages that drive the controller in MSP
  // mode; none for a link without one.
  virtual TFlightCtrlIntf* Client() { return nullptr; }
};

struct TLinkClients {
  std::unique_ptr<TFourWayLink> FourWay;
  std::unique_ptr<TDirectLink> Direct;
  // Null where the program has no flight-controller client.
  std::unique_ptr<TFlightCtrlLink> FlightCtrl;
};

// The program's own clients.
TLinkClients CreateLinkClients();
std::unique_ptr<TFourWayLink> CreateFourWayLink();
std::unique_ptr<TDirectLink> CreateDirectLink();
std::unique_ptr<TFlightCtrlLink> CreateFlightCtrlLink();

} // namespace vornix
