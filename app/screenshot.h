#pragma once

#include <string>

class QString;
class QToolButton;
class QWidget;

namespace vornix {

// Captures the control, puts the picture (and the text, when there is one) on
// the clipboard and offers to save it as PNG; with dialogText that text is
// saved beside it as a ".txt" file of the same name. nameHint may carry a
// folder; without one the screenshot folder of the settings store is used.
void SaveScreenshot(QWidget* control, const std::string& nameHint, const std::string& dialogText = {});

// What the save dialog proposes: the hint's file name without extension, "_",
// the date as yymmdd, "_" and the first number 1..9 whose file (with the
// hint's extension, ".png" when it has none) does not exist in the folder;
// 9 when all do.
std::string ProposedScreenshotName(const std::string& nameHint, const std::string& folder, int year, int month, int day);

// The small "<" button of boxes and dialogs that saves a screenshot: 20 x 20,
// showing a disk drawn here, so it needs no symbol font on the system.
QToolButton* MakeScreenshotButton(QWidget* parent, const QString& hint);

// A file name made from a box's text: special characters, periods, blanks and
// "-" removed, at most 30 characters.
std::string ScreenshotNameFromText(const std::string& text);

} // namespace vornix
