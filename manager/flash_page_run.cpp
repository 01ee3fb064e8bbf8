/*
 * Runs the flash page's flash and verify over the ESC slots through a workspace and a rows object.
 * Each entry point first checks that there is work, then asks the flow's Prepare. RunRows then
 * takes the found slots in order: it reads each taken ESC's settings, runs the per-ESC step, marks
 * the row, and stops at the first failure. Its closing step logs the overall result, enables the
 * controls again and calls Finish only when some ESC was worked on.
 */
#include "manager/flash_page_run.h"

#include <functional>

#include "base/format.h"
#include "log/message_log.h"

namespace vornix {

namespace {

// One ESC's work: true when done; throwing counts as failed.
using TOneEsc = std::function<bool(const TBytes& image, bool keepSettings)>;

TFlashRunCount RunRows(TESCFlashWorkspace& m, TFlashRunRows& rows, const char* operation, bool verify, const TOneEsc& one,
                       const std::function<void(bool noErrors)>& finish) {
  TFlashRunCount count;
  count.Started = true;
  LogBlue(operation);
  LogFuchsiaLine(" Vornix");
  LogIndent();
  m.EnableControls(false);
  // Used on both the normal and the exception path, so the outdent, the result and the re-enabling
  // each happen once.
  auto end = [&] {
    LogOutdent();
    if (count.Errors > 0) LogResult("FAILED", clRed);
    else LogResult("OK", clGreen);
    // Controls come back also when the report throws.
    struct TEnable {
      TESCFlashWorkspace& M;
      // Runs even when finish throws, so the controls never stay disabled.
      ~TEnable() { M.EnableControls(true); }
    } enable{m};
    // A run in which every found ESC was skipped does not call Finish.
    if (count.Done + count.Errors > 0) finish(count.Errors == 0);
  };
  try {
    for (int p = TESCArray::Low(); p <= TESCArray::High(); ++p) {
      if (!m.ESCSlot(p).TargetFound) continue;
      m.SetCurrentESCNum(p, false);
      LogText(std::string(operation) + " ");
      LogBlueLine(m.GetESCNumStr());
      LogIndent();
      // -1 means skipped, 0 failed and 1 done; it picks the ESC line's ending.
      int outcome = 0;
      bool stop = false;
      if (!rows.Takes(p)) {
        outcome = -1;
      } else if (!m.ReadDeviceSetupSection(rows.ShowReadErrors())) {
        // Nothing of this ESC is known now: the run cannot go on as if it were done.
        m.RecordFailedRead(verify);
        rows.Mark(p, frmFailed);
        ++count.Errors;
        // Two levels out from the run's and the ESC's indent, so the slot number lands on the
        // run's line.
        LogResult(FormatMsg("#%d", p), clRed, LogIndentLevel() - 2);
        stop = true;
      } else {
        rows.Mark(p, frmWorking);
        bool ok = false;
        try {
          // ImageFor is asked only after the read succeeded, as the rows contract requires.
          ok = one(rows.ImageFor(p), rows.KeepSettings(p));
        } catch (...) {
          ok = false;
        }
        rows.Mark(p, ok ? frmDone : frmFailed);
        if (ok) {
          ++count.Done;
          outcome = 1;
        } else {
          ++count.Errors;
          stop = true;
        }
        LogResult(FormatMsg("#%d", p), ok ? clGreen : clRed, LogIndentLevel() - 2);
      }
      LogOutdent();
      if (outcome == 1) LogOKFailed(true);
      else if (outcome == -1) LogResult("Skipped", clBlue);
      else LogOKFailed(false);
      if (stop) break;
    }
  } catch (...) {
    end();
    throw;
  }
  end();
  return count;
}

bool AnyTaken(TESCFlashWorkspace& m, const TFlashRunRows& rows) {
  for (int p = TESCArray::Low(); p <= TESCArray::High(); ++p)
    if (m.ESCSlot(p).TargetFound && rows.Takes(p)) return true;
  return false;
}

} // namespace

TFlashRunCount RunFlashPageFlash(TESCFlashWorkspace& m, TFlashRunRows& rows) {
  // With nothing taken, Prepare is not called and Started stays false.
  if (!AnyTaken(m, rows)) return {};
  if (!m.FlashVornix_BinStringVornix32_New_Prepare()) return {.Refused = true};
  return RunRows(
      m, rows, "Flash", false,
      [&m](const TBytes& image, bool keep) { return m.FlashVornix_BinStringVornix32_New(image, keep); },
      [&m](bool noErrors) { m.FlashVornix_BinStringVornix32_New_Finish(noErrors); });
}

TFlashRunCount RunFlashPageVerify(TESCFlashWorkspace& m, TFlashRunRows& rows) {
  // This checks only the target count, not the rows, so a verify run can start with every row
  // skipped.
  if (m.GetESCTargetsCount() <= 0) return {};
  if (!m.VerifyFlashMemoryArm_Prepare()) return {.Refused = true};
  // Shared by reference, so Finish sees the value the last verified ESC left.
  bool userAborted = false;
  return RunRows(
      m, rows, "Verify", true,
      [&](const TBytes& image, bool) { return m.VerifyFlashMemoryArm(image, userAborted); },
      [&](bool noErrors) { m.VerifyFlashMemoryArm_Finish(noErrors, userAborted); });
}

} // namespace vornix
