#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/file_read.h"

namespace vornix {

// Intel HEX record types; the ordinal is the type number in the text.
enum TRecordType : std::uint8_t { rtDATA, rtEOF, rtESA, rtSSA, rtELA, rtSLA };

struct THexFileRecord {
  std::uint8_t RECLEN = 0;
  std::uint16_t LOADOFFSET = 0;
  std::uint8_t RECTYP = 0; // as read; values above rtSLA are kept and never acted on
  std::array<std::uint8_t, 256> data{};
  std::uint8_t CHKSUM = 0; // computed over the record, not the one read
};

using THexFileRecords = std::vector<THexFileRecord>;

// Flash base of the 32-bit parts: an image whose first data lies in this
// 64 KiB page starts there instead of at address 0.
inline constexpr std::uint32_t kHexFlashBase = 0x08000000;
// The largest span an image may cover. A file that asks for more is refused
// before anything is allocated.
inline constexpr std::uint64_t kHexImageMaxSpan = 16u * 1024 * 1024;

// Why reading or building failed, without any message box: the start-up scan
// of loose files uses this to skip a bad file quietly.
class EHexFileError : public std::runtime_error {
public:
  enum class TKind {
    RecordMark,    // no record mark at the start
    Checksum,      // a record's checksum does not match
    InvalidDigit,  // a character that is no hexadecimal digit inside a record
    EndOfText,     // the text ended before an end-of-file record
    DescendingELA, // an extended linear address below the one before
    SpanTooLarge,  // the image would exceed kHexImageMaxSpan
    OutsideImage,  // a data byte that has no place in the image
  };
  EHexFileError(TKind kind, const std::string& text) : std::runtime_error(text), FKind(kind) {}
  TKind Kind() const { return FKind; }

private:
  TKind FKind;
};

// Record checksum: two's complement of the byte sum; fills CHKSUM.
void CalcRecordChecksum(THexFileRecord& record);

// The reader and the image builder without any message; they throw
// EHexFileError.
THexFileRecords ParseHexFileRecords(const TBytes& text);
TBytes BuildHexImage(const THexFileRecords& records);
// BuildHexImage(ParseHexFileRecords(text)), the same image and the same
// failures, without the record list in between: what only needs the image
// takes this.
TBytes ParseHexImage(const TBytes& text);

// The same for a user action: a failure is shown in the error boxes the user
// knows and ends the action with the silent abort.
THexFileRecords ReadHexFileRecords(const TBytes& text);
TBytes HexRecordsToBinary(const THexFileRecords& records);
TBytes HexTextToBinary(const TBytes& text);
// Shows the boxes of a failure caught from the functions above, then ends the
// action with the silent abort.
[[noreturn]] void ReportHexFileError(const EHexFileError& error);

// Intel HEX text of the largest images (a 256 KiB AVR part, a 64 KiB ESC)
// stays well below this.
inline constexpr TFileLimit kHexFileLimit{8u << 20, "Intel HEX file"};

// A file that cannot be opened, or is larger than kHexFileLimit, raises
// std::runtime_error with the reason.
TBytes ReadHexFileBytes(const std::string& fileName);
THexFileRecords LoadHexFileRecords(const std::string& fileName);
// Empty when the file holds no records.
TBytes LoadHexFileBinary(const std::string& fileName);

} // namespace vornix
