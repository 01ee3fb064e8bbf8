#include "app/user_action.h"

#include <QApplication>
#include <QTimer>
#include <exception>
#include <vector>

#include "app/dialog_host.h"
#include "app/main_form.h"
#include "base/silent_abort.h"
#include "base/user_interaction.h"

namespace vornix {

namespace {

int gDepth = 0;
std::vector<std::function<void()>> gAfter;

// Runs f; the silent abort ends it quietly, any other failure is shown.
bool Guarded(const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (const ESilentAbort&) {
  } catch (const std::exception& e) {
    try {
      ShowError(e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      ShowError("Internal Error: unknown failure");
    } catch (...) {
    }
  }
  return false;
}

void EndOutermostAction() {
  CloseProgress();
  if (QWidget* main = MainForm(); main && !NonModalDlg()) main->setEnabled(true);
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  if (gAfter.empty()) return;
  // From the event loop, not from inside the slot that ran the action: what
  // is queued may close the window the slot belongs to.
  QTimer::singleShot(0, qApp, [] {
    std::vector<std::function<void()>> queued;
    queued.swap(gAfter);
    // Not as actions of their own: they run because no action runs. One
    // that has started meanwhile (the event loop ran a click first, or an
    // operation let it run) is waited for again.
    for (auto& f : queued) AfterUserActions(std::move(f));
  });
}

} // namespace

bool RunUserAction(const std::function<void()>& action) {
  ++gDepth;
  const bool done = Guarded(action);
  if (--gDepth == 0) EndOutermostAction();
  return done;
}

bool UserActionRunning() { return gDepth > 0; }

void AfterUserActions(std::function<void()> then) {
  if (gDepth == 0) {
    Guarded(then);
    return;
  }
  gAfter.push_back(std::move(then));
}

} // namespace vornix
