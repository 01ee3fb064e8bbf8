#pragma once

#include <string>

namespace vornix {

inline constexpr const char* kProductName = "VornixSuite32";
inline constexpr int kProductVersion = 32812;

// 32812 -> "32.8.1.2"; 0 or less -> "".
std::string ProductVersionText(int version);

// The running product's identity. Both end the current action with a silent
// abort when the identity is empty: a build with no name must never talk to a
// device or to the server.
std::string ProductName();
std::string ProductVersionText();

// Window and application title: name, blank, version, blank.
std::string ProductTitle();

} // namespace vornix
