#pragma once

#include <QApplication>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_host.h"
#include "app/main_form.h"
#include "app/qt_interaction.h"
#include "base/user_interaction.h"

namespace vornix::test {

// The window's interaction with real progress windows, whose message boxes
// are written down instead of shown: a test that meets an unexpected box
// fails instead of waiting for a person.
class TRecordingQtInteraction : public TQtUserInteraction {
public:
  std::vector<std::pair<TMessageKind, std::string>> Messages;
  void ShowMessage(TMessageKind kind, const std::string& text) override { Messages.emplace_back(kind, text); }
  bool Ask(TQuestionKind kind, const std::string& text) override {
    Messages.emplace_back(TMessageKind::mkWarning, text);
    return SafeAnswer(kind);
  }
};

// A main window stand-in, registered for the test's life.
class TMainFormScope {
public:
  TMainFormScope() {
    FMain.setObjectName("frmTestMain");
    FMain.resize(400, 300);
    FMain.show();
    SetMainForm(&FMain);
  }
  ~TMainFormScope() {
    EndNonModalDlg();
    SetMainForm(nullptr);
    // Hosts are released from the event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QWidget& Main() { return FMain; }

private:
  QWidget FMain;
};

} // namespace vornix::test
