#pragma once

#include <memory>

#include "manager/alt_speed_test.h"
#include "pages/motor_run_frame.h"

namespace vornix {

// The alternate speed test window: the ticked motors back and forth between
// two throttle values; nothing is recorded. The run itself is
// TAltSpeedTest; 3D controllers keep their own parameter sets.
class TfraAlternateSpeedTest final : public TfraMotorRunFrame {
  Q_OBJECT

public:
  explicit TfraAlternateSpeedTest(QWidget* parent = nullptr);

  // The checks, the warning and a stored motor value; false: the window
  // does not open.
  bool Init(TFlightCtrlIntf& fc);

protected:
  TMotorRun* Run() const override { return FTest.get(); }
  std::vector<TParamSpec> Specs() const override { return SpecsOf(AltSpeedParamFields()); }
  TParamValues Values() const override;
  void SetValues(const TParamValues& values) override;
  void btnRunTestClick() override;

private:
  std::unique_ptr<TAltSpeedTest> FTest;
  TAltSpeedParams FRunParams;
  QSpinBox *sedRampToTHR, *sedWaitAtRamp, *sedStep1ToTHR, *sedStep1SettleTime, *sedStep2ToTHR, *sedStep2SettleTime,
      *sedLoopCount;
};

void ShowAlternateSpeedTest(TFlightCtrlIntf& fc);

} // namespace vornix
