#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

// Turns the stored two-character escapes into what they stand for:
// backslash-n into CR LF, backslash-t into a tab.
std::string ExpandEscapes(std::string_view text);

std::string Trim(std::string_view text);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// ASCII case-insensitive comparisons, as settings keys and port names need.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

// Removes \ / : * ? " < > | & and control characters, so the rest can stand as
// one file name in any folder.
std::string SanitizeFileName(std::string_view text);
// A sanitized name may still be empty, "." or ".."; none of these may name a file.
bool IsUsableFileName(std::string_view name);

// Removes | < > \ ^ + = ? / [ ] " ; , * ( ) : CR LF tab backspace, and with
// stripPeriod also every period.
std::string StripSpecialChars(std::string_view text, bool stripPeriod = false);

// "1f", "$1F" -> 31; anything that is not hexadecimal -> -1. Eight digits at
// most, read as a 32-bit signed number ("FFFFFFFF" -> -1).
int HexToIntDef(std::string_view text);
// The trimmed text as a decimal number if it holds digits only and fits an
// int; else def.
int StrToIntIfDigits(std::string_view text, int def);

// Sorts case-insensitively; duplicates are kept.
void SortStrings(std::vector<std::string>& list);

// "COM2" -> "COM002": the trailing digits as a number written with at least
// three digits; a text that does not end in a digit is its own key.
std::string NaturalSortKey(std::string_view text);
// Orders names the way a person does: COM2 before COM10 before COM100,
// also past three digits, case-insensitively.
bool NaturalLess(std::string_view a, std::string_view b);

// The settings block's address in flash.
inline constexpr std::uint32_t SettingsPageAddress(bool is64k) { return is64k ? 0xF800 : 0x7C00; }

// Text from a file or a device, fit to print on a terminal: CR LF becomes LF,
// every other control character (also the 8-bit ones, U+0080..U+009F) a '?',
// so nothing in it can move the cursor or drive the terminal.
std::string TerminalSafeText(const std::string& text);
// The same for text that must stay on its one line (a key=value line, a row
// of a list): LF and tab become blanks as well.
std::string TerminalSafeLine(const std::string& text);

} // namespace vornix
