/*
 * Lists the serial ports the machine offers, optionally with Bluetooth LE modules, and adds one
 * "hid" entry when a USB linker HID device is found. The output is either JSON or an aligned text
 * table. Port names and friendly names come from two parallel lists of TSerialPort, and
 * DescriptionOf strips a port name repeated at the start of its friendly name.
 */
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/text.h"
#include "channels/ble_interface.h"
#include "channels/fvt_usb_linker.h"
#include "channels/serial_port.h"
#include "cli/commands.h"

namespace vornix::cli {

namespace {

struct TListedPort {
  std::string Name;
  std::string Description;
};

// The friendly name without the port name in front of it.
std::string DescriptionOf(const std::string& name, const std::string& friendly) {
  // rfind at position 0 is a prefix test: name "ttyUSB0" with friendly "ttyUSB0 USB serial" gives
  // "USB serial".
  if (friendly.rfind(name, 0) == 0) return Trim(friendly.substr(name.size()));
  return friendly;
}

} // namespace

namespace {
TOptionRows PortsOptions(bool& ble) { return {{{"--ble"}, "", "also scan for Bluetooth LE serial modules", SwitchValue(ble)}}; }
} // namespace

TOptionRows PortsCommandOptions() {
  static bool unused = false;
  return PortsOptions(unused);
}

int RunPortsCommand(TCliContext& context) {
  bool ble = false;
  std::vector<std::string> positional;
  std::string error;
  // A positional word is an error even when parsing succeeded; the message then names the first
  // one.
  if (!ParseCommandArgs(context.Options.Args, 0, PortsOptions(ble), positional, error) || !positional.empty()) {
    if (error.empty()) error = "unknown argument \"" + positional[0] + "\"";
    context.Err << "vornix: ports: " << TerminalSafeText(error) << " (ports [--ble] [--json])\n";
    return kExitUsage;
  }
  // The scan time of the settings file applies to the Bluetooth LE scan.
  OpenSettingsStore(AppFolders());

  TSerialPort port;
  if (ble) port.SetBluetoothLEenabled(true);
  port.EnumComPorts(true);
  std::vector<std::string> names, friendly;
  port.GetComPortList(names);
  port.GetComPortFriendlyList(friendly);
  std::vector<TListedPort> list;
  for (std::size_t i = 0; i < names.size(); ++i) list.push_back({names[i], DescriptionOf(names[i], friendly[i])});

  TFVT_USBLinker linker;
  // The hid row is added only when enumeration succeeds and finds at least one device.
  if (linker.EnumHidDevices() && linker.DeviceCount() > 0)
    list.push_back({"hid", std::string(kFVTLinkerPortName) + kFVTLinkerPortSuffix});

  if (context.Options.Json) {
    nlohmann::json doc;
    doc["ports"] = nlohmann::json::array();
    for (const auto& p : list) doc["ports"].push_back({{"name", p.Name}, {"description", p.Description}});
    context.Json.Put(doc);
  } else {
    std::size_t width = 0;
    // Names come from USB descriptors and Bluetooth peers: nothing in them may drive the terminal.
    for (auto& p : list) {
      p.Name = TerminalSafeLine(p.Name);
      p.Description = TerminalSafeLine(p.Description);
      // Measured after sanitizing, so the width matches what is printed.
      width = std::max(width, p.Name.size());
    }
    for (const auto& p : list) {
      std::string name = p.Name;
      // Descriptions start two spaces after the longest name: with "ttyS0" and "hid", width is 5
      // and "hid" is padded to 7; a name without a description is printed unpadded.
      if (!p.Description.empty()) name.resize(width + 2, ' ');
      context.Out << name << p.Description << "\n";
    }
  }
  return kExitOk;
}

} // namespace vornix::cli
