// The offline side of vornix as a user meets it: whole processes on the real
// clock. `vornix hex bin` of an Intel HEX file holding 1 MiB of image data is
// set against srec_cat converting the same file in the same run, turn about,
// and both outputs are checked byte for byte; the reader alone is timed in
// process; and the start of the offline commands, beside srec_cat's own.
//
// The file: 1 MiB of random bytes from the flash base 0x08000000, in 16-byte
// data records with an extended linear address record for each 64 KiB page
// and CR LF line ends (65536 data records, 2.9 MB of text). srec_cat writes
// every byte at its address, so its output holds the image from offset
// 0x08000000 (the part before is a hole); ours starts at the flash base.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file_read.h"
#include "base/ini_file.h"
#include "base/platform.h"
#include "bench/bench_support.h"
#include "firmware/hex_file.h"
#include "firmware/tools/demo_images.h"
#include "firmware/tools/hex_writer.h"

extern char** environ;

namespace vornix {
namespace {

constexpr std::size_t kImageBytes = 1u << 20;
constexpr int kHexRuns = 15;
constexpr int kStartRuns = 31;

// A folder of its own for the files, gone when the run ends.
class TBenchDir {
public:
  TBenchDir() {
    char name[] = "/tmp/vornix-bench-XXXXXX";
    if (mkdtemp(name)) FPath = std::string(name) + "/";
  }
  ~TBenchDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  bool Ok() const { return !FPath.empty(); }
  std::string File(const std::string& name) const { return FPath + name; }

private:
  std::string FPath;
};

// Runs a program to its end with its output thrown away; the real time it
// took in milliseconds, or a negative value when it failed.
double TimedRun(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const double start = bench::SteadyNowMs();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double elapsed = bench::SteadyNowMs() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string Vornix() { return ProgramFolder() + "vornix"; }

// count bytes of a file from offset, or nothing when they are not all there.
std::optional<TBytes> ReadRange(const std::string& path, std::uint64_t offset, std::size_t count) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  TBytes data(count);
  const ssize_t got = pread(fd, data.data(), count, static_cast<off_t>(offset));
  close(fd);
  if (got != static_cast<ssize_t>(count)) return std::nullopt;
  return data;
}

void BM_HexBin1MiBAgainstSrecCat(benchmark::State& state) {
  TBenchDir dir;
  const TBytes image = bench::RandomApp(kImageBytes);
  const std::string hex = dir.File("image.hex"), ours = dir.File("vornix.bin"), theirs = dir.File("srec_cat.bin");
  if (!dir.Ok() || !WriteFileAtomically(hex, WriteIntelHex({{kHexFlashBase, image}}, {16, false, "\r\n"}))) {
    state.SkipWithError("cannot write the Intel HEX file");
    return;
  }
  const std::vector<std::string> vornix = {Vornix(), "--home", dir.File("home"), "hex", "bin", hex, "-o", ours};
  const std::vector<std::string> srecCat = {"srec_cat", hex, "-Intel", "-o", theirs, "-Binary"};
  for (auto _ : state) {
    std::vector<double> vornixMs, srecCatMs;
    // Turn about, so both meet the same load of the machine.
    for (int i = 0; i < kHexRuns; ++i) {
      std::error_code ec;
      std::filesystem::remove(ours, ec);
      std::filesystem::remove(theirs, ec);
      vornixMs.push_back(TimedRun(vornix));
      srecCatMs.push_back(TimedRun(srecCat));
      if (vornixMs.back() < 0 || srecCatMs.back() < 0) {
        state.SkipWithError(vornixMs.back() < 0 ? "vornix hex bin failed" : "srec_cat failed (package srecord)");
        return;
      }
    }
    // The speed counts only with the right result.
    const auto ourImage = ReadFileBytes(ours);
    const auto theirImage = ReadRange(theirs, kHexFlashBase, kImageBytes);
    if (!ourImage || *ourImage != image || !theirImage || *theirImage != image) {
      state.SkipWithError("the two images differ from the data written");
      return;
    }
    const TBytes text = *ReadFileBytes(hex);
    std::vector<double> readerMs;
    for (int i = 0; i < kHexRuns; ++i) {
      const double start = bench::SteadyNowMs();
      const bool same = ParseHexImage(text) == image;
      readerMs.push_back(bench::SteadyNowMs() - start);
      if (!same) {
        state.SkipWithError("the reader's image differs");
        return;
      }
    }
    const double v = Median(vornixMs), s = Median(srecCatMs), r = Median(readerMs);
    std::printf("hex bin, 1 MiB in 16-byte records (%zu bytes of text), median of %d runs each: vornix %.1f ms, "
                "srec_cat %.1f ms, ratio %.2f; the reader in process %.1f ms; images identical\n",
                text.size(), kHexRuns, v, s, v / s, r);
    std::fflush(stdout);
    state.counters["vornix_ms"] = v;
    state.counters["srec_cat_ms"] = s;
    state.counters["ratio"] = v / s;
    state.counters["reader_ms"] = r;
    state.SetIterationTime(v / 1000.0);
  }
}

void BM_OfflineCommandStart(benchmark::State& state) {
  TBenchDir dir;
  const std::string hex = dir.File("demo.hex"), bin = dir.File("demo.bin"), home = dir.File("home");
  if (!dir.Ok() || !WriteFileAtomically(hex, DemonstrationImage(0x3306, 3280).HexText) ||
      TimedRun({Vornix(), "--home", home, "hex", "bin", hex, "-o", bin}) < 0) {
    state.SkipWithError("cannot make the files the commands read");
    return;
  }
  const std::vector<std::vector<std::string>> commands = {
      {"--version"}, {"--help"}, {"hex", "info", hex}, {"settings", "decode", bin}, {"firmware", "list"}, {"folders"}};
  for (auto _ : state) {
    double slowest = 0;
    for (const auto& command : commands) {
      std::vector<std::string> args = {Vornix(), "--home", home};
      args.insert(args.end(), command.begin(), command.end());
      std::vector<double> ms;
      for (int i = 0; i < kStartRuns; ++i) ms.push_back(TimedRun(args));
      if (*std::min_element(ms.begin(), ms.end()) < 0) {
        state.SkipWithError(("vornix " + command.front() + " failed").c_str());
        return;
      }
      const double median = Median(ms);
      slowest = std::max(slowest, median);
      std::printf("start: vornix %-18s median of %d runs %.1f ms\n",
                  (command.front() + (command.size() > 1 ? " " + command[1] : "")).c_str(), kStartRuns, median);
    }
    std::vector<double> srecCat;
    for (int i = 0; i < kStartRuns; ++i) srecCat.push_back(TimedRun({"srec_cat", "-VERSion"}));
    std::printf("start: srec_cat -VERSion        median of %d runs %.1f ms\n", kStartRuns, Median(srecCat));
    std::fflush(stdout);
    state.counters["slowest_ms"] = slowest;
    state.SetIterationTime(slowest / 1000.0);
  }
}

BENCHMARK(BM_HexBin1MiBAgainstSrecCat)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineCommandStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vornix
