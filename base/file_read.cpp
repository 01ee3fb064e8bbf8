#include "base/file_read.h"

#include <fstream>

namespace vornix {

std::optional<TBytes> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Read through the stream, not its buffer: a failing read (a folder opens
  // as a stream on Linux) then sets badbit instead of throwing.
  TBytes data;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) data.insert(data.end(), chunk, chunk + in.gcount());
  if (in.bad()) return std::nullopt;
  return data;
}

} // namespace vornix
