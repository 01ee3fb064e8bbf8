#include "app/main_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>

#include "app/form_geometry.h"
#include "base/main_ini_file.h"
#include "base/product.h"

namespace vornix {

TfrmVornixSuiteMain::TfrmVornixSuiteMain(TMainIniFile& store, QWidget* parent) : QMainWindow(parent), FStore(store) {
  setObjectName("frmVornixSuiteMain");
  setWindowTitle(QString::fromStdString(ProductTitle()));
  resize(860, 640);
  auto* status = new QLabel(this);
  status->setObjectName("lblStatusBar");
  statusBar()->addWidget(status, 1);
  ReadFormStateSizePos(FStore, *this);
}

void TfrmVornixSuiteMain::closeEvent(QCloseEvent* event) {
  WriteFormStateSizePos(FStore, *this);
  event->accept();
}

} // namespace vornix
