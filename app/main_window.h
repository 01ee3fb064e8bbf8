#pragma once

#include <QMainWindow>

namespace vornix {

class TMainIniFile;

// The program's one top-level window.
class TfrmVornixSuiteMain : public QMainWindow {
  Q_OBJECT

public:
  explicit TfrmVornixSuiteMain(TMainIniFile& store, QWidget* parent = nullptr);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  TMainIniFile& FStore;
};

} // namespace vornix
