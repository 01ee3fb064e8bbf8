// Any bytes as Intel HEX text: the reader and the image builder either give
// a result or raise their own error, and an image never exceeds its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "firmware/hex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornix;
  try {
    const THexFileRecords records = ParseHexFileRecords(TBytes(data, data + size));
    for (auto r : records) {
      const std::uint8_t before = r.CHKSUM;
      CalcRecordChecksum(r);
      if (r.CHKSUM != before) std::abort();
    }
    const TBytes image = BuildHexImage(records);
    if (image.size() > kHexImageMaxSpan) std::abort();
  } catch (const EHexFileError&) {
  }
  return 0;
}
