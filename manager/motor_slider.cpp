/*
 * Keeps one motor slider's PPM value, with position 0 at the top. A new value from a slider move
 * or from a controller report is taken only when it differs from the held value by more than one,
 * or when it lands on either end.
 */
#include "manager/motor_slider.h"

#include <cstdlib>

namespace vornix {

void TMotorSliderRules::Init(int MinCommand, int MaxThrottle) {
  FMinCommand = MinCommand;
  FMaxThrottle = MaxThrottle;
}

bool TMotorSliderRules::Differs(int value) const {
  return std::abs(value - FValuePPM) > 1 || value == FMinCommand || value == FMaxThrottle;
}

bool TMotorSliderRules::Moved(int position) {
  const int value = PositionToValue(position);
  if (!Differs(value)) return false;
  FValuePPM = value;
  return true;
}

bool TMotorSliderRules::Reported(int NewValue) {
  // Zero or negative reports always pass; anything below MinCommand is stored as 0.
  if (!Differs(NewValue) && NewValue > 0) return false;
  FValuePPM = NewValue <= 0 || NewValue < FMinCommand ? 0 : NewValue;
  return true;
}

} // namespace vornix
