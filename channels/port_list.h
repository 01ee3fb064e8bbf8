#pragma once

#include <string>
#include <vector>

namespace vornix {

// One serial port of the machine as the system describes it.
struct TPortInfo {
  std::string Name;         // "/dev/ttyUSB0", "sim:esc"
  std::string Description;  // "CP2102 USB to UART Bridge Controller"
  std::string Manufacturer; // "Silicon Labs"
};

// The serial ports of the machine, then the registered simulated and extra ports.
std::vector<TPortInfo> SystemSerialPorts();
// The serial ports of the machine as the system describes them, untrimmed:
// the part of the list that comes from Qt SerialPort.
std::vector<TPortInfo> MachineSerialPorts();

// "/dev/ttyUSB0 CP2102 USB to UART Bridge Controller (Silicon Labs)"; the bare
// name when the system knows nothing more.
std::string PortFriendlyName(const TPortInfo& port);

// COM3 before COM12, COM99 before COM100, /dev/ttyUSB2 before /dev/ttyUSB10.
void SortPortsNaturally(std::vector<TPortInfo>& ports);

} // namespace vornix
