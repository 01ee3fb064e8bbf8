#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "core/esc_layouts.h"
#include "core/esc_record.h"
#include "core/music_notes.h"
#include "core/vornix_const.h"
#include "core/vornix_parameters.h"

namespace vornix {

// Result of the last decode. Below _SetupReadFailed the object holds what
// could be read; from _SetupReadFailed on it holds the defaults.
enum TSetupStatus : std::uint8_t {
  _SetupReadSuccess,
  _SetupAlternateKey,
  _SetupUnsupportedRevision,
  _SetupMCUid_Error,
  _SetupReadFailed,
  _SetupErased,
  _SetupSectionTooSmall,
};

inline constexpr std::size_t SetupSectionSize = 192;
inline constexpr std::size_t SetupSectionMinSize = 144;
inline constexpr std::size_t NoteArraySize = kMusicNoteCount;

// What CopyTo carries besides the settings.
enum TVornixCopyOption : std::uint8_t { CopyStatus, CopyBootlRev };

class TVornixCopyOptions {
public:
  TVornixCopyOptions() = default;
  TVornixCopyOptions(std::initializer_list<TVornixCopyOption> options) {
    for (TVornixCopyOption o : options) FBits |= Bit(o);
  }
  bool Contains(TVornixCopyOption o) const { return (FBits & Bit(o)) != 0; }

private:
  static unsigned Bit(TVornixCopyOption o) { return 1u << o; }
  unsigned FBits = 0;
};

// Result of MergeFrom, from least to most change; a merge step never lowers it.
enum TMergeResult : std::uint8_t {
  _MergeNotNeeded,
  _MergeSucceeded,
  _MergeSucceededByDifferentRev,
  _MergeFailedByMode,
};

// One value text of a parameter, with the value it stands for.
struct TValueDesc {
  std::uint16_t Value;
  std::string Text;
};

// One ESC's settings: the decoded settings section, parameter access through
// the catalogue, and the texts built from it.
class TVornix {
public:
  TVornix();

  // --- codec -------------------------------------------------------------
  void Init();
  void Invalidate();
  // Decodes a settings section, or the settings page at the end of a flash
  // image. A failure is logged, shown with ShowErrors, and its text stays
  // readable through GetlastErrorMsg also after the object is reset.
  TSetupStatus ReadSetupFromBinString(const TBytes& s, bool ShowErrors = false);
  // Always 192 bytes, never enciphered.
  bool WriteSetupToString(TBytes& s);
  TSetupStatus ReadMCU(const TBytes& aMCU);
  bool SetLayout(const std::string& aLayout);
  bool FixMusicNoteCtoD();

  // --- properties --------------------------------------------------------
  std::string _Eep_ESC_Layout() const;
  const TBytes& _Eep_ESC_Layout_Org_Bytes() const { return FEep_ESC_Layout; }
  const std::string& ESC_Layout_Org_Str() const { return FESC_Layout_Org_Str; }
  std::string _Eep_ESC_MCU() const;
  const TBytes& _Eep_ESC_MCU_Bytes() const { return FEep_ESC_MCU; }
  std::string _Eep_Name() const;
  const TBytes& _Eep_Name_Bytes() const { return FEep_Name; }
  // False (name unchanged, refusal shown and kept in LastMessage) for a reserved marker.
  bool Set_Eep_Name(const std::string& name);
  const TNoteArray& _Eep_Note_Array() const { return FEep_Note_Array; }
  void Set_Eep_Note_Array(const TNoteArray& notes) { FEep_Note_Array = notes; }
  std::string MCU_Name() const;
  std::uint16_t MCU_DeviceID() const { return FMCU_DeviceID; }
  int FirmwareRev() const;
  std::string FirmwareRevStr() const;
  std::string FirmwareRev_Str() const;
  TESCMode ESC_Mode() const { return _MULTI; }
  TSetupStatus ReadSettingResult() const { return FStatus; }
  int FlashCounter() const;
  std::uint8_t StoredFlashCounter() const { return FEep_FlashCounter; }
  bool Is_64k() const;
  bool UsesT2() const;
  bool IsVornix32Beta() const;
  bool IsFlashFailed() const;
  bool IsSettingsRestored() const;
  bool IsWrongReleaseKind() const;
  bool IsNeedLayoutNameFix() const;
  bool IsUnsupportedRevision() const;
  bool IsBannedFromFlashRevision() const;
  bool IsEnciph() const { return FIsEnciph; }
  bool IsAlternateSettingsKey() const { return FIsAlternateSettingsKey; }
  int _HW_LED_Count() const;

  std::uint8_t _Eep_FW_Main_Revision() const { return Byte(Eep_FW_Main_Revision_ID); }
  std::uint8_t _Eep_FW_Sub_Revision() const { return Byte(Eep_FW_Sub_Revision_ID); }
  std::uint8_t _Eep_Layout_Revision() const { return Byte(Eep_Layout_Revision_ID); }

  std::uint32_t DshotGoodFrames = 0;
  std::uint32_t DshotBadFrames = 0;
  std::uint8_t InputProtocol = 0;
  std::uint8_t BootloaderRev = 0;
  std::string PriorFlashStatus;
  const std::string& DetectedESCLayout() const { return FDetectedESCLayout; }

  // --- parameters (catalogue rules that depend on this ESC) -------------
  bool IsParameterExisting(TVornixParameterID id) const;
  bool IsParameterHardEnabled(TVornixParameterID id) const;
  bool IsParameterValid(TVornixParameterID id) const;
  bool IsParameterEnabled(TVornixParameterID id) const;
  std::uint16_t GetParameterValue(TVornixParameterID id) const;
  bool SetParameterValue(TVornixParameterID id, std::uint16_t value);
  void SetParameterValueToDefault(TVornixParameterID id);
  void SetParameterValueOrDefault(TVornixParameterID id, std::uint16_t value);
  void GetParameterMinMaxRange(TVornixParameterID id, std::uint16_t& min, std::uint16_t& max) const;
  std::uint16_t GetParameterMin(TVornixParameterID id) const;
  std::uint16_t GetParameterMax(TVornixParameterID id) const;
  bool IsParameterValueInRange(TVornixParameterID id, std::uint16_t value) const;
  // 0xFFFF when the parameter does not exist in this revision; asking for the
  // layout, MCU or name default is a programming error that ends the action (ESilentAbort).
  std::uint16_t GetParameterValueDefault(TVornixParameterID id) const;
  bool IsParameterValueDefault(TVornixParameterID id) const;
  std::string GetParameterValueDesc(TVornixParameterID id, std::uint16_t value) const;
  std::vector<TValueDesc> GetParameterValueDescList(TVornixParameterID id) const;
  std::string GetParameterHint(TVornixParameterID id) const;

  bool IsLED_On(TLedColor aLedCol) const;
  bool SetLED_On(TLedColor aLedCol, bool SetOn, bool Simulate);
  TLedColor FixedHw_LED_Capable_Value(TLedColor LedCol) const;

  bool IsProgrammableBrakeForceCapable() const;
  bool IsProgrammablePwmFreqMinMaxCapable() const;
  bool IsPwmFreqHiByRPMcapable() const;
  bool IsPwmFreqHiByRPM() const;
  void SetPwmFreqHiByRPM();
  bool IsCurrentProtectionFalselyHardEnabled() const;
  bool IsShowLEDOptionFake() const;
  bool IsShowCurrentProtOptionFake() const;
  bool IsNeedAdaptHw_Current_Sense_Capable() const;

  // --- compare, copy and merge (the object is the left side or the destination)
  bool Compare(const TVornix* Source, bool CompareName, bool CompareMotorDir, bool CompareThrottle, bool CompareLED,
               bool CompareCurr_Sense_Cal, bool CompareMusic, bool CompareParameterValidity) const;
  bool CompareThrottle(const TVornix* Source) const;
  bool Compare_Hw_LED_Capable(const TVornix& source) const;
  // Carries exactly what a write to an ESC would carry.
  void CopyTo(TVornix* Destination, TVornixCopyOptions VornixCopyOptions = {});
  TMergeResult MergeFrom(const TVornix& Source, bool TransformName, bool TransformMotorDir, bool TransformThrottle,
                         bool TransformLED, bool TransformCurr_Sense_Cal, bool TransformMusic, bool Simulate);

  // --- texts -------------------------------------------------------------
  std::string GetInfoString() const;
  std::string GetShortInfoString() const;
  std::string GetShortInfoString2() const;
  std::string GetESCLayoutRevInfoString() const;
  std::string GetModeString() const;
  // Writes MsgInfoPairs to the message log when logging is on.
  void MsgInfoString() const;
  // Label and value pairs of the log summary; empty after a failed read.
  std::vector<std::pair<std::string, std::string>> MsgInfoPairs() const;
  const std::string& GetlastErrorMsg() const { return FErrMsg; }
  // Last information or refusal meant for the user (music fix, reserved name).
  const std::string& LastMessage() const { return FLastMessage; }

private:
  std::uint8_t Byte(TVornixParameterID id) const { return static_cast<std::uint8_t>(FValues[id]); }
  std::uint16_t RawValue(TVornixParameterID id) const { return FValues[id]; }
  std::uint8_t LayoutRev() const { return Byte(Eep_Layout_Revision_ID); }
  bool LayoutIs(TLayoutQuirk quirk) const;
  std::uint16_t PwmDefault(TVornixParameterID id) const;
  std::uint16_t TimingDefault() const;
  void UpdateLayoutOrgStr();
  std::string ErrorTextFor(TSetupStatus status, std::size_t sectionSize) const;
  std::string ListHintBody(TVornixParameterID id) const;
  std::string RangeHintBody(TVornixParameterID id) const;

  // Numeric parameters up to Eep_Nondamped_Capable_ID, by identifier.
  std::array<std::uint16_t, Eep_Nondamped_Capable_ID + 1> FValues{};
  std::uint8_t FEep_FlashCounter = 0xFF;
  TBytes FEep_ESC_Layout;
  TBytes FEep_ESC_MCU;
  TBytes FEep_Name;
  TNoteArray FEep_Note_Array{};
  std::string FESC_Layout_Org_Str;
  std::uint16_t FMCU_DeviceID = 0;
  bool FIsEnciph = false;
  bool FIsAlternateSettingsKey = false;
  std::string FErrMsg;
  std::string FLastMessage;
  TSetupStatus FStatus = _SetupReadFailed;
  std::string FDetectedESCLayout;
};

using TVornixArray = TSlotArray<TVornix>;

// The section inside a flash image (the last page of a 64 KiB or 32 KiB part),
// or the input itself when it is no longer than a section.
TBytes CutSettingsSection(const TBytes& s);

} // namespace vornix
