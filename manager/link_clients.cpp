/*
 * Adapts the program's serial clients to the link interfaces the interface manager uses.
 * TUniSerialLink wraps a TUniSerialInterface as the 4-way link, and TZykLink wraps a TZykInterface
 * as the direct link. Each adapter owns its client as a member and forwards each call to that
 * client, its bootloader or its port. CreateLinkClients bundles one of each with the
 * flight-controller link that CreateFlightCtrlLink returns.
 */
#include "manager/link_clients.h"

#include "channels/serial_port.h"
#include "protocols/uni_serial_interface.h"
#include "protocols/zyk_interface.h"

namespace vornix {

namespace {

class TUniSerialLink final : public TFourWayLink {
public:
  TDeviceOperations& Device() override { return FUni; }
  bool ConnectInterface(bool ShowErrors) override { return FUni.ConnectInterface(ShowErrors); }
  void DisconnectInterface() override { FUni.DisconnectInterface(); }
  bool InterfaceConnected() const override { return FUni.InterfaceConnected(); }
  bool SetInterfaceMode(TUniInterfaceMode mode, bool offline, bool ShowErrors) override {
    return FUni.SetInterfaceMode(mode, offline, ShowErrors);
  }
  TUniInterfaceMode InterfaceMode() const override { return FUni.InterfaceMode(); }
  void SetIsArduino4wayInterface(bool on) override { FUni.SetIsArduino4wayInterface(on); }
  // The Arduino wait is stored on the client's serial port rather than on the client itself.
  void SetArduinoBootloaderWaitTime(int ms) override { FUni.ComPort().ArduinoBootloaderWaitMs = ms; }
  bool SupportsMultiESC() const override { return FUni.SupportsMultiESC(); }
  int MaxValidESCNum() const override { return FUni.MaxValidESCNum(); }
  std::uint8_t ESCNum() const override { return FUni.ESCNum(); }
  bool SetESCNum(std::uint8_t n) override { return FUni.SetESCNum(n); }
  void SetConnectDeviceRetry(int count) override { FUni.SetConnectDeviceRetry(count); }
  std::string InterfaceName() const override { return FUni.InterfaceName(); }
  std::string InterfaceVersionStr() const override { return FUni.InterfaceVersionStr(); }
  void KeepAliveTick() override { FUni.KeepAliveTick(); }
  // True while the port reports that it is connected and that its device is still available.
  bool PortStillOpen() override { return FUni.ComPort().IsConnectedAndPortAvailable(); }

private:
  TUniSerialInterface FUni;
};

class TZykLink final : public TDirectLink {
public:
  TDeviceOperations& Device() override { return FZyk; }
  void SetAllowFVTLinkerMode(bool on) override { FZyk.SetAllowFVTLinkerMode(on); }
  bool FVTLinkerMode() const override { return FZyk.FVTLinkerMode(); }
  // Bootloader mode, the keep-alive and the Arduino wait all go through the client's bootloader
  // object and its port.
  void SetBootloaderMode(TBootloaderMode mode) override { FZyk.Bootloader().SetBootloaderMode(mode); }
  void SetWaitforArduinoBootloader(bool on) override { FZyk.SetWaitforArduinoBootloader(on); }
  void SetArduinoBootloaderWaitTime(int ms) override { FZyk.Bootloader().ComPort().ArduinoBootloaderWaitMs = ms; }
  void SetConnectTimeLimit(int ms) override { FZyk.SetConnectTimeLimit(ms); }
  void KeepAliveTick() override { FZyk.Bootloader().KeepAliveTick(); }
  // The linker reports its own losses; a serial port is asked.
  bool PortStillOpen() override { return FZyk.FVTLinkerMode() || FZyk.Bootloader().ComPort().IsConnectedAndPortAvailable(); }

private:
  TZykInterface FZyk;
};

} // namespace

std::unique_ptr<TFourWayLink> CreateFourWayLink() { return std::make_unique<TUniSerialLink>(); }
std::unique_ptr<TDirectLink> CreateDirectLink() { return std::make_unique<TZykLink>(); }

// The three links fill TLinkClients in its member order: FourWay, Direct, FlightCtrl.
TLinkClients CreateLinkClients() { return {CreateFourWayLink(), CreateDirectLink(), CreateFlightCtrlLink()}; }

} // namespace vornix
