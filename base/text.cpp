/*
 * ASCII text helpers for settings values, port names, file names and terminal output; case
 * handling touches only ASCII letters.
 */
#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

namespace vornix {

namespace {

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string RemoveChars(std::string_view text, auto&& drop) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!drop(static_cast<unsigned char>(c))) out.push_back(c);
  return out;
}

// Splits a text into what stands before its trailing digits and those digits.
std::pair<std::string_view, std::string_view> SplitTrailingDigits(std::string_view text) {
  // Walks back over digits: "COM12" splits into "COM" and "12", "123" into "" and "123", "COM"
  // into "COM" and "".
  std::size_t i = text.size();
  while (i > 0 && IsDigit(text[i - 1])) --i;
  return {text.substr(0, i), text.substr(i)};
}

} // namespace

std::string ExpandEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text, or is followed by anything but n or t, is copied as it
    // stands.
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == 'n') {
        out += "\r\n";
        ++i;
        continue;
      }
      if (text[i + 1] == 't') {
        out += '\t';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ToUpperAscii);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ToLowerAscii);
  return out;
}

int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(ToUpperAscii(a[i]));
    auto cb = static_cast<unsigned char>(ToUpperAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When the common part is equal, the shorter text sorts first: "com" against "COM1" gives -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string SanitizeFileName(std::string_view text) {
  return RemoveChars(text, [](unsigned char c) {
    return c < 32 || c == 127 || std::string_view("\\/:*?\"<>|&").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool IsUsableFileName(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

std::string StripSpecialChars(std::string_view text, bool stripPeriod) {
  return RemoveChars(text, [stripPeriod](unsigned char c) {
    if (c == '.') return stripPeriod;
    return std::string_view("|<>\\^+=?/[]\";,*():\r\n\t\b").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

int HexToIntDef(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '$') digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return -1;
  // Leading zeros do not count toward the eight-digit limit: "000000001F" gives 31, and all zeros
  // give 0.
  std::size_t first = digits.find_first_not_of('0');
  if (first != std::string_view::npos && digits.size() - first > 8) return -1;
  std::uint32_t value = 0;
  // Parsed as an unsigned 32-bit value and then cast, which is how "FFFFFFFF" turns into -1.
  std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  return static_cast<int>(value);
}

int StrToIntIfDigits(std::string_view text, int def) {
  std::string t = Trim(text);
  // Signs are not digits, so "-1" or "+1" yield def; "  42 " yields 42.
  if (t.empty() || !std::all_of(t.begin(), t.end(), IsDigit)) return def;
  int value = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // A digit run too large for int makes from_chars report out of range, and def is returned.
  return (ec == std::errc() && ptr == t.data() + t.size()) ? value : def;
}

void SortStrings(std::vector<std::string>& list) {
  if (list.size() < 2) return;
  // Stable, so strings that differ only in case keep their input order.
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
}

std::string NaturalSortKey(std::string_view text) {
  auto [head, digits] = SplitTrailingDigits(text);
  if (digits.empty()) return std::string(text);
  // An all-zero run strips to nothing and is padded back: "COM0" gives "COM000", "COM0007" gives
  // "COM007", and "COM1234" stays as it is.
  std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  std::string number(digits.substr(first));
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return std::string(head) + number;
}

bool NaturalLess(std::string_view a, std::string_view b) {
  auto [headA, digitsA] = SplitTrailingDigits(a);
  auto [headB, digitsB] = SplitTrailingDigits(b);
  if (int c = CompareText(headA, headB); c != 0) return c < 0;
  // A name without a number comes before the same name with one: "COM" before "COM1".
  if (digitsA.empty() != digitsB.empty()) return digitsA.empty();
  // Compare the runs as numbers of any length: strip zeros, then longer is larger.
  auto strip = [](std::string_view d) { return d.substr(std::min(d.find_first_not_of('0'), d.size())); };
  std::string_view na = strip(digitsA), nb = strip(digitsB);
  // COM9 against COM10: the stripped runs "9" and "10" differ in length, so COM9 is less.
  if (na.size() != nb.size()) return na.size() < nb.size();
  if (na != nb) return na < nb;
  // Equal numbers fall back to a byte comparison: "COM01" comes before "COM1", and "COM1" before
  // "com1".
  return a < b; // same name and number: keep a total order
}

std::string TerminalSafeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A CR is dropped only when an LF follows; a lone CR falls to the next test and becomes '?'.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      out += '?';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '?';
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string TerminalSafeLine(const std::string& text) {
  // Runs after TerminalSafeText, so a CR LF has already become LF and then turns into one blank.
  std::string out = TerminalSafeText(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return out;
}

} // namespace vornix
