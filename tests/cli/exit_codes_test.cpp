// The exit code says what kind of end a run had: 0 done, 1 the operation
// failed (whatever was asked on the way), 2 a usage error or the run's own
// confirmation declined. One table over the commands and the ways a run
// ends; with --json each run prints one document, and a failed one says so
// with its reason.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "channels/channel_registry.h"
#include "firmware/server_settings.h"
#include "firmware/tools/demo_images.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"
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
  // Dir is declared before Pki, so it is built first and Pki can use Dir.Path(). The constructor
  // issues a server certificate, starts the reference server answering with the given token, and
  // has it write the client settings file.
  explicit TServer(const std::string& token) : Pki(Dir.Path(), "ExitCodes") {
    const auto cert = Pki.IssueServerCert("server", "VornixSuite32 Update Service", "localhost", {"IP:127.0.0.1"});
    const std::string settings = Dir.File("server.ini");
    Server = std::make_unique<vornix::test::TReferenceServer>(
        std::vector<std::string>{"--cert", cert.CertFile, "--cert-key", cert.KeyFile, "--key", std::string(64, 'a'), "--token",
                                 token, "--write-client-settings", settings, "--ca-file", Pki.CAFile()});
    // The last argument 1 overwrites any value already set, so runs in this process are pointed at
    // this server's settings.
    setenv(kServerSettingsEnv, settings.c_str(), 1);
  }
  // Clearing the variable lets later rows without a ServerToken run with no server settings. The
  // members are then destroyed in reverse order, so the server stops before Pki and Dir go.
  ~TServer() { unsetenv(kServerSettingsEnv); }

private:
  vornix::test::TTempDir Dir;
  vornix::test::TTestPki Pki;
  // Held by pointer so it can be started in the body, once the certificate and the settings path
  // exist.
  std::unique_ptr<vornix::test::TReferenceServer> Server;
};

// One row of the table: a label for the trace, the expected exit code, and a substring that must
// appear on stderr and, with --json, in the document's "error".
struct TCase {
  const char* What;
  int Code;
  const char* Says; // on stderr
  // Prepares the home and the device; gives the arguments after --home.
  std::function<std::vector<std::string>(const vornix::test::TTempDir&, TSimEsc&)> Args;
  // Rows that need a server give the token as the fifth initializer; rows without one leave
  // nullptr, and no server is started.
  const char* ServerToken = nullptr; // a server for the run, answering this
  // Only the passthrough row overrides it, with "btfl-no4way".
  const char* FcProfile = "btfl";    // of the controller behind sim:fc
};

// Writes the demonstration image's hex text to name in home and returns the path. With keep left
// at npos, substr keeps the whole text; with 1000, only the first 1000 characters are written, and
// the rows treat that as a file cut inside a record.
std::string DemoHex(const vornix::test::TTempDir& home, const std::string& name, std::size_t keep = std::string::npos) {
  const std::string text = DemonstrationImage(0x3306, 3280).HexText;
  vornix::test::WriteFileText(home.File(name), text.substr(0, keep));
  return home.File(name);
}

// Each row runs twice, plain and with --json, so that every way a run ends is checked in both
// output modes.
TEST(ExitCodes, EachKindOfEndHasItsCode) {
  const TCase cases[] = {
      {"done", 0, "", [](auto& home, auto&) { return std::vector<std::string>{"hex", "info", DemoHex(home, "a.hex")}; }},
      {"unknown command", 2, "unknown command", [](auto&, auto&) { return std::vector<std::string>{"frobnicate"}; }},
      {"declined overwrite", 2, "already exists",
       [](auto& home, auto&) {
         // The output file already exists and no -y is given, so the overwrite question gets its
         // default No and the run ends with 2.
         vornix::test::WriteFileText(home.File("out.bin"), "mine");
         return std::vector<std::string>{"hex", "bin", DemoHex(home, "a.hex"), "-o", home.File("out.bin")};
       }},
      // Cut in the middle of a record: the reader reports it and ends the run.
      {"truncated HEX file to flash", 1, "Hex File Read Error",
       [](auto& home, auto&) {
         // The same cut file goes to flash, to hex bin and to verify, and each must end with 1 and
         // the reader's message.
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
         // This row's fifth field starts a server answering "UPDATE"; the flash is refused and
         // ends with 1, not 2.
         return std::vector<std::string>{"-i", "usbcom", "-p", "sim:esc", "flash", "--rev", "32.8"};
       },
       "UPDATE"},
      {"truncated HEX file to verify", 1, "Hex File Read Error",
       [](auto& home, auto&) {
         return std::vector<std::string>{"-i", "usbcom", "-p", "sim:esc", "verify", DemoHex(home, "cut.hex", 1000)};
       }},
      {"unknown global option", 2, "unknown option --frob", [](auto&, auto&) { return std::vector<std::string>{"--frob", "info"}; }},
      {"unknown option of a command", 2, "unknown option --frob",
       [](auto&, auto&) { return std::vector<std::string>{"ports", "--frob"}; }},
      {"no command", 2, "no command given", [](auto&, auto&) { return std::vector<std::string>{}; }},
      {"no port", 2, "no port given", [](auto&, auto&) { return std::vector<std::string>{"-i", "4way", "info"}; }},
      {"port not there", 1, "not found",
       [](auto&, auto&) { return std::vector<std::string>{"-i", "usbcom", "-p", "sim:nothing", "read"}; }},
      {"controller without passthrough ESCs", 1, "offers no ESCs for passthrough",
       [](auto&, auto&) { return std::vector<std::string>{"-i", "fc", "-p", "sim:fc", "info"}; }, nullptr, "btfl-no4way"},
      {"ESC asked for is not there", 1, "ESC#3: No ESC Found",
       [](auto&, auto&) { return std::vector<std::string>{"-i", "usbcom", "-p", "sim:esc", "--esc", "3", "read"}; }},
      {"settings file missing", 1, "missing.ini",
       [](auto& home, auto&) {
         // Nothing creates missing.ini, so the write command's input does not exist.
         return std::vector<std::string>{"-i", "usbcom", "-p", "sim:esc", "write", "--in", home.File("missing.ini")};
       }},
      {"bad setting", 2, "Eep_Nothing",
       [](auto&, auto&) { return std::vector<std::string>{"-i", "usbcom", "-p", "sim:esc", "set", "Eep_Nothing=1"}; }},
      {"board not there", 1, "Failed to connect Device!",
       [](auto&, auto&) { return std::vector<std::string>{"avr", "info", "--protocol", "v1", "-p", "sim:nothing"}; }},
      {"bad option of a simulated device", 2, "--escs",
       [](auto&, auto&) { return std::vector<std::string>{"sim", "fc", "--escs", "9"}; }},
      {"settings section missing", 1, "does not exist",
       [](auto& home, auto&) { return std::vector<std::string>{"settings", "decode", home.File("none.bin")}; }},
      {"log missing", 1, "does not exist",
       [](auto& home, auto&) { return std::vector<std::string>{"log", "show", home.File("none.tlg")}; }},
      {"bad tune", 1, "Error in Music script!",
       [](auto& home, auto&) { return std::vector<std::string>{"music", "wav", "xyz", "-o", home.File("o.wav")}; }},
      {"unknown firmware action", 2, "firmware list", [](auto&, auto&) { return std::vector<std::string>{"firmware", "frob"}; }},
      {"folders with an argument", 2, "takes no arguments",
       [](auto&, auto&) { return std::vector<std::string>{"folders", "extra"}; }},
      {"unknown update action", 2, "update check", [](auto&, auto&) { return std::vector<std::string>{"update", "frob"}; }},
  };
  for (const TCase& c : cases) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.What) + (json ? " --json" : ""));
      // A fresh home on each pass keeps files such as a.hex or out.bin from one case out of the
      // next.
      vornix::test::TTempDir home;
      // A new ESC on each pass, so that a fault set by one row does not carry over.
      auto esc = std::make_shared<TSimEsc>();
      RegisterSimLine("sim:esc", std::make_shared<TSimLine>(esc, TSimFaults{}, true), true);
      RegisterSimLine("sim:fc", std::make_shared<TSimLine>(std::make_shared<TSimFlightCtrl>(TSimFcConfig{.Profile = c.FcProfile}),
                                                           TSimFaults{}, true),
                      true);
      std::unique_ptr<TServer> server;
      // The server lives only for this pass. Its destructor stops it and clears the settings
      // variable.
      if (c.ServerToken) server = std::make_unique<TServer>(c.ServerToken);
      // The order is --home, then --json, then the row's own arguments, so --frob in the
      // global-option row follows --json.
      std::vector<std::string> args = {"--home", home.Path()};
      if (json) args.push_back("--json");
      for (const std::string& a : c.Args(home, *esc)) args.push_back(a);
      const TCliRun run = RunVornix(args);
      UnregisterSimPort("sim:esc");
      UnregisterSimPort("sim:fc");
      EXPECT_EQ(run.Code, c.Code) << run.Err;
      // For the "done" row Says is empty, and HasSubstr("") matches any stderr.
      EXPECT_THAT(run.Err, HasSubstr(c.Says));
      if (!json) continue;
      // Exactly one document, whatever the end.
      const nlohmann::json doc = nlohmann::json::parse(run.Out, nullptr, false);
      ASSERT_TRUE(doc.is_object()) << run.Out;
      if (c.Code == 0) continue;
      // The default of true means that a document lacking "ok" also fails.
      EXPECT_EQ(doc.value("ok", true), false) << run.Out;
      // A missing "error" gives "", which fails here, because every failing row has a non-empty
      // Says.
      EXPECT_THAT(doc.value("error", ""), HasSubstr(c.Says)) << run.Out;
    }
  }
}

} // namespace
} // namespace vornix::cli
