#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"

namespace vornix {

// The whole content of a file, or nothing when it cannot be opened or read
// (also for a folder). Never throws for a read error.
std::optional<TBytes> ReadFileBytes(const std::string& path);

} // namespace vornix
