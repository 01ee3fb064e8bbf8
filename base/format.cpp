/*
 * Expands a message format's escapes and fills its placeholders from typed arguments.
 * FormatMsgArgs parses each placeholder into a TSpec. Convert turns the spec and its argument into
 * text through Digits, FixedText or GeneralText, and FormatMsgArgs then pads the piece to the
 * width. A cut-off placeholder, a missing argument or an argument kind that does not fit makes the
 * call return the expanded text with nothing filled in.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "base/text.h"

namespace vornix {

namespace {

// Width and precision stay -1 when the placeholder gives none; conversion holds the letter in
// lower case.
struct TSpec {
  bool leftAlign = false;
  int width = -1;
  int precision = -1;
  char conversion = 0;
};

std::string Digits(std::uint64_t value, int base, bool upper) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, base);
  std::string out(buf, end);
  if (upper)
    for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return out;
}

// The 512-byte buffer holds the largest double in fixed notation: 309 integer digits, plus sign,
// point and the at most 18 decimals Convert asks for.
std::string FixedText(double value, int precision, bool thousands) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  if (ec != std::errc()) return {};
  std::string out(buf, end);
  if (!thousands) return out;
  // Group the integer digits in threes, building anew rather than inserting.
  const std::size_t sign = out[0] == '-' ? 1 : 0;
  std::size_t point = out.find('.');
  if (point == std::string::npos) point = out.size();
  std::string grouped = out.substr(0, sign);
  for (std::size_t i = sign; i < point; ++i) {
    // A comma goes before a digit a multiple of three places from the point. "-1234567.50" has its
    // point at 8, so commas come before indices 2 and 5, giving "-1,234,567.50".
    if (i > sign && (point - i) % 3 == 0) grouped += ',';
    grouped += out[i];
  }
  grouped.append(out, point, std::string::npos);
  return grouped;
}

std::string GeneralText(double value, int precision) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::optional<std::string> Convert(const TSpec& spec, const TFormatArg& arg) {
  using K = TFormatArg::Kind;
  switch (spec.conversion) {
  case 'd':
  case 'u': {
    if (arg.GetKind() != K::Int) return std::nullopt;
    std::int64_t v = arg.Int();
    bool negative = v < 0 && spec.conversion == 'd';
    // Negating as unsigned keeps INT64_MIN from overflowing. For %u, a negative value from a type
    // of at most 4 bytes reads as 32 bits, so -1 gives 4294967295.
    std::uint64_t magnitude = negative ? (0 - static_cast<std::uint64_t>(v))
                                       : (v < 0 && !arg.Wide() ? static_cast<std::uint32_t>(v) : static_cast<std::uint64_t>(v));
    std::string digits = Digits(magnitude, 10, false);
    // Zeros are padded before the sign is added: -5 with "%.3d" becomes "005", then "-005".
    if (spec.precision > static_cast<int>(digits.size()))
      digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
    if (negative) digits.insert(digits.begin(), '-');
    return digits;
  }
  case 'x':
  case 'X': {
    if (arg.GetKind() != K::Int) return std::nullopt;
    std::int64_t v = arg.Int();
    // Negative numbers show their two's complement in the width they came in.
    std::uint64_t bits = (v < 0 && !arg.Wide() && v >= INT32_MIN) ? static_cast<std::uint32_t>(v) : static_cast<std::uint64_t>(v);
    std::string digits = Digits(bits, 16, true);
    if (spec.precision > static_cast<int>(digits.size()))
      digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
    return digits;
  }
  case 'f':
  case 'n':
  case 'g': {
    double v;
    if (arg.GetKind() == K::Float) v = arg.Float();
    else if (arg.GetKind() == K::Int) v = static_cast<double>(arg.Int());
    else return std::nullopt;
    // %g defaults to 15 significant digits and raises 0 to 1. %f and %n default to 2 decimals and
    // cap at 18, and only %n groups thousands.
    if (spec.conversion == 'g') return GeneralText(v, spec.precision < 0 ? 15 : std::max(spec.precision, 1));
    return FixedText(v, spec.precision < 0 ? 2 : std::min(spec.precision, 18), spec.conversion == 'n');
  }
  case 's': {
    std::string text;
    if (arg.GetKind() == K::Text) text = std::string(arg.Text());
    else if (arg.GetKind() == K::Int) text = std::to_string(arg.Int());
    else text = GeneralText(arg.Float(), 15);
    if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size())
      text.resize(static_cast<std::size_t>(spec.precision));
    return text;
  }
  default: return std::nullopt;
  }
}

// Stops taking digits once the value reaches 100000, so it stays below 1000000 and cannot
// overflow. With no digit at i it returns false and leaves out unchanged.
bool ReadNumber(std::string_view s, std::size_t& i, int& out) {
  std::size_t start = i;
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000) v = v * 10 + (s[i++] - '0');
  if (i == start) return false;
  out = v;
  return true;
}

} // namespace

std::string FormatMsgArgs(TFmt fmt, std::span<const TFormatArg> args) {
  const std::string text = ExpandEscapes(fmt.Text());
  std::string out;
  out.reserve(text.size() + 16);
  // Picks the argument for the next placeholder, counted from zero. An index such as "%1:s" (the
  // second argument) sets it, and each use advances it.
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return text;
    if (text[i] == '%') {
      out += '%';
      continue;
    }
    TSpec spec;
    // An index ("%1:s") picks the argument and continues from there.
    std::size_t save = i;
    int index;
    if (ReadNumber(text, i, index) && i < text.size() && text[i] == ':') {
      next = static_cast<std::size_t>(index);
      ++i;
    } else {
      // Not an index: the digits are read again as the width, so "%5d" still pads to 5.
      i = save;
    }
    if (i < text.size() && text[i] == '-') {
      spec.leftAlign = true;
      ++i;
    }
    ReadNumber(text, i, spec.width);
    if (i < text.size() && text[i] == '.') {
      ++i;
      if (!ReadNumber(text, i, spec.precision)) spec.precision = 0;
    }
    if (i >= text.size() || next >= args.size()) return text;
    // OR-ing with 0x20 lowers ASCII letters, so "%D" acts as "%d"; hexadecimal output is upper
    // case either way.
    spec.conversion = static_cast<char>(text[i] | 0x20);
    bool upperHex = text[i] == 'X' || text[i] == 'x';
    if (upperHex) spec.conversion = 'x';
    auto piece = Convert(spec, args[next++]);
    if (!piece) return text;
    if (spec.width > static_cast<int>(piece->size())) {
      const std::size_t pad = static_cast<std::size_t>(spec.width) - piece->size();
      if (spec.leftAlign) piece->append(pad, ' ');
      else piece->insert(0, pad, ' ');
    }
    out += *piece;
  }
  return out;
}

} // namespace vornix
