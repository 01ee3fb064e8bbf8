#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace vornix {

// A run of bytes at an address.
struct THexSegment {
  std::uint32_t Address = 0;
  TBytes Data;
};

struct THexWriteOptions {
  int RecordLength = 16;
  // Extended segment addresses (type 02, up to 1 MiB) instead of extended
  // linear ones (type 04).
  bool SegmentAddressing = false;
  std::string LineEnd = "\r\n";
};

// Intel HEX text of the segments, in their order, ending with an end-of-file
// record. The program only reads Intel HEX; this serves the build's tools
// and the tests.
std::string WriteIntelHex(const std::vector<THexSegment>& segments, const THexWriteOptions& options = {});

} // namespace vornix
