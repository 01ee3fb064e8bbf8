// Motor control, motor state and ESC telemetry of the flight-controller
// client, all in plain MSP mode.
#include <algorithm>

#include "base/format.h"
#include "base/interrupt.h"
#include "base/product.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "log/message_log.h"
#include "protocols/flight_ctrl_intf.h"
#include "protocols/operation_scopes.h"

namespace vornix {

namespace {

constexpr std::size_t kTelemetryRecord = 13;
constexpr std::size_t kSensorRecord = 3;
constexpr int kStopAttempts = 3;
constexpr std::int32_t kArduPilotFirstReplyingVersion = 331;

bool ValidMotor(std::uint8_t n) { return n >= 1 && n <= MaxESCSlots; }

std::string MotorValuesText(const TFC_MOTOR& motors) {
  std::string text;
  for (int n = 1; n <= MaxESCSlots; ++n) text += std::to_string(motors[n]) + " ";
  return text;
}

} // namespace

template <class TCommand> bool TFlightCtrlIntf::GuardMotorCommand(TCommand command) {
  try {
    return command();
  } catch (...) {
    // The abort ends the action, but not with motors left at what was sent
    // or what was about to be read.
    if (!FStoppingMotors && FInterfaceConnectedMSP && !FMSP_4way_Active) {
      try {
        StopMotors();
      } catch (...) {
        // The first abort is what the caller gets.
      }
    }
    throw;
  }
}

void TFlightCtrlIntf::SetMotor(std::uint8_t ESCNum, std::uint16_t Value) {
  if (ValidMotor(ESCNum)) FC.FC_SET_MOTOR[ESCNum] = Value;
}

void TFlightCtrlIntf::SetMotors(const TFC_MOTOR& Motors) { FC.FC_SET_MOTOR = Motors; }

void TFlightCtrlIntf::SetMotorsAllActive(std::uint16_t Value) {
  // Every output that drives a motor, not only the first four: a six- or
  // eight-motor craft is moved whole.
  for (int n = 1; n <= MaxESCSlots; ++n)
    if (IsMotorActive(static_cast<std::uint8_t>(n))) FC.FC_SET_MOTOR[n] = Value;
}

std::uint16_t TFlightCtrlIntf::GetMotor(std::uint8_t ESCNum) const { return ValidMotor(ESCNum) ? FC.FC_MOTOR[ESCNum] : 0; }

bool TFlightCtrlIntf::IsMotorActive(std::uint8_t ESCNum) const { return ValidMotor(ESCNum) && FC.FC_MOTOR_ACTIVE[ESCNum]; }

std::uint16_t TFlightCtrlIntf::MotorStopValue() const {
  if (IsFeature3D()) {
    const std::uint16_t neutral = Neutral3d();
    return neutral ? neutral : kDShotNeutral3d;
  }
  const std::uint16_t lowest = MinRunCommand();
  return lowest ? lowest : kDShotStop;
}

bool TFlightCtrlIntf::cmd_MSP_SET_MOTOR() {
  return GuardMotorCommand([this] {
    LogLine("MSP_SET_MOTOR: " + MotorValuesText(FC.FC_SET_MOTOR));
    // The two modes share one line: in passthrough every byte is the ESCs'.
    if (FMSP_4way_Active || !FInterfaceConnectedMSP) {
      LogRedLine(FMSP_4way_Active ? "refused: 4way passthrough active" : "refused: not connected over MSP");
      return false;
    }
    TBytes payload;
    for (int n = 1; n <= MaxESCSlots; ++n) PutMSPdata_u16(payload, FC.FC_SET_MOTOR[n]);
    // A stop's own values do not count: what it owes was owed before.
    if (!FStoppingMotors) {
      FMotorsTouched = true;
      FStopWarned = false;
    }
    bool ok = send_msp(MSP_SET_MOTOR, payload);
    if (ok && !(FC.FC_VARIANT == ARDUPILOT && FFCVersion < kArduPilotFirstReplyingVersion)) {
      TBytes reply;
      ok = recv_msp(MSP_SET_MOTOR, reply);
    }
    if (!ok) MotorCommandFailed();
    return ok;
  });
}

bool TFlightCtrlIntf::cmd_MSP_MOTOR() {
  if (!PortOpen() || FMSP_4way_Active) return false;
  return GuardMotorCommand([this] { return ReadMotors(); });
}

bool TFlightCtrlIntf::ReadMotors() {
  TLogBlock block("MSP_MOTOR");
  TBytes r;
  const bool ok = send_msp(MSP_MOTOR) && recv_msp(MSP_MOTOR, r);
  if (ok) {
    FC.FC_MOTOR = TFC_MOTOR{};
    FC.FC_MOTOR_ACTIVE = TSlotArray<bool>{};
    FC.FC_MOTOR_RUNNING = TSlotArray<bool>{};
    FC.FC_MOTOR_ACTIVE_COUNT = FC.FC_MOTOR_RUNNING_COUNT = 0;
    for (int n = 1; n <= MaxESCSlots; ++n) {
      const std::uint16_t v = GetMSPdata_u16(r, static_cast<std::size_t>(2 * (n - 1)));
      FC.FC_MOTOR[n] = v;
      if (v == 0) continue;
      FC.FC_MOTOR_ACTIVE[n] = true;
      ++FC.FC_MOTOR_ACTIVE_COUNT;
      const bool running = IsFeature3D() ? v != Neutral3d() : v > MinRunCommand();
      if (running) {
        FC.FC_MOTOR_RUNNING[n] = true;
        ++FC.FC_MOTOR_RUNNING_COUNT;
      }
    }
    if (FC.FC_MOTOR_RUNNING_COUNT > 0) FMotorsTouched = true;
    if (LogIsOn()) {
      for (int n = 1; n <= MaxESCSlots; ++n)
        LogLine(FormatMsg("FC_MOTOR#%d %d", n, FC.FC_MOTOR[n]) + (FC.FC_MOTOR_ACTIVE[n] ? " active" : " inactive") +
                (FC.FC_MOTOR_RUNNING[n] ? " RUN" : " stop"));
      LogLine(MotorValuesText(FC.FC_MOTOR));
    }
  }
  block.Close(ok);
  if (!ok) MotorCommandFailed();
  return ok;
}

bool TFlightCtrlIntf::cmd_MSP_MOTOR_TELEMETRY() {
  if (!(FApiVersion > 141 && useDshotTelemetry())) return false;
  TLogBlock block("MSP_MOTOR_TELEMETRY");
  TBytes r;
  bool ok = send_msp(MSP_MOTOR_TELEMETRY) && recv_msp(MSP_MOTOR_TELEMETRY, r);
  // Every record the reply announces must be there before any is taken.
  const std::size_t count = GetMSPdata_u8(r, 0);
  if (ok && r.size() < 1 + count * kTelemetryRecord) {
    LogRedLine(FormatMsg("wrong payload length %d for %d motors", r.size(), count));
    ok = false;
  }
  if (ok) {
    FC.FC_MotorCount = static_cast<std::uint8_t>(count);
    FCumulativRPM = 0;
    for (std::size_t m = 1; m <= std::min<std::size_t>(count, MaxESCSlots); ++m) {
      const std::size_t at = 1 + (m - 1) * kTelemetryRecord;
      TFC_ESC_Tlm& t = FC.FC_ESC_TLM_Data[static_cast<int>(m)];
      t.RPM = GetMSPdata_u32(r, at);
      t.IVP = GetMSPdata_u16(r, at + 4);
      t.TEMP = GetMSPdata_u8(r, at + 6);
      t.VOLT = GetMSPdata_u16(r, at + 7);
      t.CUR = GetMSPdata_u16(r, at + 9);
      t.CONS = GetMSPdata_u16(r, at + 11);
      FCumulativRPM += t.RPM;
      if (LogIsOn())
        LogLine(FormatMsg("ESC#%d %drpm %dc %d.%.2dV %d.%.2dA %dmAh", m, t.RPM, t.TEMP, t.VOLT / 100, t.VOLT % 100, t.CUR / 100,
                          t.CUR % 100, t.CONS));
    }
  }
  block.Close(ok);
  if (!ok) MotorCommandFailed();
  return ok;
}

bool TFlightCtrlIntf::cmd_MSP_ESC_SENSOR_DATA() {
  if (!useESCSensor()) return false;
  FC.FC_MotorCount = 0;
  TLogBlock block("MSP_ESC_SENSOR_DATA");
  TBytes r;
  bool ok = send_msp(MSP_ESC_SENSOR_DATA) && recv_msp(MSP_ESC_SENSOR_DATA, r);
  const std::size_t count = GetMSPdata_u8(r, 0);
  if (ok && r.size() < 1 + count * kSensorRecord) {
    LogRedLine(FormatMsg("wrong payload length %d for %d motors", r.size(), count));
    ok = false;
  }
  if (ok) {
    FC.FC_MotorCount = static_cast<std::uint8_t>(count);
    FCumulativRPM = 0;
    for (std::size_t m = 1; m <= std::min<std::size_t>(count, MaxESCSlots); ++m) {
      const std::size_t at = 1 + (m - 1) * kSensorRecord;
      TFC_ESC_Tlm& t = FC.FC_ESC_TLM_Data[static_cast<int>(m)];
      t.TEMP = GetMSPdata_u8(r, at);
      const std::uint32_t erpm100 = GetMSPdata_u16(r, at + 1);
      t.RPM = FC.FC_MotorPoleCount ? erpm100 * 200 / FC.FC_MotorPoleCount : erpm100 * 100;
      FCumulativRPM += t.RPM;
      if (LogIsOn()) LogLine(FormatMsg("ESC#%d %dc %drpm", m, t.TEMP, t.RPM));
    }
  } else {
    for (auto& t : FC.FC_ESC_TLM_Data) t.TEMP = 0, t.RPM = 0;
  }
  block.Close(ok);
  if (!ok) MotorCommandFailed();
  return ok;
}

bool TFlightCtrlIntf::cmd_MSP_CheckMotorStopped(bool& IsMotorStopped, bool WarnMotorIsRunning) {
  LogLine("cmd_MSP_CheckMotorStopped");
  LogIndent();
  const bool statusKnown = cmd_MSP_STATUS();
  if (statusKnown) {
    LogText("Armed state: ");
    if (IsArmed()) LogRed("ARMED");
    else LogGreen("disarmed");
    LogEndLine();
  }
  cmd_MSP_3D();
  bool motorsKnown = false;
  if (cmd_MSP_MISC() || cmd_MSP_MOTOR_CONFIG()) motorsKnown = cmd_MSP_MOTOR();
  if (motorsKnown) {
    LogText("Motor state: ");
    if (FC.FC_MOTOR_RUNNING_COUNT > 0) LogRed(FormatMsg("%d motors RUNNING, ", FC.FC_MOTOR_RUNNING_COUNT));
    else LogGreen("all stopped, ");
    if (FC.FC_MOTOR_ACTIVE_COUNT > 0) LogText(FormatMsg("%d motors ACTIVE", FC.FC_MOTOR_ACTIVE_COUNT));
    else LogRed(FormatMsg("%d motors ACTIVE", FC.FC_MOTOR_ACTIVE_COUNT));
    LogEndLine();
  }
  IsMotorStopped = statusKnown && motorsKnown && FC.FC_MOTOR_RUNNING_COUNT == 0 && !IsArmed();
  LogOutdent();
  LogResult(!motorsKnown                    ? "Motor unchecked"
            : FC.FC_MOTOR_RUNNING_COUNT > 0 ? "RUNNING"
                                            : "stopped",
            motorsKnown && FC.FC_MOTOR_RUNNING_COUNT == 0 ? clGreen : clRed);
  LogResult(!statusKnown ? "Arming unchecked" : IsArmed() ? "ARMED" : "disarmed", statusKnown && !IsArmed() ? clGreen : clRed);
  if (WarnMotorIsRunning && !IsMotorStopped) {
    const bool running = motorsKnown && FC.FC_MOTOR_RUNNING_COUNT > 0;
    if (statusKnown && IsArmed()) {
      ShowError("Initialization of flight controller denied!\\nPlease check all motors are disarmed!");
    } else if (running && IsFeature3D() && FApiVersion < 114) {
      ShowError(FormatMsg("Initialization of flight controller denied!\\n\\nFound %s %s with API ver %s in 3D mode which\\n"
                          "does not support check of running motors with %s\\nPlease update %s to a newer revision!",
                          VariantName(), FCVersionStr(), FApiVersionStr, ProductName(), VariantName()));
    } else if (running) {
      ShowError("Initialization of flight controller denied!\\nPlease check all motors are stopped!");
    } else {
      ShowError("Initialization of flight controller denied!\\nPlease check all motors are stopped and disarmed!");
    }
  }
  return statusKnown && motorsKnown;
}

void TFlightCtrlIntf::MotorCommandFailed() {
  if (FStoppingMotors) return;
  LogRedLine("Motor command failed: stopping all motors");
  if (FMSP_4way_Active) return;
  if (PortOpen()) ClearRecvBuffer(2048);
  StopMotors();
}

bool TFlightCtrlIntf::StopMotors() { return StopOrRestore(nullptr); }

bool TFlightCtrlIntf::RestoreMotors(const TFC_MOTOR& Motors) { return StopOrRestore(&Motors); }

void TFlightCtrlIntf::ReadStopValues() {
  // The stop value depends on the motor protocol, 3D mode and the lowest
  // command; a connection that has not read them yet reads them now.
  if (FStopValuesRead) return;
  // The connect has read it already, unless the controller did not answer then.
  if (!FAdvancedConfigRead) cmd_MSP_ADVANCED_CONFIG();
  cmd_MSP_3D();
  if (!cmd_MSP_MISC()) cmd_MSP_MOTOR_CONFIG();
  FStopValuesRead = true;
}

bool TFlightCtrlIntf::StopOrRestore(const TFC_MOTOR* target) {
  if (FStoppingMotors || FMSP_4way_Active) return false;
  if (!FInterfaceConnectedMSP) {
    // The link was given up before the motors were stopped.
    if (FMotorsTouched) ReportStopUnconfirmed();
    return false;
  }
  // A write error closed the line; the motors still turn at what was sent.
  if (!PortOpen() && !(FMotorsTouched && ReopenForStop())) {
    if (FMotorsTouched) ReportStopUnconfirmed();
    return false;
  }
  FStoppingMotors = true;
  // Also when an abort ends it: a flag left set would keep every later stop
  // from running.
  struct TStopping {
    bool& Flag;
    ~TStopping() { Flag = false; }
  } stopping{FStoppingMotors};
  // A request to end the run waits until the motors were told to stop.
  TInterruptHold hold;
  bool stopped = false;
  try {
    stopped = StopAttempts(target);
  } catch (...) {
    // An abort cut the stop short: it is sent once more on the way out.
    try {
      stopped = StopAttempts(target);
    } catch (...) {
      stopped = false;
    }
    if (!stopped && FMotorsTouched) ReportStopUnconfirmed();
    throw;
  }
  if (stopped) {
    FMotorsTouched = false;
    FStopWarned = false;
  } else if (FMotorsTouched) ReportStopUnconfirmed();
  return stopped;
}

bool TFlightCtrlIntf::StopAttempts(const TFC_MOTOR* target) {
  TLogBlock block(target ? "Restore motors" : "Stop all motors");
  ReadStopValues();
  TFC_MOTOR values;
  if (target) {
    values = *target;
  } else {
    const std::uint16_t stop = MotorStopValue();
    for (int n = 1; n <= MaxESCSlots; ++n) values[n] = stop;
  }
  bool stopped = false;
  for (int attempt = 0; attempt < kStopAttempts && !stopped && PortOpen(); ++attempt) {
    // After a failure the line may still hold an answer meant for another
    // request.
    if (attempt > 0) ClearRecvBuffer(2048);
    FC.FC_SET_MOTOR = values;
    cmd_MSP_SET_MOTOR();
    stopped = cmd_MSP_MOTOR() && FC.FC_MOTOR_RUNNING_COUNT == 0;
  }
  return block.Close(stopped);
}

bool TFlightCtrlIntf::ReopenForStop() {
  LogLine("Reopen port to stop the motors");
  FComPort->HideErrorsTmp = true;
  const bool opened = FComPort->Open(false);
  FComPort->HideErrorsTmp = false;
  return opened;
}

void TFlightCtrlIntf::ReportStopUnconfirmed() {
  LogRedLine("Motor stop NOT confirmed: motors may still be running!");
  // Once for each time motors were driven: every later stop that fails says
  // nothing new.
  if (FStopWarned) return;
  FStopWarned = true;
  ShowWarning(kMotorsMayRunText);
}

} // namespace vornix
