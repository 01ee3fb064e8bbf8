#include "firmware/hex_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/file_read.h"
#include "base/format.h"
#include "base/silent_abort.h"
#include "base/user_interaction.h"

namespace vornix {

namespace {

constexpr std::uint8_t kFillByte = 0xFF;
constexpr std::uint8_t kNoDigit = 0xFF;

// The value of every byte that is a hexadecimal digit; kNoDigit for all others.
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNoDigit);
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 6; ++i) values['A' + i] = values['a' + i] = static_cast<std::uint8_t>(10 + i);
  return values;
}();

// Tiny texts hold no records and are no error; any other text must begin
// with a record mark, after a byte-order mark at most.
bool HoldsRecords(const TBytes& text) {
  if (text.size() <= 3) return false;
  const bool bom = text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
  if (text[0] != ':' && !(bom && text[3] == ':'))
    throw EHexFileError(EHexFileError::TKind::RecordMark, "Missing RECORD_MARK at file start error.");
  return true;
}

// Reads the records of a text one after the other, byte by byte as far as
// failures go: every byte it asks for beyond the end is the end-of-text
// failure, so a record cut short fails the same wherever it is cut.
class THexTextReader {
public:
  explicit THexTextReader(const TBytes& text) : FText(text.data()), FSize(text.size()) {}

  // The next record, checked; false once the end-of-file record was read.
  bool ReadRecord(THexFileRecord& r) {
    if (FEnded) return false;
    SkipToRecordMark();
    r.RECLEN = Pair();
    const std::uint8_t offsetHigh = Pair();
    r.LOADOFFSET = static_cast<std::uint16_t>(offsetHigh << 8 | Pair());
    r.RECTYP = Pair();
    for (int i = 0; i < r.RECLEN; ++i) r.data[static_cast<std::size_t>(i)] = Pair();
    const std::uint8_t written = Pair();
    if (r.RECTYP == rtEOF) FEnded = true;
    CalcRecordChecksum(r);
    if (r.CHKSUM != written) throw EHexFileError(EHexFileError::TKind::Checksum, "Checksum error.");
    return true;
  }

private:
  void SkipToRecordMark() {
    const std::size_t from = FPos + 1; // FPos starts before the first byte
    const void* mark = from < FSize ? std::memchr(FText + from, ':', FSize - from) : nullptr;
    if (!mark) EndOfText();
    FPos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - FText);
  }

  std::uint8_t Pair() {
    const unsigned high = Digit();
    return static_cast<std::uint8_t>(high << 4 | Digit());
  }

  unsigned Digit() {
    if (++FPos >= FSize) EndOfText();
    const std::uint8_t value = kDigitValues[FText[FPos]];
    // Read as a value, a stray character would slip through as 0xFF data
    // whenever the checksum happened to agree.
    if (value == kNoDigit) throw EHexFileError(EHexFileError::TKind::InvalidDigit, "Invalid hex digit error.");
    return value;
  }

  [[noreturn]] void EndOfText() const {
    const bool lastIsLineFeed = FSize > 0 && FText[FSize - 1] == 0x0A;
    throw EHexFileError(EHexFileError::TKind::EndOfText,
                        lastIsLineFeed ? "Missing End Record." : "Unexpected end of file error.");
  }

  const std::uint8_t* FText;
  std::size_t FSize;
  std::size_t FPos = static_cast<std::size_t>(-1);
  bool FEnded = false;
};

std::uint64_t AddressValue(const THexFileRecord& r) { return static_cast<std::uint64_t>(r.data[0]) * 256 + r.data[1]; }

std::string HexAddress(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "$%08llX", static_cast<unsigned long long>(address));
  return text;
}

// The image in two passes over the same records, fed one record at a time
// so that a text can be walked twice instead of being kept as a record
// list: every record to Plan, then Allocate, then every record to Place.
class THexImageBuilder {
public:
  // First pass: where the image starts and how far it reaches.
  void Plan(const THexFileRecord& r) {
    switch (r.RECTYP) {
    case rtDATA:
      if (!FDataSeen) {
        FDataSeen = true;
        FOriginAtFlashBase = FBase == kHexFlashBase;
      }
      FHighestEnd = std::max<std::uint64_t>(FHighestEnd, FBase + r.LOADOFFSET + r.RECLEN);
      break;
    case rtESA: {
      const std::uint64_t value = AddressValue(r) << 4;
      if (value >= FBase) FBase = value;
      break;
    }
    case rtELA: {
      const std::uint64_t value = AddressValue(r) << 16;
      // Reported by Allocate: a failure of the text itself, found later in
      // the same walk, comes first.
      if (value < FBase) FDescending = true;
      else FBase = value;
      break;
    }
    default: break;
    }
  }

  // The planned span filled with the erased value; empty when it holds no
  // byte, and then nothing is placed.
  TBytes Allocate() {
    if (FDescending)
      throw EHexFileError(EHexFileError::TKind::DescendingELA,
                          "Unsupported descending Extended Linear Address Record (RECTYP = $04)");
    FOrigin = FOriginAtFlashBase ? kHexFlashBase : 0;
    FBase = 0;
    if (FHighestEnd <= FOrigin) return {};
    FLength = FHighestEnd - FOrigin;
    if (FLength > kHexImageMaxSpan)
      throw EHexFileError(EHexFileError::TKind::SpanTooLarge,
                          FormatMsg("Hex file image too large: it spans %s bytes, at most %s are supported.",
                                    std::to_string(FLength), std::to_string(kHexImageMaxSpan)));
    return TBytes(static_cast<std::size_t>(FLength), kFillByte);
  }

  // Second pass: the bytes into the image.
  void Place(const THexFileRecord& r, TBytes& image) {
    switch (r.RECTYP) {
    case rtESA: FBase = AddressValue(r) << 4; break;
    case rtELA: FBase = AddressValue(r) << 16; break;
    case rtDATA: {
      // A record below the origin keeps its own address as the index.
      const std::uint64_t index = FBase < FOrigin ? FBase + r.LOADOFFSET : FBase + r.LOADOFFSET - FOrigin;
      if (r.RECLEN > 0 && index + r.RECLEN > FLength)
        throw EHexFileError(EHexFileError::TKind::OutsideImage,
                            FormatMsg("Hex data at address %s lies outside the image.", HexAddress(FBase + r.LOADOFFSET)));
      std::copy_n(r.data.begin(), r.RECLEN, image.begin() + static_cast<std::ptrdiff_t>(index));
      break;
    }
    default: break;
    }
  }

private:
  std::uint64_t FBase = 0, FHighestEnd = 0, FOrigin = 0, FLength = 0;
  bool FDataSeen = false, FOriginAtFlashBase = false, FDescending = false;
};

} // namespace

void CalcRecordChecksum(THexFileRecord& record) {
  std::uint8_t sum = record.RECLEN;
  sum += static_cast<std::uint8_t>(record.LOADOFFSET >> 8);
  sum += static_cast<std::uint8_t>(record.LOADOFFSET & 0xFF);
  sum += record.RECTYP;
  for (int i = 0; i < record.RECLEN; ++i) sum += record.data[static_cast<std::size_t>(i)];
  record.CHKSUM = static_cast<std::uint8_t>((sum ^ 0xFF) + 1);
}

THexFileRecords ParseHexFileRecords(const TBytes& text) {
  THexFileRecords records;
  if (!HoldsRecords(text)) return records;
  THexTextReader reader(text);
  // Each record is read in its place in the list; the place made after the
  // end-of-file record stays unread.
  while (reader.ReadRecord(records.emplace_back())) continue;
  records.pop_back();
  return records;
}

TBytes BuildHexImage(const THexFileRecords& records) {
  THexImageBuilder builder;
  for (const auto& r : records) builder.Plan(r);
  TBytes image = builder.Allocate();
  if (!image.empty())
    for (const auto& r : records) builder.Place(r, image);
  return image;
}

TBytes ParseHexImage(const TBytes& text) {
  if (!HoldsRecords(text)) return {};
  THexImageBuilder builder;
  THexFileRecord record;
  for (THexTextReader reader(text); reader.ReadRecord(record);) builder.Plan(record);
  TBytes image = builder.Allocate();
  // The text is known good now; walking it again costs less than keeping
  // 262 bytes for every record of it.
  if (!image.empty())
    for (THexTextReader reader(text); reader.ReadRecord(record);) builder.Place(record, image);
  return image;
}

void ReportHexFileError(const EHexFileError& error) {
  using K = EHexFileError::TKind;
  switch (error.Kind()) {
  case K::RecordMark:
  case K::Checksum:
  case K::InvalidDigit:
    ShowError(FormatMsg("Hex File Read Error.\\n\\n%s\\n\\nOperation aborted", error.what()));
    throw ESilentAbort();
  case K::EndOfText:
    ShowError(FormatMsg("%s\\n\\nOperation aborted", error.what()));
    ShowError("Hex File Read Error.\\n\\nOperation aborted\\n\\nOperation aborted");
    throw ESilentAbort();
  default: ShowErrorAndAbort(error.what());
  }
}

THexFileRecords ReadHexFileRecords(const TBytes& text) {
  try {
    return ParseHexFileRecords(text);
  } catch (const EHexFileError& e) {
    ReportHexFileError(e);
  }
}

TBytes HexRecordsToBinary(const THexFileRecords& records) {
  try {
    return BuildHexImage(records);
  } catch (const EHexFileError& e) {
    ReportHexFileError(e);
  }
}

TBytes HexTextToBinary(const TBytes& text) {
  try {
    return ParseHexImage(text);
  } catch (const EHexFileError& e) {
    ReportHexFileError(e);
  }
}

TBytes ReadHexFileBytes(const std::string& fileName) {
  TFileReadError error;
  auto bytes = ReadFileBytes(fileName, kHexFileLimit, &error);
  if (!bytes) throw std::runtime_error(FileReadErrorText(fileName, error));
  return std::move(*bytes);
}

THexFileRecords LoadHexFileRecords(const std::string& fileName) { return ReadHexFileRecords(ReadHexFileBytes(fileName)); }

TBytes LoadHexFileBinary(const std::string& fileName) { return HexTextToBinary(ReadHexFileBytes(fileName)); }

} // namespace vornix
