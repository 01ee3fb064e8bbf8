#include "firmware/hex_file.h"

#include <algorithm>
#include <cstdio>

#include "base/file_read.h"
#include "base/format.h"
#include "base/silent_abort.h"
#include "base/user_interaction.h"

namespace vornix {

namespace {

constexpr std::uint8_t kFillByte = 0xFF;

// Walks the text the way the record reader needs it: every byte it asks for
// beyond the end is the end-of-text failure.
class THexTextReader {
public:
  explicit THexTextReader(const TBytes& text) : FText(text) {}

  // Moves to the next record mark.
  void SkipToRecordMark() {
    do Next();
    while (FText[FPos] != ':');
  }

  std::uint8_t Pair() {
    const int hi = Digit(), lo = Digit();
    return static_cast<std::uint8_t>(hi * 16 + lo);
  }

private:
  void Next() {
    ++FPos;
    if (FPos >= FText.size()) {
      const bool lastIsLineFeed = !FText.empty() && FText.back() == 0x0A;
      throw EHexFileError(EHexFileError::TKind::EndOfText,
                          lastIsLineFeed ? "Missing End Record." : "Unexpected end of file error.");
    }
  }

  int Digit() {
    Next();
    const std::uint8_t c = FText[FPos];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Read as a value, a stray character would slip through as 0xFF data
    // whenever the checksum happened to agree.
    throw EHexFileError(EHexFileError::TKind::InvalidDigit, "Invalid hex digit error.");
  }

  const TBytes& FText;
  std::size_t FPos = static_cast<std::size_t>(-1); // before the first byte
};

std::uint64_t AddressValue(const THexFileRecord& r) { return static_cast<std::uint64_t>(r.data[0]) * 256 + r.data[1]; }

std::string HexAddress(std::uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "$%08llX", static_cast<unsigned long long>(address));
  return text;
}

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
  if (text.size() <= 3) return records;
  const bool bom = text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
  if (text[0] != ':' && !(bom && text[3] == ':'))
    throw EHexFileError(EHexFileError::TKind::RecordMark, "Missing RECORD_MARK at file start error.");

  THexTextReader reader(text);
  bool endOfFile = false;
  while (!endOfFile) {
    reader.SkipToRecordMark();
    THexFileRecord& r = records.emplace_back();
    r.RECLEN = reader.Pair();
    const std::uint8_t offsetHigh = reader.Pair();
    r.LOADOFFSET = static_cast<std::uint16_t>(offsetHigh << 8 | reader.Pair());
    r.RECTYP = reader.Pair();
    for (int i = 0; i < r.RECLEN; ++i) r.data[static_cast<std::size_t>(i)] = reader.Pair();
    const std::uint8_t written = reader.Pair();
    if (r.RECTYP == rtEOF) endOfFile = true;
    CalcRecordChecksum(r);
    if (r.CHKSUM != written) throw EHexFileError(EHexFileError::TKind::Checksum, "Checksum error.");
  }
  return records;
}

TBytes BuildHexImage(const THexFileRecords& records) {
  // First pass: where the image starts and how far it reaches.
  std::uint64_t base = 0, highestEnd = 0;
  bool dataSeen = false, originAtFlashBase = false;
  for (const auto& r : records) {
    switch (r.RECTYP) {
    case rtDATA:
      if (!dataSeen) {
        dataSeen = true;
        originAtFlashBase = base == kHexFlashBase;
      }
      highestEnd = std::max<std::uint64_t>(highestEnd, base + r.LOADOFFSET + r.RECLEN);
      break;
    case rtESA: {
      const std::uint64_t value = AddressValue(r) << 4;
      if (value >= base) base = value;
      break;
    }
    case rtELA: {
      const std::uint64_t value = AddressValue(r) << 16;
      if (value < base)
        throw EHexFileError(EHexFileError::TKind::DescendingELA,
                            "Unsupported descending Extended Linear Address Record (RECTYP = $04)");
      base = value;
      break;
    }
    default: break;
    }
  }
  const std::uint64_t origin = originAtFlashBase ? kHexFlashBase : 0;
  if (highestEnd <= origin) return {};
  const std::uint64_t length = highestEnd - origin;
  if (length > kHexImageMaxSpan)
    throw EHexFileError(EHexFileError::TKind::SpanTooLarge,
                        FormatMsg("Hex file image too large: it spans %s bytes, at most %s are supported.",
                                  std::to_string(length), std::to_string(kHexImageMaxSpan)));

  TBytes image(static_cast<std::size_t>(length), kFillByte);
  base = 0;
  for (const auto& r : records) {
    switch (r.RECTYP) {
    case rtESA: base = AddressValue(r) << 4; break;
    case rtELA: base = AddressValue(r) << 16; break;
    case rtDATA: {
      // A record below the origin keeps its own address as the index.
      const std::uint64_t index = base < origin ? base + r.LOADOFFSET : base + r.LOADOFFSET - origin;
      if (r.RECLEN > 0 && index + r.RECLEN > length)
        throw EHexFileError(EHexFileError::TKind::OutsideImage,
                            FormatMsg("Hex data at address %s lies outside the image.", HexAddress(base + r.LOADOFFSET)));
      std::copy_n(r.data.begin(), r.RECLEN, image.begin() + static_cast<std::ptrdiff_t>(index));
      break;
    }
    default: break;
    }
  }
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

TBytes ReadHexFileBytes(const std::string& fileName) {
  TFileReadError error;
  auto bytes = ReadFileBytes(fileName, kHexFileLimit, &error);
  if (!bytes) throw std::runtime_error(FileReadErrorText(fileName, error));
  return std::move(*bytes);
}

THexFileRecords LoadHexFileRecords(const std::string& fileName) { return ReadHexFileRecords(ReadHexFileBytes(fileName)); }

TBytes LoadHexFileBinary(const std::string& fileName) {
  const THexFileRecords records = LoadHexFileRecords(fileName);
  return records.empty() ? TBytes{} : HexRecordsToBinary(records);
}

} // namespace vornix
