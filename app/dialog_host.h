#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>

class QKeyEvent;

namespace vornix {

// The results a hosted frame ends its dialog with.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// Sees every key pressed in the host window before the focused control does;
// true keeps the key from the control.
using TDlgKeyPreview = std::function<bool(QWidget* frame, QKeyEvent* key)>;
// Asked on every close (also a close by result); canClose false refuses it.
using TDlgCloseProc = std::function<void(QWidget* frame, bool& canClose)>;
// Runs once, when the host window is shown the first time.
using TDlgShowProc = std::function<void(QWidget* frame)>;

// The window that hosts a dialog frame. The frame is lent to it: the host
// takes it in with InsertFrame and hands it back to its former parent (none
// for a frame that had none) when it is released, so whoever created the
// frame owns it and can still read it after the dialog ended.
class TfrmModalDlg : public QDialog {
  Q_OBJECT

public:
  explicit TfrmModalDlg(QWidget* owner, bool modal);
  ~TfrmModalDlg() override;

  void InsertFrame(QWidget* frame);
  // Hands the frame back; the host is empty afterwards.
  void ReleaseFrame();
  // Closes the window as its close box does (the close callback may refuse).
  void CloseDialog() { close(); }
  QWidget* Frame() const { return FFrame.data(); }

  TDlgCloseProc FOnCloseProc;
  TDlgShowProc FOnShowProc;
  TDlgKeyPreview FOnKeyPreview;
  bool FFirstActivated = false;
  int FInitWidth = 0;
  int FInitHeight = 0;

  void done(int result) override;
  void reject() override { done(mrCancel); }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPointer<QWidget> FFrame;
  QPointer<QWidget> FFrameParent;
  const QEvent* FLastKey = nullptr;
  QPointer<QWidget> FLastKeyReceiver;
};

// Shows the frame in a new host window and waits; the result is the modal
// result the frame ended with (mrCancel when the window was closed). The host
// is released afterwards.
int ShowModalDlg(QWidget* owner, QWidget* frame, bool resizable, TDlgKeyPreview onKeyPreview = {}, TDlgCloseProc onClose = {},
                 TDlgShowProc onShow = {});

// Shows the frame in a host window without waiting, closing a non-modal host
// still open; the main window is disabled meanwhile. An empty caption keeps
// the frame's name as the caption.
bool ShowNonModalDlg(QWidget* owner, QWidget* frame, const std::string& caption, TDlgKeyPreview onKeyPreview = {},
                     TDlgCloseProc onClose = {}, TDlgShowProc onShow = {});
// Closes the non-modal host window without asking its frame, enables the
// main window and brings it to the front. True if one was open.
bool EndNonModalDlg();
// The open non-modal host, if any.
TfrmModalDlg* NonModalDlg();

// A hosted frame ends its dialog with a result (as setting its ModalResult).
void SetFrameModalResult(QWidget* frame, int result);

} // namespace vornix
