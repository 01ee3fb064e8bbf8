#include "base/file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace vornix {

namespace fs = std::filesystem;

namespace {

std::optional<TBytes> Fail(TFileReadError* error, TFileReadError failure) {
  if (error) *error = std::move(failure);
  return std::nullopt;
}

TFileReadError TooLarge(std::uintmax_t size, const TFileLimit& limit) {
  TFileReadError e(TFileReadError::frTooLarge);
  e.Size = size;
  e.Limit = limit;
  return e;
}

} // namespace

std::optional<TBytes> ReadFileBytes(const std::string& path, const TFileLimit& limit, TFileReadError* error) {
  if (error) *error = {};
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return Fail(error, {TFileReadError::frMissing});
  if (status.type() == fs::file_type::directory) return Fail(error, {TFileReadError::frFolder});
  std::uintmax_t expected = 0;
  if (status.type() == fs::file_type::regular) {
    // Refused before a byte is read: a huge file costs nothing.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > limit.MaxBytes) return Fail(error, TooLarge(size, limit));
    if (!ec) expected = size;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int code = errno;
    return Fail(error, {TFileReadError::frUnreadable, code ? std::strerror(code) : "cannot be opened"});
  }
  // Read through the stream, not its buffer: a failing read then sets badbit
  // instead of throwing. Devices and pipes have no size: stop one byte past
  // the limit.
  TBytes data;
  // Room for the whole file at once: growing by doubling would copy a large
  // file several times over.
  data.reserve(static_cast<std::size_t>(expected));
  char chunk[65536];
  while (data.size() <= limit.MaxBytes) {
    const std::size_t want = std::min(sizeof chunk, limit.MaxBytes + 1 - data.size());
    in.read(chunk, static_cast<std::streamsize>(want));
    if (in.gcount() > 0) data.insert(data.end(), chunk, chunk + in.gcount());
    if (!in) break;
  }
  if (in.bad()) return Fail(error, {TFileReadError::frUnreadable, "read error"});
  if (data.size() > limit.MaxBytes) return Fail(error, TooLarge(data.size(), limit));
  return data;
}

std::string FileReadErrorText(const std::string& path, const TFileReadError& error) {
  const std::string head = "Unable to read \"" + path + "\": ";
  switch (error.Kind) {
  case TFileReadError::frMissing: return head + "the file does not exist.";
  case TFileReadError::frFolder: return head + "it is a folder, not a file.";
  case TFileReadError::frUnreadable: return head + error.Reason + ".";
  case TFileReadError::frTooLarge:
    return head + "the file is too large for a " + error.Limit.What + " (at most " + std::to_string(error.Limit.MaxBytes) +
           " bytes).";
  case TFileReadError::frNone: break;
  }
  return head + "unknown error.";
}

std::string FileWriteErrorText(const std::string& path) { return "Unable to write \"" + path + "\"."; }

} // namespace vornix
