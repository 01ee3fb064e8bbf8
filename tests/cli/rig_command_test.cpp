// vornix rig as a bench runs it: one job on several simulated interfaces of
// mixed kinds, each served by `vornix sim` on a pseudo-terminal of its own.
#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

#include "base/text.h"
#include "channels/serial_port.h"
#include "manager/flash_backup.h"
#include "tests/cli/flash_server.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using nlohmann::json;
using test::ProgramPath;
using test::TChildProcess;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Bounds that only catch a hang.
constexpr int kHangMs = 120000;

struct TBenchDevice {
  const char* Kind; // -i
  std::vector<std::string> Sim;
  int Escs;
};

// Four bench positions: two flight controllers, a 4-way board and a direct link.
const TBenchDevice kBench[] = {
    {"fc", {"fc", "--escs", "4"}, 4},
    {"4way", {"4way", "--escs", "2"}, 2},
    {"usbcom", {"esc", "--wires", "2"}, 1},
    {"fc", {"fc", "--escs", "2"}, 2},
};

class RigCommand : public ::testing::Test {
protected:
  RigCommand() { test::WriteInterfaceSettings(Home); }

  // Serves the device on a pseudo-terminal; its path.
  std::string Serve(const std::vector<std::string>& sim) {
    return test::ServeSim(*Sims.emplace_back(std::make_unique<TChildProcess>()), Home.Path(), sim);
  }

  // The rig over ports with their kinds; its document.
  json Rig(const std::vector<std::string>& job, const std::vector<std::pair<std::string, std::string>>& ports, int code) {
    std::vector<std::string> args = {"--home", Home.Path(), "-y", "--json", "rig"};
    args.insert(args.end(), job.begin(), job.end());
    for (const auto& [port, kind] : ports) args.insert(args.end(), {"-p", port, "-i", kind});
    TChildProcess rig;
    EXPECT_TRUE(rig.Start(ProgramPath("vornix"), args));
    EXPECT_TRUE(rig.Wait(kHangMs));
    EXPECT_EQ(rig.ExitCode(), code) << rig.Err() << rig.Out();
    return json::parse(rig.Out(), nullptr, false);
  }

  std::vector<std::pair<std::string, std::string>> ServeBench(const std::string& lastFault = "") {
    std::vector<std::pair<std::string, std::string>> ports;
    for (const auto& d : kBench) {
      std::vector<std::string> sim = d.Sim;
      if (&d == &kBench[2] && !lastFault.empty()) sim.insert(sim.end(), {"--fault", lastFault});
      ports.emplace_back(Serve(sim), d.Kind);
    }
    return ports;
  }

  // The folder a rig keeps the port's flash backups in.
  std::string BenchFolder(const std::string& port) const { return Home.File("Settings/Bench/" + SanitizeFileName(port)); }

  FlashServer Server;
  test::TTempDir Home;
  std::vector<std::unique_ptr<TChildProcess>> Sims;
};

TEST_F(RigCommand, FlashesAndVerifiesFourInterfacesOfMixedKindsKeepingTheirSettings) {
  const auto ports = ServeBench();
  Rig({"set", "Eep_Pgm_Beep_Strength=80"}, ports, 0);
  const json flashed = Rig({"flash", "--rev", "32.8"}, ports, 0);
  ASSERT_EQ(flashed["ports"].size(), 4u);
  EXPECT_TRUE(flashed["ok"]);
  int escs = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const json& p = flashed["ports"][i];
    ASSERT_EQ(p["escs"].size(), static_cast<std::size_t>(kBench[i].Escs)) << p;
    EXPECT_EQ(p["port"], ports[i].first);
    EXPECT_EQ(p["interface"], ports[i].second);
    for (const json& e : p["escs"]) {
      ++escs;
      EXPECT_TRUE(e["ok"]) << e;
      EXPECT_EQ(e["port"], ports[i].first);
      EXPECT_EQ(e["old_revision"], "32.7");
      EXPECT_EQ(e["new_revision"], "32.8");
      EXPECT_TRUE(std::filesystem::exists(e["backup"].get<std::string>())) << e;
    }
  }
  EXPECT_EQ(escs, 9);
  EXPECT_TRUE(Rig({"verify", "--rev", "32.8"}, ports, 0)["ok"]);
  const json read = Rig({"read"}, ports, 0);
  for (const json& p : read["ports"])
    for (const json& e : p["escs"]) EXPECT_EQ(e["settings"]["Eep_Pgm_Beep_Strength"], 80) << p["port"];
}

TEST_F(RigCommand, AnInterfaceUnpluggedMidwayFailsAloneWithItsBackupNamed) {
  const auto ports = ServeBench("unplug");
  const json doc = Rig({"flash", "--rev", "32.8"}, ports, 1);
  ASSERT_EQ(doc["ports"].size(), 4u);
  EXPECT_FALSE(doc["ok"]);
  // The failure comes first; the other three went on as if alone.
  const json& failed = doc["ports"][0];
  EXPECT_EQ(failed["port"], ports[2].first);
  EXPECT_FALSE(failed["ok"]);
  const std::string error = failed["error"].get<std::string>();
  const std::string kept = "The settings before the flash are kept in \"";
  ASSERT_THAT(error, HasSubstr(kept));
  const std::size_t from = error.find(kept) + kept.size();
  const std::string backup = error.substr(from, error.find('"', from) - from);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(doc["ports"][i]["ok"]) << doc["ports"][i];
    EXPECT_NE(doc["ports"][i]["port"], ports[2].first);
  }
  // The other ports' ESCs hold the same settings; their flashes, done, leave
  // this one's backup waiting to be restored.
  EXPECT_TRUE(IsFlashBackupPending(backup)) << backup;
}

// Refused before anything starts: the simulated controller hears nothing,
// so a later run finds it as it was.
TEST_F(RigCommand, APortGivenTwiceIsRefusedBeforeAnythingStarts) {
  const std::string pty = Serve({"esc", "--wires", "2"});
  const std::string link = Home.File("bench-1");
  std::filesystem::create_symlink(pty, link);
  struct TCase {
    std::string Second;
    const char* Said;
  } cases[] = {{pty, "is given twice"}, {link, "is given twice (as \""}};
  for (const auto& c : cases) {
    TChildProcess rig;
    ASSERT_TRUE(
        rig.Start(ProgramPath("vornix"), {"--home", Home.Path(), "rig", "read", "-i", "usbcom", "-p", pty, "-p", c.Second}));
    ASSERT_TRUE(rig.Wait(kHangMs));
    EXPECT_EQ(rig.ExitCode(), 2);
    EXPECT_THAT(rig.Err(), HasSubstr("vornix: rig: port \"" + c.Second + "\" " + c.Said));
    EXPECT_EQ(rig.Out(), "");
  }
}

TEST_F(RigCommand, APortHeldByAnotherProgramIsRefusedWithItsHolderAndTheRestRun) {
  const std::string held = Serve({"esc", "--wires", "2"});
  const std::string free = Serve({"esc", "--wires", "2"});
  TSerialPort holder;
  holder.PortSource = [&held] { return std::vector<TPortInfo>{{held, "", ""}}; };
  holder.EnumComPorts(false);
  holder.SetPort(held);
  ASSERT_TRUE(holder.Open(false)) << holder.LastErrorMsg();
  const json doc = Rig({"read"}, {{free, "usbcom"}, {held, "usbcom"}}, 1);
  ASSERT_EQ(doc["ports"].size(), 2u);
  EXPECT_EQ(doc["ports"][0]["port"], held);
  EXPECT_THAT(doc["ports"][0]["error"].get<std::string>(),
              HasSubstr("Port \"" + held + "\" is in use by process " + std::to_string(::getpid())));
  EXPECT_TRUE(doc["ports"][1]["ok"]) << doc["ports"][1];
  EXPECT_TRUE(holder.Connected());
}

// The vornix a rig (parent) runs for port, once there is one; -1 when none
// came within timeoutMs. Forked but not yet started, a child still has the
// rig's own arguments, every port's among them.
pid_t ChildServing(pid_t parent, const std::string& port, int timeoutMs) {
  const std::string wanted = std::string("-p") + '\0' + port + '\0', rig = std::string("\0rig\0", 5);
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat"), cmdline(entry.path() / "cmdline");
      std::string statText((std::istreambuf_iterator<char>(stat)), {}), args((std::istreambuf_iterator<char>(cmdline)), {});
      // "pid (name) state ppid ...": the name may hold anything but the last ')'.
      const std::size_t nameEnd = statText.rfind(')');
      int ppid = 0;
      if (nameEnd == std::string::npos || std::sscanf(statText.c_str() + nameEnd + 1, " %*c %d", &ppid) != 1) continue;
      if (ppid == parent && args.find(wanted) != std::string::npos && args.find(rig) == std::string::npos) return std::stoi(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The first pending flash backup in folder, once there is one.
std::string PendingBackupIn(const std::string& folder, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    std::error_code ec;
    // Not the file a backup is written to before it takes its name.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.path().extension() == ".ini" && IsFlashBackupPending(entry.path().string())) return entry.path().string();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// A run a test stopped: left so by a rig that does not end it, it would
// outlive the test.
struct TStoppedChild {
  pid_t Pid = -1;
  std::string Port;
  std::string Backup; // the flash backup it left pending
  ~TStoppedChild() {
    if (Pid <= 0) return;
    std::ifstream cmdline("/proc/" + std::to_string(Pid) + "/cmdline");
    const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
    if (args.find(Port) != std::string::npos) ::kill(Pid, SIGKILL);
  }
};

// Stops the run a rig started for port once it is mid-flash: its first ESC's
// settings saved, the others to go. Stopped, it cannot even take an interrupt.
void StopMidFlash(const TChildProcess& rig, const std::string& port, const std::string& benchFolder, TStoppedChild& stopped) {
  stopped.Port = port;
  stopped.Pid = ChildServing(rig.Pid(), port, kHangMs);
  ASSERT_GT(stopped.Pid, 0) << rig.Err();
  stopped.Backup = PendingBackupIn(benchFolder, kHangMs);
  ASSERT_NE(stopped.Backup, "");
  ASSERT_EQ(::kill(stopped.Pid, SIGSTOP), 0);
}

// A port whose run hangs for good: its vornix, stopped mid-flash, cannot even
// take an interrupt. Its time limit ends it; the other port is not held up.
TEST_F(RigCommand, APortThatHangsMidFlashFailsAtItsTimeLimitAndTheOtherIsReported) {
  // Well above the other port's whole flash, which must end first: a few
  // seconds alone, several times that in the sanitizer build on a busy machine.
  constexpr int kLimitS = 60;
  // The rig's grace for a safe end, and room for a loaded machine: past
  // that the rig is taken to hang.
  constexpr int kRigBoundMs = (kLimitS + 5 + 60) * 1000;
  const std::string done = Serve({"esc", "--wires", "2"});
  const std::string hung = Serve({"fc", "--escs", "4"});
  TChildProcess rig;
  ASSERT_TRUE(
      rig.Start(ProgramPath("vornix"), {"--home", Home.Path(), "-y", "--json", "rig", "flash", "--rev", "32.8", "--port-timeout",
                                        std::to_string(kLimitS), "-p", done, "-i", "usbcom", "-p", hung, "-i", "fc"}));
  TStoppedChild stopped;
  ASSERT_NO_FATAL_FAILURE(StopMidFlash(rig, hung, BenchFolder(hung), stopped));
  const pid_t child = stopped.Pid;
  const std::string backup = stopped.Backup;

  ASSERT_TRUE(rig.Wait(kRigBoundMs)) << "the rig did not end";
  EXPECT_EQ(rig.ExitCode(), 1) << rig.Err();
  const json doc = json::parse(rig.Out(), nullptr, false);
  ASSERT_EQ(doc["ports"].size(), 2u) << rig.Out();
  const json& failed = doc["ports"][0];
  EXPECT_EQ(failed["port"], hung);
  EXPECT_FALSE(failed["ok"]);
  EXPECT_EQ(failed["timed_out"], true);
  EXPECT_EQ(failed["error"], "no result after " + std::to_string(kLimitS) +
                                 " s; the run was stopped — check the interface, then run it again\n"
                                 "The settings before the flash are kept in \"" +
                                 backup + "\".\nTo restore them: vornix -i fc -p " + hung + " write --in \"" + backup +
                                 "\" --esc 1");
  const json& flashed = doc["ports"][1];
  EXPECT_EQ(flashed["port"], done);
  EXPECT_TRUE(flashed["ok"]) << flashed;
  EXPECT_EQ(flashed["escs"][0]["new_revision"], "32.8") << flashed;
  // Reaped by the rig: neither a zombie nor a stopped orphan is left.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child)));
}

// Ctrl+C while a port's run hangs: the rig does not wait for it for ever
// (nor until its time limit), and names the backup it left.
TEST_F(RigCommand, AnInterruptEndsARigWhosePortHangs) {
  // The grace an interrupted run has, and room for a loaded machine.
  constexpr int kRigBoundMs = (30 + 60) * 1000;
  const std::string hung = Serve({"fc", "--escs", "4"});
  TChildProcess rig;
  ASSERT_TRUE(rig.Start(ProgramPath("vornix"),
                        {"--home", Home.Path(), "-y", "--json", "rig", "flash", "--rev", "32.8", "-p", hung, "-i", "fc"}));
  TStoppedChild stopped;
  ASSERT_NO_FATAL_FAILURE(StopMidFlash(rig, hung, BenchFolder(hung), stopped));
  const pid_t child = stopped.Pid;
  const std::string backup = stopped.Backup;
  ASSERT_TRUE(rig.Signal(SIGINT));

  ASSERT_TRUE(rig.Wait(kRigBoundMs)) << "the rig did not end";
  EXPECT_EQ(rig.ExitCode(), 1) << rig.Err();
  const json doc = json::parse(rig.Out(), nullptr, false);
  ASSERT_EQ(doc["ports"].size(), 1u) << rig.Out();
  EXPECT_FALSE(doc["ports"][0]["ok"]);
  EXPECT_EQ(doc["ports"][0]["error"], "no end within 30 s of the interrupt; the run was killed — check the interface, then run "
                                      "it again\nThe settings before the flash are kept in \"" +
                                          backup + "\".\nTo restore them: vornix -i fc -p " + hung + " write --in \"" +
                                          backup + "\" --esc 1");
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child)));
}

// A bench position where a device appears, is served, leaves and appears
// again; the link stays put as a udev name would.
TEST_F(RigCommand, WatchServesEachDevicePluggedInUntilInterrupted) {
  const std::string link = Home.File("bench-1");
  TChildProcess rig;
  ASSERT_TRUE(rig.Start(ProgramPath("vornix"), {"--home", Home.Path(), "rig", "read", "--watch", "-i", "usbcom", "-p", link}));
  for (int device = 0; device < 2; ++device) {
    const std::string pty = Serve({"esc", "--wires", "2"});
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty, link);
    std::string line;
    ASSERT_TRUE(rig.ReadLine(line, kHangMs)) << rig.Err();
    EXPECT_THAT(line, StartsWith(link + " ESC#1: OK")) << rig.Err();
    // Unplugged: its terminal is gone.
    ASSERT_TRUE(Sims.back()->Signal(SIGTERM));
    ASSERT_TRUE(Sims.back()->Wait(kHangMs));
    ASSERT_TRUE(rig.ReadLine(line, kHangMs)) << rig.Err();
    EXPECT_EQ(line, link + ": unplugged, waiting for the next device");
  }
  ASSERT_TRUE(rig.Signal(SIGINT));
  ASSERT_TRUE(rig.Wait(kHangMs));
  EXPECT_EQ(rig.ExitCode(), 0) << rig.Err();
  EXPECT_THAT(rig.Out(), HasSubstr("done: 2, failed: 0\n"));
}

} // namespace
} // namespace vornix::cli
