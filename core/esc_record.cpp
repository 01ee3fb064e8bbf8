/*
 * Builds the tooltip of an ESC slot button, with the slot number in both click instructions.
 */
#include "core/esc_record.h"

#include "base/format.h"

namespace vornix {

std::string ESCButtonHint(const std::string& statusText, int slot) {
  // The doubled backslashes put the two characters \n into the text, not line breaks.
  return FormatMsg(
      "%s\\n\\nLeft click adds ESC#%d to Multiple ESC configuration.\\nRight click selects ESC#%d as a Single target.",
      statusText, slot, slot);
}

} // namespace vornix
