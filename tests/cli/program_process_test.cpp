// vornix as a user runs it: a separate process, its exit codes, its output,
// and the simulated ESC it serves on a pseudo-terminal until it is stopped.
#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "channels/serial_port.h"
#include "firmware/tools/demo_images.h"
#include "protocols/zyk_interface.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::ProgramPath;
using test::ServeSim;
using test::TChildProcess;
using ::testing::HasSubstr;
using ::testing::Not;

// Bounds that only catch a hang.
constexpr int kHangMs = 60000;

TEST(VornixProgram, HelpAndUsageErrorsExitCodes) {
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    const char* Out;
    const char* Err;
  };
  const TCase cases[] = {
      {{"--help"}, 0, "Usage: vornix [options] COMMAND [arguments]", ""},
      {{"sim", "--help"}, 0, "--unplug-after N", ""},
      {{"--version"}, 0, "VornixSuite32 32.8.1.2", ""},
      {{"--bogus"}, 2, "", "vornix: unknown option --bogus"},
      {{}, 2, "", "Usage: vornix"},
      {{"sim", "esc", "--fault", "fire"}, 2, "", "--fault takes one of: none, no-answer"},
  };
  for (const TCase& c : cases) {
    TChildProcess vornix;
    ASSERT_TRUE(vornix.Start(ProgramPath("vornix"), c.Args));
    ASSERT_TRUE(vornix.Wait(kHangMs));
    EXPECT_TRUE(vornix.Exited());
    EXPECT_EQ(vornix.ExitCode(), c.Code) << vornix.Err();
    EXPECT_THAT(vornix.Out(), HasSubstr(c.Out));
    EXPECT_THAT(vornix.Err(), HasSubstr(c.Err));
  }
}

// The container packer answers --help with its usage and refuses what it does
// not know, instead of taking it for the container's name.
TEST(MkContainerProgram, HelpAndUnknownOptions) {
  vornix::test::TTempDir dir;
  const std::string out = dir.File("c.dll");
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    const char* Out;
    const char* Err;
  };
  const TCase cases[] = {
      {{"--help"}, 0, "Usage: vornix-mkcontainer OUT", ""},
      {{"-h"}, 0, "Usage: vornix-mkcontainer OUT", ""},
      {{"--frob", out}, 2, "", "vornix-mkcontainer: unknown option --frob"},
      {{out, "--demo", "--version"}, 2, "", "--version needs a value"},
      {{}, 2, "", "no container file given"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.empty() ? "" : c.Args[0]);
    TChildProcess packer;
    ASSERT_TRUE(packer.Start(ProgramPath("vornix-mkcontainer"), c.Args));
    ASSERT_TRUE(packer.Wait(kHangMs));
    EXPECT_EQ(packer.ExitCode(), c.Code) << packer.Err();
    EXPECT_THAT(packer.Out(), HasSubstr(c.Out));
    EXPECT_THAT(packer.Err(), HasSubstr(c.Err));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists("--help")) << "the help became a container";
  }
  TChildProcess packer;
  ASSERT_TRUE(packer.Start(ProgramPath("vornix-mkcontainer"), {"--demo", out}));
  ASSERT_TRUE(packer.Wait(kHangMs));
  EXPECT_EQ(packer.ExitCode(), 0) << packer.Err();
  EXPECT_TRUE(std::filesystem::exists(out));
}

// Asks the ESC on the terminal who it is, as the direct link does.
std::uint16_t ConnectedMcu(const std::string& path) {
  test::TScriptedInteraction user;
  int attempts = 0;
  TZykInterface zyk;
  // A machine too busy for the first boot answer gets more attempts, but never an endless wait.
  user.OnProgressChanged = [&attempts](const TProgressState& s) {
    if (!s.IsAborted && ++attempts > 20) AbortProgress();
  };
  zyk.Bootloader().ComPort().PortSource = [path] { return std::vector<TPortInfo>{{path, "", ""}}; };
  zyk.EnumComPorts(false);
  zyk.SetPort(path);
  if (!zyk.ConnectDevice(true)) return 0;
  const std::uint16_t id = zyk.DeviceIDConnected();
  zyk.DisconnectDevice();
  return id;
}

TEST(VornixProgram, SimEscServesTheMcuAskedForAndEndsCleanlyOnSigintAndSigterm) {
  test::TTempDir home;
  const struct {
    const char* Mcu;
    std::uint16_t Id;
    int Signal;
  } cases[] = {{"4706", 0x4706, SIGINT}, {"AT32F415", 0x0F06, SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mcu);
    TChildProcess sim;
    const std::string path = ServeSim(sim, home.Path(), {"esc", "--mcu", c.Mcu});
    ASSERT_THAT(path, ::testing::MatchesRegex("/dev/pts/[0-9]+"));
    EXPECT_EQ(ConnectedMcu(path), c.Id);
    ASSERT_TRUE(sim.Signal(c.Signal));
    ASSERT_TRUE(sim.Wait(kHangMs)) << "still serving after the signal";
    EXPECT_EQ(sim.TermSignal(), 0) << "ended by the signal instead of stopping";
    EXPECT_EQ(sim.ExitCode(), 0) << sim.Err();
    EXPECT_THAT(sim.Err(), HasSubstr("Simulated ESC bootloader on " + path));
  }
}

// Signalled while it waits for an ESC that never answers, a device command
// closes the port and ends with the user's code and the message, not
// killed by the signal; with --json it prints one object.
TEST(VornixProgram, ADeviceCommandEndsCleanlyOnSigintSigtermAndSighup) {
  test::TTempDir home;
  test::WriteInterfaceSettings(home);
  TChildProcess sim;
  const std::string pty = ServeSim(sim, home.Path(), {"esc", "--fault", "silence"});
  ASSERT_FALSE(pty.empty());
  const struct {
    int Signal;
    const char* Name;
    bool Json;
  } cases[] = {{SIGINT, "SIGINT", false}, {SIGTERM, "SIGTERM", true}, {SIGHUP, "SIGHUP", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = {"--home", home.Path(), "-v", "-i", "usbcom", "-p", pty, "info"};
    if (c.Json) args.push_back("--json");
    TChildProcess vornix;
    ASSERT_TRUE(vornix.Start(ProgramPath("vornix"), args));
    ASSERT_TRUE(vornix.WaitForErr("Waiting for Device:", kHangMs)) << vornix.Err();
    ASSERT_TRUE(vornix.Signal(c.Signal));
    ASSERT_TRUE(vornix.Wait(kHangMs)) << "still running after the signal";
    EXPECT_EQ(vornix.TermSignal(), 0) << "ended by the signal instead of stopping";
    EXPECT_EQ(vornix.ExitCode(), 2) << vornix.Err();
    EXPECT_THAT(vornix.Err(), HasSubstr("Close " + pty + " OK"));
    EXPECT_THAT(vornix.Err(), HasSubstr(std::string("vornix: interrupted by ") + c.Name));
    if (c.Json) {
      EXPECT_EQ(nlohmann::json::parse(vornix.Out(), nullptr, false),
                nlohmann::json({{"ok", false}, {"error", std::string("interrupted by ") + c.Name}}));
    }
  }
}

// Runs nobody ends: an ESC that never answers ends the direct link's connect
// at the settings file's time limit, with the line kind found; an ESC on two
// wires (the adapter gives no echo) connects.
TEST(VornixProgram, TheDirectLinkConnectEndsByItselfAndFindsTheLineKind) {
  test::TTempDir home;
  test::WriteInterfaceSettings(home, "ConnectTimeLimit=1000\n");
  const struct {
    std::vector<std::string> Sim;
    int Code;
    const char* Out;
    const char* Err;
  } cases[] = {
      {{"--fault", "silence"}, 1, "", "within 1 s (1-Wire connection).\n\nPlease check the wiring to the ESC and its power"},
      {{"--wires", "2", "--fault", "silence"}, 1, "", "within 1 s (2-Wire connection)."},
      {{"--wires", "2"}, 0, "mcu: STM32F051x6", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Sim));
    TChildProcess sim;
    std::vector<std::string> args = {"esc"};
    args.insert(args.end(), c.Sim.begin(), c.Sim.end());
    const std::string pty = ServeSim(sim, home.Path(), args);
    ASSERT_FALSE(pty.empty());
    TChildProcess vornix;
    ASSERT_TRUE(vornix.Start(ProgramPath("vornix"), {"--home", home.Path(), "-i", "usbcom", "-p", pty, "info"}));
    ASSERT_TRUE(vornix.Wait(kHangMs)) << "the connect did not end";
    EXPECT_EQ(vornix.ExitCode(), c.Code) << vornix.Err();
    EXPECT_THAT(vornix.Out(), HasSubstr(c.Out));
    EXPECT_THAT(vornix.Err(), HasSubstr(c.Err));
    if (c.Code != 0) {
      EXPECT_THAT(vornix.Err(), HasSubstr("No ESC answered at " + pty));
    }
  }
}

// The libraries a run loads, as the dynamic loader reports them.
constexpr const char* kLoaderReport = "LD_DEBUG=files";

// A program file without its firmware container says where it looked and
// what to do; a damaged container is told apart from a missing one.
TEST(VornixProgram, WithoutItsFirmwareContainerItSaysWhereItLooked) {
  test::TTempDir dir;
  const std::string program = dir.File("vornix");
  std::filesystem::copy_file(ProgramPath("vornix"), program);
  const std::string container = dir.File("Vornix32Hex.dll");
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "missing");
    if (damaged) test::WriteFileText(container, "not a container");
    TChildProcess vornix;
    ASSERT_TRUE(vornix.Start(program, {"--home", dir.File("home"), "firmware", "list"}));
    ASSERT_TRUE(vornix.Wait(kHangMs));
    EXPECT_EQ(vornix.ExitCode(), 1);
    EXPECT_EQ(vornix.Err(), "Loading ESC Data FAILED.\nThe firmware container \"" + container +
                                (damaged ? "\" could not be read (damaged or from another version): install the program again.\n"
                                         : "\" is missing: install the program again, or put the container beside it.\n"));
  }
}

TEST(VornixProgram, OfflineCommandsLoadNeitherQtNorLibcurl) {
  test::TTempDir home;
  const std::string hex = home.File("demo.hex"), bin = home.File("demo.bin");
  test::WriteFileText(hex, DemonstrationImage(0x3306, 3280).HexText);
  const std::vector<std::vector<std::string>> runs = {
      {"--version"},        {"--help"}, {"hex", "info", hex}, {"hex", "bin", hex, "-o", bin}, {"settings", "decode", bin},
      {"firmware", "list"}, {"folders"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    std::vector<std::string> withHome = {"--home", home.Path()};
    withHome.insert(withHome.end(), args.begin(), args.end());
    TChildProcess vornix;
    ASSERT_TRUE(vornix.Start(ProgramPath("vornix"), withHome, {kLoaderReport}));
    ASSERT_TRUE(vornix.Wait(kHangMs));
    EXPECT_EQ(vornix.ExitCode(), 0) << vornix.Out();
    EXPECT_THAT(vornix.Err(), HasSubstr("file=libstdc++")) << "no loader report to judge by";
    EXPECT_THAT(vornix.Err(), Not(HasSubstr("libQt6")));
    EXPECT_THAT(vornix.Err(), Not(HasSubstr("libcurl")));
  }
}

TEST(VornixProgram, ACommandOnASerialPortLoadsTheQtSupportAndWorks) {
  test::TTempDir home;
  test::WriteInterfaceSettings(home);
  TChildProcess sim;
  const std::string path = ServeSim(sim, home.Path(), {"esc"});
  ASSERT_FALSE(path.empty());
  TChildProcess info;
  ASSERT_TRUE(info.Start(ProgramPath("vornix"), {"--home", home.Path(), "-i", "usbcom", "-p", path, "info"}, {kLoaderReport}));
  ASSERT_TRUE(info.Wait(kHangMs));
  EXPECT_EQ(info.ExitCode(), 0) << info.Err();
  EXPECT_THAT(info.Out(), HasSubstr("mcu: STM32F051x6"));
  EXPECT_THAT(info.Err(), HasSubstr("vornix_channels_qt.so"));
  ASSERT_TRUE(sim.Signal(SIGTERM));
  ASSERT_TRUE(sim.Wait(kHangMs));
}

// A port another program holds is refused at once with its holder named,
// and the holder keeps it; once it is let go, the same run works.
TEST(VornixProgram, APortHeldByAnotherProgramIsRefusedNamingTheHolder) {
  test::TTempDir home;
  test::WriteInterfaceSettings(home);
  TChildProcess sim;
  const std::string path = ServeSim(sim, home.Path(), {"esc"});
  ASSERT_FALSE(path.empty());
  TSerialPort holder;
  holder.PortSource = [&path] { return std::vector<TPortInfo>{{path, "", ""}}; };
  holder.EnumComPorts(false);
  holder.SetPort(path);
  ASSERT_TRUE(holder.Open(false)) << holder.LastErrorMsg();
  const std::vector<std::string> args = {"--home", home.Path(), "-i", "usbcom", "-p", path, "info"};
  TChildProcess refused;
  ASSERT_TRUE(refused.Start(ProgramPath("vornix"), args));
  ASSERT_TRUE(refused.Wait(kHangMs));
  EXPECT_EQ(refused.ExitCode(), 1);
  EXPECT_THAT(refused.Err(), HasSubstr("Port \"" + path + "\" is in use by process " + std::to_string(::getpid()) + " ("));
  EXPECT_TRUE(holder.Connected());
  holder.Close();
  TChildProcess info;
  ASSERT_TRUE(info.Start(ProgramPath("vornix"), args));
  ASSERT_TRUE(info.Wait(kHangMs));
  EXPECT_EQ(info.ExitCode(), 0) << info.Err();
  ASSERT_TRUE(sim.Signal(SIGTERM));
  ASSERT_TRUE(sim.Wait(kHangMs));
}

// A terminal the test owns, whose device file nobody may open.
class TRefusedTerminal {
public:
  TRefusedTerminal() {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster >= 0 && ::grantpt(FMaster) == 0 && ::unlockpt(FMaster) == 0 && ::ptsname(FMaster)) FPath = ::ptsname(FMaster);
    if (!FPath.empty() && ::chmod(FPath.c_str(), 0) != 0) FPath.clear();
  }
  ~TRefusedTerminal() {
    if (FMaster >= 0) ::close(FMaster);
  }
  const std::string& Path() const { return FPath; }

private:
  int FMaster = -1;
  std::string FPath;
};

// A device the system refuses says so and names the fix; one that is not
// there is no question of permission. Root may open any file, so it runs
// vornix without that privilege, as a user would run it.
TEST(VornixProgram, ASerialDeviceRefusedForLackOfPermissionNamesTheFix) {
  test::TTempDir home;
  TRefusedTerminal terminal;
  ASSERT_FALSE(terminal.Path().empty());
  const struct {
    std::vector<std::string> Args;
    std::string Port;
    bool Refused;
  } cases[] = {
      {{"-i", "usbcom", "info"}, terminal.Path(), true},
      {{"-i", "fc", "info"}, terminal.Path(), true},
      {{"avr", "info", "--protocol", "v1"}, terminal.Path(), true},
      {{"-i", "usbcom", "info"}, home.File("no-such-device"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Args[1] + " " + c.Port);
    std::vector<std::string> args = {ProgramPath("vornix"), "--home", home.Path(), "-p", c.Port};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    std::string program = args.front();
    if (::geteuid() == 0) {
      program = "/usr/bin/setpriv";
      args.insert(args.begin(), {"--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search"});
    } else {
      args.erase(args.begin());
    }
    TChildProcess vornix;
    ASSERT_TRUE(vornix.Start(program, args));
    ASSERT_TRUE(vornix.Wait(kHangMs));
    EXPECT_EQ(vornix.ExitCode(), 1) << vornix.Err();
    EXPECT_THAT(vornix.Err(), HasSubstr("Unable to open port \"" + c.Port + "\""));
    if (c.Refused) {
      EXPECT_THAT(vornix.Err(), HasSubstr("Permission denied for \"" + c.Port + "\"."));
      EXPECT_THAT(vornix.Err(), HasSubstr("60-vornixsuite32.rules"));
      EXPECT_THAT(vornix.Err(), HasSubstr("to the group \"dialout\""));
    } else {
      EXPECT_THAT(vornix.Err(), Not(HasSubstr("Permission denied")));
    }
  }
}

} // namespace
} // namespace vornix
