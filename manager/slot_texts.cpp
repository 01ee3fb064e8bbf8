/*
 * Turns each slot's record and read settings into the texts the multi-ESC view shows.
 * BuildMultiESCInfo first reruns the master/slave comparison. For each slot it then picks a short
 * button caption by a fixed precedence, a text colour, and a hint made of a header, a state line
 * and, for a found ESC, its connection and input details. GenerateMultiESCInfo builds the summary
 * message of a check over the first slots instead. It writes each slot's line into LastOpResult
 * and reports whether the whole check was good. The helpers in the anonymous namespace hold the
 * text pieces both paths share.
 */
#include "manager/slot_texts.h"

#include "base/format.h"
#include "base/text.h"

namespace vornix {

namespace {

// Appended after the layout name, in both the hint and the summary, when the ESC reports the wrong
// release kind.
const char* const kPrototype = "pre-release Rev31.x prototype sample";

// The settings' own description of the motor-direction parameter's current value, used in both
// slave texts.
std::string DirectionText(const TVornix& s) {
  return s.GetParameterValueDesc(Eep_Pgm_Direction_ID, s.GetParameterValue(Eep_Pgm_Direction_ID));
}

// Only _SetupReadSuccess counts as a good read; every other read result leads to an attention
// caption or an error text.
bool GoodStatus(const TVornix& s) { return s.ReadSettingResult() == _SetupReadSuccess; }

// Either the read itself ended as unsupported or the settings flag the revision; both cases show
// the settings' last error message.
bool UnsupportedRevision(const TVornix& s) {
  return s.ReadSettingResult() == _SetupUnsupportedRevision || s.IsUnsupportedRevision();
}

// Header of a slave slot; it also chooses the button colour through colour. In sync gives green,
// or orange when the motor direction differs. Otherwise a layout difference gives purple and
// anything else gray. The direction and throttle lines are added after the status line in every
// branch. Example: InSync with MotorDirectionDiff gives "[SLAVE]", "Setup in Sync with Master",
// the direction line and orange.
std::string SlaveBlock(const TESCrec& r, const TVornix& s, std::uint32_t& colour) {
  std::string t = ExpandEscapes("[SLAVE]\\n\\n");
  std::string lines;
  if (r.MotorDirectionDiff) lines += FormatMsg("\\n     -> Motor Direction: %s", DirectionText(s));
  if (r.ThrottleDiff) lines += ExpandEscapes("\\n     -> Min/Center/Max Throttle diff");
  if (r.InSync) {
    t += "Setup in Sync with Master";
    if (r.EEpLayoutDiff) t += ExpandEscapes("\\nEEprom Layout different from Master");
    colour = r.MotorDirectionDiff ? kSlotOrange : kSlotGreen;
  } else if (r.EEpLayoutDiff) {
    t += "EEprom Layout different from Master";
    colour = kSlotPurple;
  } else {
    t += "Setup NOT in Sync with Master";
    colour = kSlotGray;
  }
  return t + lines + ExpandEscapes("\\n\\n");
}

// A found ESC with a good read shows its short info, preceded by a mode-difference line when
// needed. Otherwise the checks run in this order: locked, not found, wrong release kind,
// unsupported revision. Anything left falls back to erased or unknown firmware. Locked is tested
// before TargetFound, so a locked slot never reads "No ESC Found".
std::string StateText(const TESCrec& r, const TVornix& s) {
  if (r.TargetFound && GoodStatus(s))
    return (r.ModeDiff ? ExpandEscapes("ESC Mode different from Master\\n\\n") : std::string()) + s.GetShortInfoString();
  if (r.Locked) return "Unknown firmware (Memory is locked)";
  if (!r.TargetFound) return "No ESC Found";
  if (s.IsWrongReleaseKind()) return FormatMsg("Found \"%s\" %s", s._Eep_ESC_Layout(), kPrototype);
  if (UnsupportedRevision(s)) return s.GetlastErrorMsg();
  return "Found: Erased or of unknown firmware";
}

// The input protocol and frame counters the ESC reports from layout 41 on.
std::string InputText(const TVornix& s, bool summary) {
  // Layouts before 41 add nothing, so the caller's text simply ends before this part.
  if (s._Eep_Layout_Revision() < 41) return {};
  // The summary indents each line with a tab under the slot's entry; the hint starts plain new
  // lines.
  const char* lineStart = summary ? "\\n\\t" : "\\n";
  std::string t = ExpandEscapes(lineStart) + FormatMsg("Input Protocol: %s", InputProtocolName(s.InputProtocol));
  t += ExpandEscapes(lineStart);
  t += summary ? FormatMsg("Input Frames Good: %u / Bad: %u", s.DshotGoodFrames, s.DshotBadFrames)
               : FormatMsg("Input frames Good: %u / Bad: %u", s.DshotGoodFrames, s.DshotBadFrames);
  return t;
}

} // namespace

// The comparison must run before the loop, because the captions, colours and slave texts below
// read the diff and sync flags it sets in slots.
void BuildMultiESCInfo(TESCArray& slots, const TVornixArray& settings, const TMergeOptions& merge) {
  AnalyzeESCMasterSlaveData(slots, settings, merge);
  const int master = GetESCSelectedMaster(slots);
  for (int n = TESCArray::Low(); n <= TESCArray::High(); ++n) {
    TESCrec& r = slots[n];
    const TVornix& s = settings[n];
    // Any of these makes a selected slot blue with no master or slave header, so its state text
    // alone explains the problem.
    const bool attention = s.IsWrongReleaseKind() || s.IsFlashFailed() || s.IsSettingsRestored() || !GoodStatus(s);

    // The first matching case wins. A locked ESC shows "x" even if its flash also failed. A
    // missing ESC shows "?" only while selected. A good selected slot shows its own number, and a
    // good deselected one shows "m" for a mode difference or "..".
    if (!r.TargetFound) r.ButtonCaption = r.Selected ? "?" : "";
    else if (r.Locked) r.ButtonCaption = "x";
    else if (s.IsWrongReleaseKind()) r.ButtonCaption = "t";
    else if (s.IsFlashFailed()) r.ButtonCaption = "f";
    else if (s.IsSettingsRestored()) r.ButtonCaption = "i";
    else if (!GoodStatus(s)) r.ButtonCaption = "u";
    else if (r.Selected) r.ButtonCaption = std::to_string(n);
    else if (r.ModeDiff) r.ButtonCaption = "m";
    else r.ButtonCaption = "..";

    std::string t = FormatMsg("ESC#%d: ", n);
    std::uint32_t colour = 0;
    // Deselection is tested first, so a deselected master is gray and has no [MASTER] header.
    if (!r.Selected) {
      colour = kSlotGray;
      t += ExpandEscapes("deselected\\n\\n");
    } else if (attention) {
      colour = kSlotBlue;
    } else if (n == master) {
      colour = kSlotBlue;
      t += ExpandEscapes("[MASTER]\\n\\n");
    } else {
      t += SlaveBlock(r, s, colour);
    }
    r.ButtonFontColor = colour;

    t += StateText(r, s);
    // Connection mode, bootloader revision and input details are added only for slots where an ESC
    // answered.
    if (r.TargetFound) {
      t += FormatMsg("\\n\\n%s %s", ConnectionModeName(r.ConnectionMode), BootloaderRevText(s.BootloaderRev));
      t += InputText(s, false);
    }
    r.TableHint = t;
    // The button's hint is derived from the same text, together with the slot number.
    r.ButtonHint = ESCButtonHint(t, n);
  }
}

// Checks slots from the first up to maxESCNum, capped at the array's last slot. A slot is good
// only as the master, as a selected slave, or as an empty slot with no brand or MCU remark. A
// found but deselected ESC, a failed flash, restored settings and any bad read all leave it not
// good. Returns true only when at least one ESC was found and every checked slot was good.
bool GenerateMultiESCInfo(TESCArray& slots, const TVornixArray& settings, int maxESCNum, std::string& aInfoMsg) {
  const int master = GetESCSelectedMaster(slots);
  bool anyFound = false, allGood = true;
  std::string summary;
  for (int n = TESCArray::Low(); n <= std::min(maxESCNum, TESCArray::High()); ++n) {
    TESCrec& r = slots[n];
    const TVornix& s = settings[n];
    std::string t;
    bool good = false;
    if (r.TargetFound) {
      anyFound = true;
      if (r.Locked) {
        t = "Unknown firmware (Memory is locked)";
      } else if (!GoodStatus(s)) {
        if (s.IsWrongReleaseKind()) t = FormatMsg("%s %s", s._Eep_ESC_Layout(), kPrototype);
        else if (UnsupportedRevision(s)) t = s.GetlastErrorMsg();
        else t = "Erased or unknown firmware";
      } else {
        t = s._Eep_ESC_Layout() + " - Rev. " + s.FirmwareRevStr() + " - " + s.GetModeString();
        if (s.IsFlashFailed()) {
          t += ExpandEscapes("\\n\\t**FLASH*FAILED**");
        } else if (s.IsSettingsRestored()) {
          t += ExpandEscapes("\\n\\t*****INVALID****");
        } else {
          if (!s._Eep_Name().empty()) t += " - \"" + s._Eep_Name() + "\"";
          if (n == master) {
            t += ExpandEscapes("\\n\\t[MASTER]");
            good = true;
          } else if (r.Selected) {
            t += ExpandEscapes("\\n\\t[SLAVE]");
            good = true;
            if (r.MotorDirectionDiff) t += FormatMsg("\\n\\tMotor Direction: %s", DirectionText(s));
            if (!r.InSync) t += ExpandEscapes("\\n\\tSetup NOT In SYNC with Master");
            if (r.EEpLayoutDiff) t += ExpandEscapes("\\n\\tEEprom Layout different from Master");
            if (r.ModeDiff) t += ExpandEscapes("\\n\\tESC Mode different from Master");
          }
        }
        t += FormatMsg("\\n\\t(%s %s)", ConnectionModeName(r.ConnectionMode), BootloaderRevText(s.BootloaderRev));
        t += InputText(s, true);
      }
    } else if (r.DeviceBrand == _BrandSiLabs || r.DeviceBrand == _BrandAtmel) {
      t = " Vornix/_S 8bit!";
    } else if (r.UnsupportedVornix32MCU) {
      t = FormatMsg("Vornix_32 MCU \"0x%.4x\" not yet supported.", r.MCUidRaw);
    } else {
      // A plain empty slot does not spoil the result.
      t = " ---";
      good = true;
    }
    if (!good) allGood = false;
    r.LastOpResult = t;
    summary += FormatMsg("ESC# %d : %s\\n\\n", n, t);
  }
  // Trim removes the blank lines the last slot's entry ends with.
  aInfoMsg = ExpandEscapes(anyFound ? "Found Multiple ESC configuration:\\n\\n" : "Found no valid ESC configuration:\\n\\n") +
             Trim(summary);
  return anyFound && allGood;
}

} // namespace vornix
