/*
 * Builds the port list shown to the user: machine ports from the system with description and maker
 * trimmed, then every registered simulated port; PortFriendlyName makes one display line of an
 * entry and SortPortsNaturally orders entries by name.
 */
#include "channels/port_list.h"

#include <algorithm>

#include "base/text.h"
#include "channels/channel_registry.h"

namespace vornix {

std::vector<TPortInfo> SystemSerialPorts() {
  std::vector<TPortInfo> ports = MachineSerialPorts();
  for (auto& port : ports) {
    port.Description = Trim(port.Description);
    port.Manufacturer = Trim(port.Manufacturer);
  }
  // Simulated ports get no manufacturer, so their friendly name adds no maker in brackets.
  for (const auto& sim : RegisteredSimPorts()) ports.push_back({sim.Name, sim.Description, {}});
  return ports;
}

std::string PortFriendlyName(const TPortInfo& port) {
  std::string text = port.Name;
  if (!port.Description.empty()) text += " " + port.Description;
  // The maker is left out when the description already contains it, as in "Silicon Labs CP2102"
  // with maker "Silicon Labs".
  if (!port.Manufacturer.empty() && port.Description.find(port.Manufacturer) == std::string::npos)
    text += " (" + port.Manufacturer + ")";
  return text;
}

void SortPortsNaturally(std::vector<TPortInfo>& ports) {
  std::stable_sort(ports.begin(), ports.end(),
                   [](const TPortInfo& a, const TPortInfo& b) { return NaturalLess(a.Name, b.Name); });
}

} // namespace vornix
