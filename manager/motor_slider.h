#pragma once

namespace vornix {

// The value rules of one motor slider: a vertical track whose top (position
// 0) is the highest value. A move of one step is noise from the hand and is
// not sent; the two ends always are. Values the controller reports are
// followed the same way, and a value below the range marks an output that
// drives no motor.
class TMotorSliderRules {
public:
  void Init(int MinCommand, int MaxThrottle);
  int MinCommand() const { return FMinCommand; }
  int MaxThrottle() const { return FMaxThrottle; }
  int ThrottleRange() const { return FMaxThrottle - FMinCommand; }
  // 0: no value, the output is inactive.
  int ValuePPM() const { return FValuePPM; }

  int PositionToValue(int position) const { return ThrottleRange() + FMinCommand - position; }
  int ValueToPosition(int value) const { return ThrottleRange() + FMinCommand - value; }
  // The person moved the slider: true when the value was taken and is to be
  // sent.
  bool Moved(int position);
  // The controller reported a value: true when the slider is to follow
  // (ValuePPM then holds it, 0 for an inactive output).
  bool Reported(int NewValue);

private:
  bool Differs(int value) const;

  int FMinCommand = 0;
  int FMaxThrottle = 2000;
  int FValuePPM = 0;
};

} // namespace vornix
