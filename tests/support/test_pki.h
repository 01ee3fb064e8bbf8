#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vornix::test {

// A certificate authority made for one test run, and server certificates it
// signs; everything is written as PEM files into a folder of the caller's.
class TTestPki {
public:
  // Creates the authority's key and self-signed certificate in folder.
  TTestPki(const std::string& folder, const std::string& name);
  ~TTestPki();
  TTestPki(const TTestPki&) = delete;
  TTestPki& operator=(const TTestPki&) = delete;

  const std::string& CAFile() const { return FCAFile; }

  struct TServerCert {
    std::string CertFile, KeyFile;
  };
  // A server certificate with subject O=organisation, CN=commonName and the
  // given subject alternative names ("DNS:localhost", "IP:127.0.0.1").
  TServerCert IssueServerCert(const std::string& fileStem, const std::string& organisation, const std::string& commonName,
                              const std::vector<std::string>& altNames) const;
  // The same with any subject: its attributes in order, as (field, value)
  // pairs ({"O", "Evil"}, {"OU", "..."}, {"CN", "localhost"}).
  TServerCert IssueServerCert(const std::string& fileStem, const std::vector<std::pair<std::string, std::string>>& subject,
                              const std::vector<std::string>& altNames) const;

private:
  std::string FFolder;
  std::string FCAFile;
  void* FKey = nullptr;  // EVP_PKEY
  void* FCert = nullptr; // X509
};

} // namespace vornix::test
