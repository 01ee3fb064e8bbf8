// The settings section codec of TVornix: decode, encode, revision checks and flags.
#include "core/vornix.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "core/cipher_keys.h"
#include "core/mcu_info.h"
#include "core/settings_cipher.h"
#include "log/message_log.h"

namespace vornix {

namespace {

// Byte offsets in the plain 192-byte section: layout tag 64..95, MCU tag 96..127, name 128..143,
// notes from 144. A section of SetupSectionMinSize (144) ends before the notes, which then read as
// 0xFF through At.
constexpr std::size_t LayoutTagOffset = 64, LayoutTagSize = 32;
constexpr std::size_t McuTagOffset = 96, McuTagSize = 32;
constexpr std::size_t NameOffset = 128, NameSize = 16;
constexpr std::size_t NotesOffset = 144;
constexpr std::string_view McuTagPrefix = "#Vornix_32*";

// A byte of the section; past its end the erased-flash value.
std::uint8_t At(const TBytes& s, std::size_t i) { return i < s.size() ? s[i] : 0xFF; }

// Pads with 0xFF where the section ends, so a short section still gives a full-size field.
TBytes Slice(const TBytes& s, std::size_t offset, std::size_t count) {
  TBytes out(count, 0xFF);
  for (std::size_t i = 0; i < count; ++i) out[i] = At(s, offset + i);
  return out;
}

TBytes WithoutByte(const TBytes& bytes, std::uint8_t drop) {
  TBytes out;
  for (std::uint8_t b : bytes)
    if (b != drop) out.push_back(b);
  return out;
}

// Drops every byte up to and including space, control bytes too, from both ends. 0xFF is above
// space and is kept.
TBytes TrimBytes(const TBytes& bytes) {
  std::size_t first = 0, last = bytes.size();
  while (first < last && bytes[first] <= ' ') ++first;
  while (last > first && bytes[last - 1] <= ' ') --last;
  return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(last));
}

// The lowest layout revision a firmware sub revision comes with.
int LowestLayoutFor(int subRevision) {
  // Example: sub 80 gives t = 8 and layout 46; sub 45 gives 41; any sub below 40 gives 40.
  const int t = subRevision / 10;
  if (t <= 3) return 40;
  if (t == 4) return 41;
  if (t <= 6) return 42;
  if (t == 7) return 44;
  if (t == 8) return 46;
  return 48;
}

} // namespace

// The 64 KiB page is tried first, since an image long enough for it also passes the shorter test.
// An input no longer than the smaller page address is returned whole, as a bare section.
TBytes CutSettingsSection(const TBytes& s) {
  std::size_t from = 0;
  if (s.size() > SettingsPageAddress(true)) from = SettingsPageAddress(true);
  else if (s.size() > SettingsPageAddress(false)) from = SettingsPageAddress(false);
  return TBytes(s.begin() + static_cast<std::ptrdiff_t>(from), s.end());
}

TVornix::TVornix() { Init(); }

void TVornix::Init() {
  FErrMsg.clear();
  FStatus = _SetupReadFailed;
  FIsAlternateSettingsKey = false;
  FIsEnciph = false;
  DshotGoodFrames = 0;
  DshotBadFrames = 0;
  FMCU_DeviceID = 0;
  FESC_Layout_Org_Str.clear();
  FEep_ESC_Layout.assign(LayoutTagSize, 0xFF);
  FEep_ESC_MCU.assign(McuTagSize, 0xFF);
  FEep_Name.assign(NameSize, ' ');
  FEep_Note_Array.fill(0xFF);
  // Not the previous ESC's count: an erased or unreadable section has none.
  FEep_FlashCounter = 0xFF;
  // 32.80 is the highest revision IsUnsupportedRevision accepts, and 46 is LowestLayoutFor(80).
  FValues[Eep_FW_Main_Revision_ID] = 32;
  FValues[Eep_FW_Sub_Revision_ID] = 80;
  FValues[Eep_Layout_Revision_ID] = 46;
  // The capability bytes first: the defaults below depend on them, and they
  // must not come from whatever ESC this object held before.
  for (int id = Eep_Hw_Voltage_Sense_Capable_ID; id <= Eep_Nondamped_Capable_ID; ++id) FValues[id] = 0xFF;
  // Dummy and FlashCounter get no default here; the counter is kept in FEep_FlashCounter.
  for (int id = Eep_Pgm_Direction_ID; id <= Eep_Nondamped_Capable_ID; ++id)
    if (id != Eep_Dummy_ID && id != Eep_FlashCounter_ID) SetParameterValueToDefault(static_cast<TVornixParameterID>(id));
}

void TVornix::Invalidate() {
  // Only success and partial results are lowered. Erased, too-small and failed results keep their
  // own reason.
  if (FStatus < _SetupReadFailed) FStatus = _SetupReadFailed;
}

TSetupStatus TVornix::ReadMCU(const TBytes& aMCU) {
  // The tag is 32 bytes padded with 0xFF. A wrong prefix gives _SetupReadFailed, which the decoder
  // takes as a sign of an enciphered section. A right prefix with an unknown MCU gives
  // _SetupMCUid_Error. FMCU_DeviceID stays 0 in both cases.
  FEep_ESC_MCU.assign(McuTagSize, 0xFF);
  std::copy_n(aMCU.begin(), std::min(aMCU.size(), McuTagSize), FEep_ESC_MCU.begin());
  FMCU_DeviceID = 0;
  if (!std::equal(McuTagPrefix.begin(), McuTagPrefix.end(), FEep_ESC_MCU.begin(),
                  [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }))
    return _SetupReadFailed;
  const std::span<const std::uint8_t> rest(FEep_ESC_MCU.data() + McuTagPrefix.size(), McuTagSize - McuTagPrefix.size());
  const int index = FindMcu32IndexByTagName(rest);
  if (index < 0) return _SetupMCUid_Error;
  FMCU_DeviceID = Mcu32Table[static_cast<std::size_t>(index)].ID;
  return _SetupReadSuccess;
}

TSetupStatus TVornix::ReadSetupFromBinString(const TBytes& s, bool ShowErrors) {
  Init();
  // Init does not clear this, and it must hold the new ESC's text after the final reset below.
  FDetectedESCLayout.clear();
  TBytes section = CutSettingsSection(s);
  const std::size_t cutSize = section.size();
  TSetupStatus status;

  if (cutSize < SetupSectionMinSize) status = _SetupSectionTooSmall;
  else if (AllBytesAre(section, 0xFF)) status = _SetupErased;
  else {
    FIsEnciph = false;
    status = ReadMCU(Slice(section, McuTagOffset, McuTagSize));
    // Deciphering is tried only on a full-size section whose plain MCU tag did not match. Each
    // reading pairs a variant, a key choice and a page address. The first reading that yields the
    // right prefix wins.
    if (status == _SetupReadFailed && cutSize >= SetupSectionSize) {
      struct TReading {
        TCipherVariant Variant;
        bool Alternate;
        bool Is64k;
      };
      static constexpr TReading readings[] = {
          {TCipherVariant::X, false, false}, {TCipherVariant::X, false, true},  {TCipherVariant::X, true, false},
          {TCipherVariant::X, true, true},   {TCipherVariant::T, false, false}, {TCipherVariant::T, false, true},
          {TCipherVariant::T, true, false},  {TCipherVariant::T, true, true},
      };
      // The decoder reads the first 192 plain bytes: the 256 enciphered
      // bytes that hold them are all a reading needs, however long the
      // image's tail. Only an all-0xFF start needs the rest to tell an
      // erased section.
      const std::size_t needed = std::min(cutSize, SetupSectionSize / 6 * 8);
      const TBytes head(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(needed));
      for (const TReading& r : readings) {
        const TCipherKey& key = CipherKey(r.Variant, r.Alternate);
        const std::uint32_t base = SettingsPageAddress(r.Is64k);
        TBytes plain = DecipherSettings(head, r.Variant, key, base);
        // A deciphered all-0xFF head is checked against the whole section before the section
        // counts as erased, since bytes past the head may still hold data.
        if (AllBytesAre(plain, 0xFF) && needed < cutSize) plain = DecipherSettings(section, r.Variant, key, base);
        if (AllBytesAre(plain, 0xFF)) {
          status = _SetupErased;
          break;
        }
        const TSetupStatus found = ReadMCU(Slice(plain, McuTagOffset, McuTagSize));
        // An MCU ID error also ends the search, because the key fitted even though the MCU is
        // unknown. A reading with the alternate key reports _SetupAlternateKey whatever the MCU
        // result.
        if (found != _SetupReadFailed) {
          FIsEnciph = true;
          section = std::move(plain);
          status = r.Alternate ? _SetupAlternateKey : found;
          break;
        }
      }
    }
  }

  // Here status is success, alternate key or MCU ID error. The layout tag is kept for all three so
  // the message can name the ESC.
  if (status < _SetupReadFailed) {
    FEep_ESC_Layout = Slice(section, LayoutTagOffset, LayoutTagSize);
    UpdateLayoutOrgStr();
  }
  // Only success and alternate key go on to the revision bytes; an MCU ID error keeps just the
  // layout tag.
  if (status < _SetupUnsupportedRevision) {
    FValues[Eep_FW_Main_Revision_ID] = At(section, 0);
    FValues[Eep_FW_Sub_Revision_ID] = At(section, 1);
    // Main revision 31 or the alternate key marks the other release kind. Only the two revision
    // bytes are kept, the layout revision stays at its default, no parameter is read and the
    // status is left as it is.
    if (status == _SetupAlternateKey || _Eep_FW_Main_Revision() == 31) {
      FIsAlternateSettingsKey = true;
    } else {
      FValues[Eep_Layout_Revision_ID] = At(section, 2);
      const int main = _Eep_FW_Main_Revision(), sub = _Eep_FW_Sub_Revision(), layout = LayoutRev();
      const int lowest = LowestLayoutFor(sub);
      // A beta, whose sub revision is not a multiple of 10, allows five layouts above the lowest.
      // Example: sub 45 accepts layouts 41..46, while sub 80 accepts only 46.
      const int highest = IsVornix32Beta() ? lowest + 5 : lowest;
      // Main 31 was handled above, so only 32..40 pass here.
      if (main > 40 || main < 31 || sub >= 100) status = _SetupReadFailed;
      else if (layout < lowest || layout > highest) status = _SetupReadFailed;
      else if (IsUnsupportedRevision()) status = _SetupUnsupportedRevision;
      else {
        FEep_Name = Slice(section, NameOffset, NameSize);
        for (int id = Eep_Hw_LED_Capable_0_ID; id <= Eep_Hw_LED_Capable_3_ID; ++id) {
          const std::uint8_t b = At(section, ParameterOffset(static_cast<TVornixParameterID>(id)));
          // An erased LED byte reads as no LED rather than as 0xFF.
          FValues[id] = b == 0xFF ? 0 : b;
        }
        FValues[Eep_Hw_Voltage_Sense_Capable_ID] = At(section, 48);
        FValues[Eep_Hw_Current_Sense_Capable_ID] = At(section, 49);
        // Notes, note config and the non-damped flag exist from layout 41, PWM limits from 44 and
        // only when both bytes are set, and SPORT from 45. Older layouts get 0xFF.
        if (layout >= 41) {
          FValues[Eep_Nondamped_Capable_ID] = At(section, 63);
          FValues[Eep_Note_Config_ID] = At(section, 28);
          for (std::size_t i = 0; i < NoteArraySize; ++i) FEep_Note_Array[i] = At(section, NotesOffset + i);
        } else FValues[Eep_Nondamped_Capable_ID] = 0xFF;
        if (layout >= 44 && At(section, 54) != 0xFF && At(section, 55) != 0xFF) {
          FValues[Eep_Hw_Pwm_Freq_Min_ID] = At(section, 54);
          FValues[Eep_Hw_Pwm_Freq_Max_ID] = At(section, 55);
        } else {
          FValues[Eep_Hw_Pwm_Freq_Min_ID] = 0xFF;
          FValues[Eep_Hw_Pwm_Freq_Max_ID] = 0xFF;
        }
        FValues[Eep_SPORT_Capable_ID] = layout >= 45 ? At(section, 62) : 0xFF;
        FEep_FlashCounter = At(section, 47);

        for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
          const auto id = static_cast<TVornixParameterID>(i);
          const std::uint8_t offset = ParameterOffset(id);
          std::uint16_t value = 0xFFFF;
          // value stays 0xFFFF for a parameter this ESC does not have. Current protection is read
          // even then when IsCurrentProtectionFalselyHardEnabled holds, matching the 0 the writer
          // stores in that case.
          if (IsParameterValid(id) || (id == Eep_Pgm_Curr_Prot_ID && IsCurrentProtectionFalselyHardEnabled())) {
            value = At(section, offset);
            // Word parameters are little-endian: the low byte sits at offset, the high byte after
            // it.
            if (ParameterIsWord(id)) value = static_cast<std::uint16_t>(value | At(section, offset + 1u) << 8);
            // Stored voltage protection carries an offset of 24: stored 27 reads as 3, and the
            // writer adds the offset back.
            if (id == Eep_Pgm_Volt_Prot_ID && value != 0xFF && value > 23) value = static_cast<std::uint16_t>(value - 24);
            // Without programmable brake force, any brake value above the minimum becomes the
            // maximum.
            if (id == Eep_Pgm_Brake_On_Stop_ID && !IsProgrammableBrakeForceCapable() && value > GetParameterMin(id))
              value = GetParameterMax(id);
          }
          SetParameterValueOrDefault(id, value);
        }
        status = _SetupReadSuccess;
      }
    }
  }

  // Taken before any reset below clears the layout tag. Init leaves FDetectedESCLayout alone, so
  // the text stays readable after a failure.
  const std::string layout = _Eep_ESC_Layout();
  FDetectedESCLayout = layout.empty() ? std::string("Unknown ESC") : FormatMsg("Found ESC Type: \"%s\".", layout);
  const std::string error = ErrorTextFor(status, cutSize);
  // Only statuses from _SetupReadFailed up are reset. An unsupported revision or MCU ID error
  // keeps its partly read data and is not logged or shown here.
  if (status >= _SetupReadFailed) {
    LogRedLine(error);
    if (ShowErrors) ShowError(error);
    Init();
  }
  // Kept after the reset, so a caller that decoded silently can still tell why.
  FErrMsg = error;
  FStatus = status;
  return status;
}

std::string TVornix::ErrorTextFor(TSetupStatus status, std::size_t sectionSize) const {
  const std::string& d = FDetectedESCLayout;
  // Success and alternate key fall to default and give an empty text, so FErrMsg is cleared after
  // them.
  switch (status) {
  case _SetupUnsupportedRevision:
    return FormatMsg("%s\\n%s\\n%s", d, FormatMsg("This application supports firmware up to revision %d.%d.", 32, 80),
                     FormatMsg("Found firmware revision: %s", FirmwareRevStr()));
  case _SetupMCUid_Error:
    return FormatMsg("%s\\n%s", d,
                     FormatMsg("MCU ID error!\\n\"%s\"\\n\\nUnflashed, erased or invald ESC type?", _Eep_ESC_MCU()));
  case _SetupReadFailed: return FormatMsg("%s\\n%s", d, "Setup read failed for unknown reason");
  case _SetupErased: return FormatMsg("Setup section seems to be erased");
  case _SetupSectionTooSmall: return FormatMsg("Setup section size too small: %d", sectionSize);
  default: return {};
  }
}

bool TVornix::WriteSetupToString(TBytes& s) {
  // Every byte not written below stays at the erased value 0xFF.
  s.assign(SetupSectionSize, 0xFF);
  const int layout = LayoutRev();
  s[0] = Byte(Eep_FW_Main_Revision_ID);
  s[1] = Byte(Eep_FW_Sub_Revision_ID);
  s[2] = Byte(Eep_Layout_Revision_ID);
  s[48] = Byte(Eep_Hw_Voltage_Sense_Capable_ID);
  s[49] = Byte(Eep_Hw_Current_Sense_Capable_ID);
  // Without hard-enabled LED control, all four LED capability bytes are written as 0.
  const bool leds = IsParameterHardEnabled(Eep_Pgm_LED_Control_ID);
  for (int i = 0; i < 4; ++i)
    s[50 + static_cast<std::size_t>(i)] = leds ? Byte(static_cast<TVornixParameterID>(Eep_Hw_LED_Capable_0_ID + i)) : 0;
  // The writer uses > where the reader uses >=: > 40 here matches >= 41 there, and so on for 43
  // and 44.
  if (layout > 40) {
    s[63] = Byte(Eep_Nondamped_Capable_ID);
    s[28] = Byte(Eep_Note_Config_ID);
    // This may change the notes and show an info message, so writing also alters FEep_Note_Array.
    FixMusicNoteCtoD();
    std::copy(FEep_Note_Array.begin(), FEep_Note_Array.end(), s.begin() + NotesOffset);
  }
  if (layout > 43 && Byte(Eep_Hw_Pwm_Freq_Min_ID) != 0xFF && Byte(Eep_Hw_Pwm_Freq_Max_ID) != 0xFF) {
    s[54] = Byte(Eep_Hw_Pwm_Freq_Min_ID);
    s[55] = Byte(Eep_Hw_Pwm_Freq_Max_ID);
  }
  if (layout > 44) s[62] = Byte(Eep_SPORT_Capable_ID);
  std::copy(FEep_ESC_Layout.begin(), FEep_ESC_Layout.end(), s.begin() + LayoutTagOffset);
  std::copy(FEep_ESC_MCU.begin(), FEep_ESC_MCU.end(), s.begin() + McuTagOffset);

  for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
    const auto id = static_cast<TVornixParameterID>(i);
    const std::size_t offset = ParameterOffset(id);
    std::uint16_t value;
    if (IsParameterValid(id)) {
      value = RawValue(id);
      // The reverse of the reader's offset: 3 is stored as 27, and 0 stays 0.
      if (id == Eep_Pgm_Volt_Prot_ID && value != 0) value = static_cast<std::uint16_t>((value + 24) & 0xFF);
    } else if (IsParameterExisting(id)) {
      // A parameter this revision has but this ESC cannot use still gets a fixed value: current
      // protection 0 when falsely hard enabled and 0xFF otherwise.
      if (id == Eep_Pgm_Curr_Prot_ID) value = IsCurrentProtectionFalselyHardEnabled() ? 0 : 0xFF;
      else if (id == Eep_Pgm_LED_Control_ID || id == Eep_Pgm_Curr_Sense_Cal_ID) value = GetParameterValueDefault(id);
      else value = 0xFFFF;
    } else if (id == Eep_Pgm_Pwm_Frequency_ID || id == Eep_Pgm_Pwm_Frequency_Lo_ID) {
      continue; // the other one of the pair owns byte 5 in this revision
    } else {
      value = 0xFFFF;
    }
    // 0xFFFF writes 0xFF to the single byte or to both bytes of a word.
    s[offset] = static_cast<std::uint8_t>(value);
    if (ParameterIsWord(id)) s[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  // The name is padded with spaces, not 0xFF, and cut at 16 bytes.
  std::fill_n(s.begin() + NameOffset, NameSize, ' ');
  std::copy_n(FEep_Name.begin(), std::min(FEep_Name.size(), NameSize), s.begin() + NameOffset);
  return true;
}

// Every 0xFF and '#' is dropped, not only at the ends, so "#Foo#" padded with 0xFF becomes "Foo".
void TVornix::UpdateLayoutOrgStr() {
  TBytes bytes;
  for (std::uint8_t b : FEep_ESC_Layout)
    if (b != 0xFF && b != '#') bytes.push_back(b);
  FESC_Layout_Org_Str = BytesToText(TrimBytes(bytes));
}

bool TVornix::SetLayout(const std::string& aLayout) {
  if (aLayout.empty()) return false;
  TBytes bytes = TextToBytes(aLayout);
  // Example: "Foo" becomes "#Foo#" and a lone "#" becomes "##". The rest of the tag is padded with
  // spaces.
  if (bytes.front() != '#') bytes.insert(bytes.begin(), '#');
  if (bytes.back() != '#' || bytes.size() == 1) bytes.push_back('#');
  // The tag has 32 bytes: a longer name is cut, keeping the closing '#'.
  if (bytes.size() > LayoutTagSize) {
    bytes.resize(LayoutTagSize);
    bytes.back() = '#';
  }
  FEep_ESC_Layout.assign(LayoutTagSize, ' ');
  std::copy(bytes.begin(), bytes.end(), FEep_ESC_Layout.begin());
  UpdateLayoutOrgStr();
  return true;
}

std::string TVornix::_Eep_ESC_Layout() const {
  // A corrected name from the layout table wins over the stored one; IsNeedLayoutNameFix tests the
  // same lookup.
  const std::string_view fixed = CorrectedLayoutName(FESC_Layout_Org_Str);
  return fixed.empty() ? FESC_Layout_Org_Str : std::string(fixed);
}

bool TVornix::IsNeedLayoutNameFix() const { return !CorrectedLayoutName(FESC_Layout_Org_Str).empty(); }

std::string TVornix::_Eep_ESC_MCU() const { return BytesToText(TrimBytes(WithoutByte(FEep_ESC_MCU, 0xFF))); }

std::string TVornix::MCU_Name() const {
  // The 0xFF padding of the tag is not part of the name.
  std::string text = BytesToText(TrimBytes(WithoutByte(FEep_ESC_MCU, 0xFF)));
  // Example: "#Vornix_32*ABC#" loses the prefix to become "ABC#", then the closing '#' to become
  // "ABC".
  for (std::size_t at; (at = text.find(McuTagPrefix)) != std::string::npos;) text.erase(at, McuTagPrefix.size());
  if (!text.empty() && text.front() == '#') text.erase(0, 1);
  if (!text.empty() && text.back() == '#') text.pop_back();
  return text;
}

std::string TVornix::_Eep_Name() const { return BytesToText(TrimBytes(FEep_Name)); }

bool TVornix::Set_Eep_Name(const std::string& name) {
  // The reserved markers are compared after trimming and cutting, so a marker with added spaces is
  // still refused.
  TBytes bytes = TrimBytes(WithoutByte(TextToBytes(name), 0xFF));
  // The field has 16 bytes: a longer name is cut, never written past it.
  if (bytes.size() > NameSize) bytes.resize(NameSize);
  if (bytes == FlashFailedMarker() || bytes == InvalidSettingsMarker()) {
    FLastMessage = FormatMsg("Unable to set reserved word \"%s\"", name);
    ShowError(FLastMessage);
    return false;
  }
  FEep_Name.assign(NameSize, ' ');
  std::copy(bytes.begin(), bytes.end(), FEep_Name.begin());
  return true;
}

// Example: main 32 and sub 80 give 3280.
int TVornix::FirmwareRev() const { return _Eep_FW_Main_Revision() * 100 + _Eep_FW_Sub_Revision(); }

std::string TVornix::FirmwareRevStr() const {
  int r = FirmwareRev();
  // 3280 becomes 328 and then "32.8"; 3245 gives "32.45"; 3105 gives "31.05". A result of one
  // digit gets no point.
  if (r % 10 == 0) r /= 10;
  const std::string text = std::to_string(r);
  return text.size() < 2 ? text : text.substr(0, 2) + "." + text.substr(2);
}

std::string TVornix::FirmwareRev_Str() const {
  std::string text = FirmwareRevStr();
  std::replace(text.begin(), text.end(), '.', '_');
  return text;
}

// 0xFF (erased) counts as 0. Otherwise the count is the stored value plus one, capped at 9: stored
// 3 gives 4 and stored 12 gives 9.
int TVornix::FlashCounter() const { return FEep_FlashCounter == 0xFF ? 0 : std::min(FEep_FlashCounter + 1, 9); }

bool TVornix::Is_64k() const { return Mcu32Is_64k(FMCU_DeviceID); }

bool TVornix::UsesT2() const { return Mcu32UsesT2(FMCU_DeviceID); }

bool TVornix::IsWrongReleaseKind() const { return _Eep_FW_Main_Revision() == 31 || FIsAlternateSettingsKey; }

// True for a sub revision that is not a multiple of 10, such as 45, and never for the other
// release kind.
bool TVornix::IsVornix32Beta() const { return _Eep_FW_Sub_Revision() % 10 != 0 && !IsWrongReleaseKind(); }

bool TVornix::IsUnsupportedRevision() const {
  const int main = _Eep_FW_Main_Revision(), sub = _Eep_FW_Sub_Revision();
  // Example: 32.80 passes, while 32.90 (90 / 10 = 9) and any 33.x do not. Layouts above 48 are
  // refused.
  return main > 32 || (main == 32 && sub / 10 > 8) || LayoutRev() > 48;
}

bool TVornix::IsBannedFromFlashRevision() const {
  const int sub = _Eep_FW_Sub_Revision();
  return _Eep_FW_Main_Revision() == 32 && (sub == 2 || sub == 5 || sub == 50 || (sub >= 20 && sub <= 29));
}

bool TVornix::IsFlashFailed() const { return FEep_Name == FlashFailedMarker(); }

bool TVornix::IsSettingsRestored() const { return FEep_Name == InvalidSettingsMarker(); }

bool TVornix::FixMusicNoteCtoD() {
  const int layout = LayoutRev();
  // Acts only for layouts 41..47 and two MCU device IDs; any other ESC is left unchanged and false
  // is returned.
  if (layout < 41 || layout > 47 || (FMCU_DeviceID != 0x0F06 && FMCU_DeviceID != 0x0D06)) return false;
  bool changed = false;
  for (std::uint8_t& note : FEep_Note_Array) {
    // Erased entries (0xFF) are skipped. A note whose low four bits are 0 or 1 gets 2 there and
    // keeps its upper bits, so 0x31 becomes 0x32.
    if (note != 0xFF && (note & 0x0F) <= 1) {
      note = static_cast<std::uint8_t>((note & 0xF0) | 2);
      changed = true;
    }
  }
  if (changed) {
    FLastMessage = FormatMsg(
        "Applied bugfix for start up music (firmware <= 32.8).\\nReplaced notes \"C\", \"C#\", \"Db\" with note \"D\".");
    ShowInfo(FLastMessage);
  }
  return changed;
}

} // namespace vornix
