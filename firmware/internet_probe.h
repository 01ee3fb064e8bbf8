#pragma once

#include <functional>
#include <string>

namespace vornix {

// Whether the computer has a way to the internet at all, asked before a
// request so that an unplugged cable gives a plain message instead of a
// resolver's or a socket's.
using TInternetProbe = std::function<bool()>;

// The installed probe's answer (the system's unless replaced).
bool InternetConnectionAvailable();
// Replaces the probe (tests say "offline" here); an empty one puts the
// system's back.
void SetInternetProbe(TInternetProbe probe);

// The system's: a network interface other than loopback that is up and
// running with an address (IPv6 link-local addresses do not count), or a
// default route.
bool SystemInternetConnection();
// Whether a routing table in the form of /proc/net/route holds a default
// route that is up.
bool HasDefaultRoute(const std::string& procNetRoute);
// A server on this computer (localhost, 127.0.0.0/8, ::1) is reached
// without any connection; false for anything else or an unreadable address.
bool IsLoopbackUrl(const std::string& url);

} // namespace vornix
