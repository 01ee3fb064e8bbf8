// A bench of four flight controllers, each with four ESCs behind it on a
// pseudo-terminal paced at 115200 baud (`vornix sim fc --pace`), flashed by
// whole vornix processes on the real clock: each port alone, one after
// another (`vornix flash`), then all four at once (`vornix rig flash`). The
// ratio of the parallel run to the slowest port alone tells what running
// them together costs; the update server is the reference server on
// loopback, as in the tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/cli/flash_server.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

constexpr int kPorts = 4;
constexpr int kHangMs = 600000;

// The real time a vornix run took in milliseconds, or a negative value when
// it failed.
double TimedVornix(const std::vector<std::string>& args, std::string& error) {
  test::TChildProcess run;
  const double start = bench::SteadyNowMs();
  if (!run.Start(test::ProgramPath("vornix"), args) || !run.Wait(kHangMs)) return -1;
  const double elapsed = bench::SteadyNowMs() - start;
  if (run.ExitCode() != 0) {
    error = run.Err();
    return -1;
  }
  return elapsed;
}

void BM_RigFlashFourControllers(benchmark::State& state) {
  cli::FlashServer server;
  test::TTempDir home;
  test::WriteInterfaceSettings(home);
  std::vector<std::unique_ptr<test::TChildProcess>> sims;
  std::vector<std::string> ports;
  for (int i = 0; i < kPorts; ++i) {
    auto& sim = *sims.emplace_back(std::make_unique<test::TChildProcess>());
    std::string path;
    if (!sim.Start(test::ProgramPath("vornix"), {"--home", home.Path(), "sim", "fc", "--escs", "4", "--pace"}) ||
        !sim.ReadLine(path, kHangMs)) {
      state.SkipWithError("cannot serve the simulated controllers");
      return;
    }
    ports.push_back(path);
  }
  const std::vector<std::string> common = {"--home", home.Path(), "-y", "-i", "fc", "-b", "115200"};
  for (auto _ : state) {
    std::vector<double> alone;
    std::string error;
    for (const auto& port : ports) {
      std::vector<std::string> args = common;
      args.insert(args.end(), {"-p", port, "flash", "--rev", "32.8"});
      alone.push_back(TimedVornix(args, error));
      if (alone.back() < 0) {
        state.SkipWithError(("a port alone failed: " + error).c_str());
        return;
      }
    }
    std::vector<std::string> args = common;
    args.insert(args.end(), {"rig", "flash", "--rev", "32.8"});
    for (const auto& port : ports) args.insert(args.end(), {"-p", port});
    const double together = TimedVornix(args, error);
    if (together < 0) {
      state.SkipWithError(("the rig failed: " + error).c_str());
      return;
    }
    const double slowest = *std::max_element(alone.begin(), alone.end());
    for (int i = 0; i < kPorts; ++i) std::printf("port %d (%s) alone: %.0f ms\n", i + 1, ports[i].c_str(), alone[i]);
    std::printf("all %d together (vornix rig): %.0f ms; one after another: %.0f ms; together / slowest alone: %.3f\n",
                kPorts, together, alone[0] + alone[1] + alone[2] + alone[3], together / slowest);
    std::fflush(stdout);
    state.counters["slowest_alone_ms"] = slowest;
    state.counters["together_ms"] = together;
    state.counters["ratio"] = together / slowest;
    state.SetIterationTime(together / 1000.0);
  }
}

BENCHMARK(BM_RigFlashFourControllers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vornix
