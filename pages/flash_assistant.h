#pragma once

#include <QFrame>
#include <cstdint>
#include <string>

#include "core/vornix.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace vornix {

class TDropDownComboBox;

// The image chooser of the classic flash and verify flow: the target ESC and
// the firmware images of its layout, filtered by mode and revision. The
// person ends it with an image, with "Ignore" (a file of their own instead)
// or with "Cancel".
class TfraFlashAssistant : public QFrame {
  Q_OBJECT

public:
  explicit TfraFlashAssistant(QWidget* parent = nullptr);

  // False, or the silent abort after an error box, when the ESC cannot be
  // handled. ApSelectedHexListIndex receives the chosen firmware-list index.
  bool Init(int ADeviceIDConnected, const TVornix& aVornix, int ATargetNum, const std::string& VornixRevToPrefer,
            const std::string& ATitle, int* ApSelectedHexListIndex);
  void FillModeCombo();
  void FillLayoutCombo();
  void FillRevisionCombo();
  void FillHexFileList();

  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result);

  QLabel* CurrentESCLabel() const { return lblCurrentESC; }
  QLabel* LayoutLabel() const { return lblLayout; }
  QLabel* TypeLabel() const { return lblType; }
  QLabel* RevLabel() const { return lblRev; }
  QComboBox* LayoutCombo() const { return cbbSelectESC; }
  QComboBox* ModeCombo() const { return cbbSelectESCMode; }
  TDropDownComboBox* RevisionCombo() const { return cbbSelectVornixRevision; }
  QListWidget* HexFileList() const { return lbBuildInHexFiles; }

  int FCurrentESCMode = -1;
  std::string FCurrentVornixRevision = "X.X";
  std::string FCurrentESCLayoutDescription = "UNKNOWN";
  std::string FCurrentESCDescriptionMode = "UNKNOWN MODE";
  std::string FPreferFirmwareRev;
  int FTargetNum = 0;
  const TVornix* FTargetVornix = nullptr;
  std::string FTitle;
  int FCurrentMCU_DeviceID = 0;
  const int FFirstESCEntryIndex = 0;

private:
  void btnOKClick();
  void ChoosePreferredRevision();

  int FModalResult = 0;
  int* FpSelectedHexListIndex = nullptr;
  QLabel* lblCurrentESC = nullptr;
  QLabel* lblLayout = nullptr;
  QLabel* lblType = nullptr;
  QLabel* lblRev = nullptr;
  QComboBox* cbbSelectESC = nullptr;
  QComboBox* cbbSelectESCMode = nullptr;
  TDropDownComboBox* cbbSelectVornixRevision = nullptr;
  QListWidget* lbBuildInHexFiles = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnIgnore = nullptr;
};

// Shows the assistant for a target ESC: the chosen firmware-list index, -1
// for Cancel or an ESC it cannot handle (told in a box, no dialog), -2 for
// "Ignore" (the caller offers a file instead).
int ShowFlashAssistant(int ADeviceIDConnected, const TVornix& aVornix, int ATargetNum, const std::string& VornixRevToPrefer,
                       const std::string& ATitle);

} // namespace vornix
