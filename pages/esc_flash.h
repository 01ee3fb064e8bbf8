#pragma once

#include <QFrame>
#include <array>
#include <functional>
#include <vector>

#include "firmware/firmware_hex_files.h"
#include "log/log_tree.h"
#include "manager/esc_flash_workspace.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace vornix {

class TDropDownComboBox;

// The controls of one row of the flash page.
struct TESCFlashRec {
  QFrame* Panel = nullptr;
  QCheckBox* CheckFlash = nullptr;
  QLabel* CurrentESC = nullptr;
  TDropDownComboBox* FlashTo = nullptr;
  // For each item of FlashTo, the firmware-list entry it stands for: the
  // entry itself, not its place, which a server answer re-sorting the list
  // moves.
  std::vector<TFirmwareEntryId> FirmwareIdxs;
  QCheckBox* CheckKeepSettings = nullptr;
};

// The "ESC Flash" page: one row per ESC found, the firmware revisions its
// layout can take with the newest release chosen, and one run that flashes
// or verifies every checked row through the manager's flash-page flow.
class TfraESCFlash : public QFrame {
  Q_OBJECT

public:
  static constexpr int RowHeight = 30;

  explicit TfraESCFlash(QWidget* parent = nullptr);

  // Prepares the page each time the person enters it.
  void Init(TESCFlashWorkspace* ifm);
  void UpdateWorkspace();
  // Chooses the newest release in a row (no beta from the server).
  void SelectLatestFW_ID(int EscNum);
  // Asks about rows whose ESC holds the chosen revision already; true means stop.
  bool CheckSelectedESCtoFlashSameVersion();
  void FlashSelectedESC();
  void VerifySelectedESC();
  // After a style change the row labels keep their own text colours.
  void ApplyStyleToControls();
  // The actions' enabled state, as every idle update sets it.
  void UpdateActions();

  const TESCFlashRec& Row(int n) const { return FFlashESCAr.at(static_cast<std::size_t>(n - 1)); }
  TColor RowColour(int n) const { return FLabelColours.at(static_cast<std::size_t>(n - 1)); }
  QPushButton* FlashButton() const { return btnFlashSelectedESC; }
  QPushButton* VerifyButton() const { return btnVerifySelectedESC; }
  int MaxESCNumToCheck() const { return FMaxESCNumToCheck; }

  bool IsFlashInProgress = false;
  bool IsVerifyInProgress = false;

private:
  class TRunRows;

  void UpdateWorkspaceNoFlashing();
  void UpdateWorkspaceWhileFlashing();
  void ResetRow(int n);
  void FillRow(int n, const TVornix& s);
  void cbxESCClick(int n);
  void ccbFlashFirmwareCloseUp(int n);
  void SetLabelColour(int n, TColor colour);
  // Runs a flash or verification with its flag set and the actions off.
  void Running(bool& flag, const std::function<void()>& run);
  // The firmware-list index of a row's item now; -1 when it is gone.
  int EntryIndex(int n, int item) const;
  std::string LabelText(const TVornix& s) const;
  TESCFlashRec& RowRef(int n) { return FFlashESCAr.at(static_cast<std::size_t>(n - 1)); }

  TESCFlashWorkspace* Fifm = nullptr;
  std::array<TESCFlashRec, 8> FFlashESCAr{};
  std::array<TColor, 8> FLabelColours{};
  int FMaxESCNumToCheck = 0;
  QLabel* lblCurrentESC = nullptr;
  QLabel* lblFlashTo = nullptr;
  QPushButton* btnFlashSelectedESC = nullptr;
  QPushButton* btnVerifySelectedESC = nullptr;
  QTimer* FActionUpdate = nullptr;
};

} // namespace vornix
