#include "app/program_start.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "app/main_window.h"
#include "app/qt_interaction.h"
#include "app/window_options.h"
#include "base/app_folders.h"
#include "base/main_ini_file.h"
#include "base/platform.h"
#include "base/product.h"
#include "base/silent_abort.h"
#include "base/startup.h"
#include "base/user_interaction.h"
#include "core/cipher_keys.h"
#include "sim/sim_catalog.h"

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

void SetProgramIdentity() { QApplication::setApplicationName(QString::fromStdString(ProductName())); }

int RunProgram(int argc, char** argv) {
  QElapsedTimer started;
  started.start();
  std::string error;
  const auto options = ParseWindowOptions(std::vector<std::string>(argv, argv + argc), error);
  if (!options) {
    std::cerr << ProductName() << ": " << error << "\n" << WindowHelpText();
    return 2;
  }
  if (options->ShowHelp) {
    std::cout << WindowHelpText();
    return 0;
  }
  // The toolkit gets the line without our options.
  std::vector<std::string> toolkitArgs = options->ToolkitArgs;
  std::vector<char*> toolkitArgv;
  for (auto& a : toolkitArgs) toolkitArgv.push_back(a.data());
  toolkitArgv.push_back(nullptr);
  int toolkitArgc = static_cast<int>(toolkitArgs.size());

  if (!GlobalInitialisation(options->Home, &error) || !LoadCipherKeySetting(AppFolders().SettingsFolder, &error)) {
    QApplication app(toolkitArgc, toolkitArgv.data());
    QMessageBox::critical(nullptr, QString::fromStdString(kProductName), QString::fromStdString(error));
    return 1;
  }
  SetProgramIdentity();
  QApplication app(toolkitArgc, toolkitArgv.data());
  QTimer quitTimer;
  if (options->QuitAfterMs >= 0) {
    // Message boxes shown before the window run event loops of their own:
    // each tick closes what is open, so nothing waits for a person.
    quitTimer.setInterval(options->QuitAfterMs);
    QObject::connect(&quitTimer, &QTimer::timeout, [] {
      QApplication::closeAllWindows();
      QCoreApplication::exit(0);
    });
    quitTimer.start();
  }
  try {
    OpenSettingsStore(AppFolders());
    TMainIniFile& store = *MainIniFile();
    // The file is kept as it is; the user should know why nothing is saved.
    if (!store.LoadError().empty())
      QMessageBox::warning(nullptr, QString::fromStdString(ProductName()),
                           QString::fromStdString(store.LoadError() + "\n\nSettings changed in this session are not saved."));
    ApplySavedStyle(store);
    if (!MandatoryFilesPresent()) return 1;
    // The simulated devices join the port list after the real ports, so every
    // feature can be tried without hardware.
    RegisterMissingSimPorts();
    // Boxes and progress of every layer appear in the window from here on.
    TQtUserInteraction interaction;
    TUserInteractionScope interactionScope(interaction);
    TfrmVornixSuiteMain window(store);
    if (std::getenv("VORNIX_REPORT_FIRST_PAINT")) {
      // For measuring the start: the time from here is the program's own
      // share; whoever launched it sees the whole.
      QObject::connect(&window, &TfrmVornixSuiteMain::firstPainted, [started] {
        std::cerr << ProductName() << ": first paint " << started.elapsed() << " ms after the start of main" << std::endl;
      });
    }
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
