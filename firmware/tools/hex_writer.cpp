/*
 * Writes Intel HEX text. Each segment becomes data records of at most RecordLength bytes. An
 * extended address record (type 02 or 04) comes first whenever the upper 16 bits of the address
 * change, and one end-of-file record closes the text. Segments are written in the order given,
 * without sorting or any overlap check.
 */
#include "firmware/tools/hex_writer.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace vornix {

namespace {

// One record: ':', byte count, 16-bit offset high byte first, type, data, then a checksum, each
// byte as two upper-case hex digits. The checksum is the two's complement of the byte sum, so all
// bytes including it add to 0 modulo 256. The end-of-file record sums to 1 and becomes
// ":00000001FF".
void Record(std::string& out, std::uint8_t type, std::uint16_t offset, const std::uint8_t* data, std::size_t len,
            const std::string& lineEnd) {
  char pair[3];
  auto put = [&](std::uint8_t b) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    out += pair;
  };
  std::uint8_t sum =
      static_cast<std::uint8_t>(len) + static_cast<std::uint8_t>(offset >> 8) + static_cast<std::uint8_t>(offset) + type;
  out += ':';
  put(static_cast<std::uint8_t>(len));
  put(static_cast<std::uint8_t>(offset >> 8));
  put(static_cast<std::uint8_t>(offset));
  put(type);
  for (std::size_t i = 0; i < len; ++i) {
    put(data[i]);
    sum += data[i];
  }
  put(static_cast<std::uint8_t>(-sum));
  out += lineEnd;
}

} // namespace

std::string WriteIntelHex(const std::vector<THexSegment>& segments, const THexWriteOptions& options) {
  if (options.RecordLength < 1 || options.RecordLength > 255) throw std::invalid_argument("record length 1..255");
  std::string out;
  // Starting at -1, which no page equals, gives the first data an address record even on page 0.
  std::int64_t upper = -1; // the 64 KiB page the last address record chose
  for (const auto& segment : segments) {
    std::size_t i = 0;
    while (i < segment.Data.size()) {
      const std::uint32_t address = segment.Address + static_cast<std::uint32_t>(i);
      const std::uint32_t page = address >> 16;
      if (page != upper) {
        if (options.SegmentAddressing && page > 0xF) throw std::invalid_argument("segment addressing reaches 1 MiB only");
        // A type 02 value counts 16-byte paragraphs, so page 1 (0x10000) becomes 0x1000. Pages
        // above 0xF would not fit in 16 bits after the shift, hence the check above. Type 04
        // carries the page itself.
        const std::uint16_t value = static_cast<std::uint16_t>(options.SegmentAddressing ? page << 12 : page);
        const std::uint8_t data[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        Record(out, options.SegmentAddressing ? 2 : 4, 0, data, 2, options.LineEnd);
        upper = page;
      }
      // A record never crosses into the next 64 KiB page.
      const std::size_t room = 0x10000 - (address & 0xFFFF);
      const std::size_t len = std::min({static_cast<std::size_t>(options.RecordLength), segment.Data.size() - i, room});
      Record(out, 0, static_cast<std::uint16_t>(address & 0xFFFF), segment.Data.data() + i, len, options.LineEnd);
      i += len;
    }
  }
  Record(out, 1, 0, nullptr, 0, options.LineEnd);
  return out;
}

} // namespace vornix
