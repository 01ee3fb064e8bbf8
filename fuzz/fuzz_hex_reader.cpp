// Any bytes as Intel HEX text: the reader and the image builder either give
// a result or raise their own error, an image never exceeds its cap, and the
// image read straight from the text is the same, failure for failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "firmware/hex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornix;
  const TBytes text(data, data + size);
  std::optional<EHexFileError::TKind> failure;
  TBytes image;
  try {
    const THexFileRecords records = ParseHexFileRecords(text);
    for (auto r : records) {
      const std::uint8_t before = r.CHKSUM;
      CalcRecordChecksum(r);
      if (r.CHKSUM != before) std::abort();
    }
    image = BuildHexImage(records);
    if (image.size() > kHexImageMaxSpan) std::abort();
  } catch (const EHexFileError& e) {
    failure = e.Kind();
  }
  try {
    const TBytes direct = ParseHexImage(text);
    if (failure || direct != image) std::abort();
  } catch (const EHexFileError& e) {
    if (!failure || e.Kind() != *failure) std::abort();
  }
  return 0;
}
