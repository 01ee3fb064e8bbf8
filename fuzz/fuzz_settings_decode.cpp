// Any bytes as a settings section or flash image: decoding, every getter,
// value text and hint must not crash, and re-encoding must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/user_interaction.h"
#include "core/vornix.h"

namespace {

// Never waits on anyone: messages are dropped, each question gets SafeAnswer for its kind, and
// text input is declined.
class TSilentUser : public vornix::TUserInteraction {
public:
  void ShowMessage(vornix::TMessageKind, const std::string&) override {}
  bool Ask(vornix::TQuestionKind kind, const std::string&) override { return vornix::SafeAnswer(kind); }
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornix;
  static TSilentUser user;
  // The function-local static installs the user on the first run only; the earlier user is kept
  // but unused.
  static TUserInteraction* previous = SetUserInteraction(&user);
  (void)previous;

  TVornix v;
  // The result is ignored, so every getter below runs on whatever state the input left, whether
  // decoding succeeded or not.
  v.ReadSetupFromBinString(TBytes(data, data + size), true);
  v.GetInfoString();
  v.GetShortInfoString();
  v.GetShortInfoString2();
  v.GetESCLayoutRevInfoString();
  v.MsgInfoPairs();
  v.MCU_Name();
  v._Eep_ESC_MCU();
  v._Eep_ESC_Layout();
  v._Eep_Name();
  v.FirmwareRev_Str();
  v.FlashCounter();
  v.Is_64k();
  v.UsesT2();
  v.IsBannedFromFlashRevision();
  v.IsFlashFailed();
  v.IsSettingsRestored();
  v.IsNeedLayoutNameFix();
  v.IsPwmFreqHiByRPM();
  // Casting every integer between the two enumerators assumes the colours are numbered without
  // gaps.
  for (int c = _LedOff; c <= _LedYellow; ++c) v.IsLED_On(static_cast<TLedColor>(c));
  for (int i = 0; i < ParameterCount; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    // The decoded value, possibly out of range, feeds the range check and the description.
    const std::uint16_t value = v.GetParameterValue(id);
    v.IsParameterEnabled(id);
    v.IsParameterValueInRange(id, value);
    v.GetParameterValueDesc(id, value);
    v.GetParameterHint(id);
    if (id != Eep_ESC_Layout_ID && id != Eep_ESC_MCU_ID && id != Eep_Name_ID) {
      v.GetParameterValueDefault(id);
      v.IsParameterValueDefault(id);
    }
    // Whole value lists cost hundreds of texts each; the short ones are enough here.
    if (v.GetParameterMax(id) - v.GetParameterMin(id) < 8) v.GetParameterValueDescList(id);
  }
  // Encoding, decoding into a fresh object and encoding again must give the same bytes, except
  // under the alternate settings key.
  TBytes once, twice;
  v.WriteSetupToString(once);
  TVornix again;
  again.ReadSetupFromBinString(once);
  again.WriteSetupToString(twice);
  if (!v.IsAlternateSettingsKey() && once != twice) std::abort();
  return 0;
}
