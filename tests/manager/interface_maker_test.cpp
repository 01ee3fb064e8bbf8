/*
 * Tests the Arduino board table and the maker that turns a board into an interface. The first
 * tests check each board's firmware file patterns and the listings they produce from a temporary
 * folder, the order of "multi" files, a missing folder, and board lookup by row or name. The
 * fixture serves a simulated STK500 board on an in-process line registered under a port name, and
 * the maker's own port selects it by that name. The fixture tests then drive MakeInterface with
 * scripted answers and check the written flash, the refusals that leave the board untouched, and
 * that the port ends closed.
 */
#include <gmock/gmock.h>

#include <filesystem>

#include "base/silent_abort.h"
#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "firmware/hex_file.h"
#include "firmware/tools/hex_writer.h"
#include "manager/arduino_boards.h"
#include "manager/interface_maker.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_stk500v1.h"
#include "sim/sim_stk500v2.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using test::TScriptedInteraction;
using ::testing::ElementsAreArray;

// Keeps the listing's order but drops the folder, so expected lists can be written as bare file
// names.
std::vector<std::string> Names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) names.push_back(fs::path(p).filename().string());
  return names;
}

// Every board against one folder per kind holding a file for each clock and
// MCU, one in other letters, a "multi" file, subfolders named like files, and
// strangers.
TEST(ArduinoBoards, PatternsAndListsOfEveryBoard) {
  test::TTempDir dir;
  const std::string four = dir.File("4w/"), one = dir.File("1w/");
  // A folder named like a matching m328p 16 file: the m328p rows still list two files, so folders
  // are skipped, and the file inside it shows listing does not recurse.
  fs::create_directories(four + "4wArduino_m328p_16_sub.hex");
  // A folder under the Fio file's name is why the Fio row lists nothing.
  fs::create_directories(one + "Arduino1Wire_Fio.hex");
  // The .bin and readme.txt never appear in a list, and the upper-case NANO file is found by the
  // Nano pattern, so matching ignores case.
  for (const char* name :
       {"4wArduino_m328p_16_a.hex", "4wArduino_m328p_8_a.hex", "4WARDUINO_NANO_16_b.HEX", "4wArduino_m168_16_x.hex",
        "4wArduino_m168_8_x.hex", "4wArduino_m2560_16_x.hex", "4wArduino_m1280_16_x.hex", "4wArduino_m8_16_x.hex",
        "4wArduino_m32u4_16_x.hex", "4wArduino_m328p_multi_16_z.hex", "4wArduino_m328p_16_a.bin", "readme.txt"})
    test::WriteFileText(four + name, "");
  test::WriteFileText(four + "4wArduino_m328p_16_sub.hex/4wArduino_m328p_16_deep.hex", "");
  // The .bak file is not listed even for the Uno, so the name must end in .hex; the lower-case
  // nano file shows case is ignored here too.
  for (const char* name :
       {"Arduino1Wire_Uno.hex", "arduino1wire_nano_328.HEX", "Arduino1Wire_Mega_2560_ADK.hex", "Arduino1Wire_Uno.hex.bak"})
    test::WriteFileText(one + name, "");

  // One row per board, in the order of ArduinoBoards(), because the loop pairs rows[i] with board
  // i.
  struct TRow {
    const char* Pattern4Way;
    std::vector<std::string> Files4Way;
    const char* Pattern1Wire;
    std::vector<std::string> Files1Wire;
  };
  // The multi file comes before the plain one; "m328p*_16_*" matches it with "_multi" taken by the
  // first star.
  const std::vector<std::string> m328p16 = {"4wArduino_m328p_multi_16_z.hex", "4wArduino_m328p_16_a.hex"};
  const std::vector<std::string> m328p8 = {"4wArduino_m328p_8_a.hex"}, m168_16 = {"4wArduino_m168_16_x.hex"},
                                 m168_8 = {"4wArduino_m168_8_x.hex"}, nano = {"4WARDUINO_NANO_16_b.HEX"},
                                 m32u4 = {"4wArduino_m32u4_16_x.hex"}, none;
  // Rows 3 and 4 are identical, and the LilyPad USB row's 8 MHz m32u4 pattern matches no file,
  // giving an empty list.
  const TRow rows[28] = {
      {"4wArduino_m328p*_16_*.hex", m328p16, "Arduino1Wire_Uno.hex", {"Arduino1Wire_Uno.hex"}},
      {"4wArduino_m328p*_16_*.hex", m328p16, "Arduino1Wire_Due_328.hex", none},
      {"4wArduino_m168*_16_*.hex", m168_16, "Arduino1Wire_Dieci_Due_168.hex", none},
      {"4wArduino_Nano*_16_*.hex", nano, "Arduino1Wire_Nano_328.hex", {"arduino1wire_nano_328.HEX"}},
      {"4wArduino_Nano*_16_*.hex", nano, "Arduino1Wire_Nano_328.hex", {"arduino1wire_nano_328.HEX"}},
      {"4wArduino_m168*_16_*.hex", m168_16, "Arduino1Wire_Nano_168.hex", none},
      {"4wArduino_m2560*_16_*.hex",
       {"4wArduino_m2560_16_x.hex"},
       "Arduino1Wire_Mega_2560_ADK.hex",
       {"Arduino1Wire_Mega_2560_ADK.hex"}},
      {"4wArduino_m1280*_16_*.hex", {"4wArduino_m1280_16_x.hex"}, "Arduino1Wire_Mega_1280.hex", none},
      {"4wArduino_m32u4*_16_*.hex", m32u4, "Arduino1Wire_Leonardo.hex", none},
      {"4wArduino_m32u4*_16_*.hex", m32u4, "Arduino1Wire_Esplora.hex", none},
      {"4wArduino_m32u4*_16_*.hex", m32u4, "Arduino1Wire_Micro.hex", none},
      {"4wArduino_m328p*_16_*.hex", m328p16, "Arduino1Wire_Mini_328.hex", none},
      {"4wArduino_m168*_16_*.hex", m168_16, "Arduino1Wire_Mini_168.hex", none},
      {"4wArduino_m328p*_16_*.hex", m328p16, "Arduino1Wire_Ethernet.hex", none},
      {"4wArduino_m328p*_8_*.hex", m328p8, "Arduino1Wire_Fio.hex", none},
      {"4wArduino_m328p*_16_*.hex", m328p16, "Arduino1Wire_BT_328.hex", none},
      {"4wArduino_m168*_16_*.hex", m168_16, "Arduino1Wire_BT_168.hex", none},
      {"4wArduino_m32u4*_8_*.hex", none, "Arduino1Wire_LilyPad_USB.hex", none},
      {"4wArduino_m328p*_8_*.hex", m328p8, "Arduino1Wire_LilyPad_328.hex", none},
      {"4wArduino_m168*_8_*.hex", m168_8, "Arduino1Wire_LilyPad_168.hex", none},
      {"4wArduino_m328p*_16_*.hex", m328p16, "Arduino1Wire_ProMini_328_16.hex", none},
      {"4wArduino_m168*_16_*.hex", m168_16, "Arduino1Wire_ProMini_168_16.hex", none},
      {"4wArduino_m328p*_8_*.hex", m328p8, "Arduino1Wire_ProMini_328_8.hex", none},
      {"4wArduino_m168*_8_*.hex", m168_8, "Arduino1Wire_ProMini_168_8.hex", none},
      {"4wArduino_m168*_16_*.hex", m168_16, "Arduino1Wire_NG_168.hex", none},
      {"4wArduino_m8*_16_*.hex", {"4wArduino_m8_16_x.hex"}, "Arduino1Wire_NG-m8.hex", none},
      {"4wArduino_m32u4*_16_*.hex", m32u4, "Arduino1Wire_RobotControl.hex", none},
      {"4wArduino_m32u4*_16_*.hex", m32u4, "Arduino1Wire_RobotMotor.hex", none},
  };
  // The loop below assumes exactly 28 boards, so the count is checked first and the test stops if
  // it differs.
  ASSERT_EQ(ArduinoBoards().size(), 28u);
  for (std::size_t i = 0; i < 28; ++i) {
    const TArduinoBoard& board = ArduinoBoards()[i];
    SCOPED_TRACE(board.Name);
    EXPECT_EQ(ArduinoFirmwarePattern(board, ifk4Way), rows[i].Pattern4Way);
    EXPECT_EQ(ArduinoFirmwarePattern(board, ifk1Wire), rows[i].Pattern1Wire);
    EXPECT_THAT(Names(ListArduinoFirmwareFiles(four, board, ifk4Way)), ElementsAreArray(rows[i].Files4Way));
    EXPECT_THAT(Names(ListArduinoFirmwareFiles(one, board, ifk1Wire)), ElementsAreArray(rows[i].Files1Wire));
  }
  // Full paths in the folder given.
  EXPECT_EQ(ListArduinoFirmwareFiles(one, ArduinoBoards()[0], ifk1Wire).front(), one + "Arduino1Wire_Uno.hex");
}

// Only "multi" is moved forward, even in capitals; the other files keep the listing's order (b
// before a) and are not sorted.
TEST(ArduinoBoards, MultiComesFirstWhereverTheListingPutsIt) {
  const TArduinoBoard& uno = ArduinoBoards()[0];
  // The "/f" folder need not exist, since the names are given as a listing rather than read from
  // disk.
  EXPECT_THAT(
      Names(SelectArduinoFirmwareFiles(
          "/f", {"4wArduino_m328p_16_b.hex", "4wArduino_m328p_16_a.hex", "4wArduino_m328p_MULTI_16_c.hex"}, uno, ifk4Way)),
      ElementsAreArray({"4wArduino_m328p_MULTI_16_c.hex", "4wArduino_m328p_16_b.hex", "4wArduino_m328p_16_a.hex"}));
}

TEST(ArduinoBoards, AMissingFolderListsNothing) {
  TScriptedInteraction user; // no box expected
  // A folder that is not there gives an empty list rather than an error.
  EXPECT_TRUE(ListArduinoFirmwareFiles("/nonexistent/vornix/Arduino4w-if/", ArduinoBoards()[0], ifk4Way).empty());
}

// Rows are plain decimal text from 0 to 27; names must match a whole board name but ignore case.
TEST(ArduinoBoards, FindsBoardsByRowOrName) {
  EXPECT_EQ(FindArduinoBoard("0"), 0);
  EXPECT_EQ(FindArduinoBoard("27"), 27);
  EXPECT_EQ(FindArduinoBoard("mega (atmega1280)"), 7);
  // Out of range, negative, empty, a partial name and leading zeros all give -1.
  for (const char* bad : {"28", "-1", "", "Mega", "007"}) EXPECT_EQ(FindArduinoBoard(bad), -1) << bad;
}

// A simulated board on an in-process line with a virtual clock, reached by
// the maker's own port as a person's choice of port would.
class InterfaceMaker : public ::testing::Test {
protected:
  // Registers the line under kPort and selects it by name, so each test must serve a board before
  // the maker can reach it.
  void Serve(TSimDevicePtr board) {
    Line = std::make_shared<TSimLine>(std::move(board), TSimFaults{}, true);
    RegisterSimLine(kPort, Line);
    Maker.ComPort().SelectPortByName(kPort);
  }
  // Unregistering here covers tests that stop early; unregistering a port that is already gone is
  // done routinely at the end of each round in the loop test.
  ~InterfaceMaker() override { UnregisterSimPort(kPort); }
  static std::string DemoFolder(TInterfaceFirmwareKind kind) {
    // The demonstration files live under the build's binary folder, one subfolder per kind.
    return std::string(VORNIX_BIN_DIR) + (kind == ifk4Way ? "/Interfaces/Arduino4w-if/" : "/Interfaces/Arduino1Wire/");
  }
  // Returns the first n bytes of the board's flash; n must not exceed the flash size.
  static TBytes Start(const TSimArduinoBoard& board, std::size_t n) {
    const TBytes flash = board.Flash();
    return TBytes(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(n));
  }
  TMakeInterfaceRequest Request(int row, const std::string& file) const {
    // The baud text is the board's own table rate, matching the rate the simulation's bootloader
    // is set to.
    return {row, ifk4Way, file, std::to_string(ArduinoBoards()[static_cast<std::size_t>(row)].Baud)};
  }
  std::string Question(int row, const std::string& file) const {
    // The "\\n" pairs are a backslash and an n, not newlines, so the maker's box text must hold
    // them the same way.
    return "Flash \"Arduino\\n\\n\"" + std::string(ArduinoBoards()[static_cast<std::size_t>(row)].Name) + "\" at " + kPort +
           " with:\\n\\n" + fs::path(file).filename().string() + "?";
  }

  static constexpr const char* kPort = "sim:maker-board";
  test::TTempDir Dir;
  TSimLinePtr Line;
  TInterfaceMaker Maker;
};

// Each board the simulation plays, at its bootloader's rate, made both kinds
// of interface from the demonstration files the build writes.
TEST_F(InterfaceMaker, WritesBothKindsIntoEveryKindOfBoard) {
  struct TCase {
    int Row;
    const char* Mcu;
  };
  // One row per bootloader protocol and MCU the simulation plays; the board's protocol picks the
  // v1 or v2 simulation below.
  for (const TCase c : {TCase{0, "m328p"}, TCase{2, "m168"}, TCase{25, "m8"}, TCase{7, "m1280"}, TCase{6, "m2560"}}) {
    const TArduinoBoard& board = ArduinoBoards()[static_cast<std::size_t>(c.Row)];
    for (TInterfaceFirmwareKind kind : {ifk4Way, ifk1Wire}) {
      SCOPED_TRACE(std::string(board.Name) + " " + InterfaceFirmwareKindName(kind));
      std::shared_ptr<TSimArduinoBoard> sim;
      if (board.Protocol == apStk500v2) sim = std::make_shared<TSimStk500v2>(c.Mcu);
      else sim = std::make_shared<TSimStk500v1>(c.Mcu);
      sim->SetBootloaderBaud(board.Baud);
      Serve(sim);
      // Takes the first file the listing gives, which is a multi file whenever one exists.
      const auto files = ListArduinoFirmwareFiles(DemoFolder(kind), board, kind);
      ASSERT_FALSE(files.empty());
      TMakeInterfaceRequest request = Request(c.Row, files.front());
      // Request always sets the 4-way kind, so it is replaced for the 1-wire round.
      request.Kind = kind;
      TScriptedInteraction user;
      // The person says yes to the flash, then gets the success box naming the interface type to
      // pick for the kind just made.
      user.ExpectQuestion(TQuestionKind::qkYesNo, Question(c.Row, files.front()), true)
          .ExpectMessage(TMessageKind::mkInfo,
                         std::string("Arduino flashed sucsessfully.\\n\\n") +
                             (kind == ifk4Way ? "Please select \"Vornix32 Bootloader (4way-if)\" Interface."
                                              : "Please select \"Vornix32 Bootloader (USB/Com)\" Interface."));
      EXPECT_TRUE(Maker.MakeInterface(request));
      const TBytes image = LoadHexFileBinary(files.front());
      // The image is expected at the start of flash, byte for byte up to its length.
      EXPECT_EQ(Start(*sim, image.size()), image);
      EXPECT_FALSE(Maker.ComPort().Connected());
      // Frees the port name so the next round's Serve can register a new board under it.
      UnregisterSimPort(kPort);
    }
  }
}

TEST_F(InterfaceMaker, ANanoRowOnAnATmega168IsRefusedAndLeftUntouched) {
  auto sim = std::make_shared<TSimStk500v1>("m168");
  sim->SetBootloaderBaud(57600);
  Serve(sim);
  // The first 256 bytes are kept to show the refusal writes nothing.
  const TBytes blank = Start(*sim, 256);
  const auto files = ListArduinoFirmwareFiles(DemoFolder(ifk4Way), ArduinoBoards()[3], ifk4Way);
  ASSERT_FALSE(files.empty());
  TScriptedInteraction user;
  user.ExpectQuestion(TQuestionKind::qkYesNo, Question(3, files.front()), true)
      .ExpectMessage(TMessageKind::mkError, "\"Arduino Nano w/ ATmega328 (old Bootloader)\" should have a ATmega328P MCU on "
                                            "board.\\nFound instead: ATmega168. Please check the settings!")
      .ExpectMessage(TMessageKind::mkError, "Arduino flash FAILED!");
  // Row 3 expects an ATmega328P, but the board reports an ATmega168, so the maker fails after the
  // signature check.
  EXPECT_FALSE(Maker.MakeInterface(Request(3, files.front())));
  EXPECT_EQ(Start(*sim, 256), blank);
  EXPECT_FALSE(Maker.ComPort().Connected());
  // No "program" step reaches the board at all, not just none in the first 256 bytes.
  for (const auto& op : sim->Journal()) EXPECT_NE(op.Op, "program");
}

TEST_F(InterfaceMaker, RefusesWhatCannotBeWrittenBeforeThePortOpens) {
  auto sim = std::make_shared<TSimStk500v1>("m328p");
  const std::string good = Dir.File("good.hex"), empty = Dir.File("empty.hex"), big = Dir.File("big.hex"),
                    leonardo = Dir.File("4wArduino_m32u4_16_x.hex");
  // Both images are 64 bytes at address 0; the second is named to match the m32u4 pattern so row 8
  // finds a file.
  test::WriteFileText(good, WriteIntelHex({{0, TBytes(64, 0x11)}}));
  test::WriteFileText(leonardo, WriteIntelHex({{0, TBytes(64, 0x11)}}));
  // Holds only an end-of-file record, so it parses to no image.
  test::WriteFileText(empty, ":00000001FF\n");
  // 32 * 1024 + 1 = 32769 bytes, one more than the ATmega328P's 32768, so the size check must
  // fail.
  test::WriteFileText(big, WriteIntelHex({{0, TBytes(32 * 1024 + 1, 0x22)}}));

  {
    // No port chosen yet.
    TScriptedInteraction user;
    user.ExpectMessage(TMessageKind::mkError, "Please select a valid COM port first");
    // Nothing is served yet, so the maker's port has no valid selection.
    EXPECT_FALSE(Maker.MakeInterface(Request(0, good)));
  }
  Serve(sim);
  TScriptedInteraction user;
  user.ExpectMessage(TMessageKind::mkError, "Internal Error");
  // A row below zero is not a board and gives the internal error box without asking.
  EXPECT_FALSE(Maker.MakeInterface(Request(-1, good)));
  user.ExpectMessage(TMessageKind::mkWarning, "Boards with: atmega32u4 are not supported yet.");
  // Row 8 is an ATmega32u4 board, refused by MCU before the file is even looked at.
  EXPECT_FALSE(Maker.MakeInterface(Request(8, "")));
  user.ExpectMessage(TMessageKind::mkWarning, "No firmware file found for \"Uno w/ ATmega328\"");
  // An empty file name on a supported board gives a warning, not a question.
  EXPECT_FALSE(Maker.MakeInterface(Request(0, "")));
  user.ExpectMessage(TMessageKind::mkError, "The firmware file \"" + Dir.File("gone.hex") + "\" is no longer there.");
  EXPECT_FALSE(Maker.MakeInterface(Request(0, Dir.File("gone.hex"))));
  user.ExpectQuestion(TQuestionKind::qkYesNo, Question(0, good), false);
  // Saying no fails the action and sets Declined; the next action, answered yes, clears it again.
  EXPECT_FALSE(Maker.MakeInterface(Request(0, good)));
  EXPECT_TRUE(Maker.Declined());
  user.ExpectQuestion(TQuestionKind::qkYesNo, Question(0, empty), true)
      .ExpectMessage(TMessageKind::mkError, "\"empty.hex\" holds no image");
  EXPECT_FALSE(Maker.MakeInterface(Request(0, empty)));
  EXPECT_FALSE(Maker.Declined());
  user.ExpectQuestion(TQuestionKind::qkYesNo, Question(0, big), true)
      .ExpectMessage(TMessageKind::mkError,
                     "\"big.hex\" holds 32769 bytes, more than the 32768 bytes of flash of the ATmega328P");
  EXPECT_FALSE(Maker.MakeInterface(Request(0, big)));
  TMakeInterfaceRequest badBaud = Request(0, good);
  // Text that does not parse fully as a number is refused after the yes, before any flashing.
  badBaud.BaudText = "115200x";
  user.ExpectQuestion(TQuestionKind::qkYesNo, Question(0, good), true)
      .ExpectMessage(TMessageKind::mkError, "\"115200x\" is no baud rate");
  EXPECT_FALSE(Maker.MakeInterface(badBaud));
  // A board without a bootloader the maker speaks fails with a file too.
  user.ExpectQuestion(TQuestionKind::qkYesNo, Question(8, leonardo), true)
      .ExpectMessage(TMessageKind::mkError, "Arduino flash FAILED!");
  // With a file given, row 8 gets as far as the question and then fails without the unsupported
  // warning seen above.
  EXPECT_FALSE(Maker.MakeInterface(Request(8, leonardo)));
  user.Verify();
  // Every refusal above happens before any step beyond a reset reaches the board.
  for (const auto& op : sim->Journal()) EXPECT_EQ(op.Op, "reset") << "the board was talked to";
  EXPECT_FALSE(Maker.ComPort().Connected());
}

TEST_F(InterfaceMaker, ABrokenHexFileEndsTheActionWithThePortClosed) {
  // Says yes and keeps the boxes: the reader's own texts are its business.
  struct TYesUser : TUserInteraction {
    // Keeps every message text in order, so the reader's error can be found without scripting its
    // exact wording.
    std::vector<std::string> Boxes;
    void ShowMessage(TMessageKind, const std::string& text) override { Boxes.push_back(text); }
    bool Ask(TQuestionKind, const std::string&) override { return true; }
    bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
  } yes;
  // Installs this user for the scope, so every box and question in the action goes to it.
  TUserInteractionScope scope(yes);
  Serve(std::make_shared<TSimStk500v1>("m328p"));
  const std::string broken = Dir.File("broken.hex");
  // Two records, the first of which the hex reader rejects.
  test::WriteFileText(broken, ":0100000000FE\n:00000001FF\n");
  // A hex read error ends the action by throwing ESilentAbort rather than returning false.
  EXPECT_THROW(Maker.MakeInterface(Request(0, broken)), ESilentAbort);
  ASSERT_FALSE(yes.Boxes.empty());
  EXPECT_THAT(yes.Boxes.front(), ::testing::HasSubstr("Hex File Read Error."));
  // The port is closed even though the action ended by an exception.
  EXPECT_FALSE(Maker.ComPort().Connected());
}

} // namespace
} // namespace vornix
