#pragma once

#include <optional>
#include <string>

#include "log/log_tree.h"

namespace vornix {

// Lines deeper than this are indented as lines of this level, so the text of
// a log grows with its lines, not with their depth (a loaded file may nest
// thousands of levels deep).
inline constexpr int kMaxLogIndent = 16;

// Plain text as the rich-text copy of the log reads: an empty line before
// every top-level line, one tab per level, the pieces, CR LF. Empty for an
// empty tree.
std::string LogTreeToText(const TLogTree& tree);

// The same layout as Rich Text, the pieces in their colours, Courier New
// 10 pt. Backslash and braces are escaped, characters above 127 written as
// code-page or Unicode escapes, so any text stays inside its piece.
std::string LogTreeToRtf(const TLogTree& tree);

// For a terminal: two blanks per level, LF line ends, no empty lines, made
// safe with TerminalSafeText.
std::string LogTreeToIndentedText(const TLogTree& tree);

enum class TLogFileKind { lfRtf, lfText, lfTlg };

// By the file name's extension (".rtf", ".txt", ".tlg", any letter case).
std::optional<TLogFileKind> LogFileKindOf(const std::string& path);

// Written atomically.
bool SaveLogTree(const TLogTree& tree, const std::string& path, TLogFileKind kind);

} // namespace vornix
