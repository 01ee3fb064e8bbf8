/*
 * Formats a revision for display; a value under ten once trimmed, such as 50, gets no separator.
 */
#include "firmware/firmware_rev.h"

namespace vornix {

std::string FirmwareRevText(int firmwareRev, char separator) {
  const int shown = firmwareRev % 10 == 0 ? firmwareRev / 10 : firmwareRev;
  std::string text = std::to_string(shown);
  if (text.size() >= 2) text.insert(2, 1, separator);
  return text;
}

} // namespace vornix
