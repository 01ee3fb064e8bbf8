#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/bytes.h"

namespace vornix {

// How much of a kind of file the program reads at most, and what the kind is
// called in the error. Every reader of a whole file names its own.
struct TFileLimit {
  std::size_t MaxBytes;
  const char* What; // "settings section or flash image", "log file", ...
};

// Generous for files nobody gave a kind: no file the program reads whole
// comes near it.
inline constexpr TFileLimit kAnyFileLimit{64u << 20, "file"};

// Why a file could not be read.
struct TFileReadError {
  enum TKind { frNone, frMissing, frFolder, frUnreadable, frTooLarge };
  TFileReadError() = default;
  TFileReadError(TKind kind, std::string reason = {}) : Kind(kind), Reason(std::move(reason)) {}
  TKind Kind = frNone;
  std::string Reason;      // frUnreadable: the system's words
  std::uintmax_t Size = 0; // frTooLarge: the file's size, or more than the limit
  TFileLimit Limit{0, ""}; // frTooLarge
};

// The whole content of a file of at most limit.MaxBytes bytes, or nothing
// when it is missing, a folder, unreadable or larger (a larger file is not
// read at all; a stream that never ends stops at the limit). Never throws for
// a read error.
std::optional<TBytes> ReadFileBytes(const std::string& path, const TFileLimit& limit = kAnyFileLimit,
                                    TFileReadError* error = nullptr);

// The one wording of every command and window for a file it cannot read or
// write: "Unable to read \"PATH\": the file does not exist." and the like.
std::string FileReadErrorText(const std::string& path, const TFileReadError& error);
std::string FileWriteErrorText(const std::string& path);

} // namespace vornix
