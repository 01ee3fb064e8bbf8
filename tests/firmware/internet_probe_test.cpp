/*
 * Checks two helpers. HasDefaultRoute reads a routing table in the tab-separated column layout of
 * /proc/net/route. IsLoopbackUrl tells whether a URL's host stays on this computer.
 */
#include <gtest/gtest.h>

#include "firmware/internet_probe.h"

namespace vornix {
namespace {

TEST(InternetProbe, ADefaultRouteMustBeUpAndLeaveThroughAnotherInterfaceThanLoopback) {
  const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct TCase {
    const char* What;
    std::string Rows;
    bool Default;
  };
  // A default route needs destination 00000000, the 0001 (up) bit in Flags and an interface other
  // than lo; a route to a local net alone does not count.
  const TCase cases[] = {
      {"default via eth0", "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", true},
      {"after a local net",
       "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
       "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
       true},
      {"only a local net", "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", false},
      {"default route not up", "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", false},
      {"default through loopback", "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", false},
      {"no routes", "", false},
  };
  // Each case is checked on its own, and its label is printed when it fails.
  for (const TCase& c : cases) EXPECT_EQ(HasDefaultRoute(header + c.Rows), c.Default) << c.What;
}

TEST(InternetProbe, OnlyAServerOnThisComputerIsLoopback) {
  // Every 127.x.x.x address, localhost in any case and [::1] count, with or without port and path.
  for (const char* url : {"https://127.0.0.1:8443/status", "https://127.3.2.1/", "https://localhost/x", "https://LOCALHOST:1/",
                          "https://[::1]:8443/firmware/"})
    EXPECT_TRUE(IsLoopbackUrl(url)) << url;
  // Hosts that only begin with such a name, other addresses, and text that is no URL at all are
  // all rejected.
  for (const char* url : {"https://update.vornixsuite32.example/status", "https://128.0.0.1/", "https://10.0.0.1/",
                          "https://127.0.0.1.example/", "https://localhost.example/", "https://[::2]/", "not a url", ""})
    EXPECT_FALSE(IsLoopbackUrl(url)) << url;
}

} // namespace
} // namespace vornix
