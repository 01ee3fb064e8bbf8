// The window's start as a person meets it: from launching VornixSuite32 as a
// process to the first paint of its main window, under the display the run
// has (a virtual one: xvfb-run -a -s "-screen 0 1600x1200x24"
// build/bin/bench_window_start). The program reports its first paint on
// stderr when VORNIX_REPORT_FIRST_PAINT is set; the time is taken here when
// that line arrives, so it holds the loading of the program and its
// libraries as well. Every run starts with the settings the runs before left.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/platform.h"
#include "bench/bench_support.h"

extern char** environ;

namespace vornix {
namespace {

constexpr int kRuns = 15;
constexpr int kGiveUpMs = 30000;
// What the issue asked of the start.
constexpr double kTargetMs = 400;

struct TStart {
  double LaunchToPaintMs = -1; // -1: no paint reported
  double InProgramMs = -1;     // the program's own count from the start of main
};

// Launches the window, waits for its report of the first paint and ends it.
TStart TimedStart(const std::string& home) {
  TStart result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  const std::string program = ProgramFolder() + "VornixSuite32";
  std::vector<std::string> args = {program, "--home", home, "--quit-after", std::to_string(kGiveUpMs)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"VORNIX_REPORT_FIRST_PAINT=1"};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("VORNIX_REPORT_FIRST_PAINT=", 0) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  const double start = bench::SteadyNowMs();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return result;
  }
  const std::string marker = ": first paint ";
  std::string text;
  while (result.LaunchToPaintMs < 0) {
    pollfd p{out[0], POLLIN, 0};
    const int left = static_cast<int>(kGiveUpMs - (bench::SteadyNowMs() - start));
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buffer[512];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    const std::size_t at = text.find(marker);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      result.LaunchToPaintMs = bench::SteadyNowMs() - start;
      result.InProgramMs = std::atof(text.c_str() + at + marker.size());
    }
  }
  close(out[0]);
  // Only the start is measured; the rest of the run is of no interest.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_WindowLaunchToFirstPaint(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("no display: run it under xvfb-run -a");
    return;
  }
  char name[] = "/tmp/vornix-bench-XXXXXX";
  if (!mkdtemp(name)) {
    state.SkipWithError("no folder for the settings");
    return;
  }
  const std::string home = std::string(name) + "/home";
  for (auto _ : state) {
    // The first start makes the folders and the settings file.
    if (TimedStart(home).LaunchToPaintMs < 0) {
      state.SkipWithError("the window reported no paint (VornixSuite32 built? a display?)");
      break;
    }
    std::vector<double> launch, own;
    for (int i = 0; i < kRuns; ++i) {
      const TStart s = TimedStart(home);
      if (s.LaunchToPaintMs < 0) {
        state.SkipWithError("a start reported no paint");
        break;
      }
      launch.push_back(s.LaunchToPaintMs);
      own.push_back(s.InProgramMs);
    }
    if (launch.size() != kRuns) break;
    const double median = Median(launch);
    std::printf("window start, launch to first paint, median of %d runs: %.1f ms (fastest %.1f, slowest %.1f; "
                "from the start of main %.1f ms); wanted within %.0f ms\n",
                kRuns, median, *std::min_element(launch.begin(), launch.end()), *std::max_element(launch.begin(), launch.end()),
                Median(own), kTargetMs);
    std::fflush(stdout);
    state.counters["median_ms"] = median;
    state.counters["in_program_ms"] = Median(own);
    state.SetIterationTime(median / 1000.0);
  }
  std::error_code ec;
  std::filesystem::remove_all(name, ec);
}

BENCHMARK(BM_WindowLaunchToFirstPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vornix
