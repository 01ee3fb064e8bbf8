#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "firmware/server_settings.h"
#include "firmware/tools/demo_images.h"
#include "tests/support/reference_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace vornix::cli {

// A layout only the update server has firmware for.
inline constexpr const char* kServerLayout = "VX_SRV_ESC";
// The MCU of the image it offers for that layout.
inline constexpr std::uint16_t kServerImageMcu = 0x3306;

// The reference update server: it says "OK" to every check, offers 32.8 for
// a layout the firmware container lacks, and notes every request.
class FlashServer {
public:
  using TSubject = std::vector<std::pair<std::string, std::string>>;
  explicit FlashServer(const TSubject& subject = {{"O", "VornixSuite32 Update Service"}, {"CN", "localhost"}},
                       const std::vector<std::string>& extra = {})
      : Pki(Dir.Path(), "FlashTest") {
    const auto cert = Pki.IssueServerCert("server", subject, {"IP:127.0.0.1"});
    const std::string settings = Dir.File("server.ini");
    std::filesystem::create_directories(Dir.File("firmware"));
    const TDemoImage offered = DemonstrationImage(kServerImageMcu, 3280, kServerLayout);
    vornix::test::WriteFileText(Dir.File("firmware/" + offered.ServerFileName), offered.HexText);
    std::vector<std::string> args = {"--cert", cert.CertFile, "--cert-key", cert.KeyFile, "--key", std::string(64, 'a')};
    args.insert(args.end(), {"--token", "OK", "--write-client-settings", settings, "--ca-file", Pki.CAFile()});
    args.insert(args.end(), {"--firmware-dir", Dir.File("firmware"), "--request-log", Log()});
    args.insert(args.end(), extra.begin(), extra.end());
    Server = std::make_unique<vornix::test::TReferenceServer>(args);
    setenv(kServerSettingsEnv, settings.c_str(), 1);
  }
  ~FlashServer() { unsetenv(kServerSettingsEnv); }

  // The requests for the firmware folder since the last call.
  std::vector<std::string> TakeFirmwareRequests() {
    std::istringstream lines(vornix::test::ReadFileText(Log()));
    std::filesystem::remove(Log());
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
      if (line.find("/firmware/") != std::string::npos) out.push_back(line);
    return out;
  }

private:
  std::string Log() const { return Dir.File("requests.log"); }
  vornix::test::TTempDir Dir;
  vornix::test::TTestPki Pki;
  std::unique_ptr<vornix::test::TReferenceServer> Server;
};

} // namespace vornix::cli
