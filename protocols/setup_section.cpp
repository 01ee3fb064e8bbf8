/*
 * Converts the settings section between its plain form and the form kept in an ESC's flash,
 * picking cipher variant, key and page address from the MCU id; an MCU whose cipher byte is 0
 * keeps the section unchanged both ways.
 */
#include "protocols/setup_section.h"

#include "base/text.h"
#include "core/cipher_keys.h"
#include "core/mcu_info.h"
#include "core/settings_cipher.h"
#include "core/vornix.h"

namespace vornix {

TBytes EncipherSetupSectionForFlash(const TBytes& plain, std::uint16_t mcuId) {
  const std::uint8_t enc = Mcu32Enc(mcuId);
  if (enc == 0) return plain;
  const auto variant = static_cast<TCipherVariant>(enc);
  return EncipherSettings(plain, variant, CipherKey(variant, false), SettingsPageAddress(Mcu32Is_64k(mcuId)));
}

TBytes DecipherSetupSectionFromFlash(const TBytes& stored, std::uint16_t mcuId) {
  const std::uint8_t enc = Mcu32Enc(mcuId);
  if (enc == 0) return stored;
  const auto variant = static_cast<TCipherVariant>(enc);
  return DecipherSettings(stored, variant, CipherKey(variant, false), SettingsPageAddress(Mcu32Is_64k(mcuId)));
}

TBytes EncodeSetupSectionForFlash(TVornix& settings, std::uint16_t mcuId) {
  TBytes plain;
  settings.WriteSetupToString(plain);
  return EncipherSetupSectionForFlash(plain, mcuId);
}

} // namespace vornix
