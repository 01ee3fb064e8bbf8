/*
 * Shows a toolkit open or save dialog built from a TFileDialogSpec. When a handler has been set,
 * the handler answers instead and no dialog appears.
 */
#include "app/file_dialogs.h"

#include <QFileDialog>

#include "app/qt_text.h"

namespace vornix {

namespace {
TFileDialogHandler& Handler() {
  static TFileDialogHandler handler;
  return handler;
}
} // namespace

// The old handler is moved out before the new one is stored, and it is returned so the caller can
// put it back.
TFileDialogHandler SetFileDialogHandler(TFileDialogHandler handler) {
  TFileDialogHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

std::optional<TFileDialogAnswer> AskFileName(QWidget* parent, const TFileDialogSpec& request) {
  if (Handler()) return Handler()(request);
  QFileDialog dialog(parent, ToQString(request.Title), ToQString(request.InitialDir));
  dialog.setObjectName(ToQString(request.ObjectName));
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QStringList filters;
  for (const std::string& f : request.Filters) filters << ToQString(f);
  dialog.setNameFilters(filters);
  // An index outside the list leaves the toolkit's own choice of filter.
  if (request.FilterIndex >= 0 && request.FilterIndex < filters.size()) dialog.selectNameFilter(filters[request.FilterIndex]);
  dialog.setDefaultSuffix(ToQString(request.DefaultExt));
  if (!request.FileName.empty()) dialog.selectFile(ToQString(request.FileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // FilterIndex is the chosen filter's position in the list, or -1 if it matches none.
  return TFileDialogAnswer{FromQString(dialog.selectedFiles().first()),
                           static_cast<int>(filters.indexOf(dialog.selectedNameFilter()))};
}

} // namespace vornix
