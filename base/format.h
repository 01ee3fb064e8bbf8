#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vornix {

// A message format. Only constant texts convert to it implicitly, so text from
// outside (a device name, a file name) can only ever be an argument.
class TFmt {
public:
  consteval TFmt(const char* text) : FText(text) {}
  // For formats picked at run time from the program's own constant tables.
  static TFmt Trusted(std::string_view text) { return TFmt(text, 0); }
  std::string_view Text() const { return FText; }

private:
  TFmt(std::string_view text, int) : FText(text) {}
  std::string_view FText;
};

// One argument of FormatMsg, captured with its kind so a mismatch between a
// placeholder and its value is detected instead of read as garbage.
class TFormatArg {
public:
  enum class Kind { Int, Float, Text };

  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) TFormatArg(T v)
      : FKind(Kind::Int), FInt(static_cast<std::int64_t>(v)), FWide(sizeof(T) > 4) {}
  TFormatArg(bool v) : FKind(Kind::Int), FInt(v ? 1 : 0) {}
  TFormatArg(double v) : FKind(Kind::Float), FFloat(v) {}
  TFormatArg(float v) : FKind(Kind::Float), FFloat(v) {}
  TFormatArg(const char* v) : FKind(Kind::Text), FText(v ? v : "") {}
  TFormatArg(const std::string& v) : FKind(Kind::Text), FText(v) {}
  TFormatArg(std::string_view v) : FKind(Kind::Text), FText(v) {}

  Kind GetKind() const { return FKind; }
  std::int64_t Int() const { return FInt; }
  bool Wide() const { return FWide; }
  double Float() const { return FFloat; }
  std::string_view Text() const { return FText; }

private:
  Kind FKind;
  std::int64_t FInt = 0;
  bool FWide = false;
  double FFloat = 0;
  std::string_view FText;
};

// ExpandEscapes, then printf-like formatting: %s %d %u %x %X %f %g %n %%, with
// "-", width and ".precision"; "%f" has two decimals unless told otherwise and
// hexadecimal is always upper case. Independent of the locale. If the format
// does not fit the arguments, the expanded text is returned unformatted.
std::string FormatMsgArgs(TFmt fmt, std::span<const TFormatArg> args);

inline std::string FormatMsg(TFmt fmt) { return FormatMsgArgs(fmt, {}); }

template <class... A> std::string FormatMsg(TFmt fmt, const A&... args) {
  const TFormatArg list[] = {TFormatArg(args)...};
  return FormatMsgArgs(fmt, list);
}

} // namespace vornix
