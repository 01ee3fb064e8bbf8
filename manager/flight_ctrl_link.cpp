/*
 * Adapts a TFlightCtrlIntf to the TFlightCtrlLink interface. The link owns a single intf object
 * and passes each call straight through to it, with a few members under other names.
 * CreateFlightCtrlLink hands out a new link as a unique pointer.
 */
#include "manager/link_clients.h"

#include "channels/serial_port.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

namespace {

class TFlightCtrlClientLink final : public TFlightCtrlLink {
public:
  // Returns the owned object itself, so device operations and link calls share one connection
  // state.
  TDeviceOperations& Device() override { return FFc; }
  bool Connect4wayInterface(bool ShowErrors) override { return FFc.Connect4wayInterface(ShowErrors); }
  bool DisconnectInterface(bool ExitCLI) override { return FFc.DisconnectInterface(ExitCLI); }
  bool InterfaceConnected() const override { return FFc.InterfaceConnected(); }
  bool InterfaceConnectedMSP() const override { return FFc.InterfaceConnectedMSP(); }
  bool SetESCNum(std::uint8_t n) override { return FFc.SetESCNum(n); }
  std::uint8_t GetESCNum() const override { return FFc.GetESCNum(); }
  int MaxValidESCNum() const override { return FFc.MaxValidESCNum(); }
  TUniInterfaceMode Interface4wayMode() const override { return FFc.Interface4wayMode(); }
  TUniInterfaceMode Interface4wayModeDetected() const override { return FFc.Interface4wayModeDetected(); }
  std::uint16_t InterfaceVersion4way() const override { return FFc.InterfaceVersion4way(); }
  std::string InterfaceVersion4wayStr() const override { return FFc.InterfaceVersion4wayStr(); }
  std::string InterfaceName4way() const override { return FFc.InterfaceName4way(); }
  std::string VariantName() const override { return FFc.VariantName(); }
  // Answers with the identity from the last exchange that recorded one (LastIdentity).
  TFCIdentity ControllerIdentity() const override { return FFc.LastIdentity(); }
  void SetConnectDeviceRetry(int count) override { FFc.SetConnectDeviceRetry(count); }
  bool RebootF7FCOnDisconnect() const override { return FFc.RebootF7FCOnDisconnect(); }
  void SetRebootF7FCOnDisconnect(bool on) override { FFc.SetRebootF7FCOnDisconnect(on); }
  std::int32_t ExtendedWaitTimeOnConnect() const override { return FFc.ExtendedWaitTimeOnConnect(); }
  void SetExtendedWaitTimeOnConnect(std::int32_t ms) override { FFc.SetExtendedWaitTimeOnConnect(ms); }
  bool AutoSetDTR_RTS() const override { return FFc.AutoSetDTR_RTS(); }
  void SetAutoSetDTR_RTS(bool on) override { FFc.SetAutoSetDTR_RTS(on); }
  void SetRebootWaitTime(int ms) override { FFc.SetRebootWaitTime(ms); }
  void SetPassthroughExitWaitTime(int ms) override { FFc.SetPassthroughExitWaitTime(ms); }
  // The time source and sleep functions are moved into the client, which uses them from then on.
  void SetClock(std::function<std::int64_t()> now, std::function<void(int)> sleep) override {
    FFc.SetClock(std::move(now), std::move(sleep));
  }
  // Asks the client's serial port directly whether it is still connected and available.
  bool PortStillOpen() override { return FFc.ComPort().IsConnectedAndPortAvailable(); }
  // The pointer refers to the link's own member and stays valid only as long as the link.
  TFlightCtrlIntf* Client() override { return &FFc; }

private:
  TFlightCtrlIntf FFc;
};

} // namespace

std::unique_ptr<TFlightCtrlLink> CreateFlightCtrlLink() { return std::make_unique<TFlightCtrlClientLink>(); }

} // namespace vornix
