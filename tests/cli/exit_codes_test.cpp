// The exit code says what kind of end a run had: 0 done, 1 the operation
// failed (whatever was asked on the way), 2 a usage error or the run's own
// confirmation declined. One table over the ways a run ends.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "channels/channel_registry.h"
#include "firmware/server_settings.h"
#include "firmware/tools/demo_images.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"
#include "tests/cli/cli_run.h"
#include "tests/support/reference_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using test::TCliRun;
using ::testing::HasSubstr;

// The reference server with one answer for every status check.
class TServer {
public:
  explicit TServer(const std::string& token) : Pki(Dir.Path(), "ExitCodes") {
    const auto cert = Pki.IssueServerCert("server", "VornixSuite32 Update Service", "localhost", {"IP:127.0.0.1"});
    const std::string settings = Dir.File("server.ini");
    Server = std::make_unique<vornix::test::TReferenceServer>(
        std::vector<std::string>{"--cert", cert.CertFile, "--cert-key", cert.KeyFile, "--key", std::string(64, 'a'), "--token",
                                 token, "--write-client-settings", settings, "--ca-file", Pki.CAFile()});
    setenv(kServerSettingsEnv, settings.c_str(), 1);
  }
  ~TServer() { unsetenv(kServerSettingsEnv); }

private:
  vornix::test::TTempDir Dir;
  vornix::test::TTestPki Pki;
  std::unique_ptr<vornix::test::TReferenceServer> Server;
};

struct TCase {
  const char* What;
  int Code;
  const char* Says; // on stderr
  // Prepares the home and the device; gives the arguments after --home.
  std::function<std::vector<std::string>(const vornix::test::TTempDir&, TSimEsc&)> Args;
  const char* ServerToken = nullptr; // a server for the run, answering this
};

std::string DemoHex(const vornix::test::TTempDir& home, const std::string& name, std::size_t keep = std::string::npos) {
  const std::string text = DemonstrationImage(0x3306, 3280).HexText;
  vornix::test::WriteFileText(home.File(name), text.substr(0, keep));
  return home.File(name);
}

TEST(ExitCodes, EachKindOfEndHasItsCode) {
  const TCase cases[] = {
      {"done", 0, "", [](auto& home, auto&) { return std::vector<std::string>{"hex", "info", DemoHex(home, "a.hex")}; }},
      {"unknown command", 2, "unknown command", [](auto&, auto&) { return std::vector<std::string>{"frobnicate"}; }},
      {"declined overwrite", 2, "already exists",
       [](auto& home, auto&) {
         vornix::test::WriteFileText(home.File("out.bin"), "mine");
         return std::vector<std::string>{"hex", "bin", DemoHex(home, "a.hex"), "-o", home.File("out.bin")};
       }},
      // Cut in the middle of a record: the reader reports it and ends the run.
      {"truncated HEX file to flash", 1, "Hex File Read Error",
       [](auto& home, auto&) {
         return std::vector<std::string>{"-i", "usbcom", "-p", "sim:esc", "flash", DemoHex(home, "cut.hex", 1000)};
       }},
      {"truncated HEX file to convert", 1, "Hex File Read Error",
       [](auto& home, auto&) {
         return std::vector<std::string>{"hex", "bin", DemoHex(home, "cut.hex", 1000), "-o", home.File("cut.bin")};
       }},
      // Worn flash: the settings page is erased and then not written; the write fails, and
      // the question whether to flash the ESC gets the safe No.
      {"write failure, then a declined question", 1, "Do you want to try to flash",
       [](auto&, TSimEsc& esc) {
         esc.SetFault(TSimEscFault::ProgramFails);
         return std::vector<std::string>{"-i", "usbcom", "-p", "sim:esc", "set", "Eep_Pgm_Rampup_Pwr=70"};
       }},
      {"server refuses flashing", 1, "Flashing is not allowed without the server's permission.",
       [](auto&, auto&) {
         return std::vector<std::string>{"-i", "usbcom", "-p", "sim:esc", "flash", "--rev", "32.8"};
       },
       "UPDATE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    vornix::test::TTempDir home;
    auto esc = std::make_shared<TSimEsc>();
    RegisterSimLine("sim:esc", std::make_shared<TSimLine>(esc, TSimFaults{}, true), true);
    std::unique_ptr<TServer> server;
    if (c.ServerToken) server = std::make_unique<TServer>(c.ServerToken);
    std::vector<std::string> args = {"--home", home.Path()};
    for (const std::string& a : c.Args(home, *esc)) args.push_back(a);
    const TCliRun run = RunVornix(args);
    UnregisterSimPort("sim:esc");
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_THAT(run.Err, HasSubstr(c.Says));
  }
}

} // namespace
} // namespace vornix::cli
