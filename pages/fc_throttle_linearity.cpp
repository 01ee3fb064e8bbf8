/*
 * Builds and drives the throttle linearity test window on TfraMotorRunFrame. The constructor lays
 * out the start and test groups and the chart. Init creates the TLinearityTest after the base
 * checks pass and seeds the startup ramp. Values and SetValues carry eight spin box settings and
 * the motor choice between the controls and a TLinearityParams through LinearityParamFields. The
 * run button stops a running test, or copies the settings into FRunParams before starting one.
 * ShowThrottleLinearityTest shows the frame as a modal dialog.
 */
#include "pages/fc_throttle_linearity.h"

#include <QSpinBox>

#include "app/dialog_host.h"
#include "app/main_form.h"
#include "app/qt_text.h"
#include "base/format.h"
#include "pages/test_chart.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix {

TfraFCThrottleLinearity::TfraFCThrottleLinearity(QWidget* parent)
    : TfraMotorRunFrame("Trottle_Linearity_Test", TMotorChoice::One, true, parent) {
  QGroupBox* start = AddGroup("Start phase");
  sedWaitStart = AddSpin(start, "sedWaitStart", "Wait before Start sec:", 0, 100, 2, 1,
                         "Enter here the wait time in seconds befor test starts.");
  // The default of 1000 is replaced by the controller's minimum throttle in Init.
  sedRampToTHR = AddSpin(start, "sedRampToTHR", "Ramp to THR:", 1000, 2000, 1000, 10,
                         "Enter here the throttle value for motor startup ramp. ");
  sedWaitAtRamp = AddSpin(start, "sedWaitAtRamp", "Settle time ms:", 0, 10000, 1000, 100,
                          "Enter here the wait time in ms at startup active ramp before recording of values starts.\nTime "
                          "span should be appropriate to let the motor start and settle rpm at the startup ramp.");
  QGroupBox* test = AddGroup("Test phase");
  sedStepWidthTHR = AddSpin(test, "sedStepWidthTHR", "Increase Step THR:", 1, 100, 1, 1,
                            "Enter here the throttle value to increase with each step.");
  sedStepSettleTime = AddSpin(test, "sedStepSettleTime", "Step Settle time ms:", 1, 10000, 20, 1,
                              "Enter here the time span to settle motor rpm after each increase step.");
  sedMaxTHR = AddSpin(test, "sedMaxTHR", "Max THR:", 1000, 2000, 2000, 10, "Enter here the maximum throttle value to increase to.");
  sedAverageCnt = AddSpin(test, "sedAverageCnt", "Average Count:", 1, 500, 1, 1,
                          "Enter here the count of values to compute average from (1 = no averaging).");
  sedDecreaseStepTHR =
      AddSpin(test, "sedDecreaseStepTHR", "Decrease Step THR:", 1, 10, 5, 1,
              ToQString(FormatMsg("Enter here the throttle steps (%d..%d) to decrease after test is finished.", 1, 10)));
  FinishLayout("Click here to activate Motor #%1 for testing.");
  Chart()->SetAxisTitles("throttle", "rpm");
  SetIniFileName(kIniFileName);
}

// Before Init has created the test this returns an empty set, so HasTestData, the chart and the
// CSV hooks still have something to read.
const TTestDataArray& TfraFCThrottleLinearity::TestData() const {
  static const TTestDataArray none;
  return FTest ? FTest->TestData() : none;
}

bool TfraFCThrottleLinearity::Init(TFlightCtrlIntf& fc) {
  // When the base checks fail FTest stays null and btnRunTestClick does nothing.
  if (!InitRun(fc, false)) return false;
  FTest = std::make_unique<TLinearityTest>(fc, StoredMotors());
  // The spin box range is 1000..2000, so QSpinBox clamps a minimum throttle outside it to the
  // nearer bound.
  sedRampToTHR->setValue(fc.Minthrottle());
  // The first active output.
  SetMotorChoice({true, true, true, true, true, true, true, true});
  return true;
}

TParamValues TfraFCThrottleLinearity::Values() const {
  TLinearityParams p;
  p.WaitBeforeStart = sedWaitStart->value();
  p.RampToTHR = sedRampToTHR->value();
  p.WaitAtRamp = sedWaitAtRamp->value();
  p.StepWidthTHR = sedStepWidthTHR->value();
  p.StepSettleTime = sedStepSettleTime->value();
  p.MaxTHR = sedMaxTHR->value();
  p.AverageCount = sedAverageCnt->value();
  p.DecreaseStepTHR = sedDecreaseStepTHR->value();
  p.Motor = SelectedMotor();
  return ValuesOf(LinearityParamFields(), p);
}

void TfraFCThrottleLinearity::SetValues(const TParamValues& values) {
  TLinearityParams p;
  ApplyValues(LinearityParamFields(), values, p);
  sedWaitStart->setValue(p.WaitBeforeStart);
  sedRampToTHR->setValue(p.RampToTHR);
  sedWaitAtRamp->setValue(p.WaitAtRamp);
  sedStepWidthTHR->setValue(p.StepWidthTHR);
  sedStepSettleTime->setValue(p.StepSettleTime);
  sedMaxTHR->setValue(p.MaxTHR);
  sedAverageCnt->setValue(p.AverageCount);
  sedDecreaseStepTHR->setValue(p.DecreaseStepTHR);
  // The stored motor number is 1-based and becomes a one-hot choice: Motor 2 sets one[1]; 0 or
  // anything above 8 leaves no motor chosen.
  std::array<bool, 8> one{};
  if (p.Motor >= 1 && p.Motor <= 8) one[static_cast<std::size_t>(p.Motor - 1)] = true;
  SetMotorChoice(one);
}

// The same button starts and stops: a running test only gets a stop request.
void TfraFCThrottleLinearity::btnRunTestClick() {
  if (!FTest) return;
  if (FTest->Running()) {
    FTest->RequestStop();
    return;
  }
  // The snapshot in FRunParams is what LinearityChart draws against, so later edits to the
  // controls do not change the chart of this run.
  ApplyValues(LinearityParamFields(), Values(), FRunParams);
  if (Fc()->IsArmed()) {
    // An armed controller runs nothing; the window stays as it is.
    FTest->Run(FRunParams);
    return;
  }
  RunWithControls(*FTest, [this] { FTest->Run(FRunParams); });
}

void ShowThrottleLinearityTest(TFlightCtrlIntf& fc) {
  // The frame lives on this stack for the whole modal dialog; a failed Init shows nothing, and the
  // close callback passes canClose to DoOnClose.
  TfraFCThrottleLinearity frame;
  if (!frame.Init(fc)) return;
  ShowModalDlg(MainForm(), &frame, true, {}, [&frame](QWidget*, bool& canClose) { frame.DoOnClose(canClose); });
}

} // namespace vornix
