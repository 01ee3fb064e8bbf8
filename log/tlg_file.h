#pragma once

#include <string>

#include "base/bytes.h"
#include "base/file_read.h"
#include "log/log_tree.h"

namespace vornix {

// The binary log file (.tlg): little-endian, no header; the node count, then
// every node in tree order with its level, image index, text and pieces.
// Texts are stored in the 8-bit code page (Latin-1 here).

inline constexpr const char* kLogCorruptedMsg = "Log file seems to be corrupted!";

enum class TTlgStatus {
  tlgOk,
  tlgUnreadable, // the file could not be opened or read
  tlgCorrupted,  // a count, length, flag or level does not fit; the nodes before it were kept
};

TBytes WriteTlg(const TLogTree& tree);

// Reads a .tlg image into an empty tree. Every count and length is checked
// against what remains, the has-pieces byte must be 0 or 1, and each level may
// be at most one deeper than the one before (the first node's at most 0).
// At the first fault the node being read is dropped, the nodes read before it
// stay, and the result is tlgCorrupted.
TTlgStatus ReadTlg(const TBytes& data, TLogTree& tree);

// Logs of long sessions at the highest detail stay well below this.
inline constexpr TFileLimit kTlgFileLimit{32u << 20, "log file"};

// tlgUnreadable also for a file larger than kTlgFileLimit; error says why.
TTlgStatus LoadTlgFile(const std::string& path, TLogTree& tree, TFileReadError* error = nullptr);
// Written atomically: an existing file is only replaced by a complete one.
bool SaveTlgFile(const std::string& path, const TLogTree& tree);

} // namespace vornix
