#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vornix {

struct THidDeviceInfo {
  std::string Path;
  std::uint16_t VendorId = 0;
  std::uint16_t ProductId = 0;
};

// One open HID device.
class THidDevice {
public:
  virtual ~THidDevice() = default;
  // Bytes written, -1 on error.
  virtual int Write(const std::uint8_t* data, std::size_t length) = 0;
  // Bytes read (0 on time-out), -1 on error.
  virtual int ReadTimeout(std::uint8_t* data, std::size_t length, int milliseconds) = 0;
  virtual std::string ProductString() = 0;
  // The library's text for the last error; empty when it has none.
  virtual std::string Error() = 0;
};

// The HID library: what a linker needs of it.
class THidApi {
public:
  virtual ~THidApi() = default;
  virtual bool Init() = 0;
  virtual void Exit() = 0;
  // Devices matching vendor and product (0 = any). False on an enumeration error.
  virtual bool Enumerate(std::uint16_t vendor, std::uint16_t product, std::vector<THidDeviceInfo>& devices) = 0;
  // Null on failure, with the reason in error.
  virtual std::unique_ptr<THidDevice> OpenPath(const std::string& path, std::string& error) = 0;
};

// hidapi (hidraw).
std::unique_ptr<THidApi> CreateSystemHidApi();

} // namespace vornix
