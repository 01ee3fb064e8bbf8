#pragma once

#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <string>

#include "base/user_interaction.h"

class QToolButton;

namespace vornix {

class TfraInfo;

// A message box of the program: plain text, always on top, centred over the
// main window, with the "<" button at its lower left corner that saves a
// screenshot and the box's text.
class TMessageBox : public QMessageBox {
  Q_OBJECT

public:
  TMessageBox(TMessageKind kind, const std::string& text, QWidget* parent);
  TMessageBox(TQuestionKind kind, const std::string& text, QWidget* parent);

  // The box's text as it is copied and saved.
  const std::string& BoxText() const { return FText; }
  QToolButton* ScreenshotButton() const { return FScreenshot; }

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void Setup(const std::string& text);
  void PlaceScreenshotButton();
  void SaveScreenshotClick();

  std::string FText;
  QToolButton* FScreenshot = nullptr;
};

// Whoever shows the progress beside its own window (the main window's status
// line) follows the display with this; null when the display has closed.
using TProgressFollower = std::function<void(const TProgressState*)>;
void SetProgressFollower(TProgressFollower follower);

// The window's way of reaching the person: message boxes, the input box and
// the progress display. Installed for the life of the window program.
class TQtUserInteraction : public TUserInteraction {
public:
  TQtUserInteraction() = default;
  ~TQtUserInteraction() override;

  void ShowMessage(TMessageKind kind, const std::string& text) override;
  bool Ask(TQuestionKind kind, const std::string& text) override;
  bool InputText(const std::string& caption, const std::string& prompt, std::string& value) override;
  void ProgressOpened(const TProgressState& state) override;
  void ProgressChanged(const TProgressState& state) override;
  void ProgressClosed() override;
  void ProcessMessages() override;

  // The open progress display, if any.
  TfraInfo* ProgressFrame() const;

private:
  QPointer<TfraInfo> FInfo;
};

} // namespace vornix
