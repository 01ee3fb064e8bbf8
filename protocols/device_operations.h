#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "core/vornix_const.h"

namespace vornix {

class TVornix;

// A transfer to (Data_write) or from the ESC starts (Data_on) or ends.
using TDeviceDataFlow = std::function<void(bool Data_write, bool Data_on)>;
using TInterfaceConnectionLostEvent = std::function<void(void* Sender)>;

// Flash layout of a 32-bit ESC, as offsets from the start of its flash.
inline constexpr std::uint32_t kAppStartAddress = 0x2000;
inline constexpr std::uint32_t kSplitFirstEnd = 0x2800;
inline constexpr std::uint32_t kSplitMainStart = 0x2900;

// How long the direct link's connect waits for its ESC to answer: time for
// a person to plug it in and power it up.
inline constexpr int kDefaultConnectTimeLimitMs = 60000;

// The operations every ESC link client offers the interface manager: the
// direct bootloader link, the 4-way interface and the flight controller.
// Addresses and counts are 32-bit so a whole 64 KiB flash fits.
class TDeviceOperations {
public:
  virtual ~TDeviceOperations() = default;

  virtual bool ConnectDevice(bool ShowErrors) = 0;
  virtual bool DisconnectDevice() = 0;
  virtual bool DeviceReset() = 0;
  virtual bool DeviceConnectionAlive() = 0;
  virtual bool Send_cmd_DevicePageErase(std::uint32_t PageStartAddress) = 0;
  virtual bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) = 0;
  virtual bool Send_cmd_DeviceReadVornixSetupSection(TBytes& SetupMem) = 0;
  virtual bool Send_cmd_DeviceWriteVornixSetupSection(const TBytes& Buff, bool Verify) = 0;
  virtual bool Send_cmd_DeviceReadFlash(TBytes& Buff, std::uint32_t StartAddress, std::uint32_t NumBytes) = 0;
  virtual bool Send_cmd_DeviceWrite(const TBytes& BuffStr, std::uint32_t StartAddress) = 0;
  virtual bool Send_cmd_DeviceVerify(const TBytes& BuffStr, std::uint32_t StartAddress, bool* PUserAborted = nullptr,
                                     bool Verbose = true) = 0;
  virtual bool Send_cmd_DeviceWriteFull(const TBytes& FlashStr, const TVornix& VornixTarget, bool Verify) = 0;
  virtual bool EnumComPorts(bool ShowErrors) = 0;
  virtual bool GetComPortList(std::vector<std::string>& List) const = 0;

  virtual bool DeviceConnected() const = 0;
  virtual std::uint16_t DeviceIDConnected() const = 0;
  virtual std::uint16_t MCUIdRaw() const = 0;
  virtual TFirmwareBrand DeviceBrand() const = 0;
  virtual std::int32_t FlashSize() const = 0;
  virtual std::int32_t FlashSizeForApp() const = 0;
  virtual std::int32_t FlashPageSize() const = 0;
  bool Is_64k() const { return FlashSize() == 65536; }
  std::uint32_t SettingsAddress() const { return SettingsPageAddress(Is_64k()); }
  virtual std::uint8_t BootloaderRev() const = 0;
  virtual int Baudrate() const = 0;
  virtual void SetBaudrate(int baud) = 0;
  virtual std::string Port() const = 0;
  virtual void SetPort(const std::string& name) = 0;
  virtual int PortIndex() const = 0;
  virtual void SetPortIndex(int index) = 0;
  virtual int PortCount() const = 0;
  virtual bool TestPortOnEnum() const = 0;
  virtual void SetTestPortOnEnum(bool on) = 0;
  virtual bool BluetoothLEenabled() const = 0;
  virtual void SetBluetoothLEenabled(bool on) = 0;
  virtual bool BLEselected() const = 0;

  TDeviceDataFlow OnDeviceDataFlow;
  TInterfaceConnectionLostEvent OnInterfaceConnectionLost;

protected:
  void DataFlow(bool write, bool on) {
    if (OnDeviceDataFlow) OnDeviceDataFlow(write, on);
  }
};

// The parts a full image write sends, cut from a whole flash image in the
// order they are written.
struct TFlashImagePieces {
  TBytes First;         // split MCUs: 0x2000..0x2800
  TBytes Main;          // from MainStart up to the settings page, without trailing fill
  TBytes Last;          // split MCUs: 0x2800..0x2900
  TBytes SettingsImage; // the whole settings page
  std::uint32_t MainStart = kAppStartAddress;
};
// fill: the value of bytes outside the firmware. Bytes beyond the image count
// as fill.
TFlashImagePieces CutFlashImage(const TBytes& flashStr, std::uint32_t settingsAddress, std::uint32_t pageSize, bool split,
                                std::uint8_t fill = 0xFF);

} // namespace vornix
