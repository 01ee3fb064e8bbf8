/*
 * Declares the RPM noise test frame, which plugs into TfraMotorRunFrame by overriding its hooks
 * for the run object, the parameter specs and values, the run button, the chart and the CSV
 * export, all fed from the owned TRpmNoiseTest and the settings of its last start.
 */
#pragma once

#include <array>
#include <memory>

#include "manager/rpm_noise_test.h"
#include "pages/motor_run_frame.h"

namespace vornix {

// The RPM noise test window: one motor held at up to five throttle levels,
// its telemetry RPM over time. The run itself is TRpmNoiseTest.
class TfraFcRpmNoise final : public TfraMotorRunFrame {
  Q_OBJECT

public:
  static constexpr const char* kIniFileName = "RpmNoiseTest.ini";

  explicit TfraFcRpmNoise(QWidget* parent = nullptr);

  bool Init(TFlightCtrlIntf& fc);
  const TNoiseSamples& TestData() const;

protected:
  TMotorRun* Run() const override { return FTest.get(); }
  std::vector<TParamSpec> Specs() const override { return SpecsOf(RpmNoiseParamFields()); }
  TParamValues Values() const override;
  void SetValues(const TParamValues& values) override;
  void btnRunTestClick() override;
  // Uses the motor of the last started run from FRunParams, not the motor selected now.
  TTestChartData ChartData() const override { return RpmNoiseChart(TestData(), FRunParams.Motor); }
  void ChartDrawn() override;
  bool HasTestData() const override { return !TestData().empty(); }
  std::string CsvText() const override { return RpmNoiseCsv(TestData()); }
  std::string CsvTestName() const override { return "RpmNoiseTest"; }

private:
  void cbxActivateRampClick(int ramp);

  // Null until Init succeeds; Run() returns null until then as well.
  std::unique_ptr<TRpmNoiseTest> FTest;
  // The settings copied from the controls when the last run started.
  TRpmNoiseParams FRunParams;
  QSpinBox *sedWaitAtFirstRamp, *sedDecreaseStepTHR;
  // Indexed by ramp number minus 1 and filled in the constructor.
  std::array<QCheckBox*, TRpmNoiseParams::kRamps> FRampActivateControls{};
  std::array<QSpinBox*, TRpmNoiseParams::kRamps> FRampTHRControls{};
  std::array<QSpinBox*, TRpmNoiseParams::kRamps> FRampHoldTimeControls{};
  QCheckBox* cbxChartYMinZero;
};

void ShowRpmNoiseTest(TFlightCtrlIntf& fc);

} // namespace vornix
