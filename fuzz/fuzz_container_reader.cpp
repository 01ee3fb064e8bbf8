// Any bytes as a firmware container: the index reader never reads outside the
// data, and every entry it accepts lies inside the image area.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "firmware/firmware_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornix;
  TBytes bytes(data, data + size);
  // Half of the inputs get a valid digest, so the index reading is reached.
  if (size > 40 && (data[0] & 1)) {
    bytes.resize(size - 20);
    const TBytes d = Md5Digest(bytes, bytes.size());
    bytes.insert(bytes.end(), d.begin(), d.end());
    for (int i = 0; i < 4; ++i) bytes.push_back(i == 0 ? 16 : 0);
  }
  const TContainerIndex index = ReadContainerIndex(bytes);
  if (index.Result != TContainerIndex::TResult::Ok) return 0;
  for (const auto& e : index.Entries) {
    const std::int64_t end = index.HexFileStartOffset + e.IdxStartHex + e.LenHex;
    if (e.IdxStartHex < 0 || e.LenHex < 0 || end > static_cast<std::int64_t>(bytes.size()) - 20) std::abort();
  }
  return 0;
}
