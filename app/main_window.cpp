#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>

#include "app/form_geometry.h"
#include "app/log_form.h"
#include "app/main_form.h"
#include "app/screenshot.h"
#include "app/user_action.h"
#include "base/main_ini_file.h"
#include "base/product.h"
#include "pages/esc_combos.h"

namespace vornix {

TfrmVornixSuiteMain::TfrmVornixSuiteMain(TMainIniFile& store, QWidget* parent) : QMainWindow(parent), FStore(store) {
  setObjectName("frmVornixSuiteMain");
  setWindowTitle(QString::fromStdString(ProductTitle()));
  SetMainForm(this);

  pgcMain = new QTabWidget(this);
  pgcMain->setObjectName("pgcMain");
  FSetupPage = new TfraESCCombos;
  auto* setupScroll = new QScrollArea;
  setupScroll->setObjectName("tbsESCSetup");
  setupScroll->setWidget(FSetupPage);
  setupScroll->setFrameShape(QFrame::NoFrame);
  pgcMain->addTab(setupScroll, "ESC Setup");
  setCentralWidget(pgcMain);

  auto* status = new QLabel(this);
  status->setObjectName("lblStatusBar");
  status->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(status, 1);

  BuildMenus();
  // Room for the page, the tabs, the menu and the status line.
  resize(FSetupPage->width() + 30, FSetupPage->height() + 150);
  ReadFormStateSizePos(FStore, *this);

  if (FStore.LogOn()) {
    FEnableLog->setChecked(true);
    EnableLogClick(true);
  }
}

TfrmVornixSuiteMain::~TfrmVornixSuiteMain() {
  if (MainForm() == this) SetMainForm(nullptr);
}

void TfrmVornixSuiteMain::BuildMenus() {
  QMenu* options = menuBar()->addMenu("Options");
  options->setObjectName("mnuOptions");
  FEnableLog = options->addAction("Enable log");
  FEnableLog->setObjectName("actEnableLog");
  FEnableLog->setCheckable(true);
  connect(FEnableLog, &QAction::triggered, this, [this](bool on) { RunUserAction([&] { EnableLogClick(on); }); });
  FLogStayOnTop = options->addAction("Log stay on top");
  FLogStayOnTop->setObjectName("actLogStayOnTop");
  FLogStayOnTop->setCheckable(true);
  FLogStayOnTop->setChecked(FStore.LogStayOnTop());
  FLogStayOnTop->setEnabled(false);
  connect(FLogStayOnTop, &QAction::triggered, this, [this](bool on) { RunUserAction([&] { LogStayOnTopClick(on); }); });

  QAction* shot = menuBar()->addAction("Save Screenshot");
  shot->setObjectName("actSaveScreenshot");
  connect(shot, &QAction::triggered, this, [this] { RunUserAction([this] { SaveScreenshotClick(); }); });
}

void TfrmVornixSuiteMain::EnableLogClick(bool on) {
  if (on) {
    // The person cannot close it from its own window: "Enable log" does.
    TfrmLogForm* log = OpenLogWindow(true, false);
    log->SetStayOnTop(FLogStayOnTop->isChecked());
  } else {
    CloseLogWindow();
  }
  FEnableLog->setChecked(on);
  FLogStayOnTop->setEnabled(on);
}

void TfrmVornixSuiteMain::LogStayOnTopClick(bool on) {
  if (TfrmLogForm* log = LogForm()) log->SetStayOnTop(on);
}

void TfrmVornixSuiteMain::SaveScreenshotClick() {
  SaveScreenshot(this, ProductName() + pgcMain->tabText(pgcMain->currentIndex()).toStdString());
}

void TfrmVornixSuiteMain::closeEvent(QCloseEvent* event) {
  // Never under a running operation: the window closes once it has ended.
  if (UserActionRunning()) {
    event->ignore();
    AfterUserActions([window = QPointer<TfrmVornixSuiteMain>(this)] {
      if (window) window->close();
    });
    return;
  }
  FStore.SetLogOn(FEnableLog->isChecked());
  FStore.SetLogStayOnTop(FLogStayOnTop->isChecked());
  if (LogForm()) CloseLogWindow();
  WriteFormStateSizePos(FStore, *this);
  event->accept();
}

} // namespace vornix
