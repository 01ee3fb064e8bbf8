#pragma once

#include <QWidget>
#include <functional>

#include "base/user_interaction.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vornix {

// The progress display: a text, a gauge and, when the operation can be
// cancelled, a Cancel button. It shows the state the progress operations keep
// (base/user_interaction.h); Cancel and the window's close box only mark the
// operation aborted, and the operation closes the display when it has stopped.
class TfraInfo : public QWidget {
  Q_OBJECT

public:
  explicit TfraInfo(QWidget* parent = nullptr);

  void Init(const TProgressState& state, std::function<void()> onFormInfoAbort);
  void ApplyState(const TProgressState& state);
  // Between the steps of a run: nothing to cancel until the next opens.
  void Idle();
  // The close callback of the host window: never closes, aborts instead.
  void DoOnClose(bool& canClose);
  // Grows the host window to the text; never shrinks it.
  void AdjustHostSize();

  TInfoMode Mode() const { return FMode; }
  int MaxValue() const;
  int Progress() const;
  std::string Info() const;
  bool IsAborted = false;

private:
  void Abort();
  void SaveScreenshotClick();

  TInfoMode FMode = _progress;
  std::function<void()> FOnFormInfoAbort;
  QScrollArea* FScroll;
  QLabel* lblText;
  QProgressBar* gauInfo;
  QWidget* pnlBottom;
  QPushButton* btnCancel;
  QToolButton* btnScreenshot;
};

} // namespace vornix
