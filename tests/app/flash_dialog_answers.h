#pragma once

// Answers the flash assistant and the flash confirmation of the classic
// flow each time one opens, from inside its event loop, as a person would.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "app/qt_text.h"
#include "app/window_controls.h"
#include "pages/confirm_flash.h"
#include "pages/flash_assistant.h"

namespace vornix::test {

class TFlashDialogAnswers {
public:
  // The buttons to press: "btnOK", "btnIgnore" or "btnCancel" in the
  // assistant, "btnYes" or "btnNo" in the confirmation.
  TFlashDialogAnswers(std::string assistantButton, std::string confirmButton)
      : FAssistantButton(std::move(assistantButton)), FConfirmButton(std::move(confirmButton)) {
    FTimer.setInterval(2);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { AnswerOpenDialog(); });
    FTimer.start();
  }
  TFlashDialogAnswers(const TFlashDialogAnswers&) = delete;
  TFlashDialogAnswers& operator=(const TFlashDialogAnswers&) = delete;

  // A revision to choose in the assistant before its button is pressed.
  std::string Revision;
  // The caption of each assistant answered, and the warning each
  // confirmation showed (empty when it showed none).
  std::vector<std::string> Assistants;
  std::vector<std::string> Warnings;

private:
  void AnswerOpenDialog() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (auto* a = w->findChild<TfraFlashAssistant*>()) {
      Assistants.push_back(FromQString(w->windowTitle()));
      if (!Revision.empty()) a->RevisionCombo()->setCurrentIndex(a->RevisionCombo()->findText(QString::fromStdString(Revision)));
      Press(*a, FAssistantButton);
    } else if (auto* c = w->findChild<TfraConfirmFlash*>()) {
      Warnings.push_back(c->WarningLabel()->isVisible() ? FromQString(c->WarningLabel()->text().trimmed()) : std::string());
      Press(*c, FConfirmButton);
    }
  }
  static void Press(QWidget& frame, const std::string& name) {
    if (auto* b = frame.findChild<QPushButton*>(QString::fromStdString(name))) b->click();
  }

  std::string FAssistantButton, FConfirmButton;
  QTimer FTimer;
};

} // namespace vornix::test
