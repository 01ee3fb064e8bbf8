/*
 * Checks and adapts a flat firmware image before it is flashed or verified. ImageLengthProblem
 * requires the exact length of settings address plus one page. PatchSettingsPage deciphers the
 * settings section at the start of that page, writes the target ESC's layout bytes and
 * current-sense value into it, and enciphers it back. CodePartForVerify cuts out the code between
 * the application start and the settings page for comparison.
 */
#include "manager/flash_image.h"

#include <algorithm>

#include "base/format.h"
#include "core/vornix.h"
#include "core/vornix_parameters.h"
#include "protocols/device_operations.h"
#include "protocols/setup_section.h"

namespace vornix {

namespace {
// The value of erased flash; trailing runs of it are left out of verification.
constexpr std::uint8_t kFill = 0xFF;
constexpr std::size_t kVerifyUnit = 8;
constexpr std::size_t kPlainSectionSize = 192, kStoredSectionSize = 256;
} // namespace

std::string ImageLengthProblem(const TBytes& image, std::uint32_t settingsAddress, std::uint32_t pageSize) {
  // For example, settings address 31744 with a 1024-byte page requires exactly 32768 bytes.
  const std::size_t required = std::size_t{settingsAddress} + pageSize;
  if (image.size() == required) return {};
  return FormatMsg("The flash image does not fit the connected ESC.\\nImage size: %d Bytes.\\nRequired size: %d Bytes.",
                   static_cast<int>(image.size()), static_cast<int>(required));
}

bool PatchSettingsPage(TBytes& image, const TVornix& esc, std::uint16_t mcuId, std::uint32_t settingsAddress,
                       std::uint32_t pageSize, std::string& error) {
  error.clear();
  const bool fixLayout = esc.IsNeedLayoutNameFix();
  const bool adaptSense = esc.IsNeedAdaptHw_Current_Sense_Capable();
  // When neither adaptation is needed, the result is false with an empty error and the image
  // untouched.
  if (!fixLayout && !adaptSense) return false;
  if (image.size() != std::size_t{settingsAddress} + pageSize) {
    error = FormatMsg("Internal Error: unexpected length of hex file: %d", static_cast<int>(image.size()));
    return false;
  }
  // The section is 192 plain bytes, 256 once enciphered; the page holds it at its start.
  const std::size_t head = std::min<std::size_t>(kStoredSectionSize, pageSize);
  TBytes plain =
      DecipherSetupSectionFromFlash(TBytes(image.begin() + settingsAddress, image.begin() + settingsAddress + head), mcuId);
  if (plain.size() > kPlainSectionSize) plain.resize(kPlainSectionSize);
  bool changed = false;
  if (fixLayout) {
    const TBytes& layout = esc._Eep_ESC_Layout_Org_Bytes();
    const std::size_t at = ParameterOffset(Eep_ESC_Layout_ID);
    // The bytes are written only when they fit and differ, so an image that already holds them
    // counts as unchanged.
    if (at + layout.size() <= plain.size() && !std::equal(layout.begin(), layout.end(), plain.begin() + at)) {
      std::copy(layout.begin(), layout.end(), plain.begin() + at);
      changed = true;
    }
  }
  if (adaptSense) {
    const std::size_t at = ParameterOffset(Eep_Hw_Current_Sense_Capable_ID);
    // The parameter's value is narrowed to one byte.
    const auto value = static_cast<std::uint8_t>(esc.GetParameterValue(Eep_Hw_Current_Sense_Capable_ID));
    if (at < plain.size() && plain[at] != value) {
      plain[at] = value;
      changed = true;
    }
  }
  if (!changed) return false;
  TBytes encoded = EncipherSetupSectionForFlash(plain, mcuId);
  // An enciphered section larger than the page is refused before any copy, so the image stays as
  // it was.
  if (encoded.size() > pageSize) {
    error = FormatMsg("Internal Error: unexpected length of hex file: %d", static_cast<int>(image.size()));
    return false;
  }
  // The rest of the page keeps what the image had there.
  std::copy(encoded.begin(), encoded.end(), image.begin() + settingsAddress);
  return true;
}

TBytes CodePartForVerify(const TBytes& image, std::uint32_t settingsAddress) {
  const std::size_t end = std::min<std::size_t>(settingsAddress, image.size());
  if (end <= kAppStartAddress) return {};
  std::size_t last = end;
  while (last > kAppStartAddress && image[last - 1] == kFill) --last;
  std::size_t len = last - kAppStartAddress;
  // The length is rounded up to a multiple of 8: 13 bytes become 16.
  len = (len + kVerifyUnit - 1) / kVerifyUnit * kVerifyUnit;
  TBytes code(image.begin() + kAppStartAddress, image.begin() + kAppStartAddress + std::min(len, end - kAppStartAddress));
  // Bytes that the rounding adds beyond what was copied are filled with 0xFF.
  code.resize(len, kFill);
  return code;
}

} // namespace vornix
