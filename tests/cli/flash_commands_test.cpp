// flash and verify through vornix as a user runs them: against each
// simulated interface kind in process, and over a pseudo-terminal against a
// `vornix sim` host, with the update server's permission from the reference
// server on loopback.
#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "channels/channel_registry.h"
#include "core/vornix.h"
#include "firmware/hex_file.h"
#include "firmware/server_settings.h"
#include "firmware/tools/demo_images.h"
#include "protocols/setup_section.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "tests/cli/cli_devices.h"
#include "tests/cli/cli_run.h"
#include "tests/cli/flash_server.h"
#include "tests/support/child_process.h"
#include "tests/support/reference_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace vornix::cli {
namespace {

using nlohmann::json;
using test::RunVornix;
using test::TCliRun;
using test::TDevice;
using ::testing::HasSubstr;

constexpr std::uint16_t kMcu = 0x3306;
// Bounds that only catch a hang.
constexpr int kHangMs = 60000;

// Passes everything through until the ESC has programmed a piece of the
// application; then the device is gone from the line, as if its cable were
// pulled in the middle of the flash.
class TUnplugWhileProgramming final : public TSimDevice {
public:
  TUnplugWhileProgramming(TSimDevicePtr inner, std::shared_ptr<TSimEsc> esc) : Inner(std::move(inner)), Esc(std::move(esc)) {}
  std::string Kind() const override { return Inner->Kind(); }
  std::string Description() const override { return Inner->Description(); }
  void Attach() override { Inner->Attach(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    Inner->Receive(data, nowMs, out);
    Watch();
  }
  void Tick(std::int64_t nowMs, TBytes& out) override {
    Inner->Tick(nowMs, out);
    Watch();
  }
  std::int64_t NextTickMs() const override { return Inner->NextTickMs(); }
  void SetBaudrate(int baud) override { Inner->SetBaudrate(baud); }
  void SetLines(bool dtr, bool rts) override { Inner->SetLines(dtr, rts); }
  bool Vanished() const override { return Gone; }
  bool HalfDuplex() const override { return Inner->HalfDuplex(); }
  // The cable goes back in; it stays in from now on.
  void Plug() {
    Done = true;
    Gone = false;
  }

private:
  void Watch() {
    if (Gone || Done) return;
    for (const TSimEscOp& op : Esc->Journal())
      if (op.Op == "program" && op.Address >= TSimEsc::kBootloaderEnd && op.Address < Esc->SettingsAddress()) Gone = true;
  }
  TSimDevicePtr Inner;
  std::shared_ptr<TSimEsc> Esc;
  std::atomic<bool> Gone{false};
  std::atomic<bool> Done{false};
};

TVornix SettingsOf(const TSimEsc& esc) {
  TVornix v;
  v.ReadSetupFromBinString(esc.Flash());
  return v;
}

// The ESC as one of another layout, with its other settings as they are.
void Relayout(TSimEsc& esc, const std::string& layout) {
  TVornix s = SettingsOf(esc);
  s.SetLayout(layout);
  esc.SetFlash(esc.SettingsAddress(), EncodeSetupSectionForFlash(s, kMcu));
}

struct TKind {
  const char* Interface; // -i
  const char* Port;      // its sim: port
  int Escs;
};

const TKind kKinds[] = {
    {"4way", "sim:4way", 2},
    {"usbcom", "sim:esc", 1},
    {"fc", "sim:fc", 2},
};

class FlashCommands : public ::testing::TestWithParam<TKind> {
protected:
  static void SetUpTestSuite() { Server = new FlashServer; }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  FlashCommands() {
    std::filesystem::create_directories(Home.File("Settings"));
    vornix::test::WriteFileText(Home.File("Settings/VornixSuite32.ini"), "[Interface]\nExtendedWaitTimeOnFCconnect=0\n");
  }
  ~FlashCommands() override {
    if (!FRegistered.empty()) UnregisterSimPort(FRegistered);
  }
  // The kind's device on its sim: port, on a line with a virtual clock; its
  // first ESC named "Keeper" with a ramp-up power of its owner's choice.
  TDevice InProcess(bool unplugWhileProgramming = false) {
    TDevice d = test::MakeDevice(GetParam().Interface, GetParam().Escs);
    TSimDevicePtr device = d.Device;
    if (unplugWhileProgramming) device = Unplugger = std::make_shared<TUnplugWhileProgramming>(d.Device, d.Esc(1));
    Line = std::make_shared<TSimLine>(device, TSimFaults{}, true);
    RegisterSimLine(GetParam().Port, Line, true);
    FRegistered = GetParam().Port;
    TVornix s = SettingsOf(*d.Esc(1));
    s.SetParameterValue(Eep_Pgm_Rampup_Pwr_ID, 60);
    s.Set_Eep_Name("Keeper");
    d.Esc(1)->SetFlash(d.Esc(1)->SettingsAddress(), EncodeSetupSectionForFlash(s, kMcu));
    return d;
  }
  TCliRun Vornix(std::vector<std::string> args) {
    std::vector<std::string> all = {"--home", Home.Path(), "-i", GetParam().Interface, "-p", GetParam().Port};
    all.insert(all.end(), args.begin(), args.end());
    return RunVornix(all);
  }
  std::string Hex(std::uint16_t mcu, int rev) {
    const std::string path = Home.File("image" + std::to_string(mcu) + "_" + std::to_string(rev) + ".hex");
    vornix::test::WriteFileText(path, DemonstrationImage(mcu, rev).HexText);
    return path;
  }
  std::string BackupFile() const {
    return vornix::test::FindFileStartingWith(Home.File("Settings"), "Backup_ESC1_STM32F051x6_VX_SIM_ESC_");
  }

  vornix::test::TTempDir Home;
  std::shared_ptr<TUnplugWhileProgramming> Unplugger;
  TSimLinePtr Line;
  static FlashServer* Server;

private:
  std::string FRegistered;
};

FlashServer* FlashCommands::Server = nullptr;

TEST_P(FlashCommands, FlashKeepsTheSettingsAndAVerifyAfterwardsSucceeds) {
  const TKind& kind = GetParam();
  TDevice device = InProcess();

  const TCliRun flash = Vornix({"flash", "--rev", "32.8", "--json"});
  ASSERT_EQ(flash.Code, 0) << flash.Err << flash.Out;
  const json result = json::parse(flash.Out, nullptr, false);
  ASSERT_TRUE(result.is_object()) << flash.Out;
  EXPECT_EQ(result["ok"], true);
  ASSERT_EQ(result["escs"].size(), static_cast<std::size_t>(kind.Escs));
  for (int n = 1; n <= kind.Escs; ++n) {
    const json& e = result["escs"][static_cast<std::size_t>(n - 1)];
    // No backup left unrestored.
    EXPECT_EQ(e.size(), 6u) << e.dump();
    EXPECT_EQ(e["slot"], n);
    EXPECT_EQ(e["ok"], true);
    EXPECT_EQ(e["old_revision"], "32.7");
    EXPECT_EQ(e["new_revision"], "32.8");
    EXPECT_THAT(e["backup"].get<std::string>(), HasSubstr("Backup_ESC" + std::to_string(n) + "_STM32F051x6_VX_SIM_ESC_"));
    EXPECT_THAT(e["message"].get<std::string>(),
                HasSubstr("ESC#" + std::to_string(n) + ": Flashed \"VX_SIM_ESC\" successfully in "));
    EXPECT_THAT(e["message"].get<std::string>(), HasSubstr("Current settings written to ESC successfully"));
    const TVornix after = SettingsOf(*device.Esc(n));
    EXPECT_EQ(after.FirmwareRevStr(), "32.8") << n;
    EXPECT_TRUE(device.Esc(n)->BootloaderAreaIntact()) << n;
  }
  const TVornix first = SettingsOf(*device.Esc(1));
  EXPECT_EQ(first._Eep_Name(), "Keeper");
  EXPECT_EQ(first.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
  EXPECT_TRUE(std::filesystem::exists(BackupFile()));

  const TCliRun verify = Vornix({"verify", "--rev", "32.8", "--json"});
  ASSERT_EQ(verify.Code, 0) << verify.Err << verify.Out;
  const json checked = json::parse(verify.Out, nullptr, false);
  EXPECT_EQ(checked["ok"], true);
  ASSERT_EQ(checked["escs"].size(), static_cast<std::size_t>(kind.Escs));
  // The settings are the ESC's own, not the image's: only they differ.
  EXPECT_THAT(checked["escs"][0]["message"].get<std::string>(),
              HasSubstr("Target successfully verified.\nOnly Parameters seems to be different."));

  // An image of another revision is not what the ESC holds.
  const TCliRun other = Vornix({"verify", Hex(kMcu, 3270), "--esc", "1"});
  EXPECT_EQ(other.Code, 1);
  EXPECT_THAT(other.Err, HasSubstr("Target verification failed!\nFlash file and ESC are of different revision."));
}

// A new ESC holds the firmware it reports, so a verify against that
// revision passes; each ESC's result is printed once (on stdout), and a
// flash gives its caution once (on stderr).
TEST_P(FlashCommands, AFreshEscVerifiesAgainstItsOwnRevisionAndEachResultIsToldOnce) {
  const int escs = GetParam().Escs;
  TDevice device = InProcess();
  auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const TCliRun verify = Vornix({"verify", "--rev", "32.7"});
  ASSERT_EQ(verify.Code, 0) << verify.Err << verify.Out;
  EXPECT_EQ(count(verify.Out, "Target successfully verified."), escs) << verify.Out;
  EXPECT_EQ(count(verify.Err, "Target successfully verified."), 0) << verify.Err;

  const TCliRun flash = Vornix({"flash", "--rev", "32.8"});
  ASSERT_EQ(flash.Code, 0) << flash.Err << flash.Out;
  EXPECT_EQ(count(flash.Out, "\" successfully in "), escs) << flash.Out;
  EXPECT_EQ(count(flash.Err, "\" successfully in "), 0) << flash.Err;
  EXPECT_EQ(count(flash.Err, "KEEP CAUTION WHILE TESTING THE ESC:"), 1) << flash.Err;
}

TEST_P(FlashCommands, AServerImageIsFlashedByItsRevisionAndVerified) {
  const TKind& kind = GetParam();
  TDevice device = InProcess();
  for (int n = 1; n <= kind.Escs; ++n) {
    Relayout(*device.Esc(n), kServerLayout);
    ASSERT_EQ(SettingsOf(*device.Esc(n)).FirmwareRevStr(), "32.7");
  }
  Server->TakeFirmwareRequests();

  const TCliRun flash = Vornix({"flash", "--rev", "32.8"});
  ASSERT_EQ(flash.Code, 0) << flash.Err << flash.Out;
  const TBytes offered =
      HexRecordsToBinary(ReadHexFileRecords(TextToBytes(DemonstrationImage(kMcu, 3280, kServerLayout).HexText)));
  for (int n = 1; n <= kind.Escs; ++n) {
    const TSimEsc& esc = *device.Esc(n);
    const TVornix after = SettingsOf(esc);
    EXPECT_EQ(after.FirmwareRevStr(), "32.8") << n;
    EXPECT_EQ(after._Eep_ESC_Layout(), kServerLayout) << n;
    const TBytes flash = esc.Flash();
    EXPECT_TRUE(std::equal(offered.begin() + TSimEsc::kBootloaderEnd, offered.begin() + esc.SettingsAddress(),
                           flash.begin() + TSimEsc::kBootloaderEnd))
        << "the server's code in ESC " << n;
    EXPECT_TRUE(esc.BootloaderAreaIntact()) << n;
  }
  const TVornix first = SettingsOf(*device.Esc(1));
  EXPECT_EQ(first._Eep_Name(), "Keeper");
  EXPECT_EQ(first.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
  // Looked up and downloaded once for all ESCs of the layout.
  const std::string folder = " /vornix32/firmware/VX_SRV_ESC_Multi_32_";
  EXPECT_EQ(Server->TakeFirmwareRequests(),
            (std::vector<std::string>{"HEAD" + folder + "7.Hex", "HEAD" + folder + "8.Hex", "GET" + folder + "8.Hex"}));

  const TCliRun verify = Vornix({"verify", "--rev", "32.8"});
  EXPECT_EQ(verify.Code, 0) << verify.Err << verify.Out;
  EXPECT_THAT(verify.Out, HasSubstr("Target successfully verified."));
}

TEST_P(FlashCommands, AWrongMcuImageIsRefusedBeforeAnyWrite) {
  TDevice device = InProcess();
  const TBytes before = device.Esc(1)->Flash();
  const TCliRun r = Vornix({"flash", Hex(0x4706, 3280), "--esc", "1", "--json"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_THAT(r.Err, HasSubstr("Found different MCU classes!\nCurrent Target: ESC#1: STM32F051x6\nHex File is for: "));
  const json result = json::parse(r.Out, nullptr, false);
  EXPECT_EQ(result["ok"], false);
  ASSERT_EQ(result["escs"].size(), 1u);
  EXPECT_EQ(result["escs"][0]["ok"], false);
  EXPECT_EQ(device.Esc(1)->Flash(), before);
}

TEST_P(FlashCommands, AnUnpluggedPortEndsWithConnectionLostAndLeavesTheBackup) {
  InProcess(true);
  const TCliRun r = Vornix({"flash", "--rev", "32.8", "--esc", "1"});
  EXPECT_EQ(r.Code, 1) << r.Out;
  EXPECT_THAT(r.Err, HasSubstr("Connection lost."));
  EXPECT_THAT(r.Out,
              HasSubstr("Failed to write/verify flash!\nThe settings before the flash are kept in \"" + BackupFile() + "\"."));
  ASSERT_TRUE(std::filesystem::exists(BackupFile()));
  const std::string backup = vornix::test::ReadFileText(BackupFile());
  EXPECT_THAT(backup, HasSubstr("Eep_Name=Keeper\r\n"));
  EXPECT_THAT(backup, HasSubstr("Eep_Pgm_Rampup_Pwr=60\r\n"));
}

// An ESC whose flash takes a program but keeps one byte erased: only the
// verify of that piece can tell. The flash fails, the backup stays.
TEST_P(FlashCommands, APieceTheEscStoredOtherwiseFailsTheFlash) {
  TDevice device = InProcess();
  device.Esc(1)->SetFault(TSimEscFault::WeakCellOnce);
  const TCliRun r = Vornix({"flash", "--rev", "32.8", "--esc", "1"});
  EXPECT_EQ(r.Code, 1) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("Failed to write/verify flash!"));
  EXPECT_THAT(r.Err, HasSubstr("Flash verify failed."));
  const std::string backup = BackupFile();
  ASSERT_FALSE(backup.empty());
  EXPECT_THAT(vornix::test::ReadFileText(backup), HasSubstr("Complete=0"));
  EXPECT_THAT(vornix::test::ReadFileText(backup), HasSubstr("Eep_Name=Keeper\r\n"));
  EXPECT_TRUE(device.Esc(1)->BootloaderAreaIntact());
  // The next flash, the cell good again, mends it.
  EXPECT_EQ(Vornix({"flash", "--rev", "32.8", "--esc", "1", "-y"}).Code, 0);
  EXPECT_EQ(SettingsOf(*device.Esc(1))._Eep_Name(), "Keeper");
}

// A flash cut short leaves ESC 1 marked; the next flash without a terminal
// cannot ask whether to restore the backup. It keeps the backup as it was
// and the ESC's own settings, says how to restore, and exits 1; a third
// flash leaves both alone; the way it named brings the settings back.
TEST_P(FlashCommands, ARestoreNobodyAnsweredKeepsTheBackupAndFails) {
  TDevice device = InProcess(true);
  ASSERT_EQ(Vornix({"flash", "--rev", "32.8", "--esc", "1"}).Code, 1);
  const std::string backup = BackupFile();
  ASSERT_FALSE(backup.empty());
  const std::string saved = vornix::test::ReadFileText(backup);
  ASSERT_THAT(saved, HasSubstr("Complete=0"));
  Unplugger->Plug();
  Line->Unplugged = false;

  const TCliRun second = Vornix({"flash", "--rev", "32.8", "--esc", "1", "--json"});
  EXPECT_EQ(second.Code, 1) << second.Err;
  EXPECT_THAT(second.Err, HasSubstr("ESC#1 was left unusable by an earlier flash attempt."));
  EXPECT_THAT(second.Err, HasSubstr("holds the settings of the ESC named \"Keeper\""));
  EXPECT_THAT(second.Err, HasSubstr("To restore them: vornix write --in \"" + backup + "\" --esc 1"));
  const json result = json::parse(second.Out, nullptr, false);
  ASSERT_TRUE(result.is_object()) << second.Out;
  EXPECT_EQ(result["ok"], false);
  EXPECT_THAT(result["error"].get<std::string>(), HasSubstr("were not restored"));
  EXPECT_EQ(result["escs"][0]["backup_not_restored"], backup);
  EXPECT_EQ(vornix::test::ReadFileText(backup), saved);
  const TVornix own = SettingsOf(*device.Esc(1));
  EXPECT_EQ(own.FirmwareRevStr(), "32.8");
  EXPECT_EQ(own._Eep_Name(), "");
  EXPECT_EQ(own.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);

  EXPECT_EQ(Vornix({"flash", "--rev", "32.8", "--esc", "1"}).Code, 0);
  EXPECT_EQ(vornix::test::ReadFileText(backup), saved);
  EXPECT_EQ(SettingsOf(*device.Esc(1)).GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);

  const TCliRun restore = Vornix({"write", "--in", backup, "--esc", "1", "-y"});
  EXPECT_EQ(restore.Code, 0) << restore.Err;
  EXPECT_EQ(SettingsOf(*device.Esc(1))._Eep_Name(), "Keeper");
}

// A user's own safety net: the settings of every ESC saved to a file, a
// flash that leaves the image's defaults, and the file written back.
TEST_P(FlashCommands, SettingsSavedToAFileComeBackAfterAFlashWithoutThem) {
  const TKind& kind = GetParam();
  TDevice device = InProcess();
  const std::string file = Home.File(kind.Escs > 1 ? "all.ixi" : "one.ini");
  ASSERT_EQ(Vornix({"read", "--out", file}).Code, 0);
  const TCliRun flash = Vornix({"flash", "--rev", "32.8", "--no-keep-settings"});
  ASSERT_EQ(flash.Code, 0) << flash.Err;
  EXPECT_EQ(SettingsOf(*device.Esc(1)).GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 50) << "the image's default";

  const TCliRun write = Vornix({"write", "--in", file, "-y"});
  ASSERT_EQ(write.Code, 0) << write.Err;
  const TVornix first = SettingsOf(*device.Esc(1));
  EXPECT_EQ(first._Eep_Name(), "Keeper");
  EXPECT_EQ(first.GetParameterValue(Eep_Pgm_Rampup_Pwr_ID), 60);
  EXPECT_EQ(first.FirmwareRevStr(), "32.8");
  if (kind.Escs > 1) {
    EXPECT_EQ(SettingsOf(*device.Esc(2))._Eep_Name(), "SimESC");
  }
}

// Three ESCs behind a board, the second with worn flash: the run stops at
// it, names it, and leaves the third as it was.
TEST(FlashCommandsRun, StopsAtTheFirstEscThatFailsAndLeavesTheRestUntouched) {
  FlashServer server;
  vornix::test::TTempDir home;
  TDevice device = test::MakeDevice("4way", 3);
  RegisterSimLine("sim:4way", std::make_shared<TSimLine>(device.Device, TSimFaults{}, true), true);
  device.Esc(2)->SetFault(TSimEscFault::ProgramFails);
  const TBytes third = device.Esc(3)->Flash();
  const TCliRun r = RunVornix({"--home", home.Path(), "-i", "4way", "-p", "sim:4way", "flash", "--rev", "32.8", "--json"});
  UnregisterSimPort("sim:4way");
  EXPECT_EQ(r.Code, 1) << r.Err;
  const json result = json::parse(r.Out, nullptr, false);
  ASSERT_TRUE(result.is_object()) << r.Out;
  EXPECT_EQ(result["ok"], false);
  ASSERT_EQ(result["escs"].size(), 2u) << r.Out;
  EXPECT_EQ(result["escs"][0]["ok"], true);
  EXPECT_EQ(result["escs"][1]["slot"], 2);
  EXPECT_EQ(result["escs"][1]["ok"], false);
  EXPECT_THAT(result["escs"][1]["message"].get<std::string>(), HasSubstr("ESC#2: Flash \"VX_SIM_ESC\" failed"));
  EXPECT_EQ(SettingsOf(*device.Esc(1)).FirmwareRevStr(), "32.8");
  EXPECT_TRUE(device.Esc(3)->Flash() == third) << "the third ESC is untouched";
}

INSTANTIATE_TEST_SUITE_P(EachKind, FlashCommands, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<TKind>& info) { return std::string(info.param.Interface); });

// A server that is not verified as the update server gives no permission:
// nothing is looked up and nothing is flashed.
TEST(FlashCommandsUnverifiedServer, AllowsNoFlash) {
  struct TCase {
    const char* What;
    FlashServer::TSubject Subject;
    std::vector<std::string> Extra;
    const char* Message;
  };
  const TCase cases[] = {
      {"unenciphered reply",
       {{"O", "VornixSuite32 Update Service"}, {"CN", "localhost"}},
       {"--plain"},
       "Unable to verify the server's reply!\nIt is not enciphered with the expected key."},
      {"organisation in OU",
       {{"O", "Evil"}, {"OU", "O=VornixSuite32 Update Service"}, {"CN", "localhost"}},
       {},
       "Unable to establish server connection! \n("},
      {"organisation in CN",
       {{"O", "Evil"}, {"CN", "O=VornixSuite32 Update Service"}, {"OU", "localhost"}},
       {},
       "Unable to establish server connection! \n("},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    FlashServer server(c.Subject, c.Extra);
    vornix::test::TTempDir home;
    auto esc = std::make_shared<TSimEsc>();
    Relayout(*esc, kServerLayout);
    RegisterSimLine("sim:esc", std::make_shared<TSimLine>(esc, TSimFaults{}, true), true);
    const TBytes before = esc->Flash();
    const TCliRun r = RunVornix({"--home", home.Path(), "-i", "usbcom", "-p", "sim:esc", "flash", "--rev", "32.8"});
    UnregisterSimPort("sim:esc");
    EXPECT_NE(r.Code, 0);
    EXPECT_THAT(r.Err, HasSubstr(c.Message));
    EXPECT_EQ(esc->Flash(), before);
    EXPECT_TRUE(server.TakeFirmwareRequests().empty());
  }
}

// The simulated ESC served by a separate vornix on a pseudo-terminal keeps
// its flash between the run that flashes it and the one that verifies it.
// The adapter has two wires (no echo; the connect finds which): a one-wire
// image over the real line is the direct link's pseudo-terminal test, and
// flashing over one wire through the program the in-process tests'.
TEST(FlashCommandsPty, FlashThenVerifyAgainstAVornixSimHost) {
  FlashServer server;
  vornix::test::TTempDir home;
  vornix::test::WriteInterfaceSettings(home);
  vornix::test::TChildProcess sim;
  ASSERT_TRUE(sim.Start(vornix::test::ProgramPath("vornix"), {"--home", home.Path(), "sim", "esc", "--wires", "2"}));
  std::string pty;
  ASSERT_TRUE(sim.ReadLine(pty, kHangMs)) << sim.Err();
  auto vornix = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"--home", home.Path(), "-i", "usbcom", "-p", pty};
    all.insert(all.end(), args.begin(), args.end());
    return RunVornix(all);
  };
  TCliRun r = vornix({"flash", "--rev", "32.8"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("ESC#1: Flashed \"VX_SIM_ESC\" successfully in "));
  r = vornix({"verify", "--rev", "32.8", "--json"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_THAT(json::parse(r.Out)["escs"][0]["message"].get<std::string>(), HasSubstr("Target successfully verified."));
}

} // namespace
} // namespace vornix::cli
