#pragma once

#include <QFrame>
#include <array>
#include <vector>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace vornix {

// Before a throttle calibration: which outputs take part and the low and
// high values they are taken to.
class TfraCalibrateESCStart : public QFrame {
  Q_OBJECT

public:
  using TEnabledMotors = std::vector<int>;
  // The highest low value and the lowest high value: a calibration needs
  // the two ends apart.
  static constexpr int MinValueLimit = 1520;
  static constexpr int MaxValueFloor = 1480;

  explicit TfraCalibrateESCStart(QWidget* parent = nullptr);

  // ApEnabledMotors: the active outputs in, after OK the ticked ones in
  // motor order (after Cancel empty). The values: proposed in, chosen out.
  bool Init(TEnabledMotors* ApEnabledMotors, int* ApPPMMinValue, int* ApPPMMaxValue);
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result);

  QCheckBox* MotorBox(int n) const { return FcbxMotorsAr.at(static_cast<std::size_t>(n - 1)); }
  QSpinBox* MinimumEdit() const { return sedMin; }
  QSpinBox* MaximumEdit() const { return sedMax; }
  QPushButton* OKButton() const { return btnOK; }
  QPushButton* CancelButton() const { return btnCancel; }

private:
  void btnOKClick();
  void btnCancelClick();
  void bntSaveScreenshotClick();

  std::array<QCheckBox*, 8> FcbxMotorsAr{};
  TEnabledMotors* FpEnabledMotors = nullptr;
  int* FpPPMMinValue = nullptr;
  int* FpPPMMaxValue = nullptr;
  int FModalResult = 0;
  QSpinBox* sedMin = nullptr;
  QSpinBox* sedMax = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
};

// The dialog's modal result (mrOk, mrCancel); on OK the list and values
// hold the choice.
int ShowCalibrateESCStart(std::vector<int>& EnabledMotors, int& MinValue, int& MaxValue);

} // namespace vornix
