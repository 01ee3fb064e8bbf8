/*
 * Cuts a whole flash image into the pieces a full write sends: the settings page, on split MCUs
 * the blocks before and after the gap at kSplitFirstEnd, and the main part, trimmed of trailing
 * fill and padded to whole 8-byte double words.
 */
#include "protocols/device_operations.h"

namespace vornix {

namespace {
// Returns s[from, to) in a buffer of fill, so bytes past the end of s stay fill; to <= from gives
// an empty buffer. Example: s of 3 bytes, from 1, to 5 gives s[1], s[2], fill, fill.
TBytes Range(const TBytes& s, std::uint32_t from, std::uint32_t to, std::uint8_t fill) {
  TBytes out;
  if (to <= from) return out;
  out.assign(to - from, fill);
  for (std::uint32_t i = from; i < to && i < s.size(); ++i) out[i - from] = s[i];
  return out;
}
} // namespace

TFlashImagePieces CutFlashImage(const TBytes& flashStr, std::uint32_t settingsAddress, std::uint32_t pageSize, bool split,
                                std::uint8_t fill) {
  TFlashImagePieces p;
  p.SettingsImage = Range(flashStr, settingsAddress, settingsAddress + pageSize, fill);
  if (split) {
    p.First = Range(flashStr, kAppStartAddress, kSplitFirstEnd, fill);
    p.Last = Range(flashStr, kSplitFirstEnd, kSplitMainStart, fill);
    p.MainStart = kSplitMainStart;
  }
  TBytes main = Range(flashStr, p.MainStart, settingsAddress, fill);
  std::size_t used = main.size();
  while (used > 0 && main[used - 1] == fill) --used;
  // The bootloader programs whole double words.
  main.resize((used + 7) / 8 * 8, fill);
  p.Main = std::move(main);
  return p;
}

} // namespace vornix
