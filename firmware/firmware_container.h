#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace vornix {

inline constexpr const char* kContainerMagic = "Vornix32Hex";
inline constexpr std::size_t kContainerMagicSize = 11;
inline constexpr std::size_t kContainerHeaderSize = 15; // magic and version
// The container versions this build reads.
inline constexpr std::int32_t kContainerVersionMin = 32812;
inline constexpr std::int32_t kContainerVersionMax = 32813;
inline constexpr std::int32_t kContainerDigestSize = 16; // MD5

// One index entry as the container stores it.
struct TContainerEntry {
  std::uint8_t ESCMode = 0;
  std::int32_t FirmwareRev = 0;
  TBytes ESCLayout;
  std::int32_t IdxStartHex = 0;
  std::int32_t LenHex = 0;
};

// What reading a container's bytes found, step by step, so the caller can
// tell the user exactly what the Part of the check that failed means.
struct TContainerIndex {
  enum class TResult {
    Ok,
    TooShort,   // 15 bytes or fewer: refused without a message
    BadMagic,   // not a container: the "corrupt" message
    BadVersion, // a version this build does not read
    BadDigest,  // digest length, place or value wrong: the "corrupt" message
    BadIndex,   // the index does not fit the file
  };
  TResult Result = TResult::TooShort;
  std::int32_t Version = 0;
  std::vector<TContainerEntry> Entries;
  std::int64_t HexFileStartOffset = 0; // first byte after the index
};

// Checks header, digest and index in this order; stops at the first fault.
// Index offsets and lengths must lie in the image area before the digest.
TContainerIndex ReadContainerIndex(const TBytes& data);

// MD5 (RFC 1321) of the bytes.
TBytes Md5Digest(const TBytes& data, std::size_t count);

} // namespace vornix
