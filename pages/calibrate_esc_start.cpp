/*
 * Builds the start dialog for ESC calibration: minimum and maximum spin boxes, eight motor
 * checkboxes, and screenshot, OK and Cancel buttons. Init stores pointers to the caller's motor
 * list and two values, sets the spin ranges and enables only the listed motors. OK writes the
 * enabled, ticked motors in ascending order and both spin values back through those pointers.
 * Cancel and any close other than OK empty the motor list. ShowCalibrateESCStart wraps this in a
 * modal dialog and returns its result.
 */
#include "pages/calibrate_esc_start.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dialog_host.h"
#include "app/main_form.h"
#include "app/screenshot.h"
#include "app/user_action.h"
#include "core/vornix_parameters.h"

namespace vornix {

namespace {

QSpinBox* MakeSpin(QWidget* parent, const char* name) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setSingleStep(10);
  // Room for any throttle value with a digit to spare, whatever the font.
  s->setRange(0, 99999);
  // The width is taken after the 0 to 99999 range is set, so the size hint already allows for five
  // digits.
  s->setMinimumWidth(s->sizeHint().width());
  return s;
}

} // namespace

TfraCalibrateESCStart::TfraCalibrateESCStart(QWidget* parent) : QFrame(parent) {
  setObjectName("Calibrate_ESC");
  auto* column = new QVBoxLayout(this);
  auto* values = new QFormLayout;
  sedMin = MakeSpin(this, "sedMin");
  sedMax = MakeSpin(this, "sedMax");
  values->addRow("Calibrate To Minimum:", sedMin);
  values->addRow("Calibrate To Maximum:", sedMax);
  column->addLayout(values);

  auto* group = new QGroupBox("Apply to Motors", this);
  group->setObjectName("gbxMotors");
  // Each motor's number stands over its box in a column of its own, so the
  // two line up in any font.
  auto* boxes = new QGridLayout(group);
  for (int n = 1; n <= 8; ++n) {
    auto* number = new QLabel(QString::number(n), group);
    boxes->addWidget(number, 0, n - 1, Qt::AlignHCenter);
    auto* box = new QCheckBox(group);
    box->setObjectName(QString("cbxMotor%1").arg(n));
    box->setToolTip(QString("Motor %1").arg(n));
    boxes->addWidget(box, 1, n - 1, Qt::AlignHCenter);
    // Boxes are kept in zero-based slots, so motor n sits at index n - 1.
    FcbxMotorsAr[static_cast<std::size_t>(n - 1)] = box;
  }
  column->addWidget(group);

  auto* buttons = new QHBoxLayout;
  QToolButton* shot = MakeScreenshotButton(this, "Click here to save Screenshot");
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);
  buttons->addWidget(shot);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  column->addLayout(buttons);
  // Each button handler runs inside RunUserAction rather than being called directly from the
  // signal.
  connect(btnOK, &QPushButton::clicked, this, [this] { RunUserAction([this] { btnOKClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { RunUserAction([this] { btnCancelClick(); }); });
  connect(shot, &QToolButton::clicked, this, [this] { RunUserAction([this] { bntSaveScreenshotClick(); }); });
  resize(sizeHint());
}

bool TfraCalibrateESCStart::Init(TEnabledMotors* ApEnabledMotors, int* ApPPMMinValue, int* ApPPMMaxValue) {
  FpEnabledMotors = ApEnabledMotors;
  FpPPMMinValue = ApPPMMinValue;
  FpPPMMaxValue = ApPPMMaxValue;
  // The pointers are stored before the null check, and a false return makes ShowCalibrateESCStart
  // answer mrCancel without opening the dialog.
  if (!FpEnabledMotors || !FpPPMMinValue || !FpPPMMaxValue) return false;
  // A proposed low value above the cap still shows as it is, the range
  // then holding that one value.
  sedMin->setRange(*FpPPMMinValue, std::max(*FpPPMMinValue, MinValueLimit));
  sedMin->setValue(*FpPPMMinValue);
  const int top = ParameterInfo(Eep_Pgm_Max_Throttle_ID).Max;
  // QSpinBox clamps setValue to this range, so a stored maximum above the parameter's Max shows as
  // that Max.
  sedMax->setRange(MaxValueFloor, top);
  sedMax->setValue(*FpPPMMaxValue);
  // Every box is first cleared and disabled, so only motors named in the list can be ticked.
  // Numbers outside 1 to 8 are skipped, and duplicates just set the same box again.
  for (QCheckBox* box : FcbxMotorsAr) {
    box->setChecked(false);
    box->setEnabled(false);
  }
  for (int n : *FpEnabledMotors) {
    if (n < 1 || n > 8) continue;
    MotorBox(n)->setEnabled(true);
    MotorBox(n)->setChecked(true);
  }
  return true;
}

void TfraCalibrateESCStart::SetModalResult(int result) {
  FModalResult = result;
  SetFrameModalResult(this, result);
}

void TfraCalibrateESCStart::btnOKClick() {
  // The list is rebuilt from the boxes, so its old order and any duplicates or out-of-range
  // numbers are dropped.
  if (FpEnabledMotors) {
    FpEnabledMotors->clear();
    for (int n = 1; n <= 8; ++n)
      if (MotorBox(n)->isEnabled() && MotorBox(n)->isChecked()) FpEnabledMotors->push_back(n);
  }
  // A value typed but not yet confirmed counts as it reads.
  sedMin->interpretText();
  sedMax->interpretText();
  // These writes come after interpretText, so the caller gets the values as displayed.
  if (FpPPMMinValue) *FpPPMMinValue = sedMin->value();
  if (FpPPMMaxValue) *FpPPMMaxValue = sedMax->value();
  SetModalResult(mrOk);
}

void TfraCalibrateESCStart::btnCancelClick() {
  // An emptied list tells the caller that no motor is to be calibrated.
  if (FpEnabledMotors) FpEnabledMotors->clear();
  SetModalResult(mrCancel);
}

void TfraCalibrateESCStart::bntSaveScreenshotClick() { SaveScreenshot(window(), objectName().toStdString()); }

int ShowCalibrateESCStart(std::vector<int>& EnabledMotors, int& MinValue, int& MaxValue) {
  TfraCalibrateESCStart frame;
  if (!frame.Init(&EnabledMotors, &MinValue, &MaxValue)) return mrCancel;
  const int result = ShowModalDlg(MainForm(), &frame, false);
  // Closed by the window's own button: as Cancel.
  if (result != mrOk) EnabledMotors.clear();
  return result;
}

} // namespace vornix
