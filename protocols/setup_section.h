#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace vornix {

class TVornix;

// Where the name and the flash counter sit in the plain settings section.
inline constexpr std::size_t kSetupNameOffset = 128;
inline constexpr std::size_t kSetupFlashCounterOffset = 47;

// The settings section as it lives in an ESC's flash: enciphered with the
// variant of the MCU (the 192-byte section becomes 256 bytes), or plain on an
// MCU without a cipher.
TBytes EncipherSetupSectionForFlash(const TBytes& plain, std::uint16_t mcuId);
// The reverse, with the normal key of the MCU's variant.
TBytes DecipherSetupSectionFromFlash(const TBytes& stored, std::uint16_t mcuId);
// Encodes the settings and enciphers them for the MCU.
TBytes EncodeSetupSectionForFlash(TVornix& settings, std::uint16_t mcuId);

} // namespace vornix
