// vornix motors as a person runs it in a terminal, on a simulated flight
// controller served on a pseudo-terminal by `vornix sim fc`: the warning is
// answered by typing, and Ctrl+C typed mid-run leaves the motors stopped.
#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::ProgramPath;
using test::TChildProcess;
using ::testing::HasSubstr;
using ::testing::Not;

// Bounds that only catch a hang.
constexpr int kHangMs = 60000;

// A program in a terminal of its own: it reads what is typed, and the
// terminal turns Ctrl+C into SIGINT for it, as a shell's would.
class TTerminalProcess {
public:
  ~TTerminalProcess() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    if (FMaster >= 0) ::close(FMaster);
  }
  bool Start(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    FPid = ::forkpty(&FMaster, nullptr, nullptr, nullptr);
    if (FPid == 0) {
      // The stop signals as a shell hands them on: neither blocked nor ignored.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    return FPid > 0;
  }
  // Reads the terminal until its screen holds text count times.
  bool WaitFor(const std::string& text, int count, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Count(text) < count) {
      if (std::chrono::steady_clock::now() > end || !Pump(50)) return false;
    }
    return true;
  }
  void Type(const std::string& keys) const { (void)!::write(FMaster, keys.data(), keys.size()); }
  // The exit code, or -1 when it did not end by exiting within timeoutMs.
  int Wait(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      Pump(20);
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        while (Pump(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
    }
  }
  const std::string& Screen() const { return FScreen; }

private:
  int Count(const std::string& text) const {
    int n = 0;
    for (auto at = FScreen.find(text); at != std::string::npos; at = FScreen.find(text, at + text.size())) ++n;
    return n;
  }
  // False once the terminal has nothing more to give.
  bool Pump(int timeoutMs) {
    pollfd p{FMaster, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t got = ::read(FMaster, buffer, sizeof buffer);
    if (got <= 0) return false;
    FScreen.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t FPid = -1;
  int FMaster = -1;
  std::string FScreen;
};

TEST(MotorsInATerminal, CtrlCMidRunLeavesTheMotorsStoppedAndExitsTwo) {
  test::TTempDir home;
  test::WriteInterfaceSettings(home, "ExtendedWaitTimeOnFCconnect=0\n");
  TChildProcess sim;
  const std::string pty = test::ServeSim(sim, home.Path(), {"fc", "--lag-ms", "0"});
  ASSERT_FALSE(pty.empty());

  // A staircase of a second per step up to 1900: Ctrl+C comes long before its end.
  TTerminalProcess vornix;
  ASSERT_TRUE(vornix.Start(ProgramPath("vornix"),
                           {"--home", home.Path(), "-v", "-i", "fc", "-p", pty, "motors", "linearity", "--motor", "2", "--param",
                            "WaitBeforeStart=0", "--param", "RampToTHR=1100", "--param", "StepWidthTHR=50", "--param",
                            "StepSettleTime=1000", "--param", "MaxTHR=1900"}));
  ASSERT_TRUE(vornix.WaitFor("[Yes/No]", 1, kHangMs)) << vornix.Screen();
  vornix.Type("y\n");
  // Under way: the motor commands of the staircase go out (the log on the
  // terminal names each), the first ones before the answer was typed.
  const int before = [&] {
    int n = 0;
    const std::string& s = vornix.Screen();
    for (auto at = s.find("MSP_SET_MOTOR"); at != std::string::npos; at = s.find("MSP_SET_MOTOR", at + 1)) ++n;
    return n;
  }();
  ASSERT_TRUE(vornix.WaitFor("MSP_SET_MOTOR", before + 6, kHangMs)) << vornix.Screen().substr(0, 4000);
  vornix.Type("\x03");
  EXPECT_EQ(vornix.Wait(kHangMs), 2) << vornix.Screen().substr(vornix.Screen().size() > 3000 ? vornix.Screen().size() - 3000 : 0);
  EXPECT_THAT(vornix.Screen(), HasSubstr("vornix: interrupted by SIGINT"));
  // What was measured before is kept.
  EXPECT_THAT(vornix.Screen(), HasSubstr("throttle;rpm;\r\n1100;"));

  // The controller, asked afresh: every output at its value from the start
  // and no motor turning, and the connect found none running to stop.
  TChildProcess status;
  ASSERT_TRUE(status.Start(ProgramPath("vornix"), {"--home", home.Path(), "-i", "fc", "-p", pty, "--json", "motors", "status"}));
  ASSERT_TRUE(status.Wait(kHangMs));
  EXPECT_EQ(status.ExitCode(), 0) << status.Err();
  EXPECT_THAT(status.Err(), Not(HasSubstr("found running")));
  const nlohmann::json doc = nlohmann::json::parse(status.Out(), nullptr, false);
  ASSERT_TRUE(doc.is_object()) << status.Out();
  for (const auto& m : doc["motors"]) {
    if (!m["active"].get<bool>()) continue;
    EXPECT_EQ(m["value"], 1000) << m;
    EXPECT_FALSE(m["running"].get<bool>()) << m;
    EXPECT_EQ(m["rpm"], 0) << m;
  }
  sim.Signal(SIGINT);
  EXPECT_TRUE(sim.Wait(kHangMs));
}

} // namespace
} // namespace vornix
