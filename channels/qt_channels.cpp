#include "channels/qt_channels.h"

#include <QCoreApplication>

#include "channels/channel_registry.h"

extern "C" const vornix::TQtChannels* VornixQtChannels() {
  using namespace vornix;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "vornix";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroyed among the static objects
    // at exit, it would outlive parts of Qt it still uses.
    new QCoreApplication(argc, argv);
  }
  static const TQtChannels channels{kQtChannelsVersion, CreateSystemSerialChannel, MachineSerialPorts, CreateSystemGattClient};
  return &channels;
}
