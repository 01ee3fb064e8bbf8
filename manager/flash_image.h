#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"

namespace vornix {

class TVornix;

// A firmware image as the manager flashes it: a flat copy of the MCU's
// flash from offset 0, the settings page last.

// The image fits the connected MCU exactly: settings address plus one page.
// Empty when it does; else why not, with both lengths.
std::string ImageLengthProblem(const TBytes& image, std::uint32_t settingsAddress, std::uint32_t pageSize);

// Adapts the image's settings page to the ESC it goes to: its own layout
// bytes where it needs the layout name fix, and its current-sense
// capability where that must be adopted. True when the image changed; an
// internal fault (a page that no longer ends the image) is reported in
// error and leaves the image as it was.
bool PatchSettingsPage(TBytes& image, const TVornix& esc, std::uint16_t mcuId, std::uint32_t settingsAddress,
                       std::uint32_t pageSize, std::string& error);

// The code part a verification compares: from the application start up to
// the settings page, without trailing fill, rounded up to 8 bytes.
TBytes CodePartForVerify(const TBytes& image, std::uint32_t settingsAddress);

} // namespace vornix
