/*
 * Gathers facts about the running system and program. DetectPlatform builds a TPlatformInfo from
 * /etc/os-release and uname, and Platform caches it so every caller shares one detection.
 * ProgramFile and ProgramFolder locate the executable through /proc/self/exe, and OpenDocument
 * spawns xdg-open on a path and waits for its result.
 */
#include "base/platform.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vornix {

namespace {

// Returns the PRETTY_NAME value of /etc/os-release, or empty when the file cannot be read or has
// no such line; the first matching line wins.
std::string OsPrettyName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      // 12 is the length of "PRETTY_NAME=", so value is what follows the equals sign; a quoted
      // value loses its first and last character: PRETTY_NAME="Example OS" gives Example OS.
      std::string value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return {};
}

} // namespace

std::string WindowsReleaseName(int majorVersion, int build) {
  static constexpr std::array<std::pair<int, const char*>, 13> kReleases{{{10240, "1507"},
                                                                          {10586, "1511"},
                                                                          {14393, "1607"},
                                                                          {15063, "1703"},
                                                                          {16299, "1709"},
                                                                          {17134, "1803"},
                                                                          {17763, "1809"},
                                                                          {18362, "1903"},
                                                                          {18363, "1909"},
                                                                          {19041, "2004"},
                                                                          {19042, "20H2"},
                                                                          {19043, "21H1"},
                                                                          {19044, "21H2"}}};
  // Only major version 10 has release names; any other version returns empty without searching the
  // table.
  if (majorVersion != 10) return {};
  for (const auto& [b, name] : kReleases)
    if (b == build) return name;
  return {};
}

bool WindowsSupportsBluetoothLE(int majorVersion, int build) {
  // Builds from 16299 on qualify: (10, 16299) is true, (10, 16298) is false, and any major version
  // above 10 is true whatever its build.
  return majorVersion > 10 || (majorVersion == 10 && build > 16298);
}

TPlatformInfo DetectPlatform() {
  TPlatformInfo info;
  utsname u{};
  std::string kernel;
  if (uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release;
  std::string pretty = OsPrettyName();
  // Joined as "pretty, kernel" when both are known, otherwise whichever one is non-empty, and
  // empty when neither is.
  info.WindowsRelease = pretty.empty() ? kernel : (kernel.empty() ? pretty : pretty + ", " + kernel);
  // The Bluetooth stack is always there to ask; whether an adapter is present
  // is the channel's question when it scans.
  info.BluetoothLESupported = true;
  info.RunningUnderWine = false;
  info.StylesEnabled = !info.RunningUnderWine;
  info.Is64BitWindows = sizeof(void*) == 8;
  return info;
}

const TPlatformInfo& Platform() {
  // Initialised on the first call only; later calls return the same object without detecting
  // again.
  static const TPlatformInfo info = DetectPlatform();
  return info;
}

std::string ProgramFile() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string ProgramFolder() {
  std::string file = ProgramFile();
  // When the link cannot be read, the current working directory stands in for the program's
  // folder.
  if (file.empty()) return std::filesystem::current_path().string() + "/";
  return std::filesystem::path(file).parent_path().string() + "/";
}

bool OpenDocument(const std::string& path) {
  if (path.empty()) return false;
  // A name starting with '-' would read as an option of the opener.
  std::string arg = (path[0] == '-') ? "./" + path : path;
  char* argv[] = {const_cast<char*>("xdg-open"), arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH for xdg-open and passes the path as its own argv entry, so no shell
  // parses it.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  // Blocks until the opener exits; only a normal exit with status 0 counts as success.
  if (waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace vornix
