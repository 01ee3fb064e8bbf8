/*
 * Tests TMainIniFile, the typed settings layer over an INI file, and the start-up helpers that
 * resolve folders and check for shipped files. The fixture resolves folders from a fixed program
 * path, with the temporary folder as the override, so every settings path falls inside it. It
 * opens s.ini there with Bluetooth and style support each switchable. The tests cover defaults on
 * an empty file, the mapping of stored interface types, when folder and window keys are written,
 * style lists, feature-gated keys and saving on destruction. The StartUp tests create folders in a
 * temporary home, resolve portable, installed and overridden layouts, and locate the firmware
 * container.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/app_folders.h"
#include "base/main_ini_file.h"
#include "base/platform.h"
#include "base/startup.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

class MainIniFileTest : public ::testing::Test {
protected:
  // The first TFolderEnvironment field is the override folder; with it set, the firmware and log
  // folders fall under the temporary folder, as DefaultsWhenTheFileIsEmpty shows.
  TAppFolders Folders() { return ResolveAppFolders("/opt/vornix/", {FDir.Path(), "", "", ""}); }
  std::unique_ptr<TMainIniFile> Open(bool ble = true, bool styles = true) {
    // Each call builds a new object that reads s.ini afresh, so a second Open sees only what an
    // earlier one has saved.
    return std::make_unique<TMainIniFile>(FDir.File("s.ini"), Folders(), ble, styles);
  }
  std::string FileText() { return test::ReadFileText(FDir.File("s.ini")); }

  test::TTempDir FDir;
};

TEST_F(MainIniFileTest, DefaultsWhenTheFileIsEmpty) {
  // No file exists yet, so every getter returns its built-in default.
  auto ini = Open();
  EXPECT_FALSE(ini->ExpertMode());
  EXPECT_TRUE(ini->ShowSuccessMsg());
  EXPECT_FALSE(ini->LogOn());
  EXPECT_EQ(ini->AutoCheckForUpdates(), 1);
  EXPECT_EQ(ini->InterfaceType(), _M_Vornix32_Zyk_CF_Intf);
  EXPECT_EQ(ini->ConnectDeviceRetry4wif(), 5);
  EXPECT_EQ(ini->ExtendedWaitTimeOnFCconnect(), 5000);
  EXPECT_EQ(ini->ComPort(_L_Vornix32_Zyk_Com_Intf), "...");
  EXPECT_EQ(ini->FCBaudrate(), 115200);
  EXPECT_TRUE(ini->MergeThrottle());
  EXPECT_FALSE(ini->MergeMotorDir());
  EXPECT_TRUE(ini->PlaybackMinusOneOctave());
  EXPECT_NEAR(ini->LastTimeCheckedUpdate(), Now() - 1.0, 0.01);
  // Folder values end with a separator: firmware defaults to Vornix32_HexFiles below the override
  // folder, and logs go to the override folder itself.
  EXPECT_EQ(ini->FlashVornixDir(), FDir.Path() + "Vornix32_HexFiles/");
  EXPECT_EQ(ini->SaveLogDir(), FDir.Path());
}

TEST_F(MainIniFileTest, InterfaceTypeOutsideTheServedKindsReadsAsFlightController) {
  // Only 12 and 13 map to kinds of their own; every other number, negative or not, and any text
  // that is no number fall back to the flight-controller interface.
  for (auto [stored, expected] :
       std::initializer_list<std::pair<const char*, TESCInterfaceType>>{{"3", _M_Vornix32_Zyk_CF_Intf},
                                                                        {"11", _M_Vornix32_Zyk_CF_Intf},
                                                                        {"12", _K_Vornix32_Zyk_4wif_Intf},
                                                                        {"13", _L_Vornix32_Zyk_Com_Intf},
                                                                        {"14", _M_Vornix32_Zyk_CF_Intf},
                                                                        {"15", _M_Vornix32_Zyk_CF_Intf},
                                                                        {"-1", _M_Vornix32_Zyk_CF_Intf},
                                                                        {"abc", _M_Vornix32_Zyk_CF_Intf}}) {
    // The file is rewritten before each Open, so one case cannot see another.
    test::WriteFileText(FDir.File("s.ini"), std::string("[Interface]\r\nInterfaceType=") + stored + "\r\n");
    EXPECT_EQ(Open()->InterfaceType(), expected) << stored;
  }
}

TEST_F(MainIniFileTest, FolderKeysAreWrittenOnlyWhenNotTheDefault) {
  auto ini = Open();
  // The default path without its trailing separator still counts as the default, so no key is
  // stored.
  ini->SetFlashVornixDir(FDir.Path() + "Vornix32_HexFiles");
  EXPECT_FALSE(ini->ValueExists("Folders", "Vornix32HexFiles"));
  // Another letter case is another folder on this file system.
  ini->SetFlashVornixDir(FDir.Path() + "vornix32_hexfiles/");
  // Paths compare with case, so vornix32_hexfiles is a different folder and is stored exactly as
  // given.
  EXPECT_EQ(ini->ReadString("Folders", "Vornix32HexFiles", ""), FDir.Path() + "vornix32_hexfiles/");
  EXPECT_EQ(ini->FlashVornixDir(), FDir.Path() + "vornix32_hexfiles/");
  // Choosing the default again forgets the earlier choice.
  ini->SetFlashVornixDir(FDir.Path() + "Vornix32_HexFiles/");
  EXPECT_FALSE(ini->ValueExists("Folders", "Vornix32HexFiles"));
  ini->SetScreenshotDir("/media/shots");
  // A separator is added on reading when the stored folder lacks one.
  EXPECT_EQ(ini->ScreenshotDir(), "/media/shots/");
}

TEST_F(MainIniFileTest, WindowPlacesFollowTheWriteRules) {
  auto ini = Open();
  TFormGeometry normal{"frmMain", 10, 20, 800, 600, TWindowState::wsNormal};
  // Each write saves at once, as FileText shows: Top, Left, Width, Height, then WindowState, with
  // normal stored as 0.
  ini->WriteFormStateSizePos(normal);
  EXPECT_EQ(FileText(), "[frmMain]\r\nTop=10\r\nLeft=20\r\nWidth=800\r\nHeight=600\r\nWindowState=0\r\n");

  TFormGeometry maximised{"frmMain", 0, 0, 1920, 1080, TWindowState::wsMaximized};
  // For a maximised window only WindowState changes, to 2; the stored normal place and size stay
  // for a later restore.
  ini->WriteFormStateSizePos(maximised);
  EXPECT_EQ(FileText(), "[frmMain]\r\nTop=10\r\nLeft=20\r\nWidth=800\r\nHeight=600\r\nWindowState=2\r\n");
  TFormGeometry read{"frmMain", 1, 2, 3, 4, TWindowState::wsNormal};
  // Reading a maximised entry sets State but leaves the caller's geometry, which is why Width
  // stays 3.
  ini->ReadFormStateSizePos(read);
  EXPECT_EQ(read.State, TWindowState::wsMaximized);
  EXPECT_EQ(read.Width, 3); // maximised: the size is left alone

  TFormGeometry minimised{"frmMain", 0, 0, 5, 5, TWindowState::wsMinimized};
  // A minimised window reads back as normal, with the stored 10, 20, 800, 600 rather than the
  // minimised 0, 0, 5, 5.
  ini->WriteFormStateSizePos(minimised);
  read = {"frmMain", 1, 2, 3, 4, TWindowState::wsNormal};
  ini->ReadFormStateSizePos(read);
  EXPECT_EQ(read.State, TWindowState::wsNormal);
  EXPECT_EQ(read.Top, 10);
  EXPECT_EQ(read.Left, 20);
  EXPECT_EQ(read.Width, 800);
  EXPECT_EQ(read.Height, 600);

  TFormGeometry other{"frmOther", 7, 8, 9, 10, TWindowState::wsNormal};
  ini->ReadFormSizePos(other);
  EXPECT_EQ(other.Top, 7); // nothing stored: current values stay
  ini->WriteFormPos({"frmOther", 1, 2, 0, 0, TWindowState::wsNormal});
  // WriteFormPos writes only the position and saves at once: a fresh object reads Left, while
  // Width was never written.
  EXPECT_EQ(Open()->ReadInteger("frmOther", "Left", 0), 2); // saved at once
  EXPECT_FALSE(Open()->ValueExists("frmOther", "Width"));
}

TEST_F(MainIniFileTest, StylesListSortedWithTheSystemStyleFirst) {
  auto ini = Open();
  // Names sort ignoring case, but the entry that matches the system style Fusion, spelled fusion
  // here, comes first: fusion, Adwaita, Breeze, Windows; index 4 is past the end and gives an
  // empty name.
  ini->RegisterStyles({"Windows", "fusion", "Breeze", "Adwaita"}, "Fusion");
  ASSERT_EQ(ini->GetStyleNameCount(), 4);
  EXPECT_EQ(ini->GetStyleName(0), "fusion");
  EXPECT_EQ(ini->GetStyleName(1), "Adwaita");
  EXPECT_EQ(ini->GetStyleName(3), "Windows");
  EXPECT_EQ(ini->GetStyleName(4), "");
  // ReadStyle returns the stored name only when it differs from the given active style, ignoring
  // case, so breeze against the stored Breeze gives an empty name.
  EXPECT_EQ(ini->ReadStyle("Fusion"), ""); // nothing stored: the active one stays
  ini->WriteStyle("Breeze");
  EXPECT_EQ(ini->ReadStyle("Fusion"), "Breeze");
  EXPECT_EQ(ini->ReadStyle("breeze"), "");
}

TEST_F(MainIniFileTest, WithoutStylesTheStyleKeyIsNeitherReadNorWritten) {
  test::WriteFileText(FDir.File("s.ini"), "[Style]\r\nCurrentStyleName=Breeze\r\n");
  // With styles off, RegisterStyles keeps no names, ReadStyle ignores the stored Breeze, and
  // WriteStyle leaves the file's value alone.
  auto ini = Open(true, false);
  ini->RegisterStyles({"Fusion"}, "Fusion");
  EXPECT_EQ(ini->GetStyleNameCount(), 0);
  EXPECT_EQ(ini->ReadStyle("Fusion"), "");
  ini->WriteStyle("Fusion");
  EXPECT_EQ(ini->ReadString("Style", "CurrentStyleName", ""), "Breeze");
}

TEST_F(MainIniFileTest, BluetoothKeysOnlyWhereSupported) {
  test::WriteFileText(FDir.File("s.ini"), "[BLE_Interface]\r\n4wif_BLEenabled=1\r\nBLEScanTime=9\r\n");
  // With Bluetooth off, stored BLE values are ignored, the scan time falls back to the given 5,
  // and the setter writes no key.
  auto off = Open(false);
  EXPECT_FALSE(off->BLEenabled(_K_Vornix32_Zyk_4wif_Intf));
  EXPECT_EQ(off->BLEScanTime(5), 5);
  off->SetDontShowBLEFlashWarning(true);
  EXPECT_FALSE(off->ValueExists("BLE_Interface", "DontShowBLEFlashWarning"));
  // AutoSave off keeps this object from saving when it is destroyed at the end of the test.
  off->AutoSave = false;

  auto on = Open(true);
  // BLEenabled is read per interface: the 4wif key is set, while the flight-controller key is
  // absent.
  EXPECT_TRUE(on->BLEenabled(_K_Vornix32_Zyk_4wif_Intf));
  EXPECT_FALSE(on->BLEenabled(_M_Vornix32_Zyk_CF_Intf));
  EXPECT_EQ(on->BLEScanTime(5), 9);
}

TEST_F(MainIniFileTest, SavesOnDestructionOnlyWhatChanged) {
  { Open(); }
  // An object that is opened and destroyed without changes writes no file.
  EXPECT_FALSE(std::filesystem::exists(FDir.File("s.ini")));
  {
    auto ini = Open();
    ini->SetExpertMode(true);
    ini->SetLastTimeCheckedUpdate(45292.5);
    ini->SetComPort(_M_Vornix32_Zyk_CF_Intf, "sim:fc");
  }
  // Only the changed keys are written, by section in write order with blank lines between them;
  // the flight-controller port is stored under FC-4wif_ComPort.
  EXPECT_EQ(FileText(), "[General]\r\nExpertMode=1\r\n\r\n[UpdateChecking]\r\nLastTimeCheckedUpdate=45292.5\r\n\r\n"
                        "[Interface]\r\nFC-4wif_ComPort=sim:fc\r\n");
  EXPECT_TRUE(Open()->ExpertMode());
}

TEST(StartUp, CreatesTheDataFoldersAndTheSettingsFileInATemporaryHome) {
  test::TTempDir home;
  const std::string base = home.Path() + "deep/home";
  // The build puts the demonstration interface files beside the programs.
  const bool interfacesBefore = std::filesystem::exists(IncludeTrailingPathDelimiter(ProgramFolder()) + "Interfaces/");
  // GlobalInitialisation also creates the missing deep/home chain above the data folders.
  ASSERT_TRUE(GlobalInitialisation(base));
  const TAppFolders& f = AppFolders();
  EXPECT_EQ(f.SettingsFileName, base + "/Settings/VornixSuite32.ini");
  for (const auto& dir : {f.SettingsFolder, f.MusicFolder, f.ScreenshotFolder, f.ExternalFirmwareFolder})
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
  // The program's own folders are read, never made.
  EXPECT_FALSE(std::filesystem::exists(f.ManualsFolder)) << f.ManualsFolder;
  EXPECT_EQ(std::filesystem::exists(f.InterfacesFolder), interfacesBefore) << f.InterfacesFolder;

  ASSERT_TRUE(OpenSettingsStore(f));
  const std::string text = test::ReadFileText(f.SettingsFileName);
  // The settings file starts with a Creation section holding Version and then Date; comparing at
  // position 0 checks only that prefix, since the date varies.
  EXPECT_EQ(text.rfind("[Creation]\r\nVersion=32.8.1.2\r\nDate=", 0), 0u) << text;
  CloseSettingsStore();
}

TEST(StartUp, FoldersFollowPortableInstalledAndOverriddenUse) {
  test::TTempDir dir;
  const TFolderEnvironment xdg{"", dir.Path() + "cfg", dir.Path() + "data", "/home/u"};
  // Installed: the program folder has no writable Settings folder.
  TAppFolders installed = ResolveAppFolders(dir.Path() + "bin", xdg);
  // The XDG config and data homes each get a VornixSuite32 subfolder, while Manuals and Interfaces
  // stay under the program folder.
  EXPECT_EQ(installed.SettingsFolder, dir.Path() + "cfg/VornixSuite32/");
  EXPECT_EQ(installed.MusicFolder, dir.Path() + "data/VornixSuite32/Music/");
  EXPECT_EQ(installed.ManualsFolder, dir.Path() + "bin/Manuals/");
  EXPECT_EQ(installed.Arduino4wifFolder, dir.Path() + "bin/Interfaces/Arduino4w-if/");
  // With only the home given, settings fall back to .config below it.
  EXPECT_EQ(ResolveAppFolders("/x/", {"", "", "", "/home/u"}).SettingsFolder, "/home/u/.config/VornixSuite32/");
  // Portable: a writable Settings folder beside the program.
  std::filesystem::create_directories(dir.Path() + "bin/Settings");
  // bin/Settings now exists and is writable, so the settings and firmware folders move beside the
  // program.
  TAppFolders portable = ResolveAppFolders(dir.Path() + "bin", xdg);
  EXPECT_EQ(portable.SettingsFileName, dir.Path() + "bin/Settings/VornixSuite32.ini");
  EXPECT_EQ(portable.ExternalFirmwareFolder, dir.Path() + "bin/Vornix32_HexFiles/");
  // The override wins over both.
  EXPECT_EQ(ResolveAppFolders(dir.Path() + "bin", {"/srv/v", "", "", ""}).ScreenshotFolder, "/srv/v/ScreenShots/");
}

TEST(StartUp, MissingContainerGivesOneWarningNamingWhereItLookedThenTheError) {
  test::TTempDir dir;
  // The warning shows two places searched: the program folder and share/vornixsuite32 beside the
  // program folder's parent.
  const auto folders = ShippedFileFolders(dir.Path() + "bin");
  TMandatoryFilesCheck missing = CheckMandatoryFiles(folders);
  EXPECT_FALSE(missing.Ok);
  // One missing container gives one warning that lists both folders, separated by CRLF, followed
  // by the general error.
  EXPECT_EQ(missing.Warnings, std::vector<std::string>{"File Vornix32Hex.dll does not exist.\r\n\r\nLooked in:\r\n" + dir.Path() +
                                                       "bin/\r\n" + dir.Path() + "share/vornixsuite32/"});
  EXPECT_EQ(
      missing.Error,
      "One or more mandatory files do not exist.\r\nPlease be sure to extract the whole archive before starting VornixSuite32");
}

// Beside the program (a build folder, portable use) or where an install puts
// it; the one beside the program wins, and the program's other shipped
// folders go with the container.
TEST(StartUp, TheContainerIsFoundBesideTheProgramOrInTheInstalledDataFolder) {
  struct TCase {
    std::vector<std::string> Containers; // below the temporary folder
    std::string DataFolder;              // below the temporary folder; empty: the container is missing
  };
  // In the last case the containers sit in neither searched place, share/ directly and
  // share/vornixsuite32 inside bin, so the check fails and the data folder falls back to bin/.
  const TCase cases[] = {
      {{"bin/Vornix32Hex.dll"}, "bin/"},
      {{"share/vornixsuite32/Vornix32Hex.dll"}, "share/vornixsuite32/"},
      {{"bin/Vornix32Hex.dll", "share/vornixsuite32/Vornix32Hex.dll"}, "bin/"},
      {{"share/Vornix32Hex.dll", "bin/share/vornixsuite32/Vornix32Hex.dll"}, ""},
  };
  for (const TCase& c : cases) {
    test::TTempDir dir;
    std::filesystem::create_directories(dir.Path() + "bin");
    for (const std::string& file : c.Containers) {
      std::filesystem::create_directories(std::filesystem::path(dir.File(file)).parent_path());
      test::WriteFileText(dir.File(file), "x");
    }
    SCOPED_TRACE(c.Containers.front());
    const TAppFolders f = ResolveAppFolders(dir.Path() + "bin", {dir.Path() + "home", "", "", ""});
    // The check must pass exactly when a data folder is expected.
    EXPECT_EQ(CheckMandatoryFiles(ShippedFileFolders(f.ProgramFolder)).Ok, !c.DataFolder.empty());
    const std::string data = dir.Path() + (c.DataFolder.empty() ? "bin/" : c.DataFolder);
    EXPECT_EQ(f.DataFolder, data);
    // Manuals and interface folders follow the data folder, so they move with the container.
    EXPECT_EQ(f.ManualsFolder, data + "Manuals/");
    EXPECT_EQ(f.Arduino1WireFolder, data + "Interfaces/Arduino1Wire/");
  }
}

} // namespace
} // namespace vornix
