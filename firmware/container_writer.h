#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace vornix {

// One image to pack into a firmware container.
struct TContainerImage {
  std::uint8_t ESCMode = 2; // _MULTI
  std::int32_t FirmwareRev = 0;
  std::string ESCLayout; // 8-bit text, at most 255 bytes
  std::string HexText;   // the image as Intel HEX text
};

// Builds the bytes of a firmware container: magic, version, index, the HEX
// texts, and the MD5 digest of everything before it with its length. The
// program only reads containers; this packs the ones the build ships.
TBytes BuildFirmwareContainer(std::int32_t version, const std::vector<TContainerImage>& images);

} // namespace vornix
