// vornix motors: the state of a flight controller's motors, a stop, and the
// measured motor tests with the same runs as the window.
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/app_folders.h"
#include "base/format.h"
#include "base/ini_file.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/stop_signals.h"
#include "manager/alt_speed_test.h"
#include "manager/linearity_test.h"
#include "manager/motor_test_session.h"
#include "manager/rpm_noise_test.h"
#include "protocols/flight_ctrl_intf.h"

namespace vornix::cli {

namespace {

constexpr const char* kMotorsUsage = "motors status|stop|linearity|noise|alt [--set NAME] [--param KEY=VALUE ...] "
                                     "[--motor N | --motors LIST] [--csv FILE]";

// Motor 0 means --motor was not given, since the option takes only 1 to 8. Params holds the raw
// KEY=VALUE texts, which are checked only in TestParams.
struct TMotorsArgs {
  std::string Set;
  std::vector<std::string> Params;
  int Motor = 0;
  std::string Motors;
  std::string Csv;
};

TOptionRows MotorsOptions(TMotorsArgs& a) {
  return {
      {{"--set"}, "NAME", "start from the parameter set NAME that the test's window stored", TextValue(a.Set)},
      {{"--param"},
       "KEY=VALUE",
       "one parameter by its key in the parameter sets (MaxTHR=1500, RampHoldTime2=3000, Motor3=1), repeatable",
       [&a](const std::string& v, std::string&) {
         // Each --param is kept as given and accepted here; an unknown key or a bad value is
         // reported later by TestParams.
         a.Params.push_back(v);
         return true;
       }},
      {{"--motor"}, "N", "the motor of linearity and noise, 1..8 (default: the set's, else the first active)", WholeValue(1, 8, a.Motor)},
      {{"--motors"}, "LIST", "the motors of alt: 1,3 or 2-4 or all", TextValue(a.Motors)},
      {{"--csv"}, "FILE", "save the measured data as the window's Export Data does", TextValue(a.Csv)},
  };
}

// Always returns kExitUsage, so callers can return its result directly.
int Usage(TCliContext& context, const std::string& problem) {
  context.Err << "vornix: motors: " << problem << " (" << kMotorsUsage << ")\n";
  return kExitUsage;
}

// The parameters of a test: the defaults, then the set, then each --param.
template <class P>
int TestParams(TCliContext& context, const TMotorsArgs& a, const std::string& iniName, const std::vector<TParamField<P>>& fields,
               P& params) {
  // Returns 0 when all values apply, so callers write if (int code = ...) return code. Errors are
  // printed here.
  const std::vector<TParamSpec> specs = SpecsOf(fields);
  TParamValues values = ValuesOf(fields, params);
  if (!a.Set.empty()) {
    TTestParamSets sets(AppFolders().SettingsFolder + iniName, specs);
    // A set missing from the window's ini file in the settings folder is a failure, not a usage
    // error.
    if (!sets.Restore(a.Set, values)) {
      context.Err << "vornix: motors: " << TerminalSafeText(FormatMsg("Section: \"%s\" not found.", a.Set)) << "\n";
      return kExitFailed;
    }
  }
  for (const std::string& param : a.Params) {
    const auto eq = param.find('=');
    const std::string key = param.substr(0, eq);
    const TParamSpec* spec = nullptr;
    for (const auto& s : specs)
      if (s.Key == key) spec = &s;
    int value = 0;
    // A --param without "=" keeps the whole text as its key and is reported as unknown: "MaxTHR"
    // gives unknown parameter "MaxTHR".
    if (eq == std::string::npos || !spec) return Usage(context, "unknown parameter \"" + TerminalSafeText(key) + "\"");
    if (!ParseParamValue(*spec, param.substr(eq + 1), value))
      return Usage(context, FormatMsg("%s takes a whole number from %d to %d", key, spec->Min, spec->Max));
    // A later --param for the same key overrides an earlier one as well as the set's value.
    values[key] = value;
  }
  // params change only once every --param has parsed; an error returns before this.
  ApplyValues(fields, values, params);
  return kExitOk;
}

int WriteCsv(TCliContext& context, const std::string& path, const std::string& text) {
  // An empty path means no --csv was given, which counts as success.
  if (path.empty() || WriteFileAtomically(path, text)) return kExitOk;
  context.Err << "vornix: motors: unable to write \"" << TerminalSafeText(path) << "\"\n";
  return kExitFailed;
}

// The end of a run as the exit code; a signal ends the command as an
// interrupted one once the motors are back.
int RunEnd(TCliContext& context, TMotorRunEnd how) {
  // A pending signal throws before the run's end is looked at, even for Done, so the command ends
  // as interrupted and RunMotorsCommand's handler puts the motors back again.
  if (const int signal = InterruptSignal()) throw EInterrupted(signal);
  switch (how) {
  case TMotorRunEnd::Done: return kExitOk;
  // A test stopped without a signal also exits as interrupted.
  case TMotorRunEnd::Stopped: return kExitInterrupted;
  case TMotorRunEnd::NotStarted: context.Err << "vornix: motors: the flight controller is armed, or no motor was chosen\n"; break;
  case TMotorRunEnd::Failed: context.Err << "vornix: motors: the test failed\n"; break;
  }
  return kExitFailed;
}

nlohmann::json StatusJson(TFlightCtrlIntf& fc, bool telemetry) {
  nlohmann::json motors = nlohmann::json::array();
  // Every slot from 1 to MaxESCSlots is listed, indexed by motor number. rpm is added only for
  // slots up to MotorCount, and only when telemetry was read.
  for (int n = 1; n <= MaxESCSlots; ++n) {
    const auto m = static_cast<std::uint8_t>(n);
    nlohmann::json motor = {{"motor", n}, {"value", fc.GetMotor(m)}, {"active", fc.IsMotorActive(m)},
                            {"running", fc.Reported().FC_MOTOR_RUNNING[n]}};
    if (telemetry && n <= fc.MotorCount()) motor["rpm"] = fc.GetESCTlmData()[n].RPM;
    motors.push_back(motor);
  }
  return {{"armed", fc.IsArmed()}, {"3d", fc.IsFeature3D()}, {"motors", motors}};
}

int Status(TCliContext& context, TFlightCtrlIntf& fc) {
  bool stopped = false;
  // The motors' report must succeed before any motor value is shown.
  if (!fc.cmd_MSP_CheckMotorStopped(stopped, false)) {
    context.Err << "vornix: motors: the flight controller did not report its motors\n";
    return kExitFailed;
  }
  // ESC sensor data is asked for only when motor telemetry fails; either one is enough for rpm.
  const bool telemetry = fc.cmd_MSP_MOTOR_TELEMETRY() || fc.cmd_MSP_ESC_SENSOR_DATA();
  const nlohmann::json doc = StatusJson(fc, telemetry);
  if (context.Options.Json) {
    context.Json.Put(doc);
    return kExitOk;
  }
  context.Out << (fc.IsArmed() ? "armed" : "disarmed") << (fc.IsFeature3D() ? ", 3D" : "") << "\n";
  for (const auto& m : doc["motors"]) {
    // The text lists active motors only; the JSON lists all of them.
    if (!m["active"].get<bool>()) continue;
    context.Out << "motor " << m["motor"].get<int>() << ": " << m["value"].get<int>()
                << (m["running"].get<bool>() ? " running" : " stopped");
    if (m.contains("rpm")) context.Out << " " << m["rpm"].get<std::uint32_t>() << " rpm";
    context.Out << "\n";
  }
  return kExitOk;
}

int Linearity(TCliContext& context, const TMotorsArgs& a, TMotorTestSession& session) {
  TFlightCtrlIntf& fc = session.Fc();
  TLinearityParams p;
  // The ramp target starts from the controller's min throttle when that lies in 1000..2000, else
  // from the default. The set and --param can still override it.
  p.RampToTHR = fc.Minthrottle() >= 1000 && fc.Minthrottle() <= 2000 ? fc.Minthrottle() : p.RampToTHR;
  if (int code = TestParams(context, a, "ThrottleLinearityTest.ini", LinearityParamFields(), p)) return code;
  // --motor beats the set's motor. ActiveMotorOrNone gives 0 for an inactive motor, and then the
  // first active slot is taken; 0 remains when no slot is active.
  p.Motor = ActiveMotorOrNone(fc, a.Motor ? a.Motor : p.Motor);
  for (int n = 1; n <= MaxESCSlots && !p.Motor; ++n) p.Motor = ActiveMotorOrNone(fc, n);
  TLinearityTest run(fc, session.StoredMotors());
  const TMotorRunEnd how = run.Run(p);
  // The motors are released before the results are written, and before a CSV failure can return
  // early.
  session.DeActivate();
  // A CSV that cannot be written ends the run before the data is printed and before RunEnd looks
  // at how the test ended.
  if (int code = WriteCsv(context, a.Csv, LinearityCsv(run.TestData()))) return code;
  if (context.Options.Json) {
    nlohmann::json data = nlohmann::json::array();
    for (const auto& r : run.TestData()) data.push_back({{"throttle", r.THR}, {"rpm", r.RPM}});
    context.Json.Put({{"test", "linearity"}, {"motor", p.Motor}, {"data", data}});
  } else {
    context.Out << LinearityCsv(run.TestData());
  }
  return RunEnd(context, how);
}

int Noise(TCliContext& context, const TMotorsArgs& a, TMotorTestSession& session) {
  TFlightCtrlIntf& fc = session.Fc();
  TRpmNoiseParams p;
  if (int code = TestParams(context, a, "RpmNoiseTest.ini", RpmNoiseParamFields(), p)) return code;
  p.Motor = ActiveMotorOrNone(fc, a.Motor ? a.Motor : p.Motor);
  for (int n = 1; n <= MaxESCSlots && !p.Motor; ++n) p.Motor = ActiveMotorOrNone(fc, n);
  TRpmNoiseTest run(fc, session.StoredMotors());
  const TMotorRunEnd how = run.Run(p);
  session.DeActivate();
  if (int code = WriteCsv(context, a.Csv, RpmNoiseCsv(run.TestData()))) return code;
  if (context.Options.Json) {
    nlohmann::json data = nlohmann::json::array();
    // Each sample gives its time stamp, throttle and rpm.
    for (const auto& s : run.TestData()) data.push_back({{"time", s.TS}, {"throttle", s.THR}, {"rpm", s.RPM}});
    context.Json.Put({{"test", "noise"}, {"motor", p.Motor}, {"data", data}});
  } else {
    context.Out << RpmNoiseCsv(run.TestData());
  }
  return RunEnd(context, how);
}

// 3D and normal controllers keep their sets in separate files.
std::string AltIniName(bool feature3D) { return feature3D ? "AltSpeedTest3D.ini" : "AltSpeedTest.ini"; }

int Alt(TCliContext& context, const TMotorsArgs& a, TMotorTestSession& session) {
  TFlightCtrlIntf& fc = session.Fc();
  TAltSpeedParams p;
  // All three throttle targets start at the session's initial motor average; the set and --param
  // can override them.
  p.RampToTHR = p.Step1ToTHR = p.Step2ToTHR = session.InitialMotorAvgValue();
  if (int code = TestParams(context, a, AltIniName(fc.IsFeature3D()), AltSpeedParamFields(), p)) return code;
  if (!a.Motors.empty()) {
    std::string error;
    const auto list = ParseEscList(a.Motors, error);
    if (!list) return Usage(context, "--motors: " + error);
    // --motors replaces the set's choice entirely; the list holds 1-based motor numbers.
    p.Motors = {};
    for (int n : *list) p.Motors[static_cast<std::size_t>(n - 1)] = true;
  }
  // A box of an output that drives no motor is never ticked.
  nlohmann::json motors = nlohmann::json::array();
  for (int n = 1; n <= MaxESCSlots; ++n) {
    auto& on = p.Motors[static_cast<std::size_t>(n - 1)];
    on = on && ActiveMotorOrNone(fc, n) == n;
    // The JSON motor list holds only the motors left ticked.
    if (on) motors.push_back(n);
  }
  TAltSpeedTest run(fc, session.StoredMotors());
  const TMotorRunEnd how = run.Run(p);
  session.DeActivate();
  // alt puts no measured data, only the motors and the loop count.
  if (context.Options.Json) context.Json.Put({{"test", "alt"}, {"motors", motors}, {"loops", p.LoopCount}});
  return RunEnd(context, how);
}

// The parameters are checked before the controller is touched: a wrong one
// ends the run before any motor could turn.
int CheckParams(TCliContext& context, const TMotorsArgs& a, const std::string& action) {
  if (action == "linearity") {
    TLinearityParams p;
    // The values are thrown away; only the check matters here.
    return TestParams(context, a, "ThrottleLinearityTest.ini", LinearityParamFields(), p);
  }
  if (action == "noise") {
    TRpmNoiseParams p;
    return TestParams(context, a, "RpmNoiseTest.ini", RpmNoiseParamFields(), p);
  }
  if (action == "alt") {
    // The set's file depends on the controller's 3D mode: only the keys now.
    TMotorsArgs keysOnly = a;
    keysOnly.Set.clear();
    TAltSpeedParams p;
    std::string error;
    if (!a.Motors.empty() && !ParseEscList(a.Motors, error)) return Usage(context, "--motors: " + error);
    // With Set cleared the ini name is never read, so only the --param keys and values are
    // checked.
    return TestParams(context, keysOnly, AltIniName(false), AltSpeedParamFields(), p);
  }
  // status and stop accept no test option at all.
  if (!a.Set.empty() || !a.Params.empty() || a.Motor || !a.Motors.empty() || !a.Csv.empty())
    return Usage(context, action + " takes no test options");
  return kExitOk;
}

} // namespace

TOptionRows MotorsCommandOptions() {
  static TMotorsArgs unused;
  return MotorsOptions(unused);
}

int RunMotorsCommand(TCliContext& context) {
  TMotorsArgs a;
  std::vector<std::string> positional;
  std::string error;
  if (!ParseCommandArgs(context.Options.Args, 0, MotorsOptions(a), positional, error)) return Usage(context, error);
  // Exactly one action word is expected; options can stand around it.
  if (positional.size() != 1) return Usage(context, "one action expected");
  const std::string action = positional[0];
  if (action != "status" && action != "stop" && action != "linearity" && action != "noise" && action != "alt")
    return Usage(context, "unknown action \"" + TerminalSafeText(action) + "\"");
  // An explicit interface other than fc is refused before any port is opened. When no interface is
  // given, the session's client is checked after opening.
  if (!context.Options.Interface.empty() && context.Options.Interface != "fc")
    return Usage(context, "motors run through a flight controller (-i fc)");
  if (int code = CheckParams(context, a, action)) return code;

  TDeviceSession device(context);
  if (int code = device.Open()) return code;
  TFlightCtrlIntf* client = device.Manager().FlightCtrlClient();
  if (!client) return Usage(context, "motors run through a flight controller (-i fc)");
  TFlightCtrlIntf& fc = *client;
  // The motors are driven in plain MSP mode, never in passthrough.
  if (fc.IntfMode() == if_4way) fc.DisconnectInterface(true);
  // Without an MSP connection the session reports the failure with no message of its own.
  if (!fc.InterfaceConnectedMSP() && !fc.ConnectInterfaceMSP(true)) return device.OperationFailed("");

  if (action == "status") return Status(context, fc);
  if (action == "stop") {
    if (fc.StopMotors()) return kExitOk;
    context.Err << "vornix: motors: the stop was not confirmed\n";
    return kExitFailed;
  }

  TMotorTestSession session(fc);
  // A failed activation returns failed with no message here.
  if (!session.Activate()) return kExitFailed;
  try {
    // alt is exempt from the DShot telemetry and 3D check.
    if (action != "alt" && (fc.IsFeature3D() || !fc.IsDShot() || !fc.useDshotTelemetry())) {
      session.DeActivate();
      context.Err << "vornix: motors: " << action << " needs DShot telemetry and no 3D mode\n";
      return kExitFailed;
    }
    // Declining the warning releases the motors and exits as usage.
    if (!AskWarningYesNo(kSeriousWarningText)) {
      session.DeActivate();
      return kExitUsage;
    }
    if (action == "linearity") return Linearity(context, a, session);
    if (action == "noise") return Noise(context, a, session);
    return Alt(context, a, session);
  } catch (...) {
    // An abort (a signal in a read) ends the run; the motors go back first.
    TInterruptHold hold;
    // The motors are put back while hold is in scope, and then the exception goes on to the
    // caller.
    session.DeActivate();
    throw;
  }
}

} // namespace vornix::cli
