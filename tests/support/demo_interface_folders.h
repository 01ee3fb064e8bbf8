#pragma once

#include <string>

#include "base/app_folders.h"

namespace vornix::test {

// Points the interface folders at the demonstration files the build writes
// beside the programs, for as long as it lives.
class TDemoInterfaceFolders {
public:
  TDemoInterfaceFolders() : FBefore(AppFolders()) {
    TAppFolders f = FBefore;
    f.InterfacesFolder = std::string(VORNIX_BIN_DIR) + "/Interfaces/";
    f.Arduino4wifFolder = f.InterfacesFolder + "Arduino4w-if/";
    f.Arduino1WireFolder = f.InterfacesFolder + "Arduino1Wire/";
    SetAppFolders(f);
  }
  ~TDemoInterfaceFolders() { SetAppFolders(FBefore); }
  TDemoInterfaceFolders(const TDemoInterfaceFolders&) = delete;
  TDemoInterfaceFolders& operator=(const TDemoInterfaceFolders&) = delete;

private:
  TAppFolders FBefore;
};

} // namespace vornix::test
