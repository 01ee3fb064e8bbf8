#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "channels/gatt_client.h"

namespace vornix {

enum TGattDeviceClass { gattNone, gattSpB, gattSpBv2, gattHM10 };

struct TGattConnect {
  TGattDeviceClass GattDeviceClass;
  const char* AdvertUUID;
  const char* ServiceUUID;
  const char* WriteCharUUID;
  const char* ReadCharUUID;
};

// The serial-bridge module kinds, searched in this order.
const std::vector<TGattConnect>& GattConnectList();
const char* GattDeviceClassName(TGattDeviceClass kind);

// A Bluetooth LE serial-bridge module as a byte channel with the read, write
// and clear rules of a serial port.
class TBLEInterface {
public:
  explicit TBLEInterface(std::unique_ptr<TGattClient> client);
  ~TBLEInterface();
  TBLEInterface(const TBLEInterface&) = delete;
  TBLEInterface& operator=(const TBLEInterface&) = delete;

  bool Enable(bool showError);
  void Disable();
  bool Enabled() const;
  bool CheckAdaper(bool showError);

  int EnumDevicesSync(bool sbbuaOnly, bool findFirstOnly, int scanTimout);
  void CancelEnumDevices() { FIsDiscoveringDevices = false; }
  const std::vector<std::string>& DeviceList() const { return FDeviceList; }
  const std::vector<std::string>& DeviceFriendlyList() const { return FDeviceFriendlyList; }
  int DeviceCount() const { return static_cast<int>(FDeviceList.size()); }
  int DeviceIndex() const { return FDeviceIndex; }
  void SetDeviceIndex(int index);
  std::string Device() const;
  void SetDevice(const std::string& name);
  const TGattDeviceInfo* BLEDevice() const;

  bool OpenDevice(bool showWarnings);
  void CloseDevice();
  bool DeviceConnected() const { return FDeviceConnected; }
  TGattDeviceClass GattDeviceClass() const { return FGattDeviceClass; }
  bool WriteNoResponse() const { return FWriteNoResponse; }

  bool Read(std::uint8_t* buf, int bytesToRead, int* got = nullptr);
  bool ReadBytes(TBytes& buf, int bytesToRead);
  bool Write(const std::uint8_t* buf, int count);
  bool WriteByte(std::uint8_t value);
  bool WriteBytes(const TBytes& buf);
  void ClearInput();
  void ClearOutput() {}

  int InputTimeout() const { return FInputTimeout; }
  void SetInputTimeout(int ms);
  int MTUsize() const { return FMTUsize; }
  void SetMTUsize(int size);
  int MTUsizeDefault() const { return FMTUsizeDefault; }

  const std::string& AddressHash() const { return FAddressHash; }
  static std::string AddressToHash(const std::string& addr);
  // The settings key of the open module's MTU.
  std::string MTUIniKey() const;
  void MTUfromIni();
  void MTUtoIni();

  std::uint16_t LastGattStatus() const { return FLastGattStatus; }
  std::string LastGattStatusToString() const { return GattStatusToString(FLastGattStatus); }
  static std::string GattStatusToString(std::uint16_t status);

  std::function<void()> OnAfterEnumDevices;

  TGattClient& Client() { return *FBLE; }

private:
  bool WriteChunk(const TBytes& chunk);
  void HandleValue(std::uint16_t status, const TBytes& value);
  void HandleWritten(std::uint16_t status);
  std::size_t RecvBufSize();

  std::unique_ptr<TGattClient> FBLE;
  std::vector<TGattDeviceInfo> FDevices;
  std::vector<std::string> FDeviceList, FDeviceFriendlyList;
  int FDeviceIndex = -1;
  bool FDeviceConnected = false;
  bool FFindFirstOnly = false;
  bool FSBBUAOnly = false;
  int FScanTimout = 0;
  TGattDeviceClass FGattDeviceClass = gattNone;
  const TGattConnect* FConnect = nullptr;
  int FMinInputTimeout = 1500;
  int FInputTimeout = 1500;
  bool FIsCharacteristicWritten = false;
  bool FIsDiscoveringDevices = false;
  std::uint16_t FLastGattStatus = 257;
  int FMTUsize = 20;
  int FMTUsizeDefault = 20;
  bool FWriteNoResponse = false;
  bool FPermissionGranted = false;
  bool FPermissionRequested = false;
  std::string FAddressHash;
  std::string FOpenDeviceName;
  // Filled by notifications, emptied by reads; the lock keeps a platform
  // that delivers from another thread safe.
  std::mutex FLockSection;
  TBytes FRecvBuf;
};

// The process-wide channel every serial port routes its Bluetooth LE traffic to.
TBLEInterface& SharedBLEInterface();
// For tests and for the program's start: replaces the shared channel.
void SetSharedBLEInterface(std::unique_ptr<TBLEInterface> ble);

// "BLE: name" list entries and the platform name: trimmed, or "Unknown".
std::string BLEDeviceNameText(const std::string& platformName);

} // namespace vornix
