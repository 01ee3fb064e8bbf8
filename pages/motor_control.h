#pragma once

#include <QFrame>
#include <functional>

#include "manager/motor_slider.h"

class QLabel;
class QProgressBar;
class QSlider;

namespace vornix {

// One slider column of the motor page: the motor's number (or "M" for the
// master) on top, a gauge with the value, and a vertical slider whose top is
// full throttle.
class TfraMotorControl : public QFrame {
  Q_OBJECT

public:
  static constexpr int kMaster = 9;

  explicit TfraMotorControl(QWidget* parent = nullptr);

  void Init(int MotorNum, int MinCommand, int MaxThrottle);
  // An output that drives a motor: white gauge and a thumb; else silver and
  // none.
  void SetActive(bool Value);
  bool Active() const { return FActive; }
  int MotorNum() const { return FMotorNum; }
  int ValuePPM() const { return FRules.ValuePPM(); }
  // A value the controller reported; the slider follows unless the person
  // holds it. 0 or below the range clears it and disables the column.
  void ValueToControls(int NewValue);

  // Raised when the person moves the slider of an enabled column.
  std::function<void(TfraMotorControl* Sender, int MotorNum)> OnValueChange;

  QLabel* Head() const { return lblHead; }
  QProgressBar* Gauge() const { return pgbValue; }
  QLabel* ValueLabel() const { return lblValue; }
  QSlider* Slider() const { return trkMotor; }

private:
  void trkMotorChange(int position);
  void ShowValue(int value);

  TMotorSliderRules FRules;
  int FMotorNum = 0;
  bool FUpdating = false;
  bool FActive = false;
  QLabel* lblHead = nullptr;
  QProgressBar* pgbValue = nullptr;
  QLabel* lblValue = nullptr;
  QSlider* trkMotor = nullptr;
};

} // namespace vornix
