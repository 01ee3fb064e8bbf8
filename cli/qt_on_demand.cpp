// Part of the vornix program only, not of its library: the functions the
// channels take from Qt, defined here in place of the channels' own, so that
// linking the program draws in no Qt library and an offline command starts
// without loading one. The first call loads the module that holds the real
// ones (qt_channels.h). The channels' Qt objects are then never taken from
// their library; one that comes to define anything else is a duplicate
// definition when the program is linked, not a silent second copy.
#include <dlfcn.h>
#include <stdexcept>

#include "base/app_folders.h"
#include "base/platform.h"
#include "channels/channel_registry.h"
#include "channels/qt_channels.h"

namespace vornix {

namespace {

const TQtChannels* LoadQtChannels() {
  const std::vector<std::string> folders = ModuleFolders(ProgramFolder());
  std::string path = FindInFolders(folders, kQtChannelsModule);
  if (path.empty()) {
    std::string looked;
    for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder;
    throw std::runtime_error("Unable to load the serial port and Bluetooth LE support: " + std::string(kQtChannelsModule) +
                             " is in none of " + looked);
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    throw std::runtime_error("Unable to load the serial port and Bluetooth LE support: " + std::string(why ? why : path));
  }
  const auto entry = reinterpret_cast<const TQtChannels* (*)()>(dlsym(module, kQtChannelsEntry));
  const TQtChannels* channels = entry ? entry() : nullptr;
  if (!channels || channels->Version != kQtChannelsVersion)
    throw std::runtime_error("Unable to load the serial port and Bluetooth LE support: \"" + path +
                             "\" belongs to another build.");
  return channels;
}

// Loaded once and kept; a failed load is tried again by the next caller.
const TQtChannels& QtChannels() {
  static const TQtChannels* const channels = LoadQtChannels();
  return *channels;
}

} // namespace

TByteChannelPtr CreateSystemSerialChannel() { return QtChannels().CreateSerialChannel(); }

std::vector<TPortInfo> MachineSerialPorts() { return QtChannels().SerialPorts(); }

std::unique_ptr<TGattClient> CreateSystemGattClient() { return QtChannels().CreateGattClient(); }

} // namespace vornix
