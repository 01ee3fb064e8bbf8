#pragma once

#include <string>

namespace vornix {

// The file name of the udev rules that give the logged-in user the adapters.
inline constexpr const char* kUdevRulesFileName = "60-vornixsuite32.rules";

// Whether the system refuses this process reading and writing the device at
// path for lack of permission; a device that is missing, busy or not a file
// (a simulated port) is not refused.
bool DeviceAccessDenied(const std::string& path);

// The message for a device that was refused: that it was, and the fix. A
// serial device may also be reached through the group that owns it.
std::string DeviceAccessDeniedText(const std::string& path, bool serialDevice);

} // namespace vornix
