#pragma once

#include <string>

namespace vornix::test {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes. Path() ends with '/'.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + name; }

private:
  std::string FPath;
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
// The path of the first file in folder whose name starts with prefix (in
// name order); empty when there is none.
std::string FindFileStartingWith(const std::string& folder, const std::string& prefix);

// Gives home a settings file whose section [Interface] holds the lines
// given, after the short start times of the simulated devices (an Arduino
// board after the port opened, a flight controller after a reboot and after
// passthrough): a run over a pseudo-terminal pays for what the line does,
// not for a real device's start.
void WriteInterfaceSettings(const TTempDir& home, const std::string& lines = "");

} // namespace vornix::test
