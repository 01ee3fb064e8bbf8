/*
 * Checks the music script helpers. They map a user-given name to a save path and an open path
 * inside one folder, read note values strictly from an INI object, write entries as numbered
 * MUSIC# sections that load back, and list the script names in a folder. They must also report
 * failure for unwritable, missing or oversized files. The file tests each use their own temporary
 * directory, so no test depends on files left by another.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/music_script_file.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

// A name is a file name in the music folder, whatever folder parts or
// characters it carries.
TEST(MusicScriptFile, NamesStayInsideTheMusicFolder) {
  // The folder carries its trailing slash, and every expected path is this folder plus a bare file
  // name, so no case may keep any folder part of the name it was given.
  const std::string folder = "/music/";
  struct TCase {
    const char* Name;
    const char* Save; // "" when the name names no file
    const char* Open;
  };
  const TCase cases[] = {
      {"Tune", "/music/Tune.txt", "/music/Tune.txt"},
      {" Tune 2 ", "/music/Tune 2.txt", "/music/Tune 2.txt"},
      // An extension is replaced when saving and kept when loading.
      {"Tune.v2", "/music/Tune.txt", "/music/Tune.v2.txt"},
      {".hidden", "/music/.hidden.txt", "/music/.hidden.txt"},
      {"../../etc/passwd", "/music/passwd.txt", "/music/passwd.txt"},
      {"/tmp/evil", "/music/evil.txt", "/music/evil.txt"},
      {"..\\..\\Windows\\win", "/music/win.txt", "/music/win.txt"},
      {"a:b*c?\"<d>|&e", "/music/abcde.txt", "/music/abcde.txt"},
      {"line\nbreak", "/music/linebreak.txt", "/music/linebreak.txt"},
      {"", "", ""},
      {"   ", "", ""},
      {"..", "", ""},
      {".", "", ""},
      {"tunes/", "", ""},
      {"/", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both helpers are checked for every case, so an empty expected string means both of them
    // report that the name names no file.
    EXPECT_EQ(MusicScriptSavePath(folder, c.Name), c.Save);
    EXPECT_EQ(MusicScriptOpenPath(folder, c.Name), c.Open);
  }
}

// Length and interval are nibbles: numbers are limited to 0..15, anything
// that is no number is the default; nothing wraps.
TEST(MusicScriptFile, NoteValuesAreReadStrictlyAndLimited) {
  TIniFile ini;
  // The keys cover a value in range, too large, negative, non-numeric, trailing text, hexadecimal,
  // padded with spaces, a 32-bit maximum, a huge negative, empty and a leading plus. Traced: B=20
  // clamps to 15, C=-1 to 0, H=4294967295 to 15 without wrapping, E=12abc and F=0x10 give the
  // default 9, and G=" 3 " reads 3.
  ini.LoadFromText("[MUSIC#1]\nA=7\nB=20\nC=-1\nD=x\nE=12abc\nF=0x10\nG= 3 \nH=4294967295\nI=-99999999999\nJ=\nK=+5\n");
  const std::pair<const char*, int> cases[] = {{"A", 7}, {"B", 15}, {"C", 0}, {"D", 9}, {"E", 9}, {"F", 9},
                                               {"G", 3}, {"H", 15}, {"I", 0}, {"J", 9}, {"K", 5}, {"missing", 9}};
  for (auto [key, expected] : cases) EXPECT_EQ(ReadMusicNoteValue(ini, "MUSIC#1", key, 9), expected) << key;
}

TEST(MusicScriptFile, SavedFileReadsBackAndListsWithoutItsExtension) {
  test::TTempDir dir;
  const std::string path = MusicScriptSavePath(dir.Path(), "Tune");
  TMusicScriptEntries entries;
  // Entries are indexed from zero while sections are numbered from one, so indexes 0 and 2 become
  // MUSIC#1 and MUSIC#3, and the empty index 1 writes no section.
  entries[0] = TMusicScriptEntry{"A42C#58", 8, 0};
  entries[2] = TMusicScriptEntry{"P16E71", 4, 12};
  ASSERT_TRUE(SaveMusicScriptFile(path, entries));
  // The expected text fixes CRLF line ends and the key order. It also fixes a blank line only
  // between sections, not after the last.
  EXPECT_EQ(test::ReadFileText(path), "[MUSIC#1]\r\nNOTES=A42C#58\r\nNOTE_LENGTH=8\r\nNOTE_INTERVAL=0\r\n\r\n"
                                      "[MUSIC#3]\r\nNOTES=P16E71\r\nNOTE_LENGTH=4\r\nNOTE_INTERVAL=12\r\n");
  TIniFile ini;
  std::string error;
  ASSERT_TRUE(LoadMusicScriptFile(path, ini, error)) << error;
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"MUSIC#1", "MUSIC#3"}));
  EXPECT_EQ(ini.ReadString("MUSIC#3", "NOTES", ""), "P16E71");
  EXPECT_EQ(ReadMusicNoteValue(ini, "MUSIC#3", "NOTE_INTERVAL", 15), 12);

  // Saved anew, the file holds only the new scripts.
  entries[2].reset();
  ASSERT_TRUE(SaveMusicScriptFile(path, entries));
  // Loading into the same ini object that already held MUSIC#3 must leave only MUSIC#1, so a load
  // replaces the object's earlier sections.
  ASSERT_TRUE(LoadMusicScriptFile(path, ini, error));
  EXPECT_EQ(ini.Sections(), std::vector<std::string>{"MUSIC#1"});

  test::WriteFileText(dir.File("Tune10.txt"), "");
  test::WriteFileText(dir.File("Tune2.txt"), "");
  test::WriteFileText(dir.File("notes.TXT"), "");
  test::WriteFileText(dir.File("MusicTest.wav"), "");
  std::filesystem::create_directory(dir.File("folder.txt"));
  // Only regular files ending in lowercase .txt are listed, without the extension. notes.TXT, the
  // .wav file and the directory named folder.txt are left out. The order puts Tune2 before Tune10,
  // so numbers are not compared character by character.
  EXPECT_EQ(MusicScriptNames(dir.Path()), (std::vector<std::string>{"Tune", "Tune2", "Tune10"}));
}

TEST(MusicScriptFile, AFileThatCannotBeSavedOrReadSaysSo) {
  test::TTempDir dir;
  TMusicScriptEntries entries;
  entries[0] = TMusicScriptEntry{"A42", 8, 0};
  // Saving into a folder that does not exist must return false.
  EXPECT_FALSE(SaveMusicScriptFile(dir.File("no/such/folder/Tune.txt"), entries));
  TIniFile ini;
  std::string error;
  EXPECT_FALSE(LoadMusicScriptFile(dir.File("none.txt"), ini, error));
  EXPECT_EQ(error, "Unable to read \"" + dir.File("none.txt") + "\": the file does not exist.");
  // A file one byte over kMusicFileLimit.MaxBytes is refused, and the error text says it is too
  // large.
  test::WriteFileText(dir.File("big.txt"), std::string(kMusicFileLimit.MaxBytes + 1, 'A'));
  EXPECT_FALSE(LoadMusicScriptFile(dir.File("big.txt"), ini, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

} // namespace
} // namespace vornix
