/*
 * Exercises TIniFile through in-memory text (LoadFromText, ToText) and through files on disk
 * (Load, Save). The in-memory tests pin the parsing rules: case-insensitive lookup of sections and
 * keys, any line ending, defaults for unreadable values, byte-exact round trips, and CRLF output.
 * They also check that written names and values are cleaned so a reread finds no extra lines,
 * sections or keys. The file tests, run in a temporary folder, check three things: Save leaves
 * nothing but the file behind, it refuses to overwrite a file too large to load, and it keeps the
 * old file when it fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "base/ini_file.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

TEST(IniFile, ReadsAFileWrittenTheWindowsWay) {
  TIniFile ini;
  // The text starts with a byte-order mark and uses CRLF, and the lookups below use other letter
  // cases such as general and EXPERTMODE. The float is stored with a comma, and ReadFloat still
  // reads 45292,5 as 45292.5.
  ini.LoadFromText("\xEF\xBB\xBF[General]\r\nExpertMode=1\r\nShowSuccessMsg=0\r\n\r\n"
                   "[UpdateChecking]\r\nLastTimeCheckedUpdate=45292,5\r\nAutoCheckForUpdates=7\r\n");
  EXPECT_TRUE(ini.ReadBool("general", "EXPERTMODE", false));
  EXPECT_FALSE(ini.ReadBool("General", "ShowSuccessMsg", true));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("UpdateChecking", "LastTimeCheckedUpdate", 0), 45292.5);
  EXPECT_EQ(ini.ReadInteger("UpdateChecking", "AutoCheckForUpdates", 1), 7);
  // Sections keep the spelling and order they have in the file, not the letter case used in
  // lookups.
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"General", "UpdateChecking"}));
}

TEST(IniFile, AcceptsEveryLineEnding) {
  // LF, lone CR and CRLF each end a line; the second text has no final line ending, yet b=2 on its
  // last line must still be parsed.
  for (const char* text : {"[S]\na=1\nb=2\n", "[S]\ra=1\rb=2", "[S]\r\na=1\r\nb=2\r\n"}) {
    TIniFile ini;
    ini.LoadFromText(text);
    EXPECT_EQ(ini.Keys("S"), (std::vector<std::string>{"a", "b"})) << text;
    EXPECT_EQ(ini.ReadInteger("S", "b", 0), 2);
  }
}

TEST(IniFile, ValuesFallBackToDefaultsWhenTheyDoNotRead) {
  TIniFile ini;
  ini.LoadFromText("[S]\nn=abc\nf=1.2.3\nb=maybe\nhex=$1F\nneg=-4\nsp= 12 \n");
  // A failed parse returns the caller's default and never a partial value: abc gives 9, 1.2.3
  // gives 2.5, and maybe is no boolean, so true comes back.
  EXPECT_EQ(ini.ReadInteger("S", "n", 9), 9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "f", 2.5), 2.5);
  EXPECT_TRUE(ini.ReadBool("S", "b", true));
  // A leading $ reads as hexadecimal, so $1F is 31; spaces around a number are ignored, so " 12 "
  // reads as 12.
  EXPECT_EQ(ini.ReadInteger("S", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("S", "neg", 0), -4);
  EXPECT_EQ(ini.ReadInteger("S", "sp", 0), 12);
  EXPECT_EQ(ini.ReadString("S", "absent", "def"), "def");
  // A missing key and a missing section both give the default.
  EXPECT_EQ(ini.ReadInteger("Absent", "n", 5), 5);
}

TEST(IniFile, RoundTripKeepsOrderCommentsAndEightBitText) {
  const std::string text = "[Interface]\r\nInterfaceType=13\r\n; a remark\r\nZykif_ComPort=/dev/ttyUSB0\r\n\r\n"
                           "[General]\r\nName=Caf\xE9 \xFF\r\n";
  TIniFile ini;
  ini.LoadFromText(text);
  // ToText reproduces the loaded text byte for byte, including the CRLF endings, the ; remark, the
  // blank line between sections and the bytes above 127 in the value.
  EXPECT_EQ(ini.ToText(), text);
  EXPECT_EQ(ini.ReadString("General", "Name", ""), "Caf\xE9 \xFF");
}

TEST(IniFile, WritesUpdateInPlaceAndAppendNewKeys) {
  TIniFile ini;
  ini.LoadFromText("[A]\nx=1\ny=2\n");
  // Section a and key X match A and x despite the case, so x changes in place and no [a] section
  // is added; the new section B is appended after a blank line, with its keys in write order.
  ini.WriteInteger("a", "X", 5);
  ini.WriteBool("B", "flag", true);
  ini.WriteBool("B", "off", false);
  // WriteFloat writes a point, 45292.5, even though a comma is accepted on reading.
  ini.WriteFloat("B", "day", 45292.5);
  EXPECT_EQ(ini.ToText(), "[A]\r\nx=5\r\ny=2\r\n\r\n[B]\r\nflag=1\r\noff=0\r\nday=45292.5\r\n");
  // DeleteKey and EraseSection also ignore case; erasing B removes its blank separator too, which
  // leaves only [A] with x=5.
  ini.DeleteKey("A", "Y");
  ini.EraseSection("b");
  EXPECT_EQ(ini.ToText(), "[A]\r\nx=5\r\n");
}

TEST(IniFile, OutsideTextCannotInjectLinesSectionsOrKeys) {
  TIniFile ini;
  // Names and values carry CR, LF and brackets; after a reread no General section or ExpertMode
  // key may exist, and the equal section counts show that nothing split into extra sections.
  ini.WriteString("BLE_Interface", "BLE_MTU_evil\r\n[General]\r\nExpertMode=1", "20");
  ini.WriteString("Interface", "Zykif_ComPort", "x\r\n[General]\nExpertMode=1");
  ini.WriteString("Bad]\n[General", "k", "v");
  ini.WriteString("S", "[General]", "v");
  TIniFile reread;
  reread.LoadFromText(ini.ToText());
  EXPECT_FALSE(reread.SectionExists("General"));
  EXPECT_FALSE(reread.ValueExists("General", "ExpertMode"));
  EXPECT_EQ(reread.Sections().size(), ini.Sections().size());
  // In a value each CR or LF becomes a space: CR and LF after x give two spaces, and the lone LF
  // gives one space before ExpertMode.
  EXPECT_EQ(reread.ReadString("Interface", "Zykif_ComPort", ""), "x  [General] ExpertMode=1");
  // Every written key must read back with its value; the two different defaults make a key missing
  // on either side fail.
  for (const auto& s : ini.Sections())
    for (const auto& k : ini.Keys(s)) EXPECT_EQ(reread.ReadString(s, k, "?"), ini.ReadString(s, k, "!")) << s << "/" << k;
}

TEST(IniFile, OddLinesSurviveASecondRoundTrip) {
  // The first load may normalise text that does not parse cleanly, but the result must then be
  // stable: loading its ToText again gives identical text.
  const char* cases[] = {
      "[S]\r\n=====\r\n=1\r\n",            // values without a key
      "\x01\x02\xEF\xBB\xBF\r\n[S]\r\n",   // a byte-order mark after blanks
      "\xEF\xBB\xBF\x1D\xEF\xBB\xBFx\r\n", // two marks
      "junk before\r\n[S]\r\nk=v\r\n",     // lines before the first section
  };
  for (const char* text : cases) {
    TIniFile once, twice;
    once.LoadFromText(text);
    twice.LoadFromText(once.ToText());
    EXPECT_EQ(twice.ToText(), once.ToText()) << text;
  }
}

TEST(IniFile, ControlCharactersInOutsideKeysCannotOpenASection) {
  TIniFile ini;
  // The control byte and the bracket are dropped from the key, which reads back as General inside
  // S; the value keeps its ].
  ini.WriteString("S", "\x01[General", "x]");
  ini.WriteString("\x01Sec\x02", "k", "v");
  TIniFile reread;
  reread.LoadFromText(ini.ToText());
  EXPECT_FALSE(reread.SectionExists("General"));
  EXPECT_EQ(reread.Sections(), (std::vector<std::string>{"S", "Sec"}));
  EXPECT_EQ(reread.ReadString("S", "General", ""), "x]");
}

TEST(IniFile, SavesAtomicallyAndLoadsBack) {
  test::TTempDir dir;
  TIniFile ini(dir.File("app.ini"));
  // Load fails while the file does not exist, yet writing still works and Save creates the file.
  EXPECT_FALSE(ini.Load());
  ini.WriteString("Creation", "Version", "32.8.1.2");
  ASSERT_TRUE(ini.Save());
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(test::ReadFileText(dir.File("app.ini")), "[Creation]\r\nVersion=32.8.1.2\r\n");
  // Nothing but the file itself is left in the folder.
  int files = 0;
  // Counting the folder entries shows that no extra file from the save is left behind.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);

  TIniFile other(dir.File("app.ini"));
  EXPECT_TRUE(other.Load());
  EXPECT_EQ(other.ReadString("creation", "version", ""), "32.8.1.2");
}

TEST(IniFile, AFileTooLargeToReadIsNeverReplaced) {
  test::TTempDir dir;
  // The header adds 7 bytes to MaxBytes semicolons, so the file is 7 bytes over the 1048576-byte
  // limit.
  const std::string big = "[Big]\r\n" + std::string(TIniFile::kFileLimit.MaxBytes, ';');
  test::WriteFileText(dir.File("app.ini"), big);
  TIniFile ini(dir.File("app.ini"));
  EXPECT_FALSE(ini.Load());
  EXPECT_EQ(ini.LoadError(),
            "Unable to read \"" + dir.File("app.ini") + "\": the file is too large for a settings file (at most 1048576 bytes).");
  ini.WriteString("New", "k", "1");
  // After the failed load, Save to the same name is refused, so the unread file is not replaced by
  // the single key held in memory.
  EXPECT_FALSE(ini.Save());
  EXPECT_EQ(test::ReadFileText(dir.File("app.ini")), big);
  // Saving under another name is still possible.
  ini.SetFileName(dir.File("other.ini"));
  EXPECT_TRUE(ini.Save());
}

TEST(IniFile, FailedSaveLeavesTheOldFile) {
  test::TTempDir dir;
  test::WriteFileText(dir.File("app.ini"), "[Old]\r\nk=1\r\n");
  TIniFile ini(dir.File("missing-folder/app.ini"));
  ini.WriteString("New", "k", "2");
  // Saving into a folder that does not exist fails and keeps Modified set, so a later save can try
  // again.
  EXPECT_FALSE(ini.Save());
  EXPECT_TRUE(ini.Modified());
  if (geteuid() != 0) {
    // A read-only folder stops the save while the old file can still be read; root is skipped
    // because permissions do not stop it, and 0700 is restored so the folder can be removed.
    chmod(dir.Path().c_str(), 0500);
    TIniFile locked(dir.File("app.ini"));
    locked.Load();
    locked.WriteString("New", "k", "2");
    EXPECT_FALSE(locked.Save());
    chmod(dir.Path().c_str(), 0700);
  }
  // Neither failed save changed the existing file.
  EXPECT_EQ(test::ReadFileText(dir.File("app.ini")), "[Old]\r\nk=1\r\n");
}

} // namespace
} // namespace vornix
