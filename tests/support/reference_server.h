#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vornix::test {

// The project's reference update server (firmware/server), started on
// 127.0.0.1 on a free port for one test and stopped with the object.
class TReferenceServer {
public:
  // args: the server's own options (--cert, --cert-key, --token ...).
  explicit TReferenceServer(const std::vector<std::string>& args);
  ~TReferenceServer();
  TReferenceServer(const TReferenceServer&) = delete;
  TReferenceServer& operator=(const TReferenceServer&) = delete;

  // "https://127.0.0.1:PORT/"
  const std::string& BaseUrl() const { return FBaseUrl; }
  static std::string ScriptPath();

private:
  pid_t FPid = -1;
  std::string FBaseUrl;
};

} // namespace vornix::test
