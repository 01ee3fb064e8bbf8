/*
 * Runs the hex, firmware and update commands through RunVornix and checks their output, exit codes
 * and files. A fixture owns a temporary folder and writes demonstration images of a chosen
 * revision into it; the hex tests describe, convert and compare those files with the library's own
 * loader. The firmware-list test learns the firmware folder from "folders --json" and adds a loose
 * file beside what the container provides. The update test publishes the reference server's client
 * settings through kServerSettingsEnv, starts the server twice with different tokens, checks once
 * more after it is gone, and clears the variable only at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/file_read.h"
#include "base/product.h"
#include "firmware/hex_file.h"
#include "firmware/server_settings.h"
#include "firmware/tools/demo_images.h"
#include "tests/cli/cli_run.h"
#include "tests/support/reference_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace vornix::cli {
namespace {

using test::RunVornix;

class FirmwareCommands : public testing::Test {
protected:
  vornix::test::TTempDir FDir;
  // Writes the image as demo<rev>.hex in FDir and returns its path. A second call with the same
  // rev overwrites the same file.
  std::string Hex(int rev) {
    const std::string path = FDir.File("demo" + std::to_string(rev) + ".hex");
    vornix::test::WriteFileText(path, DemonstrationImage(0x3306, rev).HexText);
    return path;
  }
};

TEST_F(FirmwareCommands, HexInfoDescribesTheFile) {
  const std::string file = Hex(3280);
  auto run = RunVornix({"hex", "info", file});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_NE(run.Out.find("Origin: $08000000\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("Image size: 32768 bytes\n"), std::string::npos);
  EXPECT_NE(run.Out.find("Range: $08002000-$08002BFF\nRange: $08007C00-$08007FFF\n"), std::string::npos);
  EXPECT_NE(run.Out.find("Settings: layout VX_SIM_ESC, firmware 32.8, MCU STM32F051x6\n"), std::string::npos);

  run = RunVornix({"--json", "hex", "info", file});
  ASSERT_EQ(run.Code, 0);
  const auto doc = nlohmann::json::parse(run.Out);
  EXPECT_EQ(doc["size"], 32768);
  // This is the same origin the text output shows as $08000000.
  EXPECT_EQ(doc["origin"], 0x08000000);
  EXPECT_EQ(doc["types"]["data"], 256);
  EXPECT_EQ(doc["settings"]["firmware"], "32.8");
}

TEST_F(FirmwareCommands, HexBinWritesTheFlatImage) {
  const std::string file = Hex(3270);
  auto run = RunVornix({"hex", "bin", file, "-o", FDir.File("out.bin")});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, "32768 bytes written to " + FDir.File("out.bin") + "\n");
  // The flat image must equal, byte for byte, what LoadHexFileBinary makes of the same file.
  EXPECT_EQ(ReadFileBytes(FDir.File("out.bin")), LoadHexFileBinary(file));
}

TEST_F(FirmwareCommands, HexFailuresAndUsage) {
  // A data record that the reader rejects for its checksum, followed by an end record.
  vornix::test::WriteFileText(FDir.File("bad.hex"), ":0100000041BF\n:00000001FF\n");
  auto run = RunVornix({"hex", "info", FDir.File("bad.hex")});
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(run.Err.find("Hex File Read Error.\n\nChecksum error.\n\nOperation aborted"), std::string::npos) << run.Err;
  run = RunVornix({"hex", "info", FDir.File("missing.hex")});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Err, "Unable to read \"" + FDir.File("missing.hex") + "\": the file does not exist.\n");
  // An end record alone gives no data. The conversion fails with 1 and leaves no x.bin behind.
  vornix::test::WriteFileText(FDir.File("empty.hex"), ":00000001FF\n");
  EXPECT_EQ(RunVornix({"hex", "bin", FDir.File("empty.hex"), "-o", FDir.File("x.bin")}).Code, 1);
  EXPECT_FALSE(std::filesystem::exists(FDir.File("x.bin")));
  // Without -o, hex bin is a usage error, ending with 2.
  EXPECT_EQ(RunVornix({"hex", "bin", FDir.File("empty.hex")}).Code, 2);
  EXPECT_EQ(RunVornix({"hex"}).Code, 2);
}

TEST_F(FirmwareCommands, FirmwareListShowsContainerAndLooseFiles) {
  const std::string home = FDir.File("home");
  auto folders = RunVornix({"--home", home, "--json", "folders"});
  ASSERT_EQ(folders.Code, 0);
  // The folder path is used with "sub" appended directly, so the test relies on it ending in a
  // separator.
  const std::string external = nlohmann::json::parse(folders.Out)["firmware"];
  std::filesystem::create_directories(external + "sub");
  // An upper-case .HEX file in a subfolder must still be listed, and it comes first, ahead of the
  // container's images.
  vornix::test::WriteFileText(external + "sub/mine.HEX", DemonstrationImage(0x3306, 3281).HexText);

  auto run = RunVornix({"--home", home, "--json", "firmware", "list"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  const auto doc = nlohmann::json::parse(run.Out);
  // Three images: the loose file and the two from the container, revisions 32.8 and 32.7.
  ASSERT_EQ(doc["images"].size(), 3u);
  EXPECT_EQ(doc["images"][0]["description"], "[Rev: 32.81] VX_SIM_ESC ~");
  EXPECT_EQ(doc["images"][0]["source"], "file");
  EXPECT_EQ(doc["images"][0]["beta"], true);
  EXPECT_EQ(doc["images"][1]["description"], "[Rev: 32.8] VX_SIM_ESC");
  EXPECT_EQ(doc["images"][1]["source"], "container");
  EXPECT_EQ(doc["images"][2]["revision"], "32.7");

  run = RunVornix({"--home", home, "firmware", "list"});
  EXPECT_EQ(run.Out.substr(0, run.Out.find('\n')), "[Rev: 32.81] VX_SIM_ESC ~  Multi  file  beta  " + external + "sub/mine.HEX");
}

TEST_F(FirmwareCommands, UpdateCheckAsksTheServerInTheSettings) {
  vornix::test::TTestPki pki(FDir.Path(), "CliTest");
  const auto cert = pki.IssueServerCert("server", "VornixSuite32 Update Service", "localhost", {"IP:127.0.0.1"});
  const std::string key(64, 'a');
  const std::string settings = FDir.File("server.ini");
  const std::string home = FDir.File("home");
  // Set before the first server block, so all three checks read the same settings path.
  setenv(kServerSettingsEnv, settings.c_str(), 1);
  {
    vornix::test::TReferenceServer server({"--cert", cert.CertFile, "--cert-key", cert.KeyFile, "--key", key, "--token", "OK",
                                           "--write-client-settings", settings, "--ca-file", pki.CAFile()});
    auto run = RunVornix({"--home", home, "update", "check"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    // The message alone, not the server's token.
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "You are using the latest available version " + ProductVersionText() + " of " + ProductName() + "\n");
    // A successful check stamps LastTimeCheckedUpdate in the home's settings file.
    EXPECT_NE(vornix::test::ReadFileText(home + "/Settings/VornixSuite32.ini").find("LastTimeCheckedUpdate="), std::string::npos);
  }
  {
    vornix::test::TReferenceServer server({"--cert", cert.CertFile, "--cert-key", cert.KeyFile, "--key", key, "--token", "UPDATE",
                                           "--latest", "32813", "--write-client-settings", settings, "--ca-file", pki.CAFile()});
    auto run = RunVornix({"--home", home, "--json", "update", "check"});
    EXPECT_EQ(run.Code, 1);
    // With the token UPDATE the check ends with 1, and the JSON reports the token as "UPDATE>".
    EXPECT_EQ(nlohmann::json::parse(run.Out)["token"], "UPDATE>");
  }
  // The server has gone: the check fails with the message.
  auto run = RunVornix({"--home", home, "update", "check"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_NE(run.Err.find("Following Message received:\nUnable to establish server connection!"), std::string::npos) << run.Err;
  unsetenv(kServerSettingsEnv);
}

} // namespace
} // namespace vornix::cli
