/*
 * Keeps one process-wide HID controller in a function-local slot: it is created on first use with
 * the system HID library, can be replaced by one holding an injected library, and is destroyed on
 * Release. The controller must be started before enumeration, because Controller() returns null
 * until StartHidController succeeds, and EnumHidDevices fails without it. Each enumeration refills
 * the two path lists for the two known vendor/product pairs, in the order the library reports the
 * devices.
 */
#include "channels/usb_hid.h"

#include <stdexcept>

#include "base/format.h"
#include "log/message_log.h"

namespace vornix {

namespace {

std::unique_ptr<THidMain>& Slot() {
  // A function-local static, so the slot exists on first use; an instance still held at program
  // exit is destroyed then.
  static std::unique_ptr<THidMain> main;
  return main;
}

} // namespace

THidMain::THidMain(std::unique_ptr<THidApi> api) : FHidCntrl(std::move(api)) {}

// Stopping here means that Release or a replacement by UseHidApi calls Exit on a library that was
// started.
THidMain::~THidMain() { StopHidController(); }

THidMain& THidMain::Instance() {
  auto& slot = Slot();
  if (!slot) slot = std::make_unique<THidMain>(CreateSystemHidApi());
  return *slot;
}

// The assignment destroys the previous instance, and so stops it; the new one begins unstarted.
void THidMain::UseHidApi(std::unique_ptr<THidApi> api) { Slot() = std::make_unique<THidMain>(std::move(api)); }

void THidMain::Release() { Slot().reset(); }

void THidMain::StartHidController() {
  if (FStarted) return;
  if (!FHidCntrl || !FHidCntrl->Init()) throw std::runtime_error("Can't initialize HIDAPI library");
  FStarted = true;
}

void THidMain::StopHidController() {
  if (!FStarted) return;
  FHidCntrl->Exit();
  FStarted = false;
}

bool THidMain::EnumHidDevices(std::uint16_t vendor, std::uint16_t product) {
  // The lists are cleared first, so a failed enumeration leaves them empty rather than stale.
  FFVTLinkPathList.clear();
  FEagleTreeVectorPathList.clear();
  std::vector<THidDeviceInfo> devices;
  if (!Controller() || !FHidCntrl->Enumerate(vendor, product, devices)) {
    LogLine("HidMain Enumerate failed");
    return false;
  }
  for (const auto& d : devices) {
    if (LogDetailLevel() > 1) LogLine(FormatMsg("%s VID: $%.4X PID: $%.4X", d.Path, d.VendorId, d.ProductId));
    if (d.VendorId == kFVTLinkerVendor && d.ProductId == kFVTLinkerProduct) {
      FFVTLinkPathList.push_back(d.Path);
      LogLine(FormatMsg("HIDMain: FVT-USB-Link found #%d", static_cast<int>(FFVTLinkPathList.size())));
    } else if (d.VendorId == kEagleTreeVendor && d.ProductId == kEagleTreeProduct) {
      FEagleTreeVectorPathList.push_back(d.Path);
      LogLine(FormatMsg("HIDMain: EeagleTree MicroVector found #%d", static_cast<int>(FEagleTreeVectorPathList.size())));
    }
  }
  return true;
}

} // namespace vornix
