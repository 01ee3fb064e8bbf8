#pragma once

#include <string>

namespace vornix {

// A firmware revision (main x 100 + sub) as text: a trailing zero is
// dropped and the separator stands before the third digit. 3280 -> "32.8",
// 3281 -> "32.81"; with '_' for file names, "32_8".
std::string FirmwareRevText(int firmwareRev, char separator = '.');

} // namespace vornix
