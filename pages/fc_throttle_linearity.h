#pragma once

#include <memory>

#include "manager/linearity_test.h"
#include "pages/motor_run_frame.h"

namespace vornix {

// The throttle linearity test window: one motor up a staircase of throttle
// values, its RPM against the throttle beside the ideal straight line. The
// run itself is TLinearityTest.
class TfraFCThrottleLinearity final : public TfraMotorRunFrame {
  Q_OBJECT

public:
  static constexpr const char* kIniFileName = "ThrottleLinearityTest.ini";

  explicit TfraFCThrottleLinearity(QWidget* parent = nullptr);

  // The checks and the warning; false: the window does not open.
  bool Init(TFlightCtrlIntf& fc);
  const TTestDataArray& TestData() const;

protected:
  TMotorRun* Run() const override { return FTest.get(); }
  std::vector<TParamSpec> Specs() const override { return SpecsOf(LinearityParamFields()); }
  TParamValues Values() const override;
  void SetValues(const TParamValues& values) override;
  void btnRunTestClick() override;
  TTestChartData ChartData() const override { return LinearityChart(TestData(), FRunParams); }
  bool HasTestData() const override { return !TestData().empty(); }
  std::string CsvText() const override { return LinearityCsv(TestData()); }
  std::string CsvTestName() const override { return "ThrottleLinearityTest"; }

private:
  std::unique_ptr<TLinearityTest> FTest;
  TLinearityParams FRunParams;
  QSpinBox *sedRampToTHR, *sedWaitAtRamp, *sedStepWidthTHR, *sedStepSettleTime, *sedMaxTHR, *sedAverageCnt, *sedDecreaseStepTHR;
};

// Opens the window over the motor page when the checks pass.
void ShowThrottleLinearityTest(TFlightCtrlIntf& fc);

} // namespace vornix
