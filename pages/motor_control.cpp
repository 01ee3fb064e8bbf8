/*
 * Implements one motor column: a header, a gauge with a value label laid over it, and a vertical
 * slider. The mapping between slider positions and motor values lives in FRules. FUpdating marks
 * changes the code makes itself, so that trkMotorChange reports only the person's own moves
 * through OnValueChange.
 */
#include "pages/motor_control.h"

#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

namespace vornix {

namespace {

// Wide enough for a five-digit RPM in the grid column below it.
constexpr int kColumnWidth = 56;
constexpr int kGaugeHeight = 60;

} // namespace

TfraMotorControl::TfraMotorControl(QWidget* parent) : QFrame(parent) {
  setFixedWidth(kColumnWidth);
  lblHead = new QLabel(this);
  lblHead->setObjectName("lblHead");
  lblHead->setAlignment(Qt::AlignCenter);
  pgbValue = new QProgressBar(this);
  pgbValue->setObjectName("pgbValue");
  pgbValue->setOrientation(Qt::Vertical);
  pgbValue->setTextVisible(false);
  // This is only a starting range; Init replaces it with MinCommand to MaxThrottle.
  pgbValue->setRange(1000, 2000);
  pgbValue->setFixedSize(kColumnWidth - 6, kGaugeHeight);
  // The value label is a child of the gauge, and the layout below stretches it over the gauge so
  // the number sits on top of the bar.
  lblValue = new QLabel(pgbValue);
  lblValue->setObjectName("lblValue");
  lblValue->setAlignment(Qt::AlignCenter);
  auto* gaugeLayout = new QVBoxLayout(pgbValue);
  gaugeLayout->setContentsMargins(0, 0, 0, 0);
  gaugeLayout->addWidget(lblValue);
  trkMotor = new QSlider(Qt::Vertical, this);
  trkMotor->setObjectName("trkMotor");
  // The top is position 0, as the values are laid out.
  trkMotor->setInvertedAppearance(true);
  // The keys are inverted as well, so arrow keys move the thumb in the direction it is drawn.
  trkMotor->setInvertedControls(true);
  trkMotor->setPageStep(10);
  trkMotor->setTickInterval(100);
  trkMotor->setTickPosition(QSlider::TicksBothSides);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(lblHead);
  layout->addWidget(pgbValue, 0, Qt::AlignHCenter);
  layout->addWidget(trkMotor, 1, Qt::AlignHCenter);
  connect(trkMotor, &QSlider::valueChanged, this, [this](int position) { trkMotorChange(position); });
  // A column starts inactive, with a silver gauge and no thumb.
  SetActive(false);
}

void TfraMotorControl::Init(int MotorNum, int MinCommand, int MaxThrottle) {
  FMotorNum = MotorNum;
  // For the master column (number 9) the gauge and its value label are hidden.
  const bool master = MotorNum == kMaster;
  lblHead->setText(master ? "M" : QString::number(MotorNum));
  lblHead->setToolTip(master ? "Master controlls all Motors at once" : "Controlls Motor #" + QString::number(MotorNum));
  pgbValue->setVisible(!master);
  lblValue->setVisible(!master);
  FRules.Init(MinCommand, MaxThrottle);
  // Changing the range can clamp the slider value and emit valueChanged. The flag keeps that
  // change from being treated as a move by the person.
  FUpdating = true;
  trkMotor->setRange(0, FRules.ThrottleRange());
  FUpdating = false;
  pgbValue->setRange(MinCommand, MaxThrottle);
}

void TfraMotorControl::SetActive(bool Value) {
  FActive = Value;
  pgbValue->setStyleSheet(Value ? "QProgressBar { background: white; }" : "QProgressBar { background: silver; }");
  // Without a motor there is nothing to hold: no thumb.
  trkMotor->setStyleSheet(Value ? QString() : "QSlider::handle { background: transparent; border: none; }");
}

void TfraMotorControl::ShowValue(int value) {
  // Values below the range show as an empty bar. For example, 0 with a minimum of 1000 is drawn as
  // 1000.
  pgbValue->setValue(std::max(value, pgbValue->minimum()));
  // Zero or a negative value leaves the label blank.
  const QString text = value > 0 ? QString::number(value) : QString();
  if (lblValue->text() != text) lblValue->setText(text);
}

void TfraMotorControl::trkMotorChange(int position) {
  if (FUpdating) return;
  ShowValue(FRules.PositionToValue(position));
  // Reports only when the rules count the position as a move, the column is enabled and a handler
  // is set.
  if (FRules.Moved(position) && isEnabled() && OnValueChange) OnValueChange(this, FMotorNum);
}

void TfraMotorControl::ValueToControls(int NewValue) {
  // The person's drag wins over what the controller reports meanwhile.
  if (trkMotor->underMouse() || trkMotor->isSliderDown()) return;
  // When the rules do not accept the report, the controls are left unchanged.
  if (!FRules.Reported(NewValue)) return;
  FUpdating = true;
  if (FRules.ValuePPM() == 0) {
    setEnabled(false);
    // With the inverted appearance, the maximum position is the bottom of the slider, at the
    // opposite end from full throttle.
    trkMotor->setValue(trkMotor->maximum());
  } else {
    trkMotor->setValue(FRules.ValueToPosition(FRules.ValuePPM()));
  }
  FUpdating = false;
  ShowValue(FRules.ValuePPM());
}

} // namespace vornix
