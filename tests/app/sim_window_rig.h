#pragma once

// The real main window with the real interface manager, on a simulated device
// served in process on a line with a virtual clock: the manager's waits and
// the device's timing jump instead of sleeping, so whole workflows run in
// milliseconds.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/main_window_services.h"
#include "app/qt_interaction.h"
#include "app/window_controls.h"
#include "base/app_folders.h"
#include "base/main_ini_file.h"
#include "channels/channel_registry.h"
#include "manager/vornix_interface_manager.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_esc.h"
#include "sim/sim_flight_ctrl.h"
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

class TSimWindowRig {
public:
  // The device is served as `port`; the window starts with `kind` selected.
  TSimWindowRig(TSimDevicePtr device, const std::string& port, TESCInterfaceType kind) : FPort(port) {
    Store = MakeTestStore(Dir);
    Store->SetInterfaceType(kind);
    Line = std::make_shared<TSimLine>(std::move(device), TSimFaults{}, true);
    RegisterSimLine(port, Line);
    auto services = std::make_shared<TWindowManagerServices>(*Store);
    services->SetClock([line = Line] { return line->Clock.NowMs(); }, [line = Line](int ms) { line->Clock.Sleep(ms); });
    auto manager = std::make_unique<TVornixInterfaceManager>(CreateLinkClients(), services);
    manager->SetFlightCtrlClock([line = Line] { return line->Clock.NowMs(); }, [line = Line](int ms) { line->Clock.Sleep(ms); });
    Window = std::make_unique<TfrmVornixSuiteMain>(*Store, std::move(manager));
    Window->show();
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
  template <class T = QWidget> T* Find(const char* name) const { return Window->findChild<T*>(name); }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  void Click(const char* name) {
    QPushButton* b = Button(name);
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->isEnabled()) << name << " is disabled";
    b->click();
  }
  // Opens the port list (which enumerates) and picks the rig's port, as a person does.
  void ChoosePort() {
    auto* ports = Find<TDropDownComboBox>("cbxComPorts");
    ASSERT_NE(ports, nullptr);
    ports->showPopup();
    const int i = ports->findText(QString::fromStdString(FPort), Qt::MatchStartsWith);
    ASSERT_GE(i, 0) << "port not listed";
    ports->setCurrentIndex(i);
    ports->hidePopup();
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
  std::unique_ptr<TfrmVornixSuiteMain> Window;

private:
  std::string FPort;
};

// A flight controller with four ESCs behind it.
inline std::shared_ptr<TSimFlightCtrl> FourEscController() { return std::make_shared<TSimFlightCtrl>(); }

} // namespace vornix::test
