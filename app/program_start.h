#pragma once

namespace vornix {

// Program start: global initialisation, the settings store, the saved style,
// the mandatory-files check and the main window; then the message loop.
int RunProgram(int argc, char** argv);

} // namespace vornix
