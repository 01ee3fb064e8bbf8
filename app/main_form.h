#pragma once

class QWidget;

namespace vornix {

// The program's main window, as boxes and hosted dialogs see it: they are
// centred over it, and a non-modal host disables it while it is open. None
// while no main window exists (tests of single pieces, the command line).
void SetMainForm(QWidget* form);
QWidget* MainForm();

// Places a top-level window centred over the main window (or the screen when
// there is none).
void CentreOverMainForm(QWidget& window);

} // namespace vornix
