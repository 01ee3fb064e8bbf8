#pragma once

#include <cstdint>
#include <functional>

#include "base/bytes.h"
#include "core/cipher_keys.h"

namespace vornix {

// One 64-bit block, as two words read little-endian. Variant X is XTEA with
// the block's 16-bit flash address added to the key term of every half-round;
// variant T is plain TEA (the address is not used). Address 0 gives the
// published algorithms.
void EncipherBlock(std::uint32_t v[2], const TCipherKey& key, TCipherVariant variant, std::uint16_t address);
void DecipherBlock(std::uint32_t v[2], const TCipherKey& key, TCipherVariant variant, std::uint16_t address);

// Source of the two filler bytes every cipher block carries.
using TRandomByteSource = std::function<std::uint8_t()>;
// A generator seeded from the clock, new for each call.
TRandomByteSource ClockSeededRandomBytes();

// Enciphers data that will live at baseAddress in flash: two filler bytes go
// in front of every six data bytes, then each 8-byte block is enciphered at
// its address (base + 8 per block, wrapping within 16 bits). A trailing part
// shorter than a block stays as it is; data shorter than 8 bytes gives an
// empty result. A base address below the settings address of the smallest
// parts (0x7C00) is refused: "Address" is shown and the action aborted.
TBytes EncipherSettings(const TBytes& data, TCipherVariant variant, const TCipherKey& key, std::uint32_t baseAddress,
                        const TRandomByteSource& random = {});
// The reverse: deciphers every block and drops its two filler bytes.
TBytes DecipherSettings(const TBytes& data, TCipherVariant variant, const TCipherKey& key, std::uint32_t baseAddress);

} // namespace vornix
