/*
 * Checks the avr boards, files and make subcommands. They cover a table of Arduino board rows
 * chosen by index or by name, and the firmware files each row has per kind, 4way or 1wire. They
 * also cover make, which takes a row's first listed file unless --file names one, checks the MCU
 * and flashes a simulated board. The boards are the sim:stk500v1 port or STK500 v1/v2 simulations
 * on pseudo-terminals at each row's bootloader rate, and when avrdude is installed it reads each
 * image back as an outside check.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <sys/wait.h>

#include "firmware/hex_file.h"
#include "manager/arduino_boards.h"
#include "sim/pty_host.h"
#include "sim/sim_stk500v1.h"
#include "sim/sim_stk500v2.h"
#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using ::testing::HasSubstr;

// command -v exits 0 only when avrdude is on the path; its output is discarded.
bool HaveAvrdude() { return std::system("command -v avrdude >/dev/null 2>&1") == 0; }

class AvrMaker : public ::testing::Test {
protected:
  test::TCliRun Avr(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", Dir.Path(), "avr"});
    return RunVornix(args);
  }
  vornix::test::TTempDir Dir;
};

TEST_F(AvrMaker, ListsTheBoardsAndABoardsFilesInThePagesOrder) {
  auto r = Avr({"boards"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Expects 28 lines. Row indices start at 0, and --board 28 below is refused.
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 28);
  EXPECT_THAT(r.Out,
              HasSubstr(" 6  Mega 2560 or Mega ADK w/ ATmega2560          Mega_2560_ADK   m2560       16 MHz 115200  v2\n"));
  r = Avr({"--json", "boards"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("\"name\": \"Leonardo w/ ATmega32u4\""));
  EXPECT_THAT(r.Out, HasSubstr("\"protocol\": \"none\""));

  r = Avr({"files", "--board", "0", "--kind", "4way"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "4wArduino_m328p_multi_16_demo.hex\n4wArduino_m328p_16_demo.hex\n");
  // A row name matches regardless of case.
  r = Avr({"--json", "files", "--board", "NANO W/ ATMEGA328 (OLD BOOTLOADER)", "--kind", "1wire"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("\"files\": [\n    \"Arduino1Wire_Nano_328.hex\"\n  ]"));
  // Row 8 has no 4way file, so the output is empty.
  EXPECT_EQ(Avr({"files", "--board", "8", "--kind", "4way"}).Out, "");

  // Usage errors, code 2: a row past the end, an unknown kind, a missing --board or --kind, and an
  // option the subcommand does not take (--board on boards and info, --protocol on make).
  const std::vector<std::vector<std::string>> usage = {
      {"files", "--board", "28", "--kind", "4way"},
      {"files", "--board", "0", "--kind", "2way"},
      {"files", "--kind", "4way"},
      {"files", "--board", "0"},
      {"boards", "--board", "0"},
      {"make", "--board", "0", "--kind", "4way", "--protocol", "v1"},
      {"info", "--protocol", "v1", "-p", "sim:stk500v1", "--board", "0"},
  };
  for (const auto& args : usage) EXPECT_EQ(Avr(args).Code, 2) << ::testing::PrintToString(args);
}

TEST_F(AvrMaker, MakesTheListedBoardAndRefusesWithThePagesTexts) {
  auto r = Avr({"make", "--board", "0", "--kind", "4way"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("Please select a valid COM port first"));
  r = Avr({"--json", "make", "--board", "Leonardo w/ ATmega32u4", "--kind", "4way", "-p", "sim:stk500v1", "-y"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Out, HasSubstr("\"error\": \"Boards with: atmega32u4 are not supported yet.\""));
  r = Avr({"make", "--board", "0", "--kind", "4way", "-p", "sim:stk500v1", "--file", "other.hex", "-y"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("\"other.hex\" is not among the files for \"Uno w/ ATmega328\""));
  // The simulated board of the port list, in-process.
  r = Avr({"make", "--board", "Uno w/ ATmega328", "--kind", "1wire", "-p", "sim:stk500v1", "-y"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "\"Arduino Uno w/ ATmega328\" at sim:stk500v1 flashed with Arduino1Wire_Uno.hex\n");
  // Nobody to answer the question: nothing is written.
  r = Avr({"make", "--board", "0", "--kind", "4way", "-p", "sim:stk500v1"});
  EXPECT_EQ(r.Code, 2);
  // Without -y the question stays unanswered and the run ends with code 2. It names row 0's first
  // 4way file, the default when --file is absent.
  EXPECT_THAT(r.Err, HasSubstr("Flash \"Arduino\n\n\"Uno w/ ATmega328\" at sim:stk500v1 with:\n\n"
                               "4wArduino_m328p_multi_16_demo.hex?"));
}

TEST_F(AvrMaker, ANanoRowOnAnATmega168BoardIsRefused) {
  // An ATmega168 board at 57600 baud against row 3, which expects an ATmega328P. The check refuses
  // it before writing, so the flash stays blank.
  auto board = std::make_shared<TSimStk500v1>("m168");
  board->SetBootloaderBaud(57600);
  TPtyHost host(board);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  const TBytes blank = board->Flash();
  auto r = Avr({"--json", "make", "--board", "3", "--kind", "4way", "-p", host.SlavePath(), "-y"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("\"Arduino Nano w/ ATmega328 (old Bootloader)\" should have a ATmega328P MCU on board.\n"
                               "Found instead: ATmega168. Please check the settings!\nArduino flash FAILED!\n"));
  EXPECT_THAT(r.Out, HasSubstr("\"ok\": false"));
  EXPECT_EQ(board->Flash(), blank);
}

// `vornix avr make` writes each board the simulation plays over a
// pseudo-terminal at the bootloader's rate; avrdude, a client written
// elsewhere, then reads the image back from the board.
TEST_F(AvrMaker, MakesEveryKindOfBoardOverAPseudoTerminalAndAvrdudeReadsItBack) {
  // Holds the row index into ArduinoBoards, the MCU for both the simulation and avrdude -p, and
  // the avrdude programmer name.
  struct TCase {
    int Row;
    const char* Mcu;
    const char* AvrdudeProgrammer;
  };
  const bool avrdude = HaveAvrdude();
  for (const TCase c : {TCase{0, "m328p", "arduino"}, TCase{2, "m168", "arduino"}, TCase{25, "m8", "arduino"},
                        TCase{7, "m1280", "arduino"}, TCase{6, "m2560", "wiring"}}) {
    const TArduinoBoard& row = ArduinoBoards()[static_cast<std::size_t>(c.Row)];
    for (const char* kind : {"4way", "1wire"}) {
      SCOPED_TRACE(std::string(row.Name) + " " + kind);
      std::shared_ptr<TSimArduinoBoard> board;
      // The row's protocol picks the simulation: STK500 v2 for v2 rows, v1 for the rest.
      if (row.Protocol == apStk500v2) board = std::make_shared<TSimStk500v2>(c.Mcu);
      else board = std::make_shared<TSimStk500v1>(c.Mcu);
      // The board runs at the row's baud, the rate that make and avrdude must use.
      board->SetBootloaderBaud(row.Baud);
      TPtyHost host(board, {}, true);
      std::string error;
      ASSERT_TRUE(host.Start(&error)) << error;
      auto r = Avr({"--json", "make", "--board", std::to_string(c.Row), "--kind", kind, "-p", host.SlavePath(), "-y"});
      ASSERT_EQ(r.Code, 0) << r.Err;
      // The expected file is the first one listed for the row and kind, the one make reports; its
      // image must sit at the start of flash.
      const auto files = ListArduinoFirmwareFiles(ArduinoFirmwareFolder(*kind == '4' ? ifk4Way : ifk1Wire), row,
                                                  *kind == '4' ? ifk4Way : ifk1Wire);
      ASSERT_FALSE(files.empty());
      EXPECT_THAT(r.Out, HasSubstr("\"file\": \"" + std::filesystem::path(files.front()).filename().string() + "\""));
      const TBytes image = LoadHexFileBinary(files.front());
      const TBytes flash = board->Flash();
      EXPECT_EQ(TBytes(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(image.size())), image);
      if (!avrdude) continue;
      const std::string log = Dir.File("avrdude.log");
      // timeout 120 bounds a hung avrdude. -U flash:v:file:i verifies flash against the Intel HEX
      // file, and all output goes to the log.
      const std::string command = std::string("timeout 120 avrdude -c ") + c.AvrdudeProgrammer + " -p " + c.Mcu + " -P " +
                                  host.SlavePath() + " -b " + std::to_string(row.Baud) + " -U flash:v:" + files.front() + ":i >" +
                                  log + " 2>&1";
      const int status = std::system(command.c_str());
      // WIFEXITED is false when the process ended by a signal; in that case the exit status would
      // mean nothing.
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << vornix::test::ReadFileText(log);
      EXPECT_THAT(vornix::test::ReadFileText(log), HasSubstr(std::to_string(image.size()) + " bytes of flash verified"));
    }
  }
  // The skip comes after the loop, so the vornix side of every case still runs.
  if (!avrdude) GTEST_SKIP() << "avrdude is not installed (scripts/setup installs it): no independent read-back";
}

} // namespace
} // namespace vornix::cli
