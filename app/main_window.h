#pragma once

#include <QMainWindow>

class QAction;
class QTabWidget;

namespace vornix {

class TMainIniFile;
class TfraESCCombos;

// The program's one top-level window.
class TfrmVornixSuiteMain : public QMainWindow {
  Q_OBJECT

public:
  explicit TfrmVornixSuiteMain(TMainIniFile& store, QWidget* parent = nullptr);
  ~TfrmVornixSuiteMain() override;

  QTabWidget* Pages() const { return pgcMain; }
  TfraESCCombos* SetupPage() const { return FSetupPage; }
  QAction* EnableLogAction() const { return FEnableLog; }
  QAction* LogStayOnTopAction() const { return FLogStayOnTop; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildMenus();
  void EnableLogClick(bool on);
  void LogStayOnTopClick(bool on);
  void SaveScreenshotClick();

  TMainIniFile& FStore;
  QTabWidget* pgcMain;
  TfraESCCombos* FSetupPage;
  QAction* FEnableLog = nullptr;
  QAction* FLogStayOnTop = nullptr;
};

} // namespace vornix
