// Flashing and verifying a 24 KiB application as the flash page does it:
// the interface manager over each interface kind, with the program's own
// serial code on a pseudo-terminal paced at the link's baud rate, against
// the simulated devices (one ESC on its bootloader link, one behind a 4-way
// board, one and four behind a flight controller). A flash here is the
// whole job the user waits for: the fresh read of the settings and their
// backup, the marker, erase, pieces and settings page with their verify,
// the read-back, the settings written back (keep settings) and the re-check
// of the ESCs after the run. The real time is set against the least that
// work needs: the bytes that crossed the line each way (10 bits a byte),
// the device's own time (the ESC's erasing, programming and verifying, and
// for a board or a controller its relay to the ESCs over their one wire),
// and the pause the 4-way protocol prescribes before each ESC connect
// attempt. A second line runs the same job on the in-process line, whose
// clock is virtual.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "base/user_interaction.h"
#include "bench/bench_support.h"
#include "channels/channel_registry.h"
#include "firmware/hex_file.h"
#include "firmware/tools/demo_images.h"
#include "manager/link_clients.h"
#include "manager/manager_services.h"
#include "manager/vornix_interface_manager.h"
#include "protocols/four_way_frames.h"
#include "sim/pty_host.h"
#include "sim/sim_4way_board.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"

namespace vornix {
namespace {

constexpr std::uint16_t kMcu = 0x3306;
constexpr std::size_t kAppStart = 0x2000;
constexpr std::size_t kSettingsAddress = 0x7C00; // a 32 KiB part
// The 4-way client's pause before each device init.
constexpr int kInitPauseMs = 100;

enum class TJob { Flash, Verify };

struct TCase {
  const char* Name;
  TESCInterfaceType Kind;
  int Escs;
};

// The device of a case and how to ask it for its own time.
struct TRig {
  TSimDevicePtr Device;
  std::function<std::int64_t()> WorkedMs;
  // Device inits the 4-way engine answered since the last call (0 for the direct link).
  std::function<int()> TakeInits;
};

TRig MakeRig(const TCase& c) {
  if (c.Kind == _K_Vornix32_Zyk_4wif_Intf || c.Kind == _M_Vornix32_Zyk_CF_Intf) {
    std::shared_ptr<TSimDevice> device;
    TSim4wayEngine* engine = nullptr;
    if (c.Kind == _K_Vornix32_Zyk_4wif_Intf) {
      auto board = std::make_shared<TSim4wayBoard>(TSim4wayBoardConfig{.Escs = c.Escs});
      engine = &board->Engine();
      device = board;
    } else {
      auto fc = std::make_shared<TSimFlightCtrl>(TSimFcConfig{.Escs = c.Escs});
      engine = &fc->Engine();
      device = fc;
    }
    auto takeInits = [engine] {
      int inits = 0;
      for (const auto& request : engine->Journal())
        if (request.Cmd == CmdToWire(TSerialInterfaceCmd_ID::_DeviceInitFlash)) ++inits;
      engine->ClearJournal();
      return inits;
    };
    return {device, [engine] { return engine->WorkedMs(); }, takeInits};
  }
  auto esc = std::make_shared<TSimEsc>();
  return {esc, [esc] { return esc->WorkedMs(); }, [] { return 0; }};
}

// The demonstration image with its whole application area filled: 24 KiB
// from the application start to the end of the settings page, no 0xFF run
// for the link to skip.
TBytes Image() {
  TBytes image = HexTextToBinary(TextToBytes(DemonstrationImage(kMcu, 3280).HexText));
  std::mt19937 random(1);
  for (std::size_t i = kAppStart; i < kSettingsAddress && i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(random() % 0xFF);
  return image;
}

// The program's services with the update server's permission granted (the
// gate is not on the ESC's line) and backups in a folder of the run's.
class TBenchServices final : public TSystemManagerServices {
public:
  explicit TBenchServices(std::string folder) : Folder(std::move(folder)) {}
  bool CheckForUpdate(int, std::int64_t& serverTime) override {
    serverTime = 0;
    return true;
  }
  std::string SettingsFolder() override { return Folder; }
  std::string Folder;
};

struct TMeasure {
  bool Ok = false;
  TWireCounts Wire;
  std::int64_t DeviceMs = 0;
  std::int64_t PauseMs = 0;
  double ElapsedMs = 0;
};

struct TRun {
  bool Ok = false;
  std::string Error;
  int Baud = 0;
  TMeasure Flash, Verify;
};

// Connects the kind on the port, finds its ESCs, then times the flash of
// all of them and the verify of all of them on the clock given.
template <typename TNowMs, typename TCounts>
TRun Run(const TCase& c, const std::string& port, TRig& rig, std::shared_ptr<TManagerServices> services,
         std::function<void(TVornixInterfaceManager&)> prepare, TNowMs nowMs, TCounts counts) {
  TRun run;
  TVornixInterfaceManager m(CreateLinkClients(), services);
  prepare(m);
  m.SetExtendedWaitTimeOnFCconnect(0);
  m.SetShowSuccessMsg(false);
  m.SetESCInterfacetype(c.Kind);
  m.EnumComPorts(false, false);
  m.SetPort(port);
  if (m.Port() != port || !m.DoConnectInterface(false)) {
    run.Error = "no connection to the simulated device";
    return run;
  }
  if (m.InterfaceMultiESCEnabled()) m.CheckMultiESC(1, m.GetMaxESCNumToCheck(), false);
  if (m.InterfaceMultiESCEnabled() && m.GetESCTargetsCount() != c.Escs) {
    run.Error = "the ESCs were not all found";
    return run;
  }
  run.Baud = m.Baudrate();
  m.DeSelectESCAll();
  for (int n = 1; n <= c.Escs; ++n) m.SetESCSelected(n, true);
  const TBytes image = Image();
  auto imageFor = [&image](int) { return image; };

  for (TJob job : {TJob::Flash, TJob::Verify}) {
    TMeasure& measure = job == TJob::Flash ? run.Flash : run.Verify;
    rig.TakeInits();
    const TWireCounts wire0 = counts();
    const std::int64_t worked0 = rig.WorkedMs();
    const double start = nowMs();
    measure.Ok = job == TJob::Flash ? m.FlashSelectedESCs(imageFor, true) : m.VerifySelectedESCs(imageFor);
    measure.ElapsedMs = nowMs() - start;
    measure.Wire = bench::Minus(counts(), wire0);
    measure.DeviceMs = rig.WorkedMs() - worked0;
    measure.PauseMs = static_cast<std::int64_t>(rig.TakeInits()) * kInitPauseMs;
    if (!measure.Ok) {
      run.Error = std::string(job == TJob::Flash ? "the flash" : "the verify") +
                  " failed: " + (m.FlashResults().empty() ? m.LastResultMsg() : m.FlashResults().back().Message);
      m.DoDisconnectInterface();
      return run;
    }
  }
  run.Ok = true;
  m.DoDisconnectInterface();
  return run;
}

void Report(benchmark::State& state, const TCase& c, const TRun& run, bool real) {
  for (TJob job : {TJob::Flash, TJob::Verify}) {
    const TMeasure& r = job == TJob::Flash ? run.Flash : run.Verify;
    const double wireMs = bench::WireMs(r.Wire, run.Baud);
    const double needMs = wireMs + static_cast<double>(r.DeviceMs + r.PauseMs);
    const double ratio = r.ElapsedMs / needMs;
    const char* what = job == TJob::Flash ? "flash" : "verify";
    std::printf("%s 24 KiB, %s at %d baud, %s: on the line %llu bytes out, %llu in (%.0f ms); device %lld ms; protocol "
                "pauses %lld ms; elapsed %.0f ms; ratio elapsed/(wire+device+pauses) %.3f\n",
                what, c.Name, run.Baud, real ? "real time over a pty" : "virtual clock in-process",
                static_cast<unsigned long long>(r.Wire.ToDevice), static_cast<unsigned long long>(r.Wire.ToHost), wireMs,
                static_cast<long long>(r.DeviceMs), static_cast<long long>(r.PauseMs), r.ElapsedMs, ratio);
    std::fflush(stdout);
    const std::string prefix = std::string(what) + (real ? "_ratio" : "_virtual_ratio");
    state.counters[prefix] = ratio;
  }
}

// Questions get the safe answers, boxes go to stderr only when they report a failure.
class TQuietUser final : public TUserInteraction {
public:
  void ShowMessage(TMessageKind kind, const std::string& text) override {
    if (kind == TMessageKind::mkError) std::fprintf(stderr, "%s\n", text.c_str());
  }
  bool Ask(TQuestionKind kind, const std::string&) override { return SafeAnswer(kind); }
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
};

std::string BackupFolder(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / ("vornix-bench-flash-" + std::string(name));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

// The user's way: the system's serial port on the pseudo-terminal.
TRun OnPty(const TCase& c) {
  TRig rig = MakeRig(c);
  TPtyHost host(rig.Device, {}, true);
  TRun failed;
  if (!host.Start(&failed.Error)) return failed;
  const std::string path = host.SlavePath();
  // Listed beside the system's ports for this run, as vornix lists a terminal it is given.
  RegisterSimPort({path, "", nullptr});
  auto services = std::make_shared<TBenchServices>(BackupFolder(c.Name));
  TRun run = Run(
      c, path, rig, services, [](TVornixInterfaceManager&) {}, bench::SteadyNowMs, [&host] { return host.Counts(); });
  UnregisterSimPort(path);
  std::filesystem::remove_all(services->Folder);
  return run;
}

// The same job on the in-process line with its virtual clock.
TRun OnVirtualClock(const TCase& c) {
  TRig rig = MakeRig(c);
  auto counting = std::make_shared<bench::TCountingDevice>(rig.Device);
  auto line = std::make_shared<TSimLine>(counting, TSimFaults{}, true);
  const std::string port = "sim:flash-bench";
  RegisterSimLine(port, line, true);
  auto services = std::make_shared<TBenchServices>(BackupFolder(c.Name));
  services->SetClock([line] { return line->Clock.NowMs(); }, [line](int ms) { line->Clock.Sleep(ms); });
  auto prepare = [line](TVornixInterfaceManager& m) {
    m.SetFlightCtrlClock([line] { return line->Clock.NowMs(); }, [line](int ms) { line->Clock.Sleep(ms); });
  };
  auto now = [&line] { return static_cast<double>(line->Clock.NowUs()) / 1000.0; };
  TRun run = Run(c, port, rig, services, prepare, now, [counting] { return counting->Counts(); });
  UnregisterSimPort(port);
  std::filesystem::remove_all(services->Folder);
  return run;
}

void Case(benchmark::State& state, const TCase& c) {
  TQuietUser user;
  TUserInteractionScope scope(user);
  for (auto _ : state) {
    const TRun real = OnPty(c);
    if (!real.Ok) {
      state.SkipWithError(real.Error.c_str());
      break;
    }
    Report(state, c, real, true);
    const TRun simulated = OnVirtualClock(c);
    if (!simulated.Ok) {
      state.SkipWithError(("virtual clock: " + simulated.Error).c_str());
      break;
    }
    Report(state, c, simulated, false);
    state.SetIterationTime((real.Flash.ElapsedMs + real.Verify.ElapsedMs) / 1000.0);
  }
}

const TCase kDirect{"1 ESC on its bootloader link", _L_Vornix32_Zyk_Com_Intf, 1};
const TCase kBoard{"1 ESC behind a 4-way board", _K_Vornix32_Zyk_4wif_Intf, 1};
const TCase kController{"1 ESC behind a flight controller", _M_Vornix32_Zyk_CF_Intf, 1};
const TCase kController4{"4 ESCs behind a flight controller", _M_Vornix32_Zyk_CF_Intf, 4};

void BM_FlashVerifyDirect(benchmark::State& state) { Case(state, kDirect); }
void BM_FlashVerify4way(benchmark::State& state) { Case(state, kBoard); }
void BM_FlashVerifyFlightCtrl(benchmark::State& state) { Case(state, kController); }
void BM_FlashVerifyFlightCtrl4Escs(benchmark::State& state) { Case(state, kController4); }

BENCHMARK(BM_FlashVerifyDirect)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashVerify4way)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashVerifyFlightCtrl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlashVerifyFlightCtrl4Escs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vornix
