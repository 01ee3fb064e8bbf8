/*
 * Decides whether the internet can be reached and whether a URL points at this machine. A probe
 * set with SetInternetProbe takes the place of the system check, which first looks for a running
 * interface with a usable address and otherwise for a default route in the kernel's route table
 * text. The loopback test lets curl's URL parser find the host, then compares it with localhost
 * and the loopback address ranges.
 */
#include "firmware/internet_probe.h"

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>

#include "base/text.h"
#include "firmware/curl_library.h"

namespace vornix {

namespace {

constexpr unsigned kRouteUp = 0x0001; // RTF_UP

// Guards gProbe; an empty gProbe means the system check is used.
std::mutex gProbeLock;
TInternetProbe gProbe;

bool IsUsableInterface(const ifaddrs& i) {
  // An interface with no address, or one that is loopback, down or not running, never counts.
  if (!i.ifa_addr || (i.ifa_flags & IFF_LOOPBACK) || !(i.ifa_flags & IFF_UP) || !(i.ifa_flags & IFF_RUNNING)) return false;
  if (i.ifa_addr->sa_family == AF_INET) return true;
  if (i.ifa_addr->sa_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(i.ifa_addr);
  // IPv6 link-local and loopback addresses do not count; families other than IPv4 and IPv6 never
  // do.
  return !IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}

bool IsLoopbackHost(std::string host) {
  host = LowerCase(host);
  if (host == "localhost") return true;
  // Brackets are stripped so that "[::1]" parses as an IPv6 address.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  // The whole 127.x.x.x range counts, e.g. 127.1.2.3.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

bool InternetConnectionAvailable() {
  TInternetProbe probe;
  {
    std::lock_guard lock(gProbeLock);
    // The probe is copied under the lock and called outside it, so a slow probe never blocks
    // SetInternetProbe.
    probe = gProbe;
  }
  return probe ? probe() : SystemInternetConnection();
}

void SetInternetProbe(TInternetProbe probe) {
  std::lock_guard lock(gProbeLock);
  gProbe = std::move(probe);
}

bool SystemInternetConnection() {
  ifaddrs* list = nullptr;
  bool found = false;
  // If getifaddrs fails, the route check alone decides.
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* i = list; i && !found; i = i->ifa_next) found = IsUsableInterface(*i);
    freeifaddrs(list);
  }
  if (found) return true;
  std::ifstream routes("/proc/net/route");
  std::ostringstream text;
  text << routes.rdbuf();
  return HasDefaultRoute(text.str());
}

bool HasDefaultRoute(const std::string& procNetRoute) {
  std::istringstream lines(procNetRoute);
  std::string line;
  // The first line is skipped as the header.
  std::getline(lines, line); // the column names
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags;
    // Lines with fewer than four fields, and routes on lo, are skipped.
    if (!(fields >> iface >> destination >> gateway >> flags) || iface == "lo") continue;
    const int bits = HexToIntDef(flags);
    // A default route has destination 00000000 and the up bit in its hex flags: "0003" gives 3,
    // which has bit 1 set.
    if (destination == "00000000" && bits > 0 && (static_cast<unsigned>(bits) & kRouteUp)) return true;
  }
  return false;
}

bool IsLoopbackUrl(const std::string& url) {
  // The request is made with the same library, so it reads the host as the request will.
  const TCurlLibrary* http = CurlLibrary();
  CURLU* parsed = http ? http->UrlNew() : nullptr;
  // Without the library or a URL handle, no URL counts as loopback.
  if (!parsed) return false;
  char* host = nullptr;
  const bool ok = http->UrlSet(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                  http->UrlGet(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host;
  const bool loopback = ok && IsLoopbackHost(host);
  http->Free(host);
  http->UrlCleanup(parsed);
  return loopback;
}

} // namespace vornix
