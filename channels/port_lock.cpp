/*
 * Keeps one process-wide set of held port keys, guarded by a mutex, which TPortLock objects insert
 * into and remove from, so two links of this program cannot drive one port at once. Keys are
 * resolved real paths, so a symbolic link and the device it names collide. FindPortHolder
 * separately looks for another process holding a device, first through a lock file and then by
 * scanning every process's open descriptors under /proc; PortInUseText turns what it finds into
 * the refusal message.
 */
#include "channels/port_lock.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <unistd.h>

#include "base/format.h"
#include "base/text.h"

namespace vornix {

namespace {

struct THeldPorts {
  std::mutex Lock;
  std::set<std::string> Names;
};

THeldPorts& HeldPorts() {
  // A function-local static is built on first use, and that construction is thread-safe, so every
  // lock shares this one set.
  static THeldPorts held;
  return held;
}

// Signal 0 sends nothing and only checks that the process exists; EPERM means it exists under
// another user, so it still counts as alive. Ids of zero and below are refused, since kill treats
// them as process groups.
bool ProcessAlive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string ProgramOf(int pid) {
  // An unreadable comm file leaves the name empty, and PortInUseText then prints the id alone.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The usual lock file names the device below /dev with '/' as '_'
// (LCK..ttyUSB0, LCK..pts_4) in the first of the usual lock folders that
// holds one; its first line is the holder's id (plain or padded).
int LockFilePid(const std::string& device) {
  // "/dev/ttyUSB0" becomes "ttyUSB0" and "/dev/pts/4" becomes "pts_4"; a name outside /dev keeps
  // its slashes replaced all the same.
  std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
  for (char& c : name)
    if (c == '/') c = '_';
  for (const char* folder : {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp"}) {
    std::ifstream file(std::string(folder) + "/LCK.." + name);
    std::string line;
    if (!file || !std::getline(file, line)) continue;
    const std::string text = Trim(line);
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    // The whole trimmed line must be a number, so " 1234" passes while "1234x" or an empty line
    // falls through to the next folder.
    if (!text.empty() && *end == '\0' && pid > 0 && pid <= INT_MAX) return static_cast<int>(pid);
  }
  return 0;
}

// A process with the device open, found through its open files.
int OpenerPid(const std::string& device) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  int found = 0;
  const int self = static_cast<int>(::getpid());
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Non-numeric entries of /proc are skipped, and so is this process, so its own open port is
    // never reported.
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string fdFolder = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = ::opendir(fdFolder.c_str());
    // A descriptor folder that cannot be opened, such as another user's, is skipped.
    if (!fds) continue;
    while (dirent* fd = ::readdir(fds)) {
      char target[PATH_MAX];
      const std::string link = fdFolder + "/" + fd->d_name;
      // readlink writes no terminating zero, so the length it returns builds the string; the links
      // name the resolved file, which is why device is compared as a PortLockKey.
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && device == std::string(target, static_cast<std::size_t>(n))) {
        found = static_cast<int>(pid);
        break;
      }
    }
    ::closedir(fds);
    if (found) break;
  }
  ::closedir(proc);
  return found;
}

} // namespace

std::string PortLockKey(const std::string& portName) {
  // Names that are not absolute paths, such as simulated ports, serve as keys as they stand.
  if (portName.empty() || portName[0] != '/') return portName;
  char resolved[PATH_MAX];
  // When realpath fails, for instance on a device that is gone, the name as given becomes the key.
  return ::realpath(portName.c_str(), resolved) ? std::string(resolved) : portName;
}

bool TPortLock::Acquire(const std::string& portName) {
  // Releasing first lets a lock move to another port, and leaves it holding nothing when the new
  // port is refused.
  Release();
  const std::string key = PortLockKey(portName);
  auto& held = HeldPorts();
  std::lock_guard lock(held.Lock);
  // insert reports false for a key already present, which is how a port held by another link is
  // refused.
  if (!held.Names.insert(key).second) return false;
  FName = key;
  return true;
}

void TPortLock::Release() {
  // Nothing held means nothing to erase, so the destructor after a refused Acquire does no work.
  if (FName.empty()) return;
  auto& held = HeldPorts();
  std::lock_guard lock(held.Lock);
  held.Names.erase(FName);
  FName.clear();
}

TPortHolder FindPortHolder(const std::string& path) {
  // A name that is not an absolute path cannot be held by another process.
  if (path.empty() || path[0] != '/') return {};
  const std::string device = PortLockKey(path);
  int pid = LockFilePid(device);
  // A lock file left by a program that ended tells nothing.
  if (pid == static_cast<int>(::getpid()) || !ProcessAlive(pid)) pid = 0;
  // With no usable lock file, every process's open descriptors are searched instead.
  if (!pid) pid = OpenerPid(device);
  if (!pid) return {};
  return {pid, ProgramOf(pid)};
}

std::string PortInUseText(const std::string& port, const TPortHolder& holder, bool thisProgram) {
  // A holder inside this program is named first; otherwise the text names the process id and
  // program name as far as they are known.
  if (thisProgram) return FormatMsg("Port \"%s\" is in use by another connection of this program", port);
  if (holder.Pid <= 0) return FormatMsg("Port \"%s\" is in use by another program", port);
  if (holder.Program.empty()) return FormatMsg("Port \"%s\" is in use by process %d", port, holder.Pid);
  return FormatMsg("Port \"%s\" is in use by process %d (%s)", port, holder.Pid, holder.Program);
}

} // namespace vornix
