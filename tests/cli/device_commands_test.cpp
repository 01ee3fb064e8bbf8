// info, read, set and write through vornix against each simulated interface
// kind: in process on lines with a virtual clock, and over pseudo-terminals
// through the system's serial port.
#include <gmock/gmock.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/ini_file.h"
#include "base/interrupt.h"
#include "channels/channel_registry.h"
#include "core/vornix.h"
#include "sim/pty_host.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"
#include "tests/cli/cli_devices.h"
#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using nlohmann::json;
using test::RunVornix;
using test::TCliRun;
using ::testing::HasSubstr;
using ::testing::Not;

// Passes everything through until the device has said `limit` bytes; then
// it is gone from the line, as if its cable were pulled, or the run is asked
// to end, as a signal asks.
class TAfterSpoken final : public TSimDevice {
public:
  enum TWhat { Unplug, Interrupt };
  TAfterSpoken(TSimDevicePtr inner, std::size_t limit, TWhat what = Unplug) : Inner(std::move(inner)), Limit(limit), What(what) {}
  std::string Kind() const override { return Inner->Kind(); }
  std::string Description() const override { return Inner->Description(); }
  void Attach() override { Inner->Attach(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    Count(out, [&] { Inner->Receive(data, nowMs, out); });
  }
  void Tick(std::int64_t nowMs, TBytes& out) override {
    Count(out, [&] { Inner->Tick(nowMs, out); });
  }
  std::int64_t NextTickMs() const override { return Inner->NextTickMs(); }
  void SetBaudrate(int baud) override { Inner->SetBaudrate(baud); }
  void SetLines(bool dtr, bool rts) override { Inner->SetLines(dtr, rts); }
  bool Vanished() const override { return What == Unplug && Spoken >= Limit; }
  bool HalfDuplex() const override { return Inner->HalfDuplex(); }

private:
  template <class F> void Count(TBytes& out, F&& speak) {
    const std::size_t before = out.size();
    speak();
    Spoken += out.size() - before;
    if (What == Interrupt && Spoken >= Limit && !Asked) {
      Asked = true;
      RequestInterrupt(SIGINT);
    }
  }
  TSimDevicePtr Inner;
  std::size_t Limit;
  TWhat What;
  bool Asked = false;
  std::atomic<std::size_t> Spoken{0};
};

// One simulated interface kind with its ESCs.
struct TKind {
  const char* Interface; // -i
  const char* Port;      // its sim: port
  int Escs;
  // Bytes the device says before the interface is connected and one ESC
  // read, so an unplug there falls into the ESC check.
  std::size_t UnplugAfter;
};

const TKind kKinds[] = {
    {"4way", "sim:4way", 3, 450},
    {"usbcom", "sim:esc", 1, 120},
    {"fc", "sim:fc", 3, 900},
};

using test::TDevice;

TDevice MakeDevice(const TKind& kind, bool currentSense = false) {
  return test::MakeDevice(kind.Interface, kind.Escs, currentSense);
}

void Rename(TSimEsc& esc, const std::string& name) {
  esc.SetFlash(esc.SettingsAddress(), TSimEsc::DefaultSettingsSection(esc.Config().McuId, name));
}

// vornix with a home of its own, whose settings keep the controller's
// connect short (its automatic wait).
class DeviceCommands : public ::testing::TestWithParam<TKind> {
protected:
  DeviceCommands() {
    std::filesystem::create_directories(Home.File("Settings"));
    vornix::test::WriteFileText(Home.File("Settings/VornixSuite32.ini"), "[Interface]\nExtendedWaitTimeOnFCconnect=0\n");
  }
  ~DeviceCommands() override {
    if (!FRegistered.empty()) UnregisterSimPort(FRegistered);
  }
  // The kind's device on its sim: port, on a line with a virtual clock.
  TDevice InProcess(std::size_t after = 0, TAfterSpoken::TWhat what = TAfterSpoken::Unplug, bool currentSense = false) {
    TDevice d = MakeDevice(GetParam(), currentSense);
    TSimDevicePtr device = after ? std::make_shared<TAfterSpoken>(d.Device, after, what) : d.Device;
    RegisterSimLine(GetParam().Port, std::make_shared<TSimLine>(device, TSimFaults{}, true), true);
    FRegistered = GetParam().Port;
    return d;
  }
  TCliRun Vornix(const std::string& port, std::vector<std::string> args) {
    std::vector<std::string> all = {"--home", Home.Path(), "-i", GetParam().Interface, "-p", port};
    all.insert(all.end(), args.begin(), args.end());
    return RunVornix(all);
  }
  static json Json(const TCliRun& r) {
    EXPECT_EQ(r.Code, 0) << r.Err;
    return json::parse(r.Out, nullptr, false);
  }
  // The value of a key in each ESC's settings, by slot.
  std::map<int, json> ReadAll(const std::string& port, const std::string& key) {
    std::map<int, json> out;
    const json doc = Json(Vornix(port, {"read", "--json"}));
    for (const auto& e : doc["escs"]) out[e["slot"].get<int>()] = e["settings"][key];
    return out;
  }

  vornix::test::TTempDir Home;

private:
  std::string FRegistered;
};

TEST_P(DeviceCommands, InfoReadSetAndWriteInProcess) {
  const TKind& kind = GetParam();
  TDevice device = InProcess();

  const json info = Json(Vornix(kind.Port, {"info", "--json"}));
  ASSERT_EQ(info["escs"].size(), static_cast<std::size_t>(kind.Escs));
  // A flight controller is named first, on every run.
  const bool fc = std::string(kind.Interface) == "fc";
  EXPECT_EQ(info.contains("controller"), fc);
  if (fc) {
    EXPECT_EQ(info["controller"],
              json({{"variant", "BTFL"}, {"version", "4.5.1"}, {"api", "1.46"}, {"board", "S405"}, {"target", "STM32F405"}}));
  }
  const TCliRun infoText = Vornix(kind.Port, {"info"});
  EXPECT_EQ(infoText.Out.rfind("controller\n  variant: BTFL\n  version: 4.5.1\n  api: 1.46\n  board: S405\n  target: "
                               "STM32F405\nESC#1\n  mcu: STM32F051x6\n",
                               0) == 0,
            fc)
      << infoText.Out;
  for (int i = 0; i < kind.Escs; ++i) {
    SCOPED_TRACE(i);
    const json& e = info["escs"][static_cast<std::size_t>(i)];
    EXPECT_EQ(e["slot"], i + 1);
    EXPECT_EQ(e["mcu"], "STM32F051x6");
    EXPECT_EQ(e["bootloader"], 102);
    EXPECT_EQ(e["firmware"], "32.7");
    EXPECT_EQ(e["layout"], "VX_SIM_ESC");
    EXPECT_EQ(e["name"], "SimESC");
    EXPECT_EQ(e["state"], "ready");
  }

  TCliRun read = Vornix(kind.Port, {"read"});
  ASSERT_EQ(read.Code, 0) << read.Err;
  EXPECT_THAT(read.Out, HasSubstr("[ESC1]\nEep_Name=SimESC\nEep_ESC_Layout=VX_SIM_ESC\nEep_ESC_Mode=2\n"));
  EXPECT_THAT(read.Out, HasSubstr("Eep_Pgm_Rampup_Pwr=50\n"));

  // set changes the parameter on every ESC; a fresh read shows it on each.
  const json set = Json(Vornix(kind.Port, {"set", "Eep_Pgm_Rampup_Pwr=60", "--json"}));
  EXPECT_EQ(set["ok"], true);
  ASSERT_EQ(set["escs"].size(), static_cast<std::size_t>(kind.Escs));
  EXPECT_EQ(set["escs"][0]["message"], "Write OK.");
  for (const auto& [slot, value] : ReadAll(kind.Port, "Eep_Pgm_Rampup_Pwr")) EXPECT_EQ(value, 60) << slot;

  // A settings file of the first ESC, changed and written to all: every ESC
  // takes its settings, a slave keeps its own name.
  if (kind.Escs > 1) Rename(*device.Esc(2), "Rear");
  const std::string file = Home.File("front.ini");
  ASSERT_EQ(Vornix(kind.Port, {"read", "--esc", "1", "--out", file}).Code, 0);
  std::string text = vornix::test::ReadFileText(file);
  for (auto [from, to] : {std::pair<std::string, std::string>{"Eep_Name=SimESC", "Eep_Name=Leader"},
                          {"Eep_Pgm_Beep_Strength=40", "Eep_Pgm_Beep_Strength=90"}}) {
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), from.size(), to);
  }
  vornix::test::WriteFileText(file, text);
  const json write = Json(Vornix(kind.Port, {"write", "--in", file, "--json"}));
  EXPECT_EQ(write["ok"], true);
  const auto names = ReadAll(kind.Port, "Eep_Name");
  EXPECT_EQ(names.at(1), "Leader");
  if (kind.Escs > 1) {
    EXPECT_EQ(names.at(2), "Rear");
    EXPECT_EQ(names.at(3), "SimESC");
  }
  for (const auto& [slot, value] : ReadAll(kind.Port, "Eep_Pgm_Beep_Strength")) EXPECT_EQ(value, 90) << slot;
}

// ESCs with a current sensor: a settings file written to them sets its
// current-sense calibration on the master, and on a slave only when the
// merge option of the program's settings file says so.
TEST_P(DeviceCommands, ASlaveTakesTheCurrentSenseCalibrationByTheMergeOption) {
  const TKind& kind = GetParam();
  InProcess(0, TAfterSpoken::Unplug, true);
  const std::string key = "Eep_Pgm_Curr_Sense_Cal";
  for (const auto& [slot, value] : ReadAll(kind.Port, key)) EXPECT_EQ(value, 100) << slot;
  // The slaves' calibration of their own.
  std::string slaves;
  for (int n = 2; n <= kind.Escs; ++n) slaves += (slaves.empty() ? "" : ",") + std::to_string(n);
  if (!slaves.empty()) {
    ASSERT_EQ(Vornix(kind.Port, {"set", "--esc", slaves, key + "=90"}).Code, 0);
  }
  const std::string file = Home.File("front.ini");
  ASSERT_EQ(Vornix(kind.Port, {"read", "--esc", "1", "--out", file}).Code, 0);
  std::string text = vornix::test::ReadFileText(file);
  const std::string from = key + "=100\r\n";
  ASSERT_NE(text.find(from), std::string::npos);
  text.replace(text.find(from), from.size(), key + "=120\r\n");
  vornix::test::WriteFileText(file, text);

  for (bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "merged" : "not merged");
    TIniFile settings(Home.File("Settings/VornixSuite32.ini"));
    ASSERT_TRUE(settings.Load());
    settings.WriteBool("MergeSettings", "MergeCurrentSenseCalibration", merge);
    ASSERT_TRUE(settings.Save());
    const TCliRun write = Vornix(kind.Port, {"write", "--in", file});
    ASSERT_EQ(write.Code, 0) << write.Err;
    const auto calibration = ReadAll(kind.Port, key);
    EXPECT_EQ(calibration.at(1), 120);
    for (int n = 2; n <= kind.Escs; ++n) EXPECT_EQ(calibration.at(n), merge ? 120 : 90) << n;
  }
}

TEST_P(DeviceCommands, AnUnpluggedPortEndsWithConnectionLost) {
  InProcess(GetParam().UnplugAfter);
  const TCliRun r = Vornix(GetParam().Port, {"read"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("Connection lost."));
}

// A signal in the middle of a read (the device says it): the run ends with
// the user's code and one JSON object, the link closed as a normal end
// closes it.
TEST_P(DeviceCommands, ARunEndedByASignalClosesTheLinkAsANormalEndDoes) {
  const TKind& kind = GetParam();
  TDevice d = InProcess(kind.UnplugAfter, TAfterSpoken::Interrupt);
  const TCliRun r = Vornix(kind.Port, {"read", "--json"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_THAT(r.Err, HasSubstr("vornix: interrupted by SIGINT"));
  const json doc = json::parse(r.Out, nullptr, false);
  EXPECT_EQ(doc.value("ok", true), false) << r.Out;
  EXPECT_EQ(doc.value("error", ""), "interrupted by SIGINT");
  const std::string interface = kind.Interface;
  if (interface == "fc") {
    EXPECT_EQ(std::dynamic_pointer_cast<TSimFlightCtrl>(d.Device)->Mode(), TSimFcMode::Msp) << "left in passthrough";
  } else if (interface == "4way") {
    const auto journal = std::dynamic_pointer_cast<TSim4wayBoard>(d.Device)->Engine().Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().Cmd, 0x34) << "the interface was not left";
  } else {
    const auto journal = d.Esc(1)->Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().Op, "run");
    EXPECT_EQ(journal.back().Address, 1u) << "the ESC's application was not started";
  }
  EXPECT_EQ(InterruptSignal(), 0) << "the request ends with its run";
}

TEST_P(DeviceCommands, SetReadAndInfoOverAPseudoTerminal) {
  const TKind& kind = GetParam();
  vornix::test::WriteInterfaceSettings(Home, "ExtendedWaitTimeOnFCconnect=0\n");
  TDevice device = MakeDevice(kind);
  TPtyHost host(device.Device, {}, true);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  const std::string pty = host.SlavePath();

  const json set = Json(Vornix(pty, {"set", "Eep_Pgm_Rampup_Pwr=70", "Eep_Name=Paced", "--esc", "1", "--json"}));
  EXPECT_EQ(set["ok"], true);
  const json info = Json(Vornix(pty, {"info", "--json"}));
  ASSERT_EQ(info["escs"].size(), static_cast<std::size_t>(kind.Escs));
  EXPECT_EQ(info["escs"][0]["name"], "Paced");
  if (kind.Escs > 1) {
    EXPECT_EQ(info["escs"][1]["name"], "SimESC");
  }
  TVornix stored;
  stored.ReadSetupFromBinString(device.Esc(1)->Flash());
  EXPECT_EQ(stored.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 70);
}

INSTANTIATE_TEST_SUITE_P(EachKind, DeviceCommands, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<TKind>& info) { return std::string(info.param.Interface); });

// The system's serial port sees the terminal go; one kind is enough here,
// the others are unplugged in process.
TEST(DeviceCommandsPty, AnUnpluggedPseudoTerminalEndsWithConnectionLost) {
  vornix::test::TTempDir home;
  vornix::test::WriteInterfaceSettings(home);
  const TKind& kind = kKinds[0];
  TPtyHost host(std::make_shared<TAfterSpoken>(MakeDevice(kind).Device, kind.UnplugAfter), {}, true);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  const TCliRun r = RunVornix({"--home", home.Path(), "-i", kind.Interface, "-p", host.SlavePath(), "read"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("Connection lost."));
}

// Each in-process run keeps to the settings of its own home.
// A controller whose outputs drive motors but whose passthrough offers no
// ESC is told as such, named, and nothing more is claimed: neither a lack of
// motor outputs (its log counts them) nor a connection that was not made.
TEST(DeviceCommandsFc, AControllerWithoutPassthroughEscsIsToldAsSuch) {
  vornix::test::TTempDir home;
  auto fc = std::make_shared<TSimFlightCtrl>(TSimFcConfig{.Profile = "btfl-no4way"});
  RegisterSimLine("sim:fc", std::make_shared<TSimLine>(fc, TSimFaults{}, true), true);
  for (bool asJson : {false, true}) {
    SCOPED_TRACE(asJson);
    std::vector<std::string> args = {"--home", home.Path(), "-i", "fc", "-p", "sim:fc", "-v", "info"};
    if (asJson) args.push_back("--json");
    const TCliRun r = RunVornix(args);
    EXPECT_EQ(r.Code, 1);
    const std::string told = "the flight controller offers no ESCs for passthrough: its firmware may lack the 4-way "
                             "interface, or the ESCs have no power";
    EXPECT_THAT(r.Err, HasSubstr(told));
    EXPECT_THAT(r.Err, HasSubstr("4 motors ACTIVE"));
    EXPECT_THAT(r.Err, Not(HasSubstr("no active motor outputs found")));
    EXPECT_THAT(r.Err, Not(HasSubstr("no connection to the interface")));
    if (asJson) {
      const json doc = json::parse(r.Out, nullptr, false);
      EXPECT_EQ(doc.value("ok", true), false) << r.Out;
      EXPECT_THAT(doc.value("error", ""), HasSubstr(told));
      EXPECT_EQ(doc["controller"]["variant"], "BTFL");
    } else {
      EXPECT_EQ(r.Out, "controller\n  variant: BTFL\n  version: 4.5.1\n  api: 1.46\n  board: S405\n  target: STM32F405\n");
    }
  }
  EXPECT_EQ(fc->Mode(), TSimFcMode::Msp);
  UnregisterSimPort("sim:fc");
}

// -v writes each line of the log once, and a block's heading once more
// with its whole result after its lines, not once per piece of the result.
TEST(DeviceCommandsFc, TheLogOnStderrRepeatsNoResultLine) {
  vornix::test::TTempDir home;
  RegisterSimLine("sim:fc", std::make_shared<TSimLine>(std::make_shared<TSimFlightCtrl>(), TSimFaults{}, true), true);
  const TCliRun r = RunVornix({"--home", home.Path(), "-i", "fc", "-p", "sim:fc", "-v", "info"});
  UnregisterSimPort("sim:fc");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Err, HasSubstr("\n  Connect FlightCtrl MSP @sim:fc: OK : Betaflight Rev. 4.5.1\n"));
  // No line is followed by itself with more of its result.
  std::vector<std::string> lines;
  std::istringstream text(r.Err);
  for (std::string line; std::getline(text, line);) {
    if (!lines.empty() && !lines.back().empty() && line.size() > lines.back().size() && line.rfind(lines.back(), 0) == 0)
      ADD_FAILURE() << lines.back() << "\n" << line;
    lines.push_back(line);
  }
}

TEST(DeviceCommandHomes, TheSavedPortIsTheHomesOwn) {
  vornix::test::TTempDir a, b;
  auto board = std::make_shared<TSim4wayBoard>(TSim4wayBoardConfig{.Escs = 1});
  RegisterSimLine("sim:4way", std::make_shared<TSimLine>(board, TSimFaults{}, true));
  EXPECT_EQ(RunVornix({"--home", a.Path(), "-i", "4way", "-p", "sim:4way", "info"}).Code, 0);
  EXPECT_THAT(vornix::test::ReadFileText(a.File("Settings/VornixSuite32.ini")), HasSubstr("4wif_ComPort=sim:4way"));
  // Home B has no saved port, whatever home A's store said.
  const TCliRun r = RunVornix({"--home", b.Path(), "-i", "4way", "info"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_THAT(r.Err, HasSubstr("no port given (-p PORT) and none saved for the 4way interface"));
  EXPECT_EQ(RunVornix({"--home", a.Path(), "info"}).Code, 0) << "home A keeps its kind and port";
  UnregisterSimPort("sim:4way");
}

// Settings enciphered outside the program (with the default key, filler
// bytes A5 5A) are what an ESC delivers: read through the link they give
// the same values as the program's own encoding of them, and the name.
TEST(DeviceCommandSettings, AStoredSectionEncipheredElsewhereReadsAsTheProgramsOwn) {
  const std::string stored = "ded239d0ccf87659e44789f175f645f70c17ad94bb5198d935e1c548c83e8fde"
                             "df98d76c8b7e5716e8d726d28cf032d20276f22464fbdb154ba69321036cc949"
                             "4b96b8aa723ad13c47bcca9e22b90e1f3119ca1bf6b1adf7f9f5c6a377f87167"
                             "ee9c4179d284a3d313f8238878a609f216a12abe4611bf27af0cf658d430dcc9"
                             "be7a3ba60f7278ac6c88ff0d8d3c2583e1775c71041787b0d68f17523e53137e"
                             "aacf8fce1410e398487750de80c99e56bd7544db4eedaad372ec5ceae6793dd0"
                             "8dc53602f959a6a3805308457c620385511a2c9ca787006e318099b2f1d7c85e"
                             "4e06db9066a438ec364ccc53b37753b92d10aab66f5bc2ae104a08800c4b2faa";
  TBytes section;
  for (std::size_t i = 0; i < stored.size(); i += 2)
    section.push_back(static_cast<std::uint8_t>(std::stoi(stored.substr(i, 2), nullptr, 16)));
  auto readSettings = [](const TBytes& settings) {
    vornix::test::TTempDir home;
    auto esc = std::make_shared<TSimEsc>();
    esc->SetFlash(esc->SettingsAddress(), settings);
    RegisterSimLine("sim:esc", std::make_shared<TSimLine>(esc, TSimFaults{}, true), true);
    const TCliRun r = RunVornix({"--home", home.Path(), "-i", "usbcom", "-p", "sim:esc", "read", "--json"});
    UnregisterSimPort("sim:esc");
    EXPECT_EQ(r.Code, 0) << r.Err;
    const json result = json::parse(r.Out, nullptr, false);
    return result.is_object() ? result["escs"][0]["settings"] : json();
  };
  const json fixed = readSettings(section);
  EXPECT_EQ(fixed["Eep_Name"], "Fixed");
  EXPECT_EQ(fixed["Eep_ESC_Layout"], "VX_SIM_ESC");
  EXPECT_EQ(fixed, readSettings(TSimEsc::DefaultSettingsSection(0x3306, "Fixed")));
}

TEST(DeviceCommandUsage, BadArgumentsAreUsageErrors) {
  vornix::test::TTempDir home;
  const std::vector<std::vector<std::string>> bad = {
      {"info", "extra"},
      {"read", "--out", "x.txt"},
      {"write"},
      {"set"},
      {"set", "Eep_Pgm_Rampup_Pwr"},
      {"set", "Eep_Toaster=1"},
      {"set", "Eep_FW_Main_Revision=33"},
      {"set", "Eep_Pgm_Rampup_Pwr=1.5"},
      {"info"}, // no port given and none saved
  };
  for (const auto& args : bad) {
    std::vector<std::string> all = {"--home", home.Path(), "-i", "4way"};
    all.insert(all.end(), args.begin(), args.end());
    const TCliRun r = RunVornix(all);
    EXPECT_EQ(r.Code, 2) << args[0] << (args.size() > 1 ? " " + args[1] : "") << ": " << r.Err;
  }
  const TCliRun r = RunVornix({"--home", home.Path(), "-i", "4way", "-p", "/dev/ttyNoSuchPort", "info"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("/dev/ttyNoSuchPort"));
}

} // namespace
} // namespace vornix::cli
