#pragma once

#include <memory>
#include <vector>

#include "channels/byte_channel.h"
#include "channels/gatt_client.h"
#include "channels/port_list.h"

namespace vornix {

// Everything the channels take from Qt, as one table. The programs link
// these functions directly, except the command line: its offline commands
// must start without loading Qt, so it finds them in a module of their own,
// loaded the first time a real port, the port list or Bluetooth LE is needed.
struct TQtChannels {
  int Version;
  TByteChannelPtr (*CreateSerialChannel)();
  std::vector<TPortInfo> (*SerialPorts)();
  std::unique_ptr<TGattClient> (*CreateGattClient)();
};

// A module from another build with another table is refused.
inline constexpr int kQtChannelsVersion = 1;
// Beside the program.
inline constexpr const char* kQtChannelsModule = "vornix_channels_qt.so";
inline constexpr const char* kQtChannelsEntry = "VornixQtChannels";

} // namespace vornix

// The module's one export. Makes Qt's application object first when the
// process has none: the serial port's notifiers and the Bluetooth LE
// controller need one.
extern "C" const vornix::TQtChannels* VornixQtChannels();
