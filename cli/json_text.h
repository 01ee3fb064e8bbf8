#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vornix::cli {

// The document as --json prints it. Paths, arguments and port names need not
// be UTF-8; a byte that is no UTF-8 becomes U+FFFD instead of ending the
// command with an exception.
inline std::string JsonText(const nlohmann::json& doc) {
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace vornix::cli
