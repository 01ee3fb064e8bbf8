/*
 * Folder and file helpers for tests. TTempDir creates a unique folder with mkdtemp and throws if
 * that fails; its destructor removes the folder through an error_code overload, so it does not
 * throw. The read and write helpers work in binary mode and report no errors: a missing file reads
 * as empty.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace vornix::test {

TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vornix-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer, so tmpl then holds the real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FPath = tmpl + "/";
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string FindFileStartingWith(const std::string& folder, const std::string& prefix) {
  std::string found;
  std::error_code ec;
  // With the error_code overload a missing folder yields no entries and an empty result. Keeping
  // the smallest full path among the matches makes the result independent of directory order.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && (found.empty() || entry.path().string() < found)) found = entry.path().string();
  }
  return found;
}

void WriteInterfaceSettings(const TTempDir& home, const std::string& lines) {
  std::filesystem::create_directories(home.File("Settings"));
  // The given lines start on their own line after the three wait times; the Settings folder is
  // created first because WriteFileText creates no folders.
  WriteFileText(home.File("Settings/VornixSuite32.ini"),
                "[Interface]\nArduinoBootloaderWaitTime=50\nFCRebootWaitTime=100\nFCPassthroughExitWaitTime=100\n" + lines);
}

} // namespace vornix::test
