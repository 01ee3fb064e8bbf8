#pragma once

#include <QFrame>
#include <string>

class QLabel;
class QPushButton;

namespace vornix {

// The Yes/No question before the classic flow writes an image: warnings,
// the question, the image and where it comes from. A severe warning leaves
// only "&No".
class TfraConfirmFlash : public QFrame {
  Q_OBJECT

public:
  static constexpr int FrameWidth = 583;
  static constexpr int ButtonRowHeight = 55;

  explicit TfraConfirmFlash(QWidget* parent = nullptr);

  void Init(const std::string& ASevereWarning, const std::string& AWarning, const std::string& AConfirmFlashMsg,
            const std::string& AFlashToInfo, const std::string& AFlashToDetail);
  // The show callback: the host as high as the content, centred on the main window.
  void FitToContent();

  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result);

  QLabel* WarningTitle() const { return lblWarningTitle; }
  QLabel* SevereWarningLabel() const { return lbSevereWarning; }
  QLabel* WarningLabel() const { return lblWarning; }
  QLabel* InfoLabel() const { return lblInfo; }
  QLabel* FlashToLabel() const { return lblFlashTo; }
  QLabel* FlashToDetailLabel() const { return lblFlashTo2; }
  QPushButton* YesButton() const { return btnYes; }
  QPushButton* NoButton() const { return btnNo; }

private:
  // The labels and the button row stacked from the top.
  void Stack();
  int ContentHeight() const;

  int FModalResult = 0;
  QLabel* lblWarningTitle = nullptr;
  QLabel* lbSevereWarning = nullptr;
  QLabel* lblWarning = nullptr;
  QLabel* lblInfo = nullptr;
  QLabel* lblFlashTo = nullptr;
  QLabel* lblFlashTo2 = nullptr;
  QWidget* pnlBottomButtons = nullptr;
  QPushButton* btnYes = nullptr;
  QPushButton* btnNo = nullptr;
};

// True only when the person answers "&Yes".
bool ShowConfirmFlash(const std::string& ASevereWarning, const std::string& AWarning, const std::string& AConfirmFlashMsg,
                      const std::string& AFlashToInfo, const std::string& AFlashToDetail);

} // namespace vornix
