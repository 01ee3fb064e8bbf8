/*
 * Reads and checks the firmware container format in three stages: header magic and version, then
 * the trailing MD5 digest over everything before it, then the image index. TFieldReader walks
 * little-endian fields inside a bounded window, so each read fails instead of passing the window.
 * ReadContainerIndex records in Result how far the checks got. Md5Digest is shared with the writer
 * that produces the digest.
 */
#include "firmware/firmware_container.h"

#include <algorithm>
#include <cstring>
#include <openssl/evp.h>
#include <stdexcept>

namespace vornix {

namespace {

// Reads little-endian fields and tells when the next one would pass `end`.
class TFieldReader {
public:
  // end bounds the reads separately from the data size, so the index reader stops at the digest
  // rather than at the end of the file.
  TFieldReader(const TBytes& data, std::size_t pos, std::size_t end) : FData(data), FPos(pos), FEnd(end) {}

  bool Byte(std::uint8_t& v) {
    // Each read checks the window first and leaves both the position and v untouched on failure.
    if (FPos + 1 > FEnd) return false;
    v = FData[FPos++];
    return true;
  }
  bool Int32(std::int32_t& v) {
    if (FPos + 4 > FEnd) return false;
    std::uint32_t u = 0;
    // Bytes 04 03 02 01 assemble to 0x01020304.
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(FData[FPos + static_cast<std::size_t>(i)]) << (8 * i);
    FPos += 4;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  bool Bytes(std::size_t count, TBytes& out) {
    if (FPos + count > FEnd) return false;
    out.assign(FData.begin() + static_cast<std::ptrdiff_t>(FPos), FData.begin() + static_cast<std::ptrdiff_t>(FPos + count));
    FPos += count;
    return true;
  }
  std::size_t Pos() const { return FPos; }

private:
  const TBytes& FData;
  std::size_t FPos, FEnd;
};

} // namespace

TBytes Md5Digest(const TBytes& data, std::size_t count) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Hashes at most data.size() bytes even when count is larger; an OpenSSL failure throws.
  if (EVP_Digest(data.data(), std::min(count, data.size()), digest, &len, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 digest failed");
  return TBytes(digest, digest + len);
}

TContainerIndex ReadContainerIndex(const TBytes& data) {
  using R = TContainerIndex::TResult;
  TContainerIndex index;
  // Files of 15 bytes or fewer keep the default TooShort result.
  if (data.size() <= kContainerHeaderSize) return index;
  if (std::memcmp(data.data(), kContainerMagic, kContainerMagicSize) != 0) {
    index.Result = R::BadMagic;
    return index;
  }
  TFieldReader header(data, kContainerMagicSize, data.size());
  // This read cannot fail: data is longer than the header, so the four version bytes are present.
  header.Int32(index.Version);
  if (index.Version < kContainerVersionMin || index.Version > kContainerVersionMax) {
    index.Result = R::BadVersion;
    return index;
  }

  // The digest: its length must be MD5's and it must sit after the header.
  TFieldReader tail(data, data.size() - 4, data.size());
  std::int32_t digestSize = 0;
  tail.Int32(digestSize);
  if (digestSize != kContainerDigestSize ||
      data.size() < kContainerHeaderSize + 4 + static_cast<std::size_t>(kContainerDigestSize) + 4) {
    index.Result = R::BadDigest;
    return index;
  }
  // For a 100-byte file, digestAt = 100 - 4 - 16 = 80, and bytes 0..79 are hashed.
  const std::size_t digestAt = data.size() - 4 - static_cast<std::size_t>(digestSize);
  const TBytes computed = Md5Digest(data, digestAt);
  if (!std::equal(computed.begin(), computed.begin() + digestSize, data.begin() + static_cast<std::ptrdiff_t>(digestAt))) {
    index.Result = R::BadDigest;
    return index;
  }

  // The index, then every image inside the area between index and digest.
  index.Result = R::BadIndex;
  TFieldReader reader(data, kContainerHeaderSize, digestAt);
  std::int32_t count = 0;
  if (!reader.Int32(count) || count < 0) return index;
  for (std::int32_t i = 0; i < count; ++i) {
    TContainerEntry e;
    std::uint8_t layoutLen = 0;
    // Entry layout: a mode byte, the revision, a layout length byte and that many layout bytes,
    // the start offset, and the length.
    if (!reader.Byte(e.ESCMode) || !reader.Int32(e.FirmwareRev) || !reader.Byte(layoutLen) ||
        !reader.Bytes(layoutLen, e.ESCLayout) || !reader.Int32(e.IdxStartHex) || !reader.Int32(e.LenHex)) {
      // Entries already read are dropped, so a BadIndex result carries no entries.
      index.Entries.clear();
      return index;
    }
    index.Entries.push_back(std::move(e));
  }
  index.HexFileStartOffset = static_cast<std::int64_t>(reader.Pos());
  const std::int64_t areaSize = static_cast<std::int64_t>(digestAt) - index.HexFileStartOffset;
  for (const auto& e : index.Entries)
    if (e.IdxStartHex < 0 || e.LenHex < 0 || static_cast<std::int64_t>(e.IdxStartHex) + e.LenHex > areaSize) {
      index.Entries.clear();
      return index;
    }
  index.Result = R::Ok;
  return index;
}

} // namespace vornix
