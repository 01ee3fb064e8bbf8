/*
 * Packs firmware images into the layout that ReadContainerIndex reads back. The layout is an
 * 11-byte magic, then the version and image count as little-endian 32-bit integers, then one index
 * entry per image. After the index come all HEX texts back to back, then the MD5 of every byte
 * before it, then the digest length. Index offsets count from the start of the HEX area, not from
 * the start of the file.
 */
#include "firmware/container_writer.h"

#include <stdexcept>

#include "firmware/firmware_container.h"

namespace vornix {

namespace {

// Writes the least significant byte first, so 0x01020304 becomes 04 03 02 01.
void PutInt32(TBytes& out, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

} // namespace

TBytes BuildFirmwareContainer(std::int32_t version, const std::vector<TContainerImage>& images) {
  TBytes out = {'V', 'o', 'r', 'n', 'i', 'x', '3', '2', 'H', 'e', 'x'};
  PutInt32(out, version);
  PutInt32(out, static_cast<std::int32_t>(images.size()));
  // Running sum of text lengths: images of 100 and 50 bytes get offsets 0 and 100.
  std::int32_t offset = 0;
  for (const auto& image : images) {
    // The length must fit the single length byte written for it below.
    if (image.ESCLayout.size() > 255) throw std::invalid_argument("layout name longer than 255 bytes");
    out.push_back(image.ESCMode);
    PutInt32(out, image.FirmwareRev);
    out.push_back(static_cast<std::uint8_t>(image.ESCLayout.size()));
    out.insert(out.end(), image.ESCLayout.begin(), image.ESCLayout.end());
    PutInt32(out, offset);
    PutInt32(out, static_cast<std::int32_t>(image.HexText.size()));
    offset += static_cast<std::int32_t>(image.HexText.size());
  }
  for (const auto& image : images) out.insert(out.end(), image.HexText.begin(), image.HexText.end());
  TBytes digest = Md5Digest(out, out.size());
  out.insert(out.end(), digest.begin(), digest.end());
  PutInt32(out, static_cast<std::int32_t>(digest.size()));
  return out;
}

} // namespace vornix
