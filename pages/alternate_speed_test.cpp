/*
 * Builds the alternate speed test page from two groups of spin boxes: a start phase (wait, ramp
 * target, settle time) and a loop phase (two step targets with settle times and a loop count).
 * Init prepares it for one flight controller. It seeds the three throttle boxes from the stored
 * motor values, relabels them for PWM controllers and picks the settings file before creating the
 * test object. Values and SetValues move the boxes to and from TAltSpeedParams through the shared
 * field list. The run button either stops a running test or snapshots the parameters and starts
 * one.
 */
#include "pages/alternate_speed_test.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include "app/dialog_host.h"
#include "app/main_form.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

TfraAlternateSpeedTest::TfraAlternateSpeedTest(QWidget* parent)
    : TfraMotorRunFrame("Alternate_Speed_Test", TMotorChoice::Several, false, parent) {
  QGroupBox* start = AddGroup("Start phase");
  sedWaitStart = AddSpin(start, "sedWaitStart", "Wait before Start sec:", 0, 100, 2, 1, {});
  sedRampToTHR = AddSpin(start, "sedRampToTHR", "Ramp to THR:", 800, 2200, 1000, 10, {});
  sedWaitAtRamp = AddSpin(start, "sedWaitAtRamp", "Settle time ms:", 0, 10000, 500, 10, {});
  QGroupBox* loop = AddGroup("Loop phase");
  sedStep1ToTHR = AddSpin(loop, "sedStep1ToTHR", "Step1 to THR:", 800, 2200, 1000, 1, {});
  sedStep1SettleTime = AddSpin(loop, "sedStep1SettleTime", "Step1 Settle time ms:", 1, 100000, 250, 10, {});
  sedStep2ToTHR = AddSpin(loop, "sedStep2ToTHR", "Step2 to THR:", 800, 2200, 1000, 10, {});
  sedStep2SettleTime = AddSpin(loop, "sedStep2SettleTime", "Step2 Settle time ms:", 1, 100000, 250, 10, {});
  sedLoopCount = AddSpin(loop, "sedLoopCount", "Loop count:", 1, 10000, 5, 1, {});
  FinishLayout("Click here to activate or deactivate Motor #%1 for testing.");
}

bool TfraAlternateSpeedTest::Init(TFlightCtrlIntf& fc) {
  // When InitRun reports false, Init returns at once, so no test object is created and the page is
  // not shown.
  if (!InitRun(fc, true)) return false;
  int sum = 0, count = 0;
  // Motors are indexed 1 to 8 and a zero counts as no stored value. For example, 1100, 0 and 1201
  // give sum 2301 and count 2, so the integer average is 1150.
  for (int n = 1; n <= 8; ++n)
    if (StoredMotors()[n] != 0) sum += StoredMotors()[n], ++count;
  // Without a stored value there is nothing to swing around.
  if (count == 0) return false;
  const int average = sum / count;
  // Only labels ending in "to THR:" change, and only their last "THR" is replaced, so "Ramp to
  // THR:" becomes "Ramp to PPM:".
  if (!fc.IsDShot()) {
    // PWM ESCs take pulse widths, not throttle values.
    for (QLabel* label : findChildren<QLabel*>())
      if (label->text().endsWith("to THR:")) label->setText(label->text().replace(label->text().lastIndexOf("THR"), 3, "PPM"));
  }
  // The average is written before the settings list is loaded.
  for (QSpinBox* spin : {sedRampToTHR, sedStep1ToTHR, sedStep2ToTHR}) spin->setValue(average);
  SetIniFileName(fc.IsFeature3D() ? "AltSpeedTest3D.ini" : "AltSpeedTest.ini");
  LoadSettingsList();
  // FTest is created last, so after a failed Init it stays empty and the run button does nothing.
  FTest = std::make_unique<TAltSpeedTest>(fc, StoredMotors());
  return true;
}

TParamValues TfraAlternateSpeedTest::Values() const {
  TAltSpeedParams p;
  p.WaitBeforeStart = sedWaitStart->value();
  p.RampToTHR = sedRampToTHR->value();
  p.WaitAtRamp = sedWaitAtRamp->value();
  p.Step1ToTHR = sedStep1ToTHR->value();
  p.Step1SettleTime = sedStep1SettleTime->value();
  p.Step2ToTHR = sedStep2ToTHR->value();
  p.Step2SettleTime = sedStep2SettleTime->value();
  p.LoopCount = sedLoopCount->value();
  p.Motors = TickedMotors();
  return ValuesOf(AltSpeedParamFields(), p);
}

void TfraAlternateSpeedTest::SetValues(const TParamValues& values) {
  TAltSpeedParams p;
  ApplyValues(AltSpeedParamFields(), values, p);
  sedWaitStart->setValue(p.WaitBeforeStart);
  sedRampToTHR->setValue(p.RampToTHR);
  sedWaitAtRamp->setValue(p.WaitAtRamp);
  sedStep1ToTHR->setValue(p.Step1ToTHR);
  sedStep1SettleTime->setValue(p.Step1SettleTime);
  sedStep2ToTHR->setValue(p.Step2ToTHR);
  sedStep2SettleTime->setValue(p.Step2SettleTime);
  sedLoopCount->setValue(p.LoopCount);
  SetMotorChoice(p.Motors);
}

void TfraAlternateSpeedTest::btnRunTestClick() {
  if (!FTest) return;
  // A second click while a test runs only requests a stop and does not wait for it.
  if (FTest->Running()) {
    FTest->RequestStop();
    return;
  }
  // The parameters are copied into the member FRunParams before the armed check, and the run
  // lambda reads that member rather than the live boxes.
  ApplyValues(AltSpeedParamFields(), Values(), FRunParams);
  // If the controller is armed, the click returns without running the test or giving any message.
  if (Fc()->IsArmed()) return;
  RunWithControls(*FTest, [this] { FTest->Run(FRunParams); });
}

void ShowAlternateSpeedTest(TFlightCtrlIntf& fc) {
  TfraAlternateSpeedTest frame;
  if (!frame.Init(fc)) return;
  // The frame lives on this stack and the close handler captures it by reference, so the dialog
  // must be modal.
  ShowModalDlg(MainForm(), &frame, false, {}, [&frame](QWidget*, bool& canClose) { frame.DoOnClose(canClose); });
}

} // namespace vornix
