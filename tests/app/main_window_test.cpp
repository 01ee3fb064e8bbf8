#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>

#include "app/form_geometry.h"
#include "app/main_window.h"
#include "base/main_ini_file.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
  std::unique_ptr<TMainIniFile> Store() {
    return std::make_unique<TMainIniFile>(FDir.File("s.ini"), ResolveAppFolders(FDir.Path(), {FDir.Path(), "", "", ""}), true,
                                          true);
  }
  test::TTempDir FDir;
};

TEST_F(MainWindowTest, IsTitledWithTheProductTitle) {
  auto store = Store();
  TfrmVornixSuiteMain window(*store);
  EXPECT_EQ(window.windowTitle().toStdString(), "VornixSuite32 32.8.1.2 ");
}

TEST_F(MainWindowTest, ClosingStoresThePlaceAndTheNextWindowTakesIt) {
  {
    auto store = Store();
    TfrmVornixSuiteMain window(*store);
    window.setGeometry(40, 60, 700, 500);
    window.close();
  }
  auto store = Store();
  EXPECT_EQ(store->ReadInteger("frmVornixSuiteMain", "Width", 0), 700);
  EXPECT_EQ(store->ReadInteger("frmVornixSuiteMain", "WindowState", -1), 0);
  TfrmVornixSuiteMain window(*store);
  EXPECT_EQ(window.geometry(), QRect(40, 60, 700, 500));
}

TEST_F(MainWindowTest, MaximisedWindowKeepsItsNormalPlaceInTheFile) {
  auto store = Store();
  store->WriteFormStateSizePos({"frmVornixSuiteMain", 10, 20, 640, 480, TWindowState::wsNormal});
  QWidget w;
  w.setObjectName("frmVornixSuiteMain");
  w.setWindowState(Qt::WindowMaximized);
  WriteFormStateSizePos(*store, w);
  EXPECT_EQ(store->ReadInteger("frmVornixSuiteMain", "WindowState", -1), 2);
  EXPECT_EQ(store->ReadInteger("frmVornixSuiteMain", "Width", 0), 640);

  QWidget restored;
  restored.setObjectName("frmVornixSuiteMain");
  ReadFormStateSizePos(*store, restored);
  EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
}

} // namespace
} // namespace vornix
