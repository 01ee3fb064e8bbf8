#pragma once

#include <optional>
#include <string>

#include "core/log_tree.h"

namespace vornix {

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

// Text from a file or a device, fit to print on a terminal: CR LF becomes LF,
// every other control character (also the 8-bit ones, U+0080..U+009F) a '?',
// so nothing in it can move the cursor or drive the terminal.
std::string TerminalSafeText(const std::string& text);
// The same for text that must stay on its one line (a key=value line, a row
// of a list): LF and tab become blanks as well.
std::string TerminalSafeLine(const std::string& text);

enum class TLogFileKind { lfRtf, lfText, lfTlg };

// By the file name's extension (".rtf", ".txt", ".tlg", any letter case).
std::optional<TLogFileKind> LogFileKindOf(const std::string& path);

// Written atomically.
bool SaveLogTree(const TLogTree& tree, const std::string& path, TLogFileKind kind);

} // namespace vornix
