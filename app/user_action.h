#pragma once

#include <functional>

namespace vornix {

// Runs what a person started: a button, a menu entry, a key. Every slot that
// starts a user action goes through here, so no exception ever crosses the
// toolkit's event loop. The silent abort ends the action quietly (its box was
// shown already); any other failure is shown as an error. However the
// outermost action ends, a progress display it left open is closed, the main
// window is enabled again and the busy cursor is taken away. False when the
// action did not run to its end.
bool RunUserAction(const std::function<void()>& action);

// True while a user action runs (also inside the message boxes it shows).
bool UserActionRunning();

// Runs `then` when the running user action has ended (at once when none
// runs): what must not happen under an operation, such as closing the window.
void AfterUserActions(std::function<void()> then);

} // namespace vornix
