#include "app/program_start.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>

#include "app/main_window.h"
#include "app/qt_interaction.h"
#include "base/app_folders.h"
#include "base/main_ini_file.h"
#include "base/platform.h"
#include "base/product.h"
#include "base/silent_abort.h"
#include "base/startup.h"
#include "base/user_interaction.h"
#include "core/cipher_keys.h"

namespace vornix {

namespace {

void ApplySavedStyle(TMainIniFile& store) {
  std::vector<std::string> names;
  for (const QString& key : QStyleFactory::keys()) names.push_back(key.toStdString());
  const std::string active = QApplication::style()->name().toStdString();
  store.RegisterStyles(names, active);
  std::string wanted = store.ReadStyle(active);
  if (!wanted.empty() && !QApplication::setStyle(QString::fromStdString(wanted)))
    QMessageBox::warning(nullptr, QString::fromStdString(ProductName()),
                         QString("Style \"%1\" is not available.").arg(QString::fromStdString(wanted)));
}

bool MandatoryFilesPresent() {
  TMandatoryFilesCheck check = CheckMandatoryFiles(AppFolders().ProgramFolder);
  const QString title = QString::fromStdString(ProductName());
  for (const std::string& w : check.Warnings) QMessageBox::warning(nullptr, title, QString::fromStdString(w), QMessageBox::Ok);
  if (!check.Ok) QMessageBox::critical(nullptr, title, QString::fromStdString(check.Error), QMessageBox::Cancel);
  return check.Ok;
}

} // namespace

int RunProgram(int argc, char** argv) {
  std::string error;
  if (!GlobalInitialisation({}, &error) || !LoadCipherKeySetting(AppFolders().SettingsFolder, &error)) {
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, QString::fromStdString(kProductName), QString::fromStdString(error));
    return 1;
  }
  QApplication::setApplicationName(QString::fromStdString(ProductName()));
  QApplication app(argc, argv);
  try {
    OpenSettingsStore(AppFolders());
    TMainIniFile& store = *MainIniFile();
    ApplySavedStyle(store);
    QApplication::setApplicationDisplayName(QString::fromStdString(ProductTitle()));
    if (!MandatoryFilesPresent()) return 1;
    // Boxes and progress of every layer appear in the window from here on.
    TQtUserInteraction interaction;
    TUserInteractionScope interactionScope(interaction);
    TfrmVornixSuiteMain window(store);
    window.show();
    int rc = app.exec();
    store.WriteStyle(QApplication::style()->name().toStdString());
    CloseSettingsStore();
    return rc;
  } catch (const ESilentAbort&) {
    CloseSettingsStore();
    return 1;
  }
}

} // namespace vornix
