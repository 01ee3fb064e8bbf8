/*
 * Builds each revision's code so that it can be repeated: a readable notice, then bytes from a
 * 32-bit linear congruential sequence seeded by the revision, up to 3072 bytes.
 */
#include "core/demo_firmware.h"

#include <string>

#include "base/text.h"

namespace vornix {

namespace {

constexpr std::size_t kDemoCodeSize = 3072;

} // namespace

TBytes DemoFirmwareCode(int firmwareRev) {
  TBytes code = TextToBytes("VornixSuite32 demonstration firmware " + std::to_string(firmwareRev) +
                            " for simulated ESCs only - it does nothing on a real ESC.");
  std::uint32_t x = 0x9E3779B9u ^ static_cast<std::uint32_t>(firmwareRev);
  while (code.size() < kDemoCodeSize) {
    x = x * 1664525u + 1013904223u;
    // Keeps the top byte of each step, because the low bits of this generator repeat quickly.
    code.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  return code;
}

} // namespace vornix
