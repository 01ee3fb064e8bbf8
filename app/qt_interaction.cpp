/*
 * Puts the program's message boxes, questions, input box and progress display on screen with Qt
 * for the rest of the program. Every message and question is a TMessageBox: application-modal, on
 * top, plain text, with a screenshot button kept at its lower left corner. TQtUserInteraction
 * keeps at most one progress frame in FInfo and shows it in a non-modal host dialog. It also
 * passes each progress state to a single follower callback, and passes null when the display
 * closes.
 */
#include "app/qt_interaction.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/dialog_host.h"
#include "app/event_pump.h"
#include "app/frame_info.h"
#include "app/main_form.h"
#include "app/qt_text.h"
#include "app/screenshot.h"
#include "app/user_action.h"

namespace vornix {

namespace {

const char* const ScreenshotHint = "Click here to save screenshot and text to file\n...and copy text to clipboard as well.";

// A function-local static, so the follower exists on first use; SetProgressFollower replaces it,
// and an empty function means nobody follows.
TProgressFollower& Follower() {
  static TProgressFollower follower;
  return follower;
}

void Follow(const TProgressState* state) {
  // An empty std::function tests false, so states are dropped while no follower is set.
  if (Follower()) Follower()(state);
}

QMessageBox::Icon IconOf(TMessageKind kind) {
  switch (kind) {
  case TMessageKind::mkError: return QMessageBox::Critical;
  case TMessageKind::mkWarning: return QMessageBox::Warning;
  // Every kind other than error and warning shows as information.
  default: return QMessageBox::Information;
  }
}

QString TitleOf(TMessageKind kind) {
  switch (kind) {
  case TMessageKind::mkError: return QStringLiteral("Error");
  case TMessageKind::mkWarning: return QStringLiteral("Warning");
  default: return QStringLiteral("Information");
  }
}

// The buttons of a question, the one that answers True first.
struct TQuestionButtons {
  // First is the default button and the one that answers True; Second answers False.
  QMessageBox::StandardButton First, Second;
};

TQuestionButtons ButtonsOf(TQuestionKind kind) {
  switch (kind) {
  case TQuestionKind::qkOkCancel: return {QMessageBox::Ok, QMessageBox::Cancel};
  case TQuestionKind::qkAbortIgnore: return {QMessageBox::Abort, QMessageBox::Ignore};
  // qkYesNo and any other kind get Yes and No.
  default: return {QMessageBox::Yes, QMessageBox::No};
  }
}

} // namespace

void SetProgressFollower(TProgressFollower follower) { Follower() = std::move(follower); }

TMessageBox::TMessageBox(TMessageKind kind, const std::string& text, QWidget* parent)
    : QMessageBox(IconOf(kind), TitleOf(kind), QString(), QMessageBox::Ok, parent) {
  setDefaultButton(QMessageBox::Ok);
  // Escape also gives Ok, so the box closes however it is dismissed.
  setEscapeButton(QMessageBox::Ok);
  Setup(text);
}

TMessageBox::TMessageBox(TQuestionKind kind, const std::string& text, QWidget* parent)
    : QMessageBox(kind == TQuestionKind::qkOkCancel || kind == TQuestionKind::qkYesNo ? QMessageBox::Question
                                                                                      : QMessageBox::Warning,
                  kind == TQuestionKind::qkOkCancel || kind == TQuestionKind::qkYesNo ? QStringLiteral("Confirm")
                                                                                      : QStringLiteral("Warning"),
                  QString(), QMessageBox::NoButton, parent) {
  const TQuestionButtons b = ButtonsOf(kind);
  setStandardButtons(b.First | b.Second);
  setDefaultButton(b.First);
  // Escape gives the answer that risks nothing.
  setEscapeButton(SafeAnswer(kind) ? b.First : b.Second);
  Setup(text);
}

void TMessageBox::Setup(const std::string& text) {
  // FText keeps the text as given, CR LF included, for the screenshot's file name and text file;
  // only the display gets the converted copy.
  FText = text;
  setObjectName("MessageBox");
  // Plain text, so markup characters in the message are shown as typed.
  setTextFormat(Qt::PlainText);
  setText(ToQString(text));
  // In this order: setting the modality resets the window's flags.
  setWindowModality(Qt::ApplicationModal);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The button is a child of the box but is not in its layout; PlaceScreenshotButton positions it.
  FScreenshot = MakeScreenshotButton(this, ToQString(ScreenshotHint));
  // NoFocus keeps keyboard focus on the answer buttons, so Enter still picks the default.
  FScreenshot->setFocusPolicy(Qt::NoFocus);
  connect(FScreenshot, &QToolButton::clicked, this, [this] { RunUserAction([this] { SaveScreenshotClick(); }); });
}

void TMessageBox::showEvent(QShowEvent* event) {
  QMessageBox::showEvent(event);
  // Centred only after the base showEvent, once the box has its final size.
  CentreOverMainForm(*this);
  PlaceScreenshotButton();
}

void TMessageBox::resizeEvent(QResizeEvent* event) {
  QMessageBox::resizeEvent(event);
  PlaceScreenshotButton();
}

void TMessageBox::PlaceScreenshotButton() {
  // A 2-pixel margin from the left and bottom edges; this is redone on each resize because the
  // height changes, and raise keeps the button above the box's own widgets.
  FScreenshot->move(2, height() - FScreenshot->height() - 2);
  FScreenshot->raise();
}

void TMessageBox::SaveScreenshotClick() { SaveScreenshot(this, ScreenshotNameFromText(FText), FText); }

TQtUserInteraction::~TQtUserInteraction() {
  // FInfo is a QPointer, so it is null here if the frame was already destroyed.
  if (FInfo) {
    EndNonModalDlg();
    FInfo->deleteLater();
  }
}

void TQtUserInteraction::ShowMessage(TMessageKind kind, const std::string& text) {
  TMessageBox box(kind, text, MainForm());
  box.exec();
}

bool TQtUserInteraction::Ask(TQuestionKind kind, const std::string& text) {
  TMessageBox box(kind, text, MainForm());
  box.exec();
  const TQuestionButtons b = ButtonsOf(kind);
  QAbstractButton* clicked = box.clickedButton();
  // With no clicked button recorded, the answer is SafeAnswer(kind), the same answer Escape gives.
  if (!clicked) return SafeAnswer(kind);
  // True only for the First button: Ok, Abort or Yes.
  return box.standardButton(clicked) == b.First;
}

bool TQtUserInteraction::InputText(const std::string& caption, const std::string& prompt, std::string& value) {
  QInputDialog dialog(MainForm());
  dialog.setObjectName("InputBox");
  dialog.setWindowTitle(ToQString(caption));
  dialog.setLabelText(ToQString(prompt));
  dialog.setTextValue(ToQString(value));
  // Applied to every label of the dialog, so the prompt is never read as markup.
  for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  // On Cancel, value stays unchanged and the result is false.
  if (dialog.exec() != QDialog::Accepted) return false;
  value = FromQString(dialog.textValue());
  return true;
}

void TQtUserInteraction::ProgressOpened(const TProgressState& state) {
  // Opening again while a frame is shown closes its host dialog and replaces the frame.
  if (FInfo) {
    EndNonModalDlg();
    FInfo->deleteLater();
  }
  auto* info = new TfraInfo;
  FInfo = info;
  // The frame's Cancel calls AbortProgress.
  info->Init(state, [] { AbortProgress(); });
  // The host asks the frame through DoOnClose whether it may close.
  ShowNonModalDlg(
      MainForm(), info, state.Caption, {}, [info](QWidget*, bool& canClose) { info->DoOnClose(canClose); },
      [info](QWidget*) { info->AdjustHostSize(); });
  Follow(&state);
}

void TQtUserInteraction::ProgressChanged(const TProgressState& state) {
  // Changes without an open frame are ignored, and the follower is not told of them.
  if (!FInfo) return;
  FInfo->ApplyState(state);
  Follow(&state);
}

void TQtUserInteraction::ProgressClosed() {
  // The follower is cleared first, even when no frame is open.
  Follow(nullptr);
  if (!FInfo) return;
  TfraInfo* info = FInfo;
  // FInfo is cleared before EndNonModalDlg, so ProgressFrame returns null from here on.
  FInfo = nullptr;
  EndNonModalDlg();
  // Later: the close may come from inside the frame's own Cancel handler.
  info->deleteLater();
}

// Null once the frame has been deleted, because FInfo is a QPointer.
TfraInfo* TQtUserInteraction::ProgressFrame() const { return FInfo.data(); }

void TQtUserInteraction::ProcessMessages() { PumpEvents(); }

} // namespace vornix
