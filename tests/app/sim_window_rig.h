#pragma once

// The real main window with the real interface manager, on a simulated device
// served in process on a line with a virtual clock: the manager's waits and
// the device's timing jump instead of sleeping, so whole workflows run in
// milliseconds. Beside it, the firmware file and the file dialogs' answers a
// person would give.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/file_dialogs.h"
#include "app/main_window.h"
#include "app/main_window_services.h"
#include "app/qt_interaction.h"
#include "app/window_controls.h"
#include "base/app_folders.h"
#include "base/format.h"
#include "base/main_ini_file.h"
#include "channels/channel_registry.h"
#include "firmware/firmware_hex_files.h"
#include "firmware/hex_file.h"
#include "firmware/tools/hex_writer.h"
#include "manager/vornix_interface_manager.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vornix::test {

// Boxes are written down and answered with Answer instead of shown, so a
// test that meets an unexpected box fails on its text rather than waiting
// for a person. The progress display stays the window's own.
class TAnsweringInteraction : public TQtUserInteraction {
public:
  std::vector<std::string> Messages;
  bool Answer = false;
  void ShowMessage(TMessageKind, const std::string& text) override { Messages.push_back(text); }
  bool Ask(TQuestionKind, const std::string& text) override {
    Messages.push_back("? " + text);
    return Answer;
  }
  // Runs after each change of the progress display has been shown.
  std::function<void()> OnProgressChanged;
  void ProgressChanged(const TProgressState& state) override {
    TQtUserInteraction::ProgressChanged(state);
    if (OnProgressChanged) OnProgressChanged();
  }
  bool Has(const std::string& part) const {
    for (const auto& m : Messages)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
};

inline std::unique_ptr<TMainIniFile> MakeTestStore(const TTempDir& dir) {
  auto store =
      std::make_unique<TMainIniFile>(dir.File("s.ini"), ResolveAppFolders(dir.Path(), {dir.Path(), "", "", ""}), false, false);
  // Nothing reaches out on its own: no update server, no port polling.
  store->SetAutoCheckForUpdates(0);
  store->WriteBool("Interface", "AutoPortScan", false);
  store->WriteBool("Interface", "TestPortOnEnum", false);
  return store;
}

// The window's services with an update server that lets every flash go on,
// and backups in the test's own folder. The server gate itself is tried
// against the reference server elsewhere; here it would only reach out of
// the test, so it passes and counts.
class TGatePassingServices : public TWindowManagerServices {
public:
  TGatePassingServices(TMainIniFile& store, std::string folder) : TWindowManagerServices(store), FFolder(std::move(folder)) {}
  int GateChecks = 0;
  std::string SettingsFolder() override { return FFolder; }
  bool CheckForUpdate(int, std::int64_t& serverTime) override {
    ++GateChecks;
    serverTime = 0;
    return true;
  }

private:
  std::string FFolder;
};

class TSimWindowRig {
public:
  // The device is served as `port`; the window starts with `kind` selected.
  TSimWindowRig(TSimDevicePtr device, const std::string& port, TESCInterfaceType kind) : FPort(port) {
    Store = MakeTestStore(Dir);
    Store->SetInterfaceType(kind);
    Line = std::make_shared<TSimLine>(std::move(device), TSimFaults{}, true);
    RegisterSimLine(port, Line);
    auto services = std::make_shared<TGatePassingServices>(*Store, Dir.Path());
    Services = services.get();
    services->SetClock([line = Line] { return line->Clock.NowMs(); }, [line = Line](int ms) { line->Clock.Sleep(ms); });
    Window =
        std::make_unique<TfrmVornixSuiteMain>(*Store, std::make_unique<TVornixInterfaceManager>(CreateLinkClients(), services));
    WatchControllerWaits({});
    Window->show();
    // The window ends its start once it is on the screen.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Window->Started(); }));
  }
  ~TSimWindowRig() {
    if (Window && Window->isVisible()) {
      // Whatever the test left open is closed without asking anybody.
      User.Answer = true;
      Window->close();
    }
    Window.reset();
    UnregisterSimPort(FPort);
  }

  TVornixInterfaceManager& M() { return Window->Manager(); }
  // The flight controller's waits run on the line's clock; seen, when given,
  // is told of each before it passes.
  void WatchControllerWaits(std::function<void()> seen) {
    M().SetFlightCtrlClock([line = Line] { return line->Clock.NowMs(); },
                           [line = Line, seen = std::move(seen)](int ms) {
                             if (seen) seen();
                             line->Clock.Sleep(ms);
                           });
  }
  template <class T = QWidget> T* Find(const char* name) const { return Window->findChild<T*>(name); }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  void Click(const char* name) {
    QPushButton* b = Button(name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->isEnabled()) << name << " is disabled";
    b->click();
  }
  // The pointer goes where a person clicks, and a window system moves it in
  // its own time; asking where it is sends the move on.
  static void MovePointer(QWidget* widget, QPoint at) {
    QTest::mouseMove(widget, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == widget->mapToGlobal(at); }));
  }
  // The list takes the place the pointer was when it opened for the click
  // that opened it.
  static void OpenList(QComboBox* box) {
    const QPoint centre = box->rect().center();
    MovePointer(box, centre);
    QTest::mouseClick(box, Qt::LeftButton, {}, centre);
  }
  // Opens the port list with a click on the box (which enumerates) and
  // clicks the port's row in the list, as a person does.
  void PickPort(const std::string& port) {
    auto* ports = Find<TDropDownComboBox>("cbxComPorts");
    ASSERT_NE(ports, nullptr);
    OpenList(ports);
    QAbstractItemView* list = ports->view();
    ASSERT_TRUE(list->isVisible()) << "the click did not open the list";
    const int i = ports->findText(QString::fromStdString(port), Qt::MatchStartsWith);
    ASSERT_GE(i, 0) << port << " not listed";
    const QRect row = list->visualRect(list->model()->index(i, ports->modelColumn()));
    MovePointer(list->viewport(), row.center());
    // The list follows the pointer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->currentIndex().row() == i; }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    // The list reports its closing from the event loop.
    QApplication::processEvents();
    const bool stillOpen = list->isVisible();
    // A list left open would hold every later click of the test.
    if (stillOpen) ports->hidePopup();
    ASSERT_FALSE(stillOpen) << "the click on the row did not take";
  }
  void ChoosePort() {
    PickPort(FPort);
    ASSERT_EQ(M().Port(), FPort);
  }
  void ConnectAndCheck() {
    ChoosePort();
    Click("btnConnect");
    ASSERT_TRUE(M().InterfaceConnected()) << ::testing::PrintToString(User.Messages);
    Click("btnCheck");
  }

  TAnsweringInteraction User;
  TUserInteractionScope Scope{User};
  TTempDir Dir;
  std::unique_ptr<TMainIniFile> Store;
  TSimLinePtr Line;
  TGatePassingServices* Services = nullptr; // owned by the manager
  std::unique_ptr<TfrmVornixSuiteMain> Window;

private:
  std::string FPort;
};

// An Intel HEX file of one image of the demonstration container the build
// puts beside the programs, as a person would have one to pick.
inline std::string DemoHexFile(const TTempDir& dir, int firmwareRev) {
  TFirmwareHexFiles container(ProgramPath("Vornix32Hex.dll"), dir.File("no-loose-files/"));
  if (!container.InitFirmware()) return {};
  for (int i = 0; i < container.Count(); ++i) {
    if (container.GetFirmwareRev(i) != firmwareRev || container.GetLenHex(i) <= 0) continue;
    const TBytes image = container.LoadVornixHexResAsBinString(i);
    if (image.empty()) return {};
    const std::string file = dir.File(FormatMsg("VX_SIM_ESC_Multi_%d.hex", firmwareRev));
    WriteFileText(file, WriteIntelHex({{kHexFlashBase, image}}));
    return file;
  }
  return {};
}

// Answers the file dialogs for as long as it lives. The handler refers to
// the test's own variables, so it must go also when an assertion ends the
// test early.
class TFileDialogs {
public:
  explicit TFileDialogs(TFileDialogHandler handler) : FBefore(SetFileDialogHandler(std::move(handler))) {}
  ~TFileDialogs() { SetFileDialogHandler(FBefore); }
  TFileDialogs(const TFileDialogs&) = delete;
  TFileDialogs& operator=(const TFileDialogs&) = delete;

private:
  TFileDialogHandler FBefore;
};

// Answers every open-file dialog with the file and counts them.
class TFileAnswer {
public:
  explicit TFileAnswer(std::string file)
      : FDialogs([this, file = std::move(file)](const TFileDialogSpec& request) {
          Asked.push_back(request.Filters.empty() ? std::string() : request.Filters.front());
          return std::optional<TFileDialogAnswer>(TFileDialogAnswer{file, 0});
        }) {}
  std::vector<std::string> Asked;

private:
  TFileDialogs FDialogs;
};

// A flight controller with four ESCs behind it.
inline std::shared_ptr<TSimFlightCtrl> FourEscController() { return std::make_shared<TSimFlightCtrl>(); }

} // namespace vornix::test
