#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/hid_device.h"

namespace vornix {

inline constexpr std::uint16_t kFVTLinkerVendor = 0x10C4;
inline constexpr std::uint16_t kFVTLinkerProduct = 0x8468;
inline constexpr std::uint16_t kEagleTreeVendor = 0x0461;
inline constexpr std::uint16_t kEagleTreeProduct = 0x0006;

// The process-wide HID controller: enumerates HID devices and keeps the paths
// of the adapters it knows.
class THidMain {
public:
  // The instance, made on first use with the system's HID library.
  static THidMain& Instance();
  // Replaces the instance's HID library (tests install a fake linker).
  static void UseHidApi(std::unique_ptr<THidApi> api);
  static void Release();

  // Raises std::runtime_error "Can't initialize HIDAPI library" on failure.
  void StartHidController();
  void StopHidController();
  bool EnumHidDevices(std::uint16_t vendor, std::uint16_t product);
  const std::vector<std::string>& FVTLinkPathList() const { return FFVTLinkPathList; }
  const std::vector<std::string>& EagleTreeVectorPathList() const { return FEagleTreeVectorPathList; }
  // The HID library when the controller runs, else null.
  THidApi* Controller() const { return FStarted ? FHidCntrl.get() : nullptr; }

  explicit THidMain(std::unique_ptr<THidApi> api);
  ~THidMain();

private:

  std::unique_ptr<THidApi> FHidCntrl;
  bool FStarted = false;
  std::vector<std::string> FFVTLinkPathList;
  std::vector<std::string> FEagleTreeVectorPathList;
};

} // namespace vornix
