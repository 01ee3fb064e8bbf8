#pragma once

namespace vornix {

// Program start: global initialisation, the settings store, the saved style,
// the mandatory-files check and the main window; then the message loop.
int RunProgram(int argc, char** argv);

// The program's name as the toolkit knows it. The title ("VornixSuite32
// 32.8.1.2 ") is the main window's caption; it is not given to the toolkit
// as a display name, which the window system would append to every window's
// title ("... [FC-4way @sim:fc] — VornixSuite32 32.8.1.2").
void SetProgramIdentity();

// The icon of every window, the one the desktop entry shows, and the desktop
// entry's name, by which a desktop links the windows to their entry. Needs
// the application object.
void SetProgramIcon();
inline constexpr const char* kDesktopEntryName = "vornixsuite32";

} // namespace vornix
