#include "protocols/full_image_write.h"

#include <algorithm>

#include "base/user_interaction.h"
#include "core/mcu_info.h"
#include "core/vornix.h"
#include "protocols/setup_section.h"

namespace vornix {

namespace {

// Marks the ESC as being flashed (the step before the erase); false ends the write.
bool MarkFlashInProgress(TDeviceOperations& ops, const TVornix& target) {
  const bool valid = HasValidSettingsForFlash(target);
  if (!valid && !target.IsFlashFailed() && !target.IsSettingsRestored()) return true;
  TBytes section;
  if (!ops.Send_cmd_DeviceReadVornixSetupSection(section)) return false;
  TVornix onEsc;
  // Settings that no longer decode (erased, another key) hold nothing a mark
  // could be put into; the image's settings page replaces them at the end.
  if (onEsc.ReadSetupFromBinString(section) >= _SetupReadFailed || onEsc.IsAlternateSettingsKey()) return true;
  // The mark changes two fields of the stored section and keeps every other
  // byte as the ESC holds it.
  const std::uint16_t mcu = ops.DeviceIDConnected();
  TBytes plain = DecipherSetupSectionFromFlash(section, mcu);
  if (plain.size() < kSetupNameOffset + 16) return false;
  std::uint8_t counter;
  if (valid) {
    const TBytes& marker = FlashFailedMarker();
    std::copy(marker.begin(), marker.end(), plain.begin() + kSetupNameOffset);
    counter = 0;
  } else {
    const int next = onEsc.StoredFlashCounter() == 0xFF ? 0 : onEsc.StoredFlashCounter() + 1;
    // Past nine failed attempts the counter is left as it stands.
    if (next > 9) return true;
    counter = static_cast<std::uint8_t>(next);
  }
  plain[kSetupFlashCounterOffset] = counter;
  const TBytes encoded = EncipherSetupSectionForFlash(plain, mcu);
  return ops.Send_cmd_DeviceWriteVornixSetupSection(encoded, true);
}

} // namespace

bool HasValidSettingsForFlash(const TVornix& target) {
  return target.ReadSettingResult() == _SetupReadSuccess && !target.IsWrongReleaseKind() && !target.IsFlashFailed() &&
         !target.IsSettingsRestored();
}

TFlashImagePieces CutFlashImageFor(const TDeviceOperations& ops, const TBytes& flashStr) {
  const auto page = static_cast<std::uint32_t>(std::max(ops.FlashPageSize(), 1));
  return CutFlashImage(flashStr, ops.SettingsAddress(), page, Mcu32SplitWrite(ops.DeviceIDConnected()));
}

bool WriteFullImage(TDeviceOperations& ops, const TFlashImagePieces& pieces, const TVornix& VornixTarget, bool Verify,
                    int progressTotal) {
  const bool opened = !ProgressShown();
  if (opened) ShowProgress(progressTotal);
  struct TClose {
    bool On;
    ~TClose() {
      if (On) CloseProgress();
    }
  } close{opened};

  if (!MarkFlashInProgress(ops, VornixTarget)) return false;
  if (!ops.Send_cmd_DevicePageErase(kAppStartAddress)) return false;
  auto writePiece = [&](const TBytes& piece, std::uint32_t at) {
    if (piece.empty()) return true;
    if (!ops.Send_cmd_DeviceWrite(piece, at)) return false;
    if (Verify && !ops.Send_cmd_DeviceVerify(piece, at, nullptr, true)) ShowErrorAndAbort("Flash verify failed.");
    return true;
  };
  if (!writePiece(pieces.First, kAppStartAddress)) return false;
  if (!writePiece(pieces.Main, pieces.MainStart)) return false;
  if (!writePiece(pieces.Last, kSplitFirstEnd)) return false;
  const bool ok = ops.Send_cmd_DeviceWriteVornixSetupSection(pieces.SettingsImage, true);
  if (!ok) ShowError("Error writing to the Flash!");
  return ok;
}

} // namespace vornix
