/*
 * Builds demonstration firmware images for the simulated ESC. Each image holds demonstration code
 * bytes at the code address and a settings page made from a seed that the real settings decoder
 * must accept and re-encode. Both runs of bytes become one Intel HEX text through WriteIntelHex.
 * The same image also gets the file name the update server offers it under.
 */
#include "firmware/tools/demo_images.h"

#include <stdexcept>

#include "base/bytes.h"
#include "base/text.h"
#include "core/demo_firmware.h"
#include "core/mcu_info.h"
#include "core/vornix.h"
#include "firmware/hex_file.h"
#include "firmware/tools/hex_writer.h"
#include "firmware/web_handler.h"
#include "protocols/setup_section.h"

namespace vornix {

namespace {

// The text's bytes are padded with fill up to size, or cut down to size.
TBytes Tag(const std::string& text, std::size_t size, std::uint8_t fill) {
  TBytes out = TextToBytes(text);
  out.resize(size, fill);
  return out;
}

// The layout revision each sub-revision's settings carry.
int LayoutRevisionFor(int sub) { return sub / 10 == 8 ? 46 : sub / 10 == 7 ? 44 : 42; }

TBytes DemoSettingsPage(std::uint16_t mcuId, int firmwareRev, const std::string& layoutName) {
  // Untouched seed bytes stay 0xFF. Bytes 0 to 2 hold the main revision, the sub-revision and that
  // sub-revision's layout revision: 3270 gives 32, 70 and 44, and 3280 gives 32, 80 and 46.
  TBytes seed(SetupSectionSize, 0xFF);
  seed[0] = static_cast<std::uint8_t>(firmwareRev / 100);
  seed[1] = static_cast<std::uint8_t>(firmwareRev % 100);
  seed[2] = static_cast<std::uint8_t>(LayoutRevisionFor(firmwareRev % 100));
  // The layout name between '#' marks is padded with spaces to 32 bytes at offset 64. The MCU tag
  // is padded with 0xFF at offset 96, and a blank 16-byte name goes at kSetupNameOffset.
  const TBytes layout = Tag("#" + layoutName + "#", 32, ' ');
  const TBytes mcu = Tag("#Vornix_32*" + Mcu32Name(mcuId) + "#", 32, 0xFF);
  const TBytes name = Tag("", 16, ' ');
  std::copy(layout.begin(), layout.end(), seed.begin() + 64);
  std::copy(mcu.begin(), mcu.end(), seed.begin() + 96);
  std::copy(name.begin(), name.end(), seed.begin() + kSetupNameOffset);
  TVornix settings;
  // The seed must decode as settings. Otherwise the decoder's own message goes into the exception.
  if (settings.ReadSetupFromBinString(seed) != _SetupReadSuccess)
    throw std::runtime_error("demonstration settings do not decode: " + settings.GetlastErrorMsg());
  // The flash encoding is padded with 0xFF up to the MCU's whole page size.
  TBytes page = EncodeSetupSectionForFlash(settings, mcuId);
  page.resize(static_cast<std::size_t>(Mcu32PageSize(mcuId)), 0xFF);
  return page;
}

} // namespace

TDemoImage DemonstrationImage(std::uint16_t mcuId, int firmwareRev, const std::string& layout) {
  TDemoImage image;
  image.FirmwareRev = firmwareRev;
  image.ESCLayout = layout;
  image.McuId = mcuId;
  // The settings page's address depends on whether the MCU is the 64k variant.
  const std::uint32_t settingsAddress = SettingsPageAddress(Mcu32Is_64k(mcuId));
  image.HexText = WriteIntelHex({{kHexFlashBase + kDemoFirmwareCodeAddress, DemoFirmwareCode(firmwareRev)},
                                 {kHexFlashBase + settingsAddress, DemoSettingsPage(mcuId, firmwareRev, layout)}});
  // The name uses the image's default ESC mode, _MULTI, since no mode is set here.
  image.ServerFileName = ServerHexFileName(layout, image.ESCMode, firmwareRev);
  return image;
}

std::vector<TDemoImage> DemonstrationImages(std::uint16_t mcuId) {
  // Sub-revisions 70 and 80 of main revision 32, both with the simulated ESC's layout.
  return {DemonstrationImage(mcuId, 3270), DemonstrationImage(mcuId, 3280)};
}

} // namespace vornix
