#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornix {

using TBytes = std::vector<std::uint8_t>;

// Each byte as the character of the same code (8-bit text), encoded as UTF-8.
std::string BytesToText(const TBytes& bytes);
// Like BytesToText for the first len bytes (all when 0 or too long); bytes
// below 32 show as a blank.
std::string BytesToPrintable(const TBytes& bytes, std::size_t len = 0);
// The next code point of a UTF-8 text, moving i past it; malformed input
// gives '?' and moves on by one byte.
std::uint32_t NextCodePoint(const std::string& text, std::size_t& i);

// The 8-bit text of a string: inverse of BytesToText for code points up to 255;
// other characters become '?'.
TBytes TextToBytes(const std::string& text);

// "A" for 65, "#32" for a blank, "#10" for LF: the character itself above 32.
std::string CharToLogText(std::uint8_t value);

bool AllBytesAre(const TBytes& bytes, std::uint8_t value);
TBytes FilledBytes(std::uint8_t value, std::size_t count);

void AppendByte(TBytes& bytes, std::uint8_t value);
void AppendBytes(TBytes& bytes, const TBytes& more);
TBytes BytesFromBuffer(const void* buffer, std::size_t count);
// Inserts at index (clamped to the end).
void InsertBytes(TBytes& bytes, std::size_t index, const TBytes& more);
// Deletes up to count bytes from index; nothing beyond the end.
void DeleteBytes(TBytes& bytes, std::size_t index, std::size_t count);

} // namespace vornix
