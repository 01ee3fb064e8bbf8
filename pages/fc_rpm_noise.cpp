/*
 * Builds and drives the RPM noise test window on top of TfraMotorRunFrame. The constructor lays
 * out the start, test and stop groups and the chart. Init creates the TRpmNoiseTest once the base
 * checks pass. Values and SetValues move the settings between the controls and a TRpmNoiseParams
 * through the RpmNoiseParamFields table. The run button either stops a running test or copies the
 * current settings into FRunParams and starts the test with them, and the chart and CSV hooks read
 * that test's samples. ShowRpmNoiseTest shows the frame as a modal dialog.
 */
#include "pages/fc_rpm_noise.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QValueAxis>

#include "app/dialog_host.h"
#include "app/main_form.h"
#include "app/qt_text.h"
#include "base/format.h"
#include "pages/test_chart.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

TfraFcRpmNoise::TfraFcRpmNoise(QWidget* parent) : TfraMotorRunFrame("RPM_Noise_Test", TMotorChoice::One, true, parent) {
  QGroupBox* start = AddGroup("Start phase");
  sedWaitStart = AddSpin(start, "sedWaitStart", "Wait before Start sec:", 0, 100, 2, 1,
                         "Enter here the wait time in seconds befor test starts.");
  sedWaitAtFirstRamp =
      AddSpin(start, "sedWaitAtFirstRamp", "Wait at first ramp ms:", 0, 20000, 500, 100,
              "Enter here the wait time in ms at first active ramp before recording of values starts.\nTime span should be "
              "appropriate to let the motor start and settle rpm at the first ramp.");
  QGroupBox* test = AddGroup("Test phase");
  auto* grid = static_cast<QGridLayout*>(test->layout());
  // Row 0 of the grid carries the column captions, so ramp n goes on grid row n, with its check
  // box in column 0 under no caption.
  grid->addWidget(new QLabel("Ramp to THR:", test), 0, 1);
  grid->addWidget(new QLabel("Settle time ms:", test), 0, 2);
  // Ramps are numbered from 1 for names, hints and click handling; i is the matching 0-based index
  // into the three control arrays.
  for (int n = 1; n <= TRpmNoiseParams::kRamps; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    auto* box = new QCheckBox(test);
    box->setObjectName(QString("cbxActivateRamp_%1").arg(n));
    box->setChecked(true);
    box->setToolTip(ToQString(FormatMsg("Click here to activate/deactivate THR ramp #%d for testing.", n)));
    // n is captured by value, so each box reports its own ramp number to cbxActivateRampClick.
    connect(box, &QCheckBox::clicked, this, [this, n] { cbxActivateRampClick(n); });
    // Builds one spin box of the ramp row; it captures test by reference, so every box is parented
    // to the Test phase group.
    auto spin = [&](const QString& name, int min, int max, int value, int step, const std::string& hint) {
      auto* s = new QSpinBox(test);
      s->setObjectName(name);
      s->setRange(min, max);
      s->setValue(value);
      s->setSingleStep(step);
      s->setToolTip(ToQString(hint));
      return s;
    };
    FRampActivateControls[i] = box;
    // The default throttle climbs by 200 per ramp: ramp 1 starts at 1200, ramp 3 at 1600.
    FRampTHRControls[i] = spin(QString("sedTHR_%1").arg(n), 1000, 2000, 1000 + 200 * n, 10,
                               FormatMsg("Enter here the throttle value for THR ramp #%d.", n));
    FRampHoldTimeControls[i] = spin(QString("sedHoldTime_%1").arg(n), 0, 20000, 2000, 100,
                                    FormatMsg("Enter here the hold time in ms for THR ramp #%d.", n));
    grid->addWidget(box, n, 0);
    grid->addWidget(FRampTHRControls[i], n, 1);
    grid->addWidget(FRampHoldTimeControls[i], n, 2);
  }
  QGroupBox* stop = AddGroup("Stop phase");
  sedDecreaseStepTHR =
      AddSpin(stop, "sedDecreaseStepTHR", "Decrease Step THR:", 1, 10, 5, 1,
              ToQString(FormatMsg("Enter here the throttle steps (%d..%d) to decrease after test is finished.", 1, 10)));
  cbxChartYMinZero = new QCheckBox("Y-Axis Minimum 0", this);
  cbxChartYMinZero->setObjectName("cbxChartYMinZero");
  cbxChartYMinZero->setToolTip("Set Chart Y-Axis Minimum to 0 based");
  // Toggling the box redraws at once, and ChartDrawn then applies the zero minimum or lets it
  // follow the data again.
  connect(cbxChartYMinZero, &QCheckBox::clicked, this, [this] { DrawChart(); });
  static_cast<QGridLayout*>(stop->layout())->addWidget(cbxChartYMinZero, 1, 0, 1, 2);
  FinishLayout("Click here to activate Motor #%1 for testing.");
  Chart()->SetAxisTitles("ms", "rpm");
  SetIniFileName(kIniFileName);
}

// Before Init has created the test there are no samples, so an empty set is returned and the
// chart, CSV and HasTestData hooks still have something to read.
const TNoiseSamples& TfraFcRpmNoise::TestData() const {
  static const TNoiseSamples none;
  return FTest ? FTest->TestData() : none;
}

bool TfraFcRpmNoise::Init(TFlightCtrlIntf& fc) {
  // When the base checks fail no test is created, FTest stays null and btnRunTestClick does
  // nothing.
  if (!InitRun(fc, false)) return false;
  FTest = std::make_unique<TRpmNoiseTest>(fc, StoredMotors());
  SetMotorChoice({true, true, true, true, true, true, true, true});
  return true;
}

// Enables the throttle and hold spin boxes of the 1-based ramp only while its box is checked, so
// an inactive ramp's values cannot be edited.
void TfraFcRpmNoise::cbxActivateRampClick(int ramp) {
  const auto i = static_cast<std::size_t>(ramp - 1);
  const bool on = FRampActivateControls[i]->isChecked();
  FRampTHRControls[i]->setEnabled(on);
  FRampHoldTimeControls[i]->setEnabled(on);
}

void TfraFcRpmNoise::ChartDrawn() {
  // The minimum follows the data unless the person wants the axis from 0.
  if (cbxChartYMinZero->isChecked()) Chart()->AxisY()->setMin(0);
}

TParamValues TfraFcRpmNoise::Values() const {
  TRpmNoiseParams p;
  p.WaitBeforeStart = sedWaitStart->value();
  p.WaitAtFirstRamp = sedWaitAtFirstRamp->value();
  p.DecreaseStepTHR = sedDecreaseStepTHR->value();
  p.ChartYMinZero = cbxChartYMinZero->isChecked();
  p.Motor = SelectedMotor();
  for (std::size_t i = 0; i < p.Ramps.size(); ++i)
    p.Ramps[i] = {FRampActivateControls[i]->isChecked(), FRampTHRControls[i]->value(), FRampHoldTimeControls[i]->value()};
  return ValuesOf(RpmNoiseParamFields(), p);
}

void TfraFcRpmNoise::SetValues(const TParamValues& values) {
  TRpmNoiseParams p;
  ApplyValues(RpmNoiseParamFields(), values, p);
  sedWaitStart->setValue(p.WaitBeforeStart);
  sedWaitAtFirstRamp->setValue(p.WaitAtFirstRamp);
  sedDecreaseStepTHR->setValue(p.DecreaseStepTHR);
  cbxChartYMinZero->setChecked(p.ChartYMinZero);
  for (std::size_t i = 0; i < p.Ramps.size(); ++i) {
    FRampActivateControls[i]->setChecked(p.Ramps[i].Active);
    FRampTHRControls[i]->setValue(p.Ramps[i].THR);
    FRampHoldTimeControls[i]->setValue(p.Ramps[i].HoldTime);
    // setChecked does not emit clicked, so the enabled state of the ramp's spin boxes is synced
    // here by hand.
    cbxActivateRampClick(static_cast<int>(i) + 1);
  }
  // The stored motor number is 1-based and becomes a one-hot choice: Motor 3 sets one[2]; a number
  // outside 1..8 leaves no motor chosen.
  std::array<bool, 8> one{};
  if (p.Motor >= 1 && p.Motor <= 8) one[static_cast<std::size_t>(p.Motor - 1)] = true;
  SetMotorChoice(one);
  // Redraws so a loaded ChartYMinZero takes effect on the chart already shown.
  DrawChart();
}

// The same button starts and stops: a running test only gets a stop request.
void TfraFcRpmNoise::btnRunTestClick() {
  if (!FTest) return;
  if (FTest->Running()) {
    FTest->RequestStop();
    return;
  }
  // The round trip through the field table copies the controls into FRunParams, so ChartData keeps
  // using this run's motor even if the selection changes later.
  ApplyValues(RpmNoiseParamFields(), Values(), FRunParams);
  if (Fc()->IsArmed()) {
    FTest->Run(FRunParams);
    return;
  }
  RunWithControls(*FTest, [this] { FTest->Run(FRunParams); });
}

void ShowRpmNoiseTest(TFlightCtrlIntf& fc) {
  // The frame lives on this stack for the whole modal dialog; a failed Init shows nothing, and the
  // close callback passes canClose to DoOnClose, which decides whether the dialog may close.
  TfraFcRpmNoise frame;
  if (!frame.Init(fc)) return;
  ShowModalDlg(MainForm(), &frame, true, {}, [&frame](QWidget*, bool& canClose) { frame.DoOnClose(canClose); });
}

} // namespace vornix
