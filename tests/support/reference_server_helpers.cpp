/*
 * Starts the reference server script under python3 in a forked child, reads its first stdout line
 * as the base address, and stops it with SIGTERM when the object goes. The constructor throws when
 * pipe or fork fails, or when no full line arrives, after killing and reaping the child, so the
 * destructor only ever stops a server that started.
 */
#include "tests/support/reference_server.h"

#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vornix::test {

std::string TReferenceServer::ScriptPath() {
  return std::string(VORNIX_TEST_DATA_DIR) + "/../firmware/server/reference_server.py";
}

TReferenceServer::TReferenceServer(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {"python3", ScriptPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  FPid = fork();
  if (FPid < 0) throw std::runtime_error("fork failed");
  if (FPid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    // execvp searches PATH for python3. If exec fails, the child exits with 127, the parent reads
    // an end of stream and throws.
    execvp(cargs[0], cargs.data());
    _exit(127);
  }
  close(out[1]);
  // The first line is the base address; a server that does not come up in
  // this time has failed.
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // Each poll waits up to 20 s for more data; the loop ends at the first newline, at an end of
  // stream, or on a poll timeout. Anything read after the newline is discarded.
  while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
    char buf[256];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (line.find('\n') == std::string::npos) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
    throw std::runtime_error("the reference server did not start: " + line);
  }
  FBaseUrl = line.substr(0, line.find('\n'));
}

TReferenceServer::~TReferenceServer() {
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  // SIGTERM and then reaping, so no zombie remains.
  waitpid(FPid, nullptr, 0);
}

} // namespace vornix::test
