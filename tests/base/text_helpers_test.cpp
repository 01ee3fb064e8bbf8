/*
 * Checks the text and byte helpers against tables of inputs with exact expected outputs, so the
 * edge rows (empty text, overflow, out-of-range offsets, control bytes) define what callers may
 * rely on. The helpers are free functions and the tests share no fixture; expected strings are
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/bytes.h"
#include "base/format.h"
#include "base/product.h"
#include "base/text.h"

namespace vornix {
namespace {

TEST(ProductVersionText, WritesEachDigitGroup) {
  EXPECT_EQ(ProductVersionText(32812), "32.8.1.2");
  EXPECT_EQ(ProductVersionText(1), "0.0.0.1");
  EXPECT_EQ(ProductVersionText(0), "");
  EXPECT_EQ(ProductVersionText(-5), "");
  EXPECT_EQ(ProductTitle(), "VornixSuite32 32.8.1.2 ");
}

TEST(CharToLogText, PrintsVisibleCharactersAndNumbersTheRest) {
  // Space and control bytes come back as '#' with the decimal code, while 0xE9 comes back as two
  // UTF-8 bytes.
  const std::pair<int, const char*> cases[] = {{65, "A"}, {32, "#32"}, {10, "#10"}, {0, "#0"}, {33, "!"}, {0xE9, "\xC3\xA9"}};
  for (auto [byte, text] : cases) EXPECT_EQ(CharToLogText(static_cast<std::uint8_t>(byte)), text) << byte;
}

TEST(HexToIntDef, ReadsWithOrWithoutDollar) {
  // One optional leading '$' and either letter case are accepted; anything else, or a value above
  // 0x7FFFFFFF, gives -1, while extra leading zeros are fine: "000000001" reads as 1.
  const std::pair<const char*, int> cases[] = {
      {"1f", 31},       {"$1F", 31},      {"zz", -1},        {"", -1},   {"$", -1}, {"$$1F", -1}, {"7FFFFFFF", 0x7FFFFFFF},
      {"FFFFFFFF", -1}, {"000000001", 1}, {"100000000", -1}, {" 1F", -1}};
  for (auto [text, value] : cases) EXPECT_EQ(HexToIntDef(text), value) << text;
}

TEST(StrToIntIfDigits, TakesOnlyPlainDigitsThatFit) {
  // Surrounding spaces are trimmed, a sign rejects the text, and 2147483648, one above the int
  // limit, returns the default.
  const std::pair<const char*, int> cases[] = {{"42", 42},
                                               {"  7 ", 7},
                                               {"", -1},
                                               {"   ", -1},
                                               {"-3", -1},
                                               {"4a", -1},
                                               {"2147483647", 2147483647},
                                               {"2147483648", -1},
                                               {"99999999999999999999", -1},
                                               {"007", 7}};
  for (auto [text, value] : cases) EXPECT_EQ(StrToIntIfDigits(text, -1), value) << text;
}

TEST(NaturalSortKey, PadsTrailingNumbers) {
  // Trailing digits are left-padded to three places; longer runs and names without digits stay
  // unchanged.
  const std::pair<const char*, const char*> cases[] = {{"COM2", "COM002"},
                                                       {"COM10", "COM010"},
                                                       {"COM100", "COM100"},
                                                       {"COM1000", "COM1000"},
                                                       {"ttyUSB", "ttyUSB"},
                                                       {"COM007", "COM007"},
                                                       {"", ""},
                                                       {"5", "005"}};
  for (auto [text, key] : cases) EXPECT_EQ(NaturalSortKey(text), key) << text;
}

TEST(NaturalLess, OrdersPortNamesAsPeopleDo) {
  // Padded keys are compared with case ignored: COM99 becomes COM099 and sorts before COM100, com3
  // before COM12, and '/' sorting before letters puts the device paths first.
  std::vector<std::string> names = {"COM100", "/dev/ttyUSB10", "COM12", "com3", "COM99", "/dev/ttyUSB2", "COM1000", "COM"};
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return NaturalLess(a, b); });
  EXPECT_EQ(names,
            (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB10", "COM", "com3", "COM12", "COM99", "COM100", "COM1000"}));
}

TEST(SanitizeFileName, RemovesPathAndControlCharacters) {
  // Separators, reserved punctuation and control bytes are removed while '#' and dots stay, so
  // "../../etc/passwd" keeps no separator.
  EXPECT_EQ(SanitizeFileName("a\\b/c:d*e?f\"g<h>i|j&k"), "abcdefghijk");
  EXPECT_EQ(SanitizeFileName("ESC\x01\n\x7F#1"), "ESC#1");
  EXPECT_EQ(SanitizeFileName("../../etc/passwd"), "....etcpasswd");
  // Text left empty or made only of dots after cleaning, "/." included, is not a usable name.
  for (const char* bad : {"", ".", ".."}) EXPECT_FALSE(IsUsableFileName(SanitizeFileName(bad))) << bad;
  EXPECT_FALSE(IsUsableFileName(SanitizeFileName("/.")));
  EXPECT_TRUE(IsUsableFileName(SanitizeFileName("Tune 1.txt")));
}

TEST(StripSpecialChars, RemovesTheListAndPeriodsOnRequest) {
  EXPECT_EQ(StripSpecialChars("a|<>\\^+=?/[]\";,*():\r\n\t\bz.x"), "az.x");
  EXPECT_EQ(StripSpecialChars("v1.2.3", true), "v123");
}

TEST(ExpandEscapes, TurnsStoredEscapesIntoLineBreaksAndTabs) {
  // Backslash-n becomes CR LF; a lone trailing backslash and unknown escapes stay as written.
  EXPECT_EQ(ExpandEscapes("a\\nb\\tc"), "a\r\nb\tc");
  EXPECT_EQ(ExpandEscapes("ends with \\"), "ends with \\");
  EXPECT_EQ(ExpandEscapes("\\x stays"), "\\x stays");
}

TEST(SortStrings, IgnoresCaseAndKeepsDuplicates) {
  std::vector<std::string> list = {"b", "A", "a", "C", "b"};
  SortStrings(list);
  EXPECT_EQ(list, (std::vector<std::string>{"A", "a", "b", "b", "C"}));
}

TEST(Bytes, TextConversionAndEditing) {
  // Each byte maps to the character with the same code, so 0xFF becomes C3 BF and converts back;
  // BytesToPrintable shows the control byte as a space and stops at its count.
  TBytes b = {'A', 0x01, 0xFF, 'z'};
  EXPECT_EQ(BytesToText(b), "A\x01\xC3\xBFz");
  EXPECT_EQ(TextToBytes(BytesToText(b)), b);
  EXPECT_EQ(BytesToPrintable(b), "A \xC3\xBFz");
  EXPECT_EQ(BytesToPrintable(b, 2), "A ");
  EXPECT_EQ(BytesToPrintable(b, 99), "A \xC3\xBFz");
  EXPECT_TRUE(AllBytesAre({}, 0xFF));
  EXPECT_TRUE(AllBytesAre(FilledBytes(0xFF, 3), 0xFF));
  EXPECT_FALSE(AllBytesAre(b, 'A'));

  // InsertBytes past the end appends; DeleteBytes shortens a count that runs past the end and
  // ignores a start beyond it.
  TBytes e = {1, 2, 3};
  InsertBytes(e, 1, {9, 9});
  EXPECT_EQ(e, (TBytes{1, 9, 9, 2, 3}));
  InsertBytes(e, 100, {7});
  EXPECT_EQ(e.back(), 7);
  DeleteBytes(e, 1, 2);
  EXPECT_EQ(e, (TBytes{1, 2, 3, 7}));
  DeleteBytes(e, 2, 100);
  EXPECT_EQ(e, (TBytes{1, 2}));
  DeleteBytes(e, 5, 1);
  EXPECT_EQ(e, (TBytes{1, 2}));
}

TEST(SettingsPageAddress, DependsOnFlashSize) {
  EXPECT_EQ(SettingsPageAddress(true), 0xF800u);
  EXPECT_EQ(SettingsPageAddress(false), 0x7C00u);
}

TEST(FormatMsg, FormatsLikeTheMessagesExpect) {
  // %f shows two decimals by default and also takes an int, %x of -1 shows the 32-bit pattern, %n
  // groups thousands, and %1:s picks an argument by index.
  EXPECT_EQ(FormatMsg("%s is only for %s", "This", std::string("ESCs")), "This is only for ESCs");
  EXPECT_EQ(FormatMsg("%d|%5d|%-4d|%.3d", 42, 7, 3, 5), "42|    7|3   |005");
  EXPECT_EQ(FormatMsg("%f %.1f %.0f %f", 3.0, 2.26, 2.4, 7), "3.00 2.3 2 7.00");
  EXPECT_EQ(FormatMsg("$%.4x %X %x", 0x3306, 255, -1), "$3306 FF FFFFFFFF");
  EXPECT_EQ(FormatMsg("%u", -1), "4294967295");
  EXPECT_EQ(FormatMsg("%n", 1234567.891), "1,234,567.89");
  EXPECT_EQ(FormatMsg("100%% of %1:s %0:s", "a", "b"), "100% of b a");
  EXPECT_EQ(FormatMsg("line\\nnext"), "line\r\nnext");
  EXPECT_EQ(FormatMsg("%.3s", "abcdef"), "abc");
  EXPECT_EQ(FormatMsg("%d", std::int64_t{-5000000000}), "-5000000000");
}

TEST(FormatMsg, ReturnsTheExpandedFormatWhenArgumentsDoNotFit) {
  // Missing or mistyped arguments, unknown conversions and a trailing '%' give the format with its
  // escapes expanded, without throwing.
  EXPECT_EQ(FormatMsg("missing %s\\n"), "missing %s\r\n");
  EXPECT_EQ(FormatMsg("%d apples", "many"), "%d apples");
  EXPECT_EQ(FormatMsg("%q", 1), "%q");
  EXPECT_EQ(FormatMsg("trailing %", 1), "trailing %");
}

// Percent signs and stored escapes inside an argument stay literal.
TEST(FormatMsg, ArgumentTextIsNeverReadAsFormat) { EXPECT_EQ(FormatMsg("Name: %s", "%s%d%n\\n"), "Name: %s%d%n\\n"); }

TEST(TerminalSafeText, ControlCharactersCannotDriveTheTerminal) {
  struct TCase {
    const char* In;
    const char* Text;
    const char* Line;
  };
  // The text form keeps tab and makes CR LF into LF, but turns other control bytes, a lone CR
  // included, into '?'; the line form also turns breaks and tabs into spaces. The C1 pair C2 9B
  // becomes one '?', while the non-breaking space stays.
  const TCase cases[] = {
      {"plain Grüße", "plain Grüße", "plain Grüße"},
      {"a\r\nb\tc", "a\nb\tc", "a b c"},
      {"\x1b[2J\a\r", "?[2J??", "?[2J??"},
      {"del\x7f csi\xC2\x9B"
       "1m nbsp\xC2\xA0",
       "del? csi?1m nbsp\xC2\xA0", "del? csi?1m nbsp\xC2\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafeText(c.In), c.Text) << c.In;
    EXPECT_EQ(TerminalSafeLine(c.In), c.Line) << c.In;
  }
}

} // namespace
} // namespace vornix
