/*
 * Implements the HID interfaces on the hidapi C library: a device wrapper owns one open handle and
 * passes writes and timed reads straight to it, while the library object wraps init, exit,
 * enumeration and opening by path. Wide strings from the library are narrowed to plain ASCII
 * before they reach callers.
 */
#include <hidapi.h>

#include <cwchar>

#include "channels/hid_device.h"

namespace vornix {

namespace {

// Each wide character below 128 is kept as its byte and every other one becomes '?', so "Ü1" gives
// "?1"; a null pointer gives an empty string.
std::string Narrow(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

class THidapiDevice final : public THidDevice {
public:
  explicit THidapiDevice(hid_device* handle) : FHandle(handle) {}
  ~THidapiDevice() override { hid_close(FHandle); }

  int Write(const std::uint8_t* data, std::size_t length) override { return hid_write(FHandle, data, length); }
  int ReadTimeout(std::uint8_t* data, std::size_t length, int milliseconds) override {
    return hid_read_timeout(FHandle, data, length, milliseconds);
  }
  std::string ProductString() override {
    wchar_t text[256] = {};
    // The buffer holds 256 characters but only 255 are offered, so a terminating zero is always
    // left; any nonzero result is taken as having no product string.
    if (hid_get_product_string(FHandle, text, 255) != 0) return {};
    return Narrow(text);
  }
  std::string Error() override { return Narrow(hid_error(FHandle)); }

private:
  hid_device* FHandle;
};

class THidapi final : public THidApi {
public:
  bool Init() override { return hid_init() == 0; }
  void Exit() override { hid_exit(); }

  bool Enumerate(std::uint16_t vendor, std::uint16_t product, std::vector<THidDeviceInfo>& devices) override {
    devices.clear();
    hid_device_info* list = hid_enumerate(vendor, product);
    // An entry without a path is kept with an empty Path rather than dropped.
    for (hid_device_info* d = list; d; d = d->next) devices.push_back({d->path ? d->path : "", d->vendor_id, d->product_id});
    hid_free_enumeration(list);
    // This never reports an enumeration error: no devices and a failed enumeration both end as an
    // empty list.
    return true;
  }

  std::unique_ptr<THidDevice> OpenPath(const std::string& path, std::string& error) override {
    hid_device* handle = hid_open_path(path.c_str());
    if (!handle) {
      // With a null handle hidapi gives its global last error; when that is empty the fixed text
      // below keeps error non-empty for the caller.
      error = Narrow(hid_error(nullptr));
      if (error.empty()) error = "unable to open device";
      return nullptr;
    }
    // The wrapper now owns the handle and closes it in its destructor.
    return std::make_unique<THidapiDevice>(handle);
  }
};

} // namespace

std::unique_ptr<THidApi> CreateSystemHidApi() { return std::make_unique<THidapi>(); }

} // namespace vornix
