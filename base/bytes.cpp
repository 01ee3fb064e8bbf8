#include "base/bytes.h"

#include <algorithm>
#include <cstring>

namespace vornix {

namespace {

// Bytes 0x80 to 0xFF become two UTF-8 bytes; c >> 6 is 2 or 3, so 0xE9 gives 0xC3 0xA9.
void AppendLatin1(std::string& out, std::uint8_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

} // namespace

std::string BytesToText(const TBytes& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t c : bytes) AppendLatin1(out, c);
  return out;
}

std::string BytesToPrintable(const TBytes& bytes, std::size_t len) {
  if (len == 0 || len > bytes.size()) len = bytes.size();
  std::string out;
  out.reserve(len);
  // Control bytes become blanks before encoding, while byte 127 and bytes above it are kept.
  for (std::size_t i = 0; i < len; ++i) AppendLatin1(out, bytes[i] < 32 ? ' ' : bytes[i]);
  return out;
}

std::uint32_t NextCodePoint(const std::string& s, std::size_t& i) {
  auto c = static_cast<std::uint8_t>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte sets the length: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4. A stray
  // continuation byte or 0xF8 and above give 1, which the check below refuses.
  std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  // A sequence cut off by the end of the text fails here, before any byte past the end is read.
  bool ok = len > 1 && i + len <= s.size();
  for (std::size_t k = 1; ok && k < len; ++k) {
    auto cc = static_cast<std::uint8_t>(s[i + k]);
    if ((cc & 0xC0) != 0x80) ok = false;
    // For C3 A9 this gives (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (!ok || cp > 0x10FFFF) {
    // Only the lead byte is skipped, so the bytes after it are read again as characters of their
    // own.
    ++i;
    return '?';
  }
  i += len;
  return cp;
}

TBytes TextToBytes(const std::string& text) {
  TBytes out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Characters beyond 8 bits have no byte: they become '?'.
    std::uint32_t cp = NextCodePoint(text, i);
    out.push_back(cp <= 0xFF ? static_cast<std::uint8_t>(cp) : '?');
  }
  return out;
}

std::string CharToLogText(std::uint8_t value) {
  // A blank, 32, is shown as "#32" so that it stays visible in the log; bytes from 127 up appear
  // as the character.
  if (value > 32) {
    std::string out;
    AppendLatin1(out, value);
    return out;
  }
  return "#" + std::to_string(value);
}

bool AllBytesAre(const TBytes& bytes, std::uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](std::uint8_t b) { return b == value; });
}

TBytes FilledBytes(std::uint8_t value, std::size_t count) { return TBytes(count, value); }

void AppendByte(TBytes& bytes, std::uint8_t value) { bytes.push_back(value); }

void AppendBytes(TBytes& bytes, const TBytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

TBytes BytesFromBuffer(const void* buffer, std::size_t count) {
  TBytes out(count);
  // An empty copy is skipped, because memcpy must not be given a null pointer even for zero bytes.
  if (count) std::memcpy(out.data(), buffer, count);
  return out;
}

void InsertBytes(TBytes& bytes, std::size_t index, const TBytes& more) {
  index = std::min(index, bytes.size());
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(index), more.begin(), more.end());
}

void DeleteBytes(TBytes& bytes, std::size_t index, std::size_t count) {
  // An index at or past the end deletes nothing, and count is cut so that the erase stays inside
  // the vector.
  if (index >= bytes.size()) return;
  count = std::min(count, bytes.size() - index);
  auto first = bytes.begin() + static_cast<std::ptrdiff_t>(index);
  bytes.erase(first, first + static_cast<std::ptrdiff_t>(count));
}

} // namespace vornix
