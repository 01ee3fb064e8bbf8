// Verifying an ESC's flash against a firmware image: the code region inside
// the ESC, the settings page by its deciphered contents.
#include <algorithm>

#include "base/format.h"
#include "base/silent_abort.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "firmware/firmware_hex_files.h"
#include "firmware/hex_file.h"
#include "log/message_log.h"
#include "manager/flash_image.h"
#include "manager/manager_scopes.h"
#include "manager/vornix_interface_manager.h"
#include "protocols/device_operations.h"
#include "protocols/setup_section.h"

namespace vornix {

namespace {

// Generic failure text. It is also used when a silent abort ends the check before any other
// outcome has been set.
const char* const kFailed = "Target verification failed!";

// The plain settings of a raw section or page; zeroed by the caller after use.
TBytes PlainSettings(const TBytes& raw, std::uint16_t mcuId) {
  // Only the first 256 bytes, or fewer when raw is shorter, are deciphered with the given MCU ID.
  TBytes head(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(raw.size(), 256)));
  return DecipherSetupSectionFromFlash(head, mcuId);
}

// Overwrites the buffer in place so the plain settings do not stay in memory after the comparison.
void Wipe(TBytes& b) { std::fill(b.begin(), b.end(), std::uint8_t{0}); }

} // namespace

// Connects, runs discovery when a multi-ESC interface has no targets, and fails if there are still
// none. It then clears the per-slot results and both result collections, so each run starts empty.
bool TVornixInterfaceManager::VerifyFlashMemoryArm_Prepare() {
  TManagerOperation op(*this);
  if (!DoConnectInterface(true)) return false;
  if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0) CheckMultiESC(TESCArray::Low(), GetMaxESCNumToCheck(), false);
  if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0) return false;
  ClearESCLastResults();
  FAllVerifyResults.clear();
  FFlashResults.clear();
  return true;
}

// Verifies the current slot against MemFlashFile. The code region is checked on the device, and
// the settings are compared using the stored settings and FLastReadSetupMem. A parameter-only
// difference still passes unless the bootloader has restored the settings. The lambda sets either
// result, which is a complete message used only when there is no image, or outcome, a detail that
// is later wrapped in the timed message.
bool TVornixInterfaceManager::VerifyFlashMemoryArm(const TBytes& MemFlashFile, bool& UserAborted) {
  TManagerOperation op(*this);
  const int n = FCurrentESCNum;
  UserAborted = false;
  SetLastResultMsg("");
  LogBlueLine("Verify flash memory");
  LogIndent();
  const TVornix& s = FVornix_stored[n];
  const std::string slot = GetESCNumStr();
  const std::int64_t start = Services().NowMs();
  TVornix img;
  std::string outcome, result;
  bool ok = false;

  // The checks run in a fixed order: image parse, stored ESC settings, revision, MCU and mode, and
  // only then the device read. Cheap mismatches therefore fail before any flash is read.
  auto verify = [&]() -> bool {
    if (MemFlashFile.empty()) {
      result = FormatMsg("%s: Verify \"%s\" Rev. %s failed.\\nRev %s Hex file not available.", slot, s._Eep_ESC_Layout(),
                         s.FirmwareRevStr(), s.FirmwareRevStr());
      return false;
    }
    if (img.ReadSetupFromBinString(MemFlashFile) != _SetupReadSuccess) {
      outcome = "Target verification failed!\\nEither the Flash file is wrong or corrupted\\nor of an unsupported revision.";
      return false;
    }
    if (s.ReadSettingResult() != _SetupReadSuccess) {
      outcome = "Target verification failed!\\nEither the ESC flash is wrong or corrupted\\nor of an unsupported revision.";
      return false;
    }
    if (img.FirmwareRev() != s.FirmwareRev()) {
      outcome = "Target verification failed!\\nFlash file and ESC are of different revision.";
      return false;
    }
    if (img._Eep_ESC_MCU() != s._Eep_ESC_MCU() || img.ESC_Mode() != s.ESC_Mode()) {
      outcome = "Target verification failed!\\nFlash file and ESC are of different MCU type or mode.";
      return false;
    }
    const TBytes readMem = FLastReadSetupMem;
    TBytes image = MemFlashFile;
    PatchVornix32HexFile(image);
    const std::uint32_t settingsAddress = SettingsPageAddress(BootloaderIs_64k());
    // The settings page must start inside the patched image; otherwise there is no page to
    // compare.
    if (image.size() <= settingsAddress) {
      outcome = "Target verification failed!\\nEither the Flash file is wrong or corrupted\\nor of an unsupported revision.";
      return false;
    }
    // page runs from the settings address to the end of the image. code is whatever
    // CodePartForVerify takes from the image, and it is verified starting at kAppStartAddress.
    const TBytes page(image.begin() + settingsAddress, image.end());
    const TBytes code = CodePartForVerify(image, settingsAddress);
    SetProgressCaption(FormatMsg("Verifying ESC# %d %s Rev. %s against %s hex file", n, s._Eep_ESC_Layout(), s.FirmwareRevStr(),
                                 img.FirmwareRevStr()));
    bool codeOk = false;
    try {
      codeOk = VerifyDeviceFlash(code, kAppStartAddress, &UserAborted, true);
    } catch (const ESilentAbort&) {
      codeOk = false;
    }
    if (!codeOk) {
      outcome = UserAborted ? "Target verification aborted." : kFailed;
      return false;
    }
    // Decoded fields are compared first. When they agree, the deciphered raw sections are compared
    // byte by byte. The image side is padded with 0xFF to the ESC side's length so std::equal
    // never reads past it. For example, 200 bytes from the ESC against 180 from the image gives 20
    // appended 0xFF bytes.
    bool settingsDiffer = !s.Compare(&img, true, true, true, true, true, true, false);
    if (!settingsDiffer) {
      const std::uint16_t mcu = GetDeviceIDConnected();
      TBytes onEsc = PlainSettings(readMem, mcu), inImage = PlainSettings(page, mcu);
      if (inImage.size() < onEsc.size()) inImage.resize(onEsc.size(), 0xFF);
      settingsDiffer = !std::equal(onEsc.begin(), onEsc.end(), inImage.begin());
      Wipe(onEsc);
      Wipe(inImage);
    }
    if (!settingsDiffer) {
      outcome = "Target successfully verified.\\nNo differences found.";
      return true;
    }
    // A difference counts as a failure only when the bootloader reports that it restored the
    // settings.
    if (s.IsSettingsRestored()) {
      outcome = "Target verification failed!\\nParameters seems to be invalidated by the bootloader.";
      return false;
    }
    outcome = "Target successfully verified.\\nOnly Parameters seems to be different.";
    return true;
  };

  // Catches silent aborts thrown anywhere else in the lambda and gives them the generic outcome.
  try {
    ok = verify();
  } catch (const ESilentAbort&) {
    ok = false;
    if (outcome.empty()) outcome = kFailed;
  }
  SetProgressCaption("");
  // result is already set only on the missing-image path, and that message carries no timing.
  if (result.empty()) {
    // Milliseconds are turned into seconds; for example, 2500 ms becomes 2.5 s.
    const double seconds = (Services().NowMs() - start) / 1000.0;
    const char* format = ok            ? "%s: Verified \"%s\" Rev. %s against %s hex file in %f s.\\n%s"
                         : UserAborted ? "%s: Verify \"%s\" Rev. %s against %s hex file aborted after %f s.\\n%s"
                                       : "%s: Verify \"%s\" Rev. %s against %s hex file failed in %f s.\\n%s";
    result = FormatMsg(TFmt::Trusted(format), slot, s._Eep_ESC_Layout(), s.FirmwareRevStr(), img.FirmwareRevStr(), seconds,
                       ExpandEscapes(outcome));
  }
  LogOutdent();
  LogOKFailed(ok);
  // The result is kept three ways: as the slot's last result, in the joined text for the final
  // dialog, and as a structured entry.
  FESCs_stored[n].LastOpResult = result;
  FAllVerifyResults += result + "\r\n\r\n";
  FFlashResults.push_back({n, ok, result, {}});
  SetLastResultMsg(result);
  return ok;
}

// Success is shown only when FShowSuccessMsg is set, an abort is shown as a warning, and anything
// else as an error. The collected text is cleared afterwards, and the function always returns
// true.
bool TVornixInterfaceManager::VerifyFlashMemoryArm_Finish(bool NoErrorsOccured, bool UserAborted) {
  const std::string text = Trim(FAllVerifyResults);
  if (NoErrorsOccured) {
    if (FShowSuccessMsg) ShowInfo(text);
  } else if (UserAborted) ShowWarning(text);
  else ShowError(text);
  FAllVerifyResults.clear();
  return true;
}

// imageFor supplies the image for each slot. On a multi-ESC interface every selected slot is
// verified; otherwise only the lowest slot. The loop stops after a verify the person aborted.
bool TVornixInterfaceManager::VerifySelectedESCs(const TImageForSlot& imageFor) {
  TManagerOperation op(*this);
  if (!VerifyFlashMemoryArm_Prepare()) return false;
  if (BLEselected() && AbortConfirmBLEFlashWarning()) return false;
  LogText("Verify");
  LogFuchsiaLine(" Vornix");
  LogIndent();
  bool all = true, aborted = false;
  int done = 0;
  for (int n = TESCArray::Low(); n <= GetMaxESCNumToCheck() && !aborted; ++n) {
    if (InterfaceMultiESCEnabled() ? !FESCs_stored[n].Selected : n > TESCArray::Low()) continue;
    SetCurrentESCNum(n, true);
    bool ok = false;
    // Each ESC is verified on its own settings, read now.
    if (DoConnectDevice(true, false) && ReadDeviceSetupSection(false)) {
      ok = VerifyFlashMemoryArm(imageFor(n), aborted);
    } else {
      // A failed connect or settings read records a failed entry with no timing.
      const std::string result = GetESCNumStr() + ": Connection to device lost.";
      FESCs_stored[n].LastOpResult = result;
      FAllVerifyResults += result + "\r\n\r\n";
      FFlashResults.push_back({n, false, result, {}});
    }
    all = all && ok;
    ++done;
  }
  LogOutdent();
  // A run that verified nothing counts as a failure.
  all = all && done > 0;
  LogOKFailed(all);
  VerifyFlashMemoryArm_Finish(all, aborted);
  // Only the index moves back; the working settings stay as they were loaded for the last verified
  // slot.
  SetCurrentESCNum(GetESCSelectedMasterOrFirstTarget(), false);
  return all;
}

// Returns 1 when verified, 0 when the verify failed, and -1 when it was cancelled, aborted, or the
// device is missing. An ESC found in flash state goes down the flash path instead.
int TVornixInterfaceManager::VerifyESC() {
  TManagerOperation op(*this);
  const int n = FCurrentESCNum;
  // A missing device has its slot reset so that no stale data is shown for it.
  if (!DoConnectDevice(true, false) || !DoCheckDeviceIsPresent(true)) {
    ClearMultiESC(n, n);
    UpdateMultiESCInfo();
    SetupToControls();
    return -1;
  }
  ReadDeviceSetupSection(true);
  FVornix_stored[n].CopyTo(&FVornixWork, {CopyStatus, CopyBootlRev});
  SetupToControls();
  if (CheckInTargetFlashState()) return CheckOnFlashStateAndAsk() ? FlashESC() : -1;
  const TVornix& s = FVornix_stored[n];
  const int index = ShowFlashAssistant({"Verify Assistant", GetDeviceIDConnected(), s, n, s.FirmwareRevStr()});
  // An index of -1 cancels. A non-negative index selects a built-in image, and any other negative
  // value lets the person pick a hex file.
  if (index == -1) return -1;
  TBytes image;
  if (index >= 0) {
    image = FirmwareHexFiles().LoadVornixHexResAsBinString(index);
  } else {
    const std::string file = ChooseHexFile(s);
    if (file.empty()) return -1;
    image = LoadHexFileBinary(file);
  }
  // The run's other ESCs keep their results: nothing is cleared here.
  FAllVerifyResults.clear();
  bool aborted = false;
  const bool ok = VerifyFlashMemoryArm(image, aborted);
  VerifyFlashMemoryArm_Finish(ok, aborted);
  return aborted ? -1 : (ok ? 1 : 0);
}

bool TVornixInterfaceManager::Verify() {
  TManagerOperation op(*this);
  if (!DoConnectInterface(true)) return false;
  if (BLEselected() && AbortConfirmBLEFlashWarning()) return false;
  // RunOverSelectedESCs calls VerifyESC for each selected slot, and the function returns its
  // result.
  return RunOverSelectedESCs("Verify", [this] { return VerifyESC(); });
}

void TVornixInterfaceManager::DoVerifyVornix() {
  TManagerOperation op(*this);
  Verify();
  // After the run the current slot is read again.
  ReadCurrentAfterRun();
}

} // namespace vornix
