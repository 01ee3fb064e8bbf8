/*
 * Tests the firmware hex list against a container built from the demonstration images, a hex
 * folder for loose files, a table-driven server and a clock the test controls. SetUp writes the
 * container and creates the empty folder. Each test then opens a list through MakeList and runs
 * InitFirmware. Until InitFirmware has run, AddServerHexToList asks the server nothing. After it,
 * loose files are merged over the container's images, server lookups add entries that download on
 * their first load, and the results are read back through the index-based accessors, the log
 * session and the scripted message boxes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "firmware/container_writer.h"
#include "firmware/firmware_hex_files.h"
#include "firmware/tools/demo_images.h"
#include "firmware/tools/hex_writer.h"
#include "tests/support/log_session.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

// A server that answers from a table and counts what it was asked.
class TFakeServer : public TFirmwareServer {
public:
  std::vector<int> Offered;              // sub-revisions it has
  std::vector<std::vector<int>> Lookups; // sub-revisions asked, per lookup
  std::string Text;                      // what a download brings
  // When set, LoadHexFile fails with the text "File not found", which the list must pass on as an
  // error box.
  bool DownloadFails = false;
  // Counts LoadHexFile calls, so a test can prove that a second load used the bytes kept from the
  // first.
  int Downloads = 0;

  // Records every lookup in Lookups. It keeps the asked sub-revisions that Offered holds, in
  // asking order, and names each file from layout, mode name, main revision and the sub-revision
  // divided by ten: "OTHER", _MULTI, 32, 80 gives "OTHER_Multi_32_8.Hex". It returns false when
  // nothing is offered.
  bool FindHexFiles(const std::string& layout, TESCMode mode, int mainRev, const std::vector<int>& subs, std::vector<int>& found,
                    std::vector<std::string>& files) override {
    Lookups.push_back(subs);
    for (int s : subs)
      if (std::find(Offered.begin(), Offered.end(), s) != Offered.end()) {
        found.push_back(s);
        files.push_back(layout + "_" + ESCModeName(mode) + "_" + std::to_string(mainRev) + "_" + std::to_string(s / 10) + ".Hex");
      }
    return !files.empty();
  }
  bool LoadHexFile(const std::string&, std::string& text, std::string& errorMsg) override {
    ++Downloads;
    if (DownloadFails) {
      errorMsg = "File not found";
      return false;
    }
    text = Text;
    return true;
  }
};

class FirmwareList : public testing::Test {
protected:
  // Copies each demonstration image into a container entry and writes the container under the file
  // name MakeList opens. It also creates the hex folder, so a scan finds an existing but empty
  // directory.
  void SetUp() override {
    std::vector<TContainerImage> images;
    for (const auto& d : DemonstrationImages(0x3306)) images.push_back({d.ESCMode, d.FirmwareRev, d.ESCLayout, d.HexText});
    const TBytes c = BuildFirmwareContainer(32812, images);
    test::WriteFileText(FDir.File("Vornix32Hex.dll"), std::string(c.begin(), c.end()));
    std::filesystem::create_directories(FHex);
  }
  std::unique_ptr<TFirmwareHexFiles> MakeList() {
    auto list = std::make_unique<TFirmwareHexFiles>(FDir.File("Vornix32Hex.dll"), FHex, FServer);
    // The list reads time only from FNow, so a test moves the throttling clock by changing that
    // field.
    list->SetClock([this] { return FNow; });
    return list;
  }
  // Writes the demonstration hex text for rev at a path relative to FHex and creates any missing
  // subfolders, so the scan has to descend into them.
  void PutLoose(const std::string& relative, int rev) {
    std::filesystem::create_directories(std::filesystem::path(FHex + relative).parent_path());
    test::WriteFileText(FHex + relative, DemonstrationImage(0x3306, rev).HexText);
  }

  test::TTempDir FDir;
  // Ends in a slash so that FHex + relative is a path inside it; FDir is declared first, so it
  // already exists when this initialiser runs.
  std::string FHex = FDir.File("hex/");
  std::shared_ptr<TFakeServer> FServer = std::make_shared<TFakeServer>();
  std::int64_t FNow = 1000;
};

TEST_F(FirmwareList, LooseFilesAreFoundBelowTheFolderAndOverrideTheContainer) {
  PutLoose("a/VX_81.HEX", 3281);       // new, beta
  PutLoose("b/c/VX_70.Hex", 3270);     // replaces the container's 32.7
  PutLoose("d/VX_70_again.hex", 3270); // scanned later: replaces the file before
  PutLoose("esc_boot.hex", 3260);      // a bootloader file: never scanned
  PutLoose("esc_boot2.hex", 3260);     // scanned
  // Its record checksum does not add up, so the scan skips it and logs the checksum error checked
  // below; the .txt file is not counted as a skip.
  test::WriteFileText(FHex + "broken.hex", ":0100000041BF\n:00000001FF\n");
  test::WriteFileText(FHex + "notes.txt", "not a hex file");
  test::TLogSession log;
  test::TScriptedInteraction ui; // a bad loose file shows no box
  auto list = MakeList();
  ASSERT_TRUE(list->InitFirmware());

  std::vector<std::string> descriptions;
  for (int i = 0; i < list->Count(); ++i) descriptions.push_back(list->GetDescription(i));
  // Within the one layout and mode the revisions run downwards; the container's 32.8 is the only
  // description without the trailing ~ that the loose entries carry.
  EXPECT_EQ(descriptions, (std::vector<std::string>{"[Rev: 32.81] VX_SIM_ESC ~", "[Rev: 32.8] VX_SIM_ESC",
                                                    "[Rev: 32.7] VX_SIM_ESC ~", "[Rev: 32.6] VX_SIM_ESC ~"}));
  // Index 2 is the 32.7 entry: the d/ file, scanned last, won over both the container image and
  // the b/c/ file.
  EXPECT_EQ(list->GetLocalFileName(2), FHex + "d/VX_70_again.hex");
  // A loose entry reports a hex length of 0, yet its image still loads to 0x8000 bytes below.
  EXPECT_EQ(list->GetLenHex(2), 0);
  EXPECT_TRUE(list->GetIsBetaRev(0));
  EXPECT_FALSE(list->GetIsBetaRev(1));
  EXPECT_EQ(list->GetFirmwareRevStr(0), "32.81");
  EXPECT_EQ(list->LoadVornixHexResAsBinString(2).size(), 0x8000u);
  const auto lines = test::LogLines(log.Tree());
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("1|Skipped \"" + FHex + "broken.hex\": Checksum error.")) << testing::PrintToString(lines);
  // Found new counts 32.81 and esc_boot2's 32.6; Replaced counts the two 32.7 files.
  EXPECT_TRUE(has("1|Found new: 2"));
  EXPECT_TRUE(has("1|Skipped: 1"));
  EXPECT_TRUE(has("1|Replaced: 2"));
}

TEST_F(FirmwareList, SortsByLayoutWithoutCaseThenModeRevisionAndFile) {
  auto list = MakeList();
  ASSERT_TRUE(list->InitFirmware());
  // Entries for layouts b, A and a; A and a tie on the layout and are then
  // ordered by mode.
  FServer->Offered = {80};
  // With only 80 offered, each call adds one 32.8 server entry for its layout and mode.
  for (const auto& [layout, mode] : {std::pair{"bx", _MULTI}, std::pair{"Ax", _MULTI}, std::pair{"ax", _TAIL}})
    ASSERT_TRUE(list->AddServerHexToList(layout, mode));
  std::vector<std::string> layouts;
  for (int i = 0; i < list->Count(); ++i) layouts.push_back(BytesToText(list->GetESCLayout(i)));
  // Layouts compare without case, so bx sorts before VX_SIM_ESC; ax (_TAIL) comes before Ax
  // (_MULTI) only through the mode order.
  EXPECT_EQ(layouts, (std::vector<std::string>{"ax", "Ax", "bx", "VX_SIM_ESC", "VX_SIM_ESC"}));
}

TEST_F(FirmwareList, ServerLookupsAreThrottledPerLayoutAndMode) {
  auto list = MakeList();
  EXPECT_FALSE(list->AddServerHexToList("OTHER", _MULTI)); // not loaded yet: nothing asked
  ASSERT_TRUE(list->InitFirmware());
  EXPECT_FALSE(list->AddServerHexToList("X", _MULTI));          // a one-letter layout is never asked for
  EXPECT_FALSE(list->AddServerHexToList("VX_SIM_ESC", _MULTI)); // 32.7 and 32.8 are there already
  EXPECT_TRUE(FServer->Lookups.empty());

  FServer->Offered = {80};
  EXPECT_TRUE(list->AddServerHexToList("OTHER", _MULTI));
  // Both missing sub-revisions go into one lookup, 70 before 80; only 80 comes back.
  EXPECT_EQ(FServer->Lookups, (std::vector<std::vector<int>>{{70, 80}}));
  // Server entries are found by a description ending in ~sv.
  const int index = list->FindHexListIndexByDescripton("[Rev: 32.8] OTHER ~sv");
  ASSERT_GE(index, 0);
  EXPECT_EQ(list->GetServerFileName(index), "OTHER_Multi_32_8.Hex");

  FNow += kServerCheckIntervalMs - 1;
  EXPECT_FALSE(list->AddServerHexToList("OTHER", _MULTI)); // within 10 s: not asked
  list->AddServerHexToList("OTHER", _TAIL);                // another mode is asked
  EXPECT_EQ(FServer->Lookups.size(), 2u);
  // Exactly kServerCheckIntervalMs has now passed since the first OTHER/_MULTI lookup, and that is
  // enough for the next one.
  FNow += 1;
  list->AddServerHexToList("OTHER", _MULTI); // only 32.7 is missing now
  EXPECT_EQ(FServer->Lookups.back(), std::vector<int>{70});
  // Clearing the throttle lets the next lookup go out at once, with no time passing.
  list->ClearServerTimoutList();
  list->AddServerHexToList("OTHER", _MULTI);
  EXPECT_EQ(FServer->Lookups.size(), 4u);
}

TEST_F(FirmwareList, ServerImagesAreDownloadedOnceOrTheFailureIsShown) {
  auto list = MakeList();
  ASSERT_TRUE(list->InitFirmware());
  FServer->Offered = {70};
  ASSERT_TRUE(list->AddServerHexToList("OTHER", _MULTI));
  const int index = list->FindHexListIndexByFWRev(3270, TextToBytes("OTHER"), _MULTI);
  ASSERT_GE(index, 0);
  // Three bytes at 0x08002000 load as 0x2003 bytes: the image counts from 0x08000000, so the data
  // starts at offset 0x2000.
  FServer->Text = WriteIntelHex({{0x08002000, TBytes{1, 2, 3}}});
  EXPECT_EQ(list->LoadVornixHexResAsBinString(index).size(), 0x2003u);
  // The second load uses the kept bytes, so Downloads stays at 1.
  EXPECT_EQ(list->LoadVornixHexResAsBinString(index).size(), 0x2003u);
  EXPECT_EQ(FServer->Downloads, 1);
  EXPECT_FALSE(list->GetHexBytes(index).empty());

  // Dropping the kept bytes forces a new download. That download now fails, so the server's
  // message is shown as an error and the load gives an empty string.
  list->SetHexBytes(index, {});
  FServer->DownloadFails = true;
  test::TScriptedInteraction ui;
  ui.ExpectMessage(TMessageKind::mkError, "File not found");
  EXPECT_TRUE(list->LoadVornixHexResAsBinString(index).empty());
}

TEST_F(FirmwareList, AccessorsOutsideTheListGiveEmptyValues) {
  auto list = MakeList();
  ASSERT_TRUE(list->InitFirmware());
  EXPECT_EQ(list->GetFirmwareRev(list->Count()), 0);
  EXPECT_EQ(list->GetDescription(-1), "");
  EXPECT_TRUE(list->GetESCLayout(99).empty());
  EXPECT_EQ(list->FindHexListIndexByDescripton("[rev: 32.8] VX_SIM_ESC"), -1); // case matters
  // The layout is compared exactly as given, so a trailing space finds nothing.
  EXPECT_EQ(list->FindHexListIndexByFWRev(3280, TextToBytes("VX_SIM_ESC "), _MULTI), -1);
  EXPECT_EQ(TFirmwareHexFiles::BuildDescription(nullptr), "");
}

} // namespace
} // namespace vornix
