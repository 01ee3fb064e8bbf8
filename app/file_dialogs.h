#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vornix {

// One open or save dialog as the program asks for it. The filter entries are
// the toolkit's ("Log File (*.tlg)"); FilterIndex preselects one.
struct TFileDialogSpec {
  bool Save = true;
  std::string ObjectName;
  std::string Title;
  std::vector<std::string> Filters;
  int FilterIndex = 0;
  std::string DefaultExt; // without the period
  std::string InitialDir;
  std::string FileName;
};

struct TFileDialogAnswer {
  std::string Path;
  int FilterIndex = 0;
};

// Shows the dialog; nothing when the person cancels.
std::optional<TFileDialogAnswer> AskFileName(QWidget* parent, const TFileDialogSpec& request);

// Tests answer the dialogs in place of a person: the handler gets every
// request and gives the answer. Returns the handler before (empty: the
// toolkit's dialogs).
using TFileDialogHandler = std::function<std::optional<TFileDialogAnswer>(const TFileDialogSpec&)>;
TFileDialogHandler SetFileDialogHandler(TFileDialogHandler handler);

} // namespace vornix
