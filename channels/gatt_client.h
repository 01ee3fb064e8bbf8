#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace vornix {

// What a scan learns about one Bluetooth LE device.
struct TGattDeviceInfo {
  std::string Name;    // advertised name, may be empty
  std::string Address; // "AA:BB:CC:DD:EE:FF" (or the platform's device id)
  int Rssi = 0;
  std::vector<std::string> ServiceUuids; // advertised, upper-case canonical form
};

// GATT characteristic property bits.
inline constexpr int kGattPropRead = 0x02;
inline constexpr int kGattPropWriteNoResponse = 0x04;
inline constexpr int kGattPropWrite = 0x08;
inline constexpr int kGattPropNotify = 0x10;

// The little of a GATT client that a serial bridge needs. Events (values,
// write completions, disconnects) are delivered on the thread that calls
// Wait, so the channel's state is only ever touched from one thread.
class TGattClient {
public:
  struct THandlers {
    std::function<void(std::uint16_t status, const TBytes& value)> OnValue; // notification of the read characteristic
    std::function<void(std::uint16_t status)> OnWritten;                    // write with response completed
    std::function<void()> OnDisconnected;
  };

  virtual ~TGattClient() = default;

  virtual bool AdapterPresent() = 0;
  virtual bool SetEnabled(bool on) = 0;
  virtual bool Enabled() const = 0;
  // Ends in granted or refused.
  virtual bool RequestScanPermission(const std::string& rationale) = 0;
  // Scans up to timeoutMs; onFound may end the scan early by returning false.
  virtual std::vector<TGattDeviceInfo> Scan(int timeoutMs, const std::function<bool(const TGattDeviceInfo&)>& onFound) = 0;

  // Finds the device's services (connecting where the platform needs it).
  virtual bool DiscoverServices(const TGattDeviceInfo& device, int timeoutMs, std::vector<std::string>& services) = 0;
  virtual bool Connect(const TGattDeviceInfo& device) = 0;
  virtual void Disconnect() = 0;
  virtual bool IsConnected() const = 0;

  virtual bool HasService(const std::string& service) = 0;
  virtual bool HasCharacteristics(const std::string& service) = 0;
  // The property bits of a characteristic, or nothing when it is absent.
  virtual std::optional<int> CharacteristicProperties(const std::string& service, const std::string& characteristic) = 0;
  virtual bool SetNotifications(const std::string& service, const std::string& characteristic, bool on) = 0;
  // Hands the value to the platform; completion of a write with response
  // arrives through OnWritten.
  virtual bool WriteCharacteristic(const std::string& service, const std::string& characteristic, const TBytes& value,
                                   bool withResponse) = 0;
  virtual TBytes ReadCharacteristic(const std::string& service, const std::string& characteristic) = 0;

  virtual void SetHandlers(THandlers handlers) = 0;
  // Lets events arrive for ms milliseconds; the clock of every wait.
  virtual void Wait(int ms) = 0;
  virtual std::int64_t NowMs() const = 0;
};

// The platform's client (Qt Bluetooth).
std::unique_ptr<TGattClient> CreateSystemGattClient();

} // namespace vornix
