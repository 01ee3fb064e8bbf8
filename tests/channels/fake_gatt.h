/*
 * Stands in for the GATT client in tests: the public fields describe the scene before a test runs
 * and record what the interface did. Time is an integer millisecond counter. Write responses and
 * notifications are queued as timed events, and only Wait delivers them, earliest first, through
 * the handlers set with SetHandlers. Scans advance the clock directly, and BridgeModule builds a
 * device that matches the first connect-list entry.
 */
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "base/text.h"
#include "channels/ble_interface.h"
#include "channels/gatt_client.h"

namespace vornix::test {

// A Bluetooth LE stack with one serial-bridge module behind it, on a
// virtual clock: waits cost nothing and events arrive when Wait reaches them.
class TFakeGatt final : public TGattClient {
public:
  struct TWrite {
    TBytes Value;
    bool WithResponse;
  };

  // The scene, set by the test.
  bool Adapter = true;
  bool Permission = true;
  std::vector<TGattDeviceInfo> Devices;
  // These default to the first GattConnectList entry, the same one BridgeModule advertises.
  std::string Service = GattConnectList()[0].ServiceUUID;
  std::string WriteChar = GattConnectList()[0].WriteCharUUID;
  std::string ReadChar = GattConnectList()[0].ReadCharUUID;
  int WriteProps = kGattPropWrite;
  // Writes longer than this fail (0: none fails).
  std::size_t FailChunksLongerThan = 0;
  // Status sent in write responses for chunks that do not fail.
  std::uint16_t WriteStatus = 0;
  int ResponseDelayMs = 5;
  // Bytes the module sends after each write (echo when unset).
  bool Echo = false;

  // What happened.
  std::vector<TWrite> Writes;
  int ScanCalls = 0;
  // Stays -1 until a scan callback stops a scan; after that it holds the number of devices
  // reported, the stopping one included.
  std::int64_t ScanStoppedAt = -1;

  void Notify(const TBytes& value, std::uint16_t status = 0, int afterMs = 0) {
    // The handler is looked up at delivery, so a handler set after Notify still receives the
    // value.
    FEvents.push_back({FNow + afterMs, [this, value, status] {
                         if (FHandlers.OnValue) FHandlers.OnValue(status, value);
                       }});
  }

  bool AdapterPresent() override { return Adapter; }
  bool SetEnabled(bool on) override { return FEnabled = on && Adapter; }
  bool Enabled() const override { return FEnabled; }
  bool RequestScanPermission(const std::string&) override { return Permission; }

  // Each device costs 10 ms; a false return from the callback ends the scan early, and otherwise
  // the whole timeout is added as well.
  std::vector<TGattDeviceInfo> Scan(int timeoutMs, const std::function<bool(const TGattDeviceInfo&)>& onFound) override {
    ++ScanCalls;
    std::vector<TGattDeviceInfo> found;
    for (const auto& d : Devices) {
      FNow += 10;
      found.push_back(d);
      if (!onFound(d)) {
        ScanStoppedAt = static_cast<std::int64_t>(found.size());
        return found;
      }
    }
    FNow += timeoutMs;
    return found;
  }

  bool DiscoverServices(const TGattDeviceInfo& device, int, std::vector<std::string>& services) override {
    FDevice = device.Address;
    services = {Service};
    return true;
  }
  bool Connect(const TGattDeviceInfo&) override { return FConnected = true; }
  void Disconnect() override { FConnected = false; }
  bool IsConnected() const override { return FConnected; }
  // Service names are compared case-insensitively, and only while connected.
  bool HasService(const std::string& s) override { return FConnected && SameText(s, Service); }
  bool HasCharacteristics(const std::string& s) override { return HasService(s); }
  std::optional<int> CharacteristicProperties(const std::string& s, const std::string& c) override {
    if (!HasService(s)) return std::nullopt;
    if (SameText(c, WriteChar)) return WriteProps;
    if (SameText(c, ReadChar)) return kGattPropNotify;
    return std::nullopt;
  }
  bool SetNotifications(const std::string&, const std::string&, bool on) override {
    FNotify = on;
    return true;
  }
  bool WriteCharacteristic(const std::string&, const std::string&, const TBytes& value, bool withResponse) override {
    Writes.push_back({value, withResponse});
    // Every attempt is recorded. An oversized chunk sent with response still returns true, but its
    // response carries status 257; sent without response, the call itself fails. With Echo set, a
    // written value comes back as a notification 1 ms later.
    bool fails = FailChunksLongerThan > 0 && value.size() > FailChunksLongerThan;
    if (withResponse) {
      std::uint16_t status = fails ? 257 : WriteStatus;
      FEvents.push_back({FNow + ResponseDelayMs, [this, status] {
                           if (FHandlers.OnWritten) FHandlers.OnWritten(status);
                         }});
    } else if (fails) {
      return false;
    }
    if (Echo && !fails) Notify(value, 0, 1);
    return true;
  }
  TBytes ReadCharacteristic(const std::string&, const std::string&) override { return {}; }
  void SetHandlers(THandlers handlers) override { FHandlers = std::move(handlers); }

  void Wait(int ms) override {
    // Negative waits count as zero. Each pass runs the earliest due event, the first queued on a
    // tie, so events that a handler queues inside the window also run; the clock never moves back
    // and ends at the window's end.
    std::int64_t end = FNow + std::max(ms, 0);
    for (;;) {
      auto it = std::min_element(FEvents.begin(), FEvents.end(), [](const auto& a, const auto& b) { return a.At < b.At; });
      if (it == FEvents.end() || it->At > end) break;
      FNow = std::max(FNow, it->At);
      auto run = std::move(it->Run);
      FEvents.erase(it);
      run();
    }
    FNow = end;
  }
  std::int64_t NowMs() const override { return FNow; }

  // Sizes in write order, for checking how data was split into chunks.
  std::vector<std::size_t> ChunkSizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& w : Writes) sizes.push_back(w.Value.size());
    return sizes;
  }

private:
  struct TEvent {
    std::int64_t At;
    std::function<void()> Run;
  };
  bool FEnabled = false;
  bool FConnected = false;
  bool FNotify = false;
  std::string FDevice;
  std::int64_t FNow = 0;
  std::vector<TEvent> FEvents;
  THandlers FHandlers;
};

inline TGattDeviceInfo BridgeModule(const std::string& name, int rssi, const std::string& address = "AA:BB:CC:DD:EE:01") {
  // Advertises the first connect-list UUID; tests with several modules pass distinct addresses.
  return {name, address, rssi, {GattConnectList()[0].AdvertUUID}};
}

} // namespace vornix::test
