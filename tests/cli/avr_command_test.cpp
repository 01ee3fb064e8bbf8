/*
 * Runs the vornix avr subcommand against simulated STK500 bootloader boards, either the
 * sim:stk500v1 and sim:stk500v2 ports or a board on a pseudo-terminal, and checks exit codes and
 * output. The fixture writes a 300-byte pseudo-random image into a temporary home directory, and
 * Avr puts that home and "avr" before every argument list. The codes seen are 2 for usage errors
 * and unconfirmed writes, 1 for failures and 0 for success; with --json the result lands on
 * stdout.
 */
#include <gmock/gmock.h>

#include <fstream>
#include <random>

#include "sim/pty_host.h"
#include "sim/sim_stk500v1.h"
#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using ::testing::HasSubstr;

class AvrCommand : public ::testing::Test {
protected:
  AvrCommand() {
    // A fixed seed gives the same image on every run; each 32-bit draw is cut to its low byte.
    std::mt19937 random(9);
    Image.resize(300);
    for (auto& b : Image) b = static_cast<std::uint8_t>(random());
    // The stream closes when the constructor ends, so the image is on disk before any test reads
    // it.
    std::ofstream file(ImagePath, std::ios::binary);
    file.write(reinterpret_cast<const char*>(Image.data()), static_cast<std::streamsize>(Image.size()));
  }
  test::TCliRun Avr(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", Dir.Path(), "avr"});
    return RunVornix(args);
  }
  // Returns the first Image.size() bytes of flash, to compare what a run wrote or left alone.
  TBytes BoardStart(const TSimArduinoBoard& board) const {
    const TBytes flash = board.Flash();
    return TBytes(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(Image.size()));
  }

  vornix::test::TTempDir Dir;
  // Dir is declared first, so it already exists when ImagePath is built from it.
  std::string ImagePath = Dir.File("image.bin");
  TBytes Image;
};

TEST_F(AvrCommand, RefusesIncompleteOrWrongArguments) {
  // Holds only an end-of-file record: valid Intel HEX with no data, which flash rejects as holding
  // no image.
  vornix::test::WriteFileText(Dir.File("image.hex"), ":00000001FF\n");
  const std::vector<std::vector<std::string>> usage = {
      {"info", "-p", "sim:stk500v1"},
      {"info", "--protocol", "v3", "-p", "sim:stk500v1"},
      {"info", "--protocol", "v1"},
      {"info", "--protocol", "v1", "-p", "sim:stk500v1", ImagePath},
      {"flash", "--protocol", "v1", "-p", "sim:stk500v1"},
      {"verify", "--protocol", "v1", "-p", "sim:stk500v1", "--mcu", "STM32F051x6", ImagePath},
      {"erase", "--protocol", "v1", "-p", "sim:stk500v1"},
      {"--protocol", "v1", "-p", "sim:stk500v1"},
  };
  for (const auto& args : usage) EXPECT_EQ(Avr(args).Code, 2) << ::testing::PrintToString(args);
  auto r = Avr({"flash", "--protocol", "v1", "-p", "sim:stk500v1", "-y", Dir.File("image.hex")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("holds no image"));
  // A missing image file is a failure with code 1, not a usage error, whether it is .bin or .hex.
  r = Avr({"flash", "--protocol", "v1", "-p", "sim:stk500v1", "-y", Dir.File("missing.bin")});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(Avr({"flash", "--protocol", "v1", "-p", "sim:stk500v1", "-y", Dir.File("missing.hex")}).Code, 1);
}

TEST_F(AvrCommand, IdentifiesAndFlashesTheSimulatedBoards) {
  auto r = Avr({"info", "--protocol", "v1", "-p", "sim:stk500v1"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("Signature:  1E950F\n"));
  EXPECT_THAT(r.Out, HasSubstr("MCU:        ATmega328P\n"));
  EXPECT_THAT(r.Out, HasSubstr("Bootloader: 8.0\n"));

  r = Avr({"--json", "info", "--protocol", "v2", "-p", "sim:stk500v2"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("\"mcu\": \"ATmega2560\""));
  EXPECT_THAT(r.Out, HasSubstr("\"bootloader\": \"AVRISP_2\""));

  r = Avr({"flash", "--protocol", "v2", "-p", "sim:stk500v2", "--mcu", "m2560", "-y", ImagePath});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "300 bytes written and verified\n");

  // The same image as an Intel HEX file, 16 bytes a record.
  std::string hex;
  // Each record is a colon, a byte count, a 4-digit address, type 00, the data and a checksum that
  // makes all the record's bytes sum to zero mod 256. For the last record, at = 288 = 0x120 and n
  // = 12, so the sum starts at 12 + 1 + 0x20 = 45 before the data is added.
  for (std::size_t at = 0; at < Image.size(); at += 16) {
    const std::size_t n = std::min<std::size_t>(16, Image.size() - at);
    std::uint8_t sum = static_cast<std::uint8_t>(n + (at >> 8) + (at & 0xFF));
    char head[48];
    std::snprintf(head, sizeof head, ":%02zX%04zX00", n, at);
    hex += head;
    for (std::size_t i = 0; i < n; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02X", Image[at + i]);
      hex += byte;
      sum = static_cast<std::uint8_t>(sum + Image[at + i]);
    }
    char check[8];
    // Negating the byte sum and keeping the low byte gives the two's complement that the format
    // needs.
    std::snprintf(check, sizeof check, "%02X\n", static_cast<std::uint8_t>(-sum));
    hex += check;
  }
  // The upper-case extension still loads as HEX: the run reports 300 bytes, the data alone.
  vornix::test::WriteFileText(Dir.File("firmware.HEX"), hex + ":00000001FF\n");
  r = Avr({"flash", "--protocol", "v1", "-p", "sim:stk500v1", "-y", Dir.File("firmware.HEX")});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "300 bytes written and verified\n");

  // The board speaks the other protocol.
  r = Avr({"info", "--protocol", "v2", "-p", "sim:stk500v1"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("Failed to connect Device!"));
}

TEST_F(AvrCommand, FlashesAndVerifiesABoardOnAPseudoTerminalAfterItsChecks) {
  auto board = std::make_shared<TSimStk500v1>("m328p");
  TPtyHost host(board);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  const std::string port = host.SlavePath();
  const TBytes blank = BoardStart(*board);

  // Without --yes nobody can confirm: nothing is written.
  auto r = Avr({"flash", "--protocol", "v1", "-p", port, ImagePath});
  EXPECT_EQ(r.Code, 2) << r.Err;
  EXPECT_EQ(BoardStart(*board), blank);

  // The MCU check runs before any write: the wrong --mcu leaves the flash as it was.
  r = Avr({"flash", "--protocol", "v1", "-p", port, "--mcu", "m168", "-y", ImagePath});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("\"Arduino board\" should have a ATmega168 MCU on board.\nFound instead: ATmega328P. "
                               "Please check the settings!"));
  EXPECT_EQ(BoardStart(*board), blank);

  // --mcu takes the full name here and the short m2560 form above.
  r = Avr({"flash", "--protocol", "v1", "-p", port, "--mcu", "ATmega328P", "-y", ImagePath});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(BoardStart(*board), Image);
  r = Avr({"verify", "--protocol", "v1", "-p", port, ImagePath});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "300 bytes verified\n");

  // The bad cell at 0x0105 lies inside the 300-byte image, so verify fails there and reports the
  // address with a $ prefix.
  board->SetBadCell(0x0105);
  r = Avr({"--json", "verify", "--protocol", "v1", "-p", port, ImagePath});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Out, HasSubstr("\"message\": \"Verify failed at $0105\""));
  EXPECT_THAT(r.Out, HasSubstr("\"ok\": false"));
}

TEST(SimStk500Command, ServesTheBoardsWithTheirOptionsAndRefusesBadOnes) {
  vornix::test::TTempDir dir;
  auto r = RunVornix(
      {"--home", dir.Path(), "sim", "stk500v1", "--mcu", "m168", "--fault", "locked", "--bad-cell", "0x105", "--for", "0"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Err, HasSubstr("Simulated Arduino board (STK500 v1 bootloader) on /dev/pts/"));
  r = RunVornix({"--home", dir.Path(), "sim", "stk500v2", "--fault", "wrong-sequence", "--unplug-after", "5", "--for", "0"});
  EXPECT_EQ(r.Code, 0) << r.Err;

  r = RunVornix({"--home", dir.Path(), "ports"});
  EXPECT_THAT(r.Out, ::testing::ContainsRegex("sim:stk500v1 +Simulated Arduino board \\(STK500 v1 bootloader\\)\n"));
  EXPECT_THAT(r.Out, ::testing::ContainsRegex("sim:stk500v2 +Simulated Arduino board \\(STK500 v2 bootloader\\)\n"));

  // Each of these must be refused as a usage error, with code 2.
  const std::vector<std::vector<std::string>> bad = {
      {"stk500v1", "--mcu", "3306"},
      {"stk500v1", "--fault", "bad-checksum"},
      {"stk500v2", "--bad-cell", "0x40000"},
      {"stk500v2", "--rev", "101"},
      {"esc", "--bad-cell", "5"},
      {"stk500v1", "--mcu"},
  };
  for (const auto& options : bad) {
    std::vector<std::string> args = {"--home", dir.Path(), "sim", "--for", "0"};
    args.insert(args.end(), options.begin(), options.end());
    EXPECT_EQ(RunVornix(args).Code, 2) << ::testing::PrintToString(options);
  }
}

} // namespace
} // namespace vornix::cli
