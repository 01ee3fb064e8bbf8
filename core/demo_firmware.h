#pragma once

#include "base/bytes.h"

namespace vornix {

// The code of the demonstration firmware of one revision: bytes that say what
// they are, then a pattern of the revision's own. The demonstration images
// carry it, and a simulated ESC holds it for the revision it reports, so that
// a verify against the image of that revision finds what a real ESC would.
TBytes DemoFirmwareCode(int firmwareRev);

// Where the code starts in the ESC's flash.
inline constexpr std::uint32_t kDemoFirmwareCodeAddress = 0x2000;

} // namespace vornix
