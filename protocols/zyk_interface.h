/*
 * Declares the device operations over a direct link to one ESC's bootloader, forwarding nearly
 * every query and setting to an owned TBootloader. Port, brand, flash geometry and connection
 * state are not copied here, so they follow the bootloader's state at every call. Only the abort
 * flag and the ESC number are kept in this class. The cpp file adds address and capability checks,
 * logging and error dialogs around the forwarded calls.
 */
#pragma once

#include <memory>

#include "protocols/bootloader.h"
#include "protocols/device_operations.h"

namespace vornix {

// The device operations over a direct link to one ESC's bootloader.
class TZykInterface final : public TDeviceOperations {
public:
  TZykInterface();
  ~TZykInterface() override;
  TZykInterface(const TZykInterface&) = delete;
  TZykInterface& operator=(const TZykInterface&) = delete;

  bool ConnectDevice(bool ShowErrors) override;
  bool DisconnectDevice() override;
  bool DeviceReset() override;
  bool DeviceConnectionAlive() override;
  bool Send_cmd_DevicePageErase(std::uint32_t PageStartAddress) override;
  bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) override;
  bool Send_cmd_DeviceReadVornixSetupSection(TBytes& SetupMem) override;
  bool Send_cmd_DeviceWriteVornixSetupSection(const TBytes& Buff, bool Verify) override;
  bool Send_cmd_DeviceReadFlash(TBytes& Buff, std::uint32_t StartAddress, std::uint32_t NumBytes) override;
  bool Send_cmd_DeviceWrite(const TBytes& BuffStr, std::uint32_t StartAddress) override;
  bool Send_cmd_DeviceVerify(const TBytes& BuffStr, std::uint32_t StartAddress, bool* PUserAborted = nullptr,
                             bool Verbose = true) override;
  // Every brand takes the ARM full-image path.
  bool Send_cmd_DeviceWriteFull(const TBytes& FlashStr, const TVornix& VornixTarget, bool Verify) override {
    return Send_cmd_DeviceWriteArmFull(FlashStr, VornixTarget, Verify);
  }
  bool EnumComPorts(bool ShowErrors) override { return FBootloader->EnumComPorts(ShowErrors); }
  bool GetComPortList(std::vector<std::string>& List) const override { return FBootloader->GetComPortList(List); }

  // Read straight from the bootloader, so a connection lost there shows at once.
  bool DeviceConnected() const override { return FBootloader->Connected(); }
  std::uint16_t DeviceIDConnected() const override { return FBootloader->DeviceIDConnected(); }
  std::uint16_t MCUIdRaw() const override { return FBootloader->MCUIdRaw(); }
  TFirmwareBrand DeviceBrand() const override { return FBootloader->DeviceBrand(); }
  std::int32_t FlashSize() const override { return FBootloader->FlashSize(); }
  std::int32_t FlashSizeForApp() const override { return FBootloader->FlashSizeForApp(); }
  std::int32_t FlashPageSize() const override { return FBootloader->FlashPageSize(); }
  std::uint8_t BootloaderRev() const override { return FBootloader->BootloaderRev(); }
  int Baudrate() const override { return FBootloader->Baudrate(); }
  void SetBaudrate(int baud) override { FBootloader->SetBaudrate(baud); }
  std::string Port() const override { return FBootloader->Port(); }
  // Disconnects the ESC first when the name changes.
  void SetPort(const std::string& name) override;
  int PortIndex() const override { return FBootloader->PortIndex(); }
  // Disconnects the ESC first when the index changes.
  void SetPortIndex(int index) override;
  int PortCount() const override { return FBootloader->PortCount(); }
  bool TestPortOnEnum() const override { return FBootloader->TestPortOnEnum(); }
  void SetTestPortOnEnum(bool on) override { FBootloader->SetTestPortOnEnum(on); }
  bool BluetoothLEenabled() const override;
  void SetBluetoothLEenabled(bool on) override;
  bool BLEselected() const override;

  // --- members of the direct link ---------------------------------------
  bool AllowFVTLinkerMode() const { return FBootloader->AllowFVTLinkerMode(); }
  void SetAllowFVTLinkerMode(bool on) { FBootloader->SetAllowFVTLinkerMode(on); }
  // In this mode ConnectDevice skips the 1-Wire detection and the port-error dialog.
  bool FVTLinkerMode() const { return FBootloader->FVTLinkerMode(); }
  void SetFVTLinkerMode(bool on) { FBootloader->SetFVTLinkerMode(on); }
  bool IsFVTPresent() const { return FBootloader->IsFVTPresent(); }
  bool VerifyEnabled() const;
  bool CanReadFlash() const;
  TBootloaderMode BootloaderMode() const { return FBootloader->BootloaderMode(); }
  bool OneWire() const { return FBootloader->OneWire(); }
  void SetOneWire(bool on) { FBootloader->SetOneWire(on); }
  // The bootloader's raw acknowledge byte, not a TAckErrorCode as on the 4-way interface.
  std::uint8_t Last_ACK() const { return FBootloader->LastACK(); }
  bool WaitforArduinoBootloader() const { return FBootloader->WaitforArduinoBootloader(); }
  void SetWaitforArduinoBootloader(bool on) { FBootloader->SetWaitforArduinoBootloader(on); }
  // Finds whether the line is one wire (it gives every byte back) or two;
  // ShowErrors false only logs the outcome.
  bool DoAutoAdjust1Wire(bool ShowErrors = true);
  int ConnectTimeLimit() const { return FBootloader->ConnectTimeLimit(); }
  void SetConnectTimeLimit(int ms) { FBootloader->SetConnectTimeLimit(ms); }
  // Sets both the local flag and the bootloader's; ConnectDevice clears only the local one.
  void DoAbort() {
    FAborted = true;
    FBootloader->DoAbort();
  }
  // Restart into the bootloader, or into the ESC's firmware.
  bool Send_cmd_DeviceRestartBootlooder();
  bool Send_cmd_DeviceRestartApp();
  bool Send_cmd_DeviceWriteArmFull(const TBytes& FlashStr, const TVornix& VornixTarget, bool Verify);

  // Direct access for bootloader calls this class does not wrap.
  TBootloader& Bootloader() { return *FBootloader; }
  // Stays 1: nothing in this class changes it, since a direct link reaches one ESC.
  std::uint8_t ESCNum() const { return FESCNum; }

private:
  // Created in the constructor and owned here; every forwarding member dereferences it without a
  // check.
  std::unique_ptr<TBootloader> FBootloader;
  bool FAborted = false;
  std::uint8_t FESCNum = 1;
};

} // namespace vornix
