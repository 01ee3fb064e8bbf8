#pragma once

#include <string>

#include "core/esc_record.h"
#include "core/vornix.h"
#include "manager/slot_selection.h"

namespace vornix {

// Colours of the slot buttons' text (0x00BBGGRR).
inline constexpr std::uint32_t kSlotGray = 0x808080;
inline constexpr std::uint32_t kSlotBlue = 0xFF0000;
inline constexpr std::uint32_t kSlotOrange = 0x4080FF;
inline constexpr std::uint32_t kSlotGreen = 0x008000;
inline constexpr std::uint32_t kSlotPurple = 0x9D009D;

// Recomputes the master/slave comparison and, for every slot, the button's
// caption, text colour and hint and the overview table's hint. Each text is
// built afresh from the slot's state.
void BuildMultiESCInfo(TESCArray& slots, const TVornixArray& settings, const TMergeOptions& merge);

// The summary of a multiple-ESC check over slots 1..maxESCNum; each slot's
// line also becomes its LastOpResult. True when ESCs were found and each
// checked slot is empty or a good master or slave.
bool GenerateMultiESCInfo(TESCArray& slots, const TVornixArray& settings, int maxESCNum, std::string& aInfoMsg);

} // namespace vornix
