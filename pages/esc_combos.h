#pragma once

#include <QFrame>
#include <QPoint>
#include <array>
#include <map>

#include "core/vornix.h"
#include "manager/esc_setup_workspace.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QToolButton;

namespace vornix {

class TShape;
class TClickLabel;

// The controls of one parameter; any of them may be absent.
struct TVornixParameterControlGroup {
  QGroupBox* GroupBox = nullptr;
  TClickLabel* lbl = nullptr;
  TShape* shp = nullptr;
  QScrollBar* scBar = nullptr;
  QToolButton* btnUndo = nullptr;
  QToolButton* btnDef = nullptr;
};

// The ESC setup page: one small group per setting of the working settings,
// laid out in a grid that closes the gaps of missing settings. Edits change
// only the working settings; writing them to ESCs is the manager's.
class TfraESCCombos : public QFrame {
  Q_OBJECT

public:
  static constexpr int GroupWidth = 185;
  static constexpr int GroupHeight = 56;
  static constexpr int ColStep = GroupWidth + 5;
  static constexpr int RowStep = GroupHeight + 3;
  static constexpr int InfoBarHeight = 24;
  static constexpr int MaxCol = 4;
  static constexpr int MaxRow = 9;

  explicit TfraESCCombos(QWidget* parent = nullptr);

  // The page shows and edits the workspace's settings from now on; none: the
  // page shows defaults and is disabled.
  void Init(TESCSetupWorkspace* manager);
  // Refills every control from the working settings.
  void UpdateWorkspace();
  // Re-applies the colours after a style change.
  void ApplyStyleToControls();
  // While an operation runs the editing controls are disabled.
  void SetControlsDisabled(bool disable);

  const TVornixParameterControlGroup& Group(TVornixParameterID id) const { return FGroups[id]; }
  // The grid cell (column, row) of a parameter's group, of the name group
  // (Eep_Name_ID) or the throttle-calibration box (Eep_Pgm_Enable_Throttle_Cal_ID).
  QPoint Cell(TVornixParameterID id) const;
  // Where a cell lies on the page.
  static QPoint CellOrigin(int col, int row);

  QGroupBox* InfoGroup() const { return grbInfo; }
  QGroupBox* NameGroup() const { return grbName; }
  QGroupBox* MiscGroup() const { return grbMisc; }
  QLineEdit* NameEdit() const { return edtName; }
  QCheckBox* ThrottleCalCheckBox() const { return chbThrottleCal; }
  QPushButton* MusicEditorButton() const { return btnMusicEditor; }
  TShape* LedLamp(int n) const { return FLedLamps.at(static_cast<std::size_t>(n - 1)); }
  QLabel* LedLabel(int n) const;

private:
  void BuildControls();
  void BindControls();
  void ConnectGroup(TVornixParameterID id);

  TESCSetupWorkspace& Manager() const;
  TVornix& Work() const { return Manager().VornixWork(); }
  const TVornix& Stored() const { return Manager().VornixStored(); }

  void FillTopBar();
  void FillInfoGroup();
  void LayoutGroups();
  void PlaceAt(TVornixParameterID id, QGroupBox* box, int col, int row, bool closingGap);
  void ShowValue(TVornixParameterID id);
  void ShowLeds();
  void ShowEnableStates();
  void ShowUndoDefault();
  void SizeAndTabOrder();

  // Handlers of the controls.
  void ScrollBarChanged(TVornixParameterID id, int position);
  void StoreValue(TVornixParameterID id, std::uint16_t value);
  void NameEdited(const QString& text);
  void ThrottleCalClicked(bool checked);
  void LedClicked(int lamp);
  void UndoClick(QObject* button, TVornixParameterID id);
  void DefaultClick(QObject* button, TVornixParameterID id);
  void MusicClick();

  bool ValidateThrottlePair();
  bool ValidatePwmPair();
  bool ValidateCenter();

  TESCSetupWorkspace* FManager = nullptr;
  bool FUpdating = false;
  bool FMusicEditorOpen = false;
  std::array<TVornixParameterControlGroup, ParameterCount> FGroups{};
  // The cell of every group box on the grid.
  std::map<QGroupBox*, QPoint> FCells;

  QLabel* lblESCNum = nullptr;
  QLabel* lblLayout = nullptr;
  QGroupBox* grbInfo = nullptr;
  QLabel* lblInfoFor = nullptr;
  QLabel* lblInfoMode = nullptr;
  QLabel* lblInfoMotors = nullptr;
  QLabel* lblInfoFirmware = nullptr;
  QLabel* lblInfoRevLabel = nullptr;
  QLabel* lblInfoRev = nullptr;
  QGroupBox* grbName = nullptr;
  QLineEdit* edtName = nullptr;
  QToolButton* btnNameUndo = nullptr;
  QToolButton* btnNameDef = nullptr;
  QGroupBox* grbMisc = nullptr;
  QCheckBox* chbThrottleCal = nullptr;
  QToolButton* btnMiscUndo = nullptr;
  QToolButton* btnMiscDef = nullptr;
  std::array<TShape*, 4> FLedLamps{};
  std::array<TClickLabel*, 4> FLedLabels{};
  QPushButton* btnMusicEditor = nullptr;
};

} // namespace vornix
