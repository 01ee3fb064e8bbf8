#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vornix_const.h"

namespace vornix {

// A demonstration firmware image: arbitrary code bytes and a valid settings
// page, for an ESC the simulated devices play. It does nothing on a real ESC.
struct TDemoImage {
  TESCMode ESCMode = _MULTI;
  std::int32_t FirmwareRev = 0;
  std::string ESCLayout; // the layout name the simulated ESC reports
  std::uint16_t McuId = 0;
  std::string HexText;
  std::string ServerFileName; // the name the update server offers it under
};

// The layout of the simulated ESC ("#VX_SIM_ESC#" in its settings).
inline constexpr const char* kDemoLayout = "VX_SIM_ESC";

// Two revisions (32.7 and 32.8) for the MCU the simulated ESC plays.
std::vector<TDemoImage> DemonstrationImages(std::uint16_t mcuId);
// One revision; another layout than the simulated ESC's makes an image the
// demonstration container lacks (for a server to offer).
TDemoImage DemonstrationImage(std::uint16_t mcuId, int firmwareRev, const std::string& layout = kDemoLayout);

} // namespace vornix
