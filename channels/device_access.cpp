/*
 * Tells whether the system refuses this process read and write access to a device path, and builds
 * the message that explains how to grant it.
 */
#include "channels/device_access.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/format.h"
#include "base/text.h"

namespace vornix {

bool DeviceAccessDenied(const std::string& path) {
  // Relative names such as sim: ports are never reported as refused.
  if (path.empty() || path[0] != '/') return false;
  // As the open sees it: with the effective ids and the process's capabilities.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return false;
  // Any other failure, such as a missing device, is not a refusal.
  return errno == EACCES || errno == EPERM;
}

std::string DeviceAccessDeniedText(const std::string& path, bool serialDevice) {
  std::string text = FormatMsg("Permission denied for \"%s\".\\nThe udev rules file %s that comes with VornixSuite32 (the "
                               "package installs it to /usr/lib/udev/rules.d/) gives the logged-in user the supported "
                               "adapters: install it and plug the adapter in again",
                               path, kUdevRulesFileName);
  if (serialDevice)
    text += ExpandEscapes(",\\nor add the user to the group \"dialout\" (sudo usermod -aG dialout $USER) and log in again");
  return text + ".";
}

} // namespace vornix
