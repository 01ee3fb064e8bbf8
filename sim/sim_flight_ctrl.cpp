/*
 * Simulates a flight controller behind a serial port, shaped by one of the profiles of
 * SimFcProfiles and the options of TSimFcConfig. The host's bytes come in through Receive and go
 * to the handler of the current mode: nothing while booting, an MSP parser whose replies wait in
 * FSchedule until Tick hands them out, a command line that echoes at once, or the 4-way engine
 * FEngine whose channels are the simulated ESCs. Motor speeds and the charge drawn are brought up
 * to date only when a call passes in a time, through Advance. Receive, Tick and NextTickMs hold
 * FLock, and the steps they call run under it.
 */
#include "sim/sim_flight_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/text.h"
#include "core/mcu_info.h"

namespace vornix {

namespace {

constexpr std::uint16_t kStopValue = 1000;
constexpr std::uint16_t kFullValue = 2000;
constexpr std::uint16_t kNeutral3dValue = 1500;
constexpr std::size_t kCliLineMax = 256;
// Once the journal holds this many requests, Request drops its older half before adding the next.
constexpr std::size_t kJournalLimit = 100000;
constexpr std::uint16_t kDataflashReadMax = 4096;

// The boxes in the order a typical controller reports them; ARM first.
constexpr std::uint8_t kBoxIds[] = {0, 1, 2, 28, 13, 26, 27, 35, 36, 39, 40, 41, 42, 43};
// One name per entry of kBoxIds, in the same order, each ended by a semicolon: 14 of each.
constexpr const char* kBoxNames =
    "ARM;ANGLE;HORIZON;AIR MODE;BEEPER;BLACKBOX;FAILSAFE;FLIP OVER AFTER CRASH;PREARM;VTX PIT MODE;USER1;USER2;USER3;USER4;";

// Matched exactly, case included, by SimFcStateFromName.
const std::pair<const char*, TSimFcState> kStateNames[] = {
    {"normal", TSimFcState::Normal}, {"passthrough", TSimFcState::Passthrough},
    {"cli", TSimFcState::Cli},       {"motors-running", TSimFcState::MotorsRunning},
    {"armed", TSimFcState::Armed},
};

const std::pair<const char*, TSimFcFault> kFaultNames[] = {
    {"none", TSimFcFault::None},
    {"bad-checksum", TSimFcFault::BadChecksum},
    {"other-reply-first", TSimFcFault::OtherReplyFirst},
    {"error-reply", TSimFcFault::ErrorReply},
    {"silence", TSimFcFault::Silence},
};

void Put8(TBytes& b, std::uint8_t v) { b.push_back(v); }

void PutText(TBytes& b, const std::string& text) {
  const TBytes t = TextToBytes(text);
  b.insert(b.end(), t.begin(), t.end());
}

// One byte with the text's size, then the text as PutText writes it.
void PutLengthText(TBytes& b, const std::string& text) {
  Put8(b, static_cast<std::uint8_t>(text.size()));
  PutText(b, text);
}

void Out(TBytes& out, const std::string& text) { PutText(out, text); }

} // namespace

// Built once, on the first call, and kept for the rest of the run, so the references and the
// pointers FindSimFcProfile hands out stay valid. Most entries copy btfl and change only what
// differs; the first entry is the fallback Build takes for an unknown profile id.
const std::vector<TSimFcProfile>& SimFcProfiles() {
  static const std::vector<TSimFcProfile> profiles = [] {
    std::vector<TSimFcProfile> p;
    TSimFcProfile btfl;
    btfl.Id = "btfl";
    btfl.Variant = "BTFL";
    btfl.CliVersion = "Betaflight / STM32F405 (S405) 4.5.1 Jan  1 2024 / 12:00:00 (abcdef1) MSP API: 1.46";
    btfl.Description = "Betaflight 4.5.1 on an F405 board, MSP API 1.46, DShot600 with RPM telemetry";
    p.push_back(btfl);

    TSimFcProfile b143 = btfl;
    b143.Id = "btfl-1.43";
    b143.ApiMinor = 43;
    b143.FwMinor = 2;
    b143.FwPatch = 11;
    b143.CliVersion = "Betaflight / STM32F405 (S405) 4.2.11 Jan  1 2022 / 12:00:00 (abcdef1) MSP API: 1.43";
    b143.Description = "Betaflight 4.2.11, MSP API 1.43";
    p.push_back(b143);

    TSimFcProfile b141 = btfl;
    b141.Id = "btfl-1.41";
    b141.ApiMinor = 41;
    b141.FwMinor = 0;
    b141.FwPatch = 6;
    b141.DShotTelemetry = false;
    b141.EscSensor = true;
    b141.CliVersion = "Betaflight / STM32F405 (S405) 4.0.6 Jan  1 2020 / 12:00:00 (abcdef1) MSP API: 1.41";
    b141.Description = "Betaflight 4.0.6, MSP API 1.41, serial ESC telemetry";
    p.push_back(b141);

    TSimFcProfile f7 = btfl;
    f7.Id = "btfl-f7";
    f7.BoardId = "S7X2";
    f7.TargetName = "STM32F7X2";
    f7.McuType = 6;
    f7.CliVersion = "Betaflight / STM32F7X2 (S7X2) 4.5.1 Jan  1 2024 / 12:00:00 (abcdef1) MSP API: 1.46";
    f7.Description = "Betaflight 4.5.1 on an F722 board";
    p.push_back(f7);

    TSimFcProfile no4way = btfl;
    no4way.Id = "btfl-no4way";
    no4way.FourWay = false;
    no4way.Description = "Betaflight 4.5.1 built without the 4-way interface: motor outputs active, no ESCs for passthrough";
    p.push_back(no4way);

    TSimFcProfile pwm = btfl;
    pwm.Id = "btfl-pwm";
    pwm.MotorProtocol = 0;
    pwm.DShot = false;
    pwm.DShotTelemetry = false;
    pwm.Description = "Betaflight 4.5.1 with PWM motor outputs: no telemetry, ESCs whose throttle range can be calibrated";
    p.push_back(pwm);

    TSimFcProfile sensor = btfl;
    sensor.Id = "btfl-esc-sensor";
    sensor.EscSensor = true;
    sensor.Description = "Betaflight 4.5.1, DShot600 with RPM telemetry and serial ESC telemetry";
    p.push_back(sensor);

    TSimFcProfile d3 = btfl;
    d3.Id = "btfl-3d";
    d3.Feature3D = true;
    d3.Description = "Betaflight 4.5.1 in 3D mode, DShot600: the motors stand still at 1500 and turn either way";
    p.push_back(d3);

    TSimFcProfile inav = btfl;
    inav.Id = "inav";
    inav.Variant = "INAV";
    inav.ApiMajor = 2;
    inav.ApiMinor = 5;
    inav.FwMajor = 7;
    inav.FwMinor = 1;
    inav.FwPatch = 0;
    inav.BoardId = "SF45";
    inav.TargetName = "SIMF405";
    inav.MotorProtocol = 6; // its own numbering: DSHOT600
    inav.DShotTelemetry = false;
    inav.CliVersion = "INAV/SIMF405 7.1.0 Jan  1 2024 / 12:00:00 (abcdef12)";
    inav.Description = "INAV 7.1.0, MSP API 2.5";
    p.push_back(inav);

    // Starts from a default TSimFcProfile rather than from btfl, so every field it does not set
    // keeps the struct's default.
    TSimFcProfile old;
    old.Id = "old";
    old.Variant = "CLFL";
    old.ApiMajor = 1;
    old.ApiMinor = 16;
    old.FwMajor = 1;
    old.FwMinor = 13;
    old.FwPatch = 0;
    old.BoardId = "SIF3";
    old.TargetName = "SIMF3";
    old.McuType = 2;
    old.MotorProtocol = 0;
    old.DShot = false;
    old.DShotTelemetry = false;
    old.BoardInfoShort = true;
    old.CliVersion = "Cleanflight/SIMF3 1.13.0 Apr  2 2016 / 13:42:51 (9ee3c17)";
    old.Description = "old firmware: Cleanflight 1.13.0, MSP API 1.16, PWM motors";
    p.push_back(old);

    // With RepliesToSetMotor off, Request sends nothing back for MSP_SET_MOTOR though the values
    // still apply; with HasCli off a stray '#' does not open the command line.
    TSimFcProfile ardu = btfl;
    ardu.Id = "ardu";
    ardu.Variant = "ARDU";
    ardu.ApiMinor = 42;
    ardu.FwMajor = 3;
    ardu.FwMinor = 3;
    ardu.FwPatch = 0;
    ardu.DShotTelemetry = false;
    ardu.RepliesToSetMotor = false;
    ardu.HasCli = false;
    ardu.CliVersion.clear();
    ardu.Description = "ArduPilot 3.3.0: motor values are taken without a reply";
    p.push_back(ardu);
    return p;
  }();
  return profiles;
}

// Exact match on Id; nullptr when no profile has it.
const TSimFcProfile* FindSimFcProfile(const std::string& id) {
  for (const auto& p : SimFcProfiles())
    if (p.Id == id) return &p;
  return nullptr;
}

// On no match the state is left as it was and false comes back, which ApplyOption turns into its
// error.
bool SimFcStateFromName(const std::string& name, TSimFcState& state) {
  for (const auto& [text, value] : kStateNames)
    if (name == text) {
      state = value;
      return true;
    }
  return false;
}

bool SimFcFaultFromName(const std::string& name, TSimFcFault& fault) {
  for (const auto& [text, value] : kFaultNames)
    if (name == text) {
      fault = value;
      return true;
    }
  return false;
}

// Every fault name but "none", comma separated, e.g. "bad-checksum, other-reply-first,
// error-reply, silence".
std::string SimFcFaultNames() {
  std::string names;
  for (const auto& [text, value] : kFaultNames)
    if (value != TSimFcFault::None) names += (names.empty() ? "" : ", ") + std::string(text);
  return names;
}

TSimFlightCtrl::TSimFlightCtrl(TSimFcConfig config) : FConfig(std::move(config)) { Build(); }

// Puts the device back to what FConfig describes: profile, fault counters, parser, motors, ESCs
// and mode. The reboot count, the journal and the reply schedule are left as they are. An id that
// names no profile falls back to the first profile, btfl.
void TSimFlightCtrl::Build() {
  const TSimFcProfile* profile = FindSimFcProfile(FConfig.Profile);
  FProfile = profile ? *profile : SimFcProfiles().front();
  FFault = FConfig.Fault;
  FFaultAfter = FConfig.FaultAfter;
  FFaultCount = FConfig.FaultCount;
  FParser.Reset();
  FCliLine.clear();
  FArmed = FConfig.State == TSimFcState::Armed;
  FNoise.seed(FConfig.Seed);
  FTelemetryRequests = 0;
  for (int n = 0; n < 8; ++n) {
    TMotor& m = FMotors[n];
    m = TMotor{};
    // Outputs past the ESC count keep a default TMotor.
    if (n >= FConfig.Escs) continue;
    m.Value = FConfig.State == TSimFcState::MotorsRunning ? kRunningValue : StopValue();
    // The speed starts at its target, so a motors-running start needs no spin-up.
    m.Rpm = TargetRpm(m.Value);
  }
  FEscs.clear();
  std::vector<TSimDevicePtr> channels;
  // One TSimEsc per ESC, all alike; the same pointers sit in FEscs for Esc(n) and serve as the
  // 4-way engine's channels, channel 1 first.
  for (int n = 1; n <= FConfig.Escs; ++n) {
    // The signal wire of a motor output: the ESC hears its own bytes.
    FEscs.push_back(std::make_shared<TSimEsc>(TSimEscConfig{
        .McuId = FConfig.McuId, .BootloaderRev = FConfig.BootloaderRev, .OneWire = true, .CurrentSense = FConfig.CurrentSense}));
    channels.push_back(FEscs.back());
  }
  FEngine.SetChannels(std::move(channels));
  // Without an "fc" 4-way profile the engine keeps whatever profile it had.
  if (const TSim4wayProfile* server = FindSim4wayProfile("fc")) FEngine.SetProfile(*server);
  FEngine.Reset();
  // The armed and motors-running states start in MSP mode, like normal.
  switch (FConfig.State) {
  case TSimFcState::Passthrough: FMode = TSimFcMode::Passthrough; break;
  case TSimFcState::Cli: FMode = TSimFcMode::Cli; break;
  default: FMode = TSimFcMode::Msp; break;
  }
}

// Changes go into a copy of the config, so a rejected value leaves the device untouched; an
// accepted one rebuilds all of it through Build, which also drops the speeds the motors had. A
// value that is not all digits becomes -1 and fails the range checks, e.g. "escs" with "9" or "x"
// both give "escs must be 1..8".
bool TSimFlightCtrl::ApplyOption(const std::string& name, const std::string& value, std::string& error) {
  std::lock_guard lock(FLock);
  TSimFcConfig config = FConfig;
  auto profileNames = [] {
    std::string names;
    for (const auto& p : SimFcProfiles()) names += (names.empty() ? "" : ", ") + p.Id;
    return names;
  };
  if (name == "escs") {
    config.Escs = StrToIntIfDigits(value, -1);
    if (config.Escs < 1 || config.Escs > 8) {
      error = "escs must be 1..8";
      return false;
    }
  } else if (name == "profile") {
    if (!FindSimFcProfile(value)) {
      error = "unknown profile \"" + value + "\" (" + profileNames() + ")";
      return false;
    }
    config.Profile = value;
  } else if (name == "variant") {
    // The first profile in list order whose variant matches wins, so "BTFL" selects btfl rather
    // than one of its API variants.
    const TSimFcProfile* found = nullptr;
    for (const auto& p : SimFcProfiles())
      if (!found && SameText(p.Variant, value)) found = &p;
    if (!found) {
      error = "unknown variant \"" + value + "\" (BTFL, INAV, CLFL, ARDU)";
      return false;
    }
    config.Profile = found->Id;
  } else if (name == "api") {
    // Only profiles of the variant now in use are searched, taken from FProfile; known lists each
    // API once for the error message.
    const std::string variant = FProfile.Variant;
    const TSimFcProfile* found = nullptr;
    std::string known;
    for (const auto& p : SimFcProfiles()) {
      if (p.Variant != variant) continue;
      const std::string api = std::to_string(p.ApiMajor) + "." + std::to_string(p.ApiMinor);
      if (known.find(api) == std::string::npos) known += (known.empty() ? "" : ", ") + api;
      if (!found && api == value) found = &p;
    }
    if (!found) {
      error = "no " + variant + " profile with MSP API \"" + value + "\" (" + known + ")";
      return false;
    }
    config.Profile = found->Id;
  } else if (name == "state") {
    if (!SimFcStateFromName(value, config.State)) {
      error = "unknown state \"" + value + "\" (normal, passthrough, cli, motors-running, armed)";
      return false;
    }
  } else if (name == "fault") {
    if (!SimFcFaultFromName(value, config.Fault)) {
      error = "unknown fault \"" + value + "\" (" + SimFcFaultNames() + ")";
      return false;
    }
  } else if (name == "fault-after" || name == "fault-count") {
    const int number = StrToIntIfDigits(value, -1);
    if (number < 0) {
      error = name + " needs a number of requests";
      return false;
    }
    (name == "fault-after" ? config.FaultAfter : config.FaultCount) = number;
  } else if (name == "boot-ms") {
    config.BootMs = StrToIntIfDigits(value, -1);
    if (config.BootMs < 0 || config.BootMs > kMaxSimFcBootMs) {
      error = "boot-ms must be 0.." + std::to_string(kMaxSimFcBootMs);
      return false;
    }
  } else if (name == "mcu") {
    if (!ParseSimEscMcu(value, config.McuId, error)) return false;
  } else if (name == "rev") {
    if (!ParseSimEscBootloaderRev(value, config.BootloaderRev, error)) return false;
  } else if (name == "lag-ms" || name == "rpm-noise" || name == "seed" || name == "telemetry-escs" || name == "drop-every") {
    const int number = StrToIntIfDigits(value, -1);
    // Upper bounds: seed 1000000000, telemetry-escs 8, the rest 10000; the lower bound is 0 for
    // all.
    const int most = name == "seed" ? 1000000000 : name == "telemetry-escs" ? 8 : 10000;
    if (number < 0 || number > most) {
      error = name + " must be 0.." + std::to_string(most);
      return false;
    }
    if (name == "lag-ms") config.LagMs = number;
    else if (name == "rpm-noise") config.RpmNoise = number;
    else if (name == "seed") config.Seed = static_cast<std::uint32_t>(number);
    else if (name == "telemetry-escs") config.TelemetryEscs = number;
    else config.DropEvery = number;
  } else if (name == "rpm-curve") {
    if (value != "linear" && value != "square") {
      error = "unknown rpm-curve \"" + value + "\" (linear, square)";
      return false;
    }
    config.RpmCurve = value == "linear" ? TSimRpmCurve::Linear : TSimRpmCurve::Square;
  } else if (name == "current-sense") {
    // The flag can only be switched on; the value is not read.
    config.CurrentSense = true;
  } else {
    error = "--" + name + " is not an option of the fc device";
    return false;
  }
  // Even a fault change rebuilds the device, resetting motors, ESCs and the 4-way engine.
  FConfig = config;
  Build();
  return true;
}

std::string TSimFlightCtrl::Description() const {
  const TSimFcProfile profile = Profile();
  std::string escs = EscCountText(Config().Escs);
  // The mode note goes just before the last character of the ESC count text; PWM takes precedence
  // over 3D.
  if (!profile.DShot) escs.insert(escs.size() - 1, ", PWM");
  else if (profile.Feature3D) escs.insert(escs.size() - 1, ", 3D mode");
  return "Simulated flight controller" + escs;
}

TSimFcConfig TSimFlightCtrl::Config() const {
  std::lock_guard lock(FLock);
  return FConfig;
}

TSimFcProfile TSimFlightCtrl::Profile() const {
  std::lock_guard lock(FLock);
  return FProfile;
}

TSimFcMode TSimFlightCtrl::Mode() const {
  std::lock_guard lock(FLock);
  return FMode;
}

int TSimFlightCtrl::Reboots() const {
  std::lock_guard lock(FLock);
  return FReboots;
}

std::uint16_t TSimFlightCtrl::MotorValue(int n) const {
  std::lock_guard lock(FLock);
  // Motors are numbered from 1; anything outside 1..8 reads as 0.
  return n >= 1 && n <= 8 ? FMotors[n - 1].Value : 0;
}

std::uint32_t TSimFlightCtrl::MotorRpm(int n, std::int64_t nowMs) const {
  std::lock_guard lock(FLock);
  if (n < 1 || n > 8) return 0;
  // The speed is first advanced to nowMs, which changes state, hence the const_cast under the
  // lock.
  const_cast<TSimFlightCtrl*>(this)->Advance(nowMs);
  return static_cast<std::uint32_t>(std::lround(FMotors[n - 1].Rpm));
}

bool TSimFlightCtrl::AnyMotorRunning() const {
  std::lock_guard lock(FLock);
  // Goes by the commanded values, not the current speed, and ignores the mode: a motor still
  // running down counts as stopped.
  for (int n = 0; n < FConfig.Escs; ++n)
    if (TargetRpm(FMotors[n].Value) > 0) return true;
  return false;
}

std::vector<TSimFcRequest> TSimFlightCtrl::Journal() const {
  std::lock_guard lock(FLock);
  return FJournal;
}

void TSimFlightCtrl::ClearJournal() {
  std::lock_guard lock(FLock);
  FJournal.clear();
}

void TSimFlightCtrl::SetFault(TSimFcFault fault, int after, int count) {
  std::lock_guard lock(FLock);
  FFault = fault;
  // Negative numbers count as 0; a count of 0 keeps the fault on until it is changed.
  FFaultAfter = std::max(after, 0);
  FFaultCount = std::max(count, 0);
}

void TSimFlightCtrl::SetArmed(bool armed) {
  std::lock_guard lock(FLock);
  // Arming hands the outputs to the flight code: values of a motor test are
  // dropped, and with the throttle low the motors stand.
  if (armed && !FArmed)
    for (int n = 0; n < FConfig.Escs; ++n) FMotors[n].Value = StopValue();
  FArmed = armed;
}

// --- motors --------------------------------------------------------------------

std::uint16_t TSimFlightCtrl::StopValue() const { return FProfile.Feature3D ? kNeutral3dValue : kStopValue; }

std::uint32_t TSimFlightCtrl::TargetRpm(std::uint16_t value) const {
  // Outside 3D the value maps onto idle..max above the stop value: with a linear curve 1500 gives
  // throttle 0.5, the square curve makes it 0.25, and anything past 2000 stays at full. In 3D the
  // curve is not used: 1250 and 1750 both give half the span above idle, 1000 and 2000 the full
  // span.
  if (FProfile.Feature3D) {
    // Either way from the neutral, as fast as the distance to it.
    if (value == 0) return 0;
    const int away = std::abs(int(value) - int(kNeutral3dValue));
    return away == 0 ? 0 : static_cast<std::uint32_t>(kIdleRpm + std::min(1.0, away / 500.0) * (kMaxRpm - kIdleRpm));
  }
  if (value <= StopValue()) return 0;
  double throttle = std::min(1.0, (value - StopValue()) / double(kFullValue - StopValue()));
  if (FConfig.RpmCurve == TSimRpmCurve::Square) throttle *= throttle;
  return static_cast<std::uint32_t>(kIdleRpm + throttle * (kMaxRpm - kIdleRpm));
}

double TSimFlightCtrl::CurrentA(double rpm) {
  // Rises with the cube of the speed's share of kMaxRpm, from 0.4 A to 30.4 A at full speed; half
  // speed draws 0.4 + 30 × 0.125 = 4.15 A, and below 1 rpm nothing.
  if (rpm < 1) return 0;
  const double load = rpm / kMaxRpm;
  return 0.4 + 30.0 * load * load * load;
}

void TSimFlightCtrl::Advance(std::int64_t nowMs) {
  // A motor's first call only records the time, and a time not later than the last is ignored.
  // Each step of up to 10 ms closes the gap to the target by 1 − exp(−dt/LagMs), about 9.5% per
  // step for LagMs 100; LagMs 0 jumps straight to it. Charge in mAh is amperes × ms / 3600, taken
  // at the step's mean speed.
  constexpr std::int64_t kStepMs = 10;
  constexpr std::int64_t kMaxSteps = 6000;
  // In passthrough and while it starts the controller drives no motor; the
  // values stay and drive them again afterwards.
  const bool driven = FMode == TSimFcMode::Msp || FMode == TSimFcMode::Cli;
  auto target = [&](const TMotor& m) { return driven ? TargetRpm(m.Value) : 0u; };
  for (TMotor& m : FMotors) {
    if (m.LastMs == 0 || nowMs <= m.LastMs) {
      m.LastMs = std::max(m.LastMs, nowMs);
      continue;
    }
    // Small steps, so the charge drawn follows the speed as it changes; a
    // long quiet spell ends at the steady speed.
    std::int64_t left = nowMs - m.LastMs;
    // Past 60 s, the time before the last 60 s is charged at the target speed and only the last 60
    // s are stepped.
    if (left > kStepMs * kMaxSteps) {
      m.Rpm = target(m);
      m.ConsumedMah += CurrentA(m.Rpm) * static_cast<double>(left - kStepMs * kMaxSteps) / 3600.0;
      left = kStepMs * kMaxSteps;
    }
    while (left > 0) {
      // The last step takes what is left, e.g. 25 ms runs as 10, 10 and 5.
      const double dt = static_cast<double>(std::min(left, kStepMs));
      const double before = m.Rpm;
      m.Rpm += FConfig.LagMs > 0 ? (target(m) - m.Rpm) * (1.0 - std::exp(-dt / FConfig.LagMs)) : target(m) - m.Rpm;
      m.ConsumedMah += CurrentA((before + m.Rpm) / 2) * dt / 3600.0;
      left -= kStepMs;
    }
    m.LastMs = nowMs;
  }
}

// --- the line --------------------------------------------------------------------

void TSimFlightCtrl::Attach() {
  std::lock_guard lock(FLock);
  // A port opened again is no restart: the controller keeps what it was
  // doing, but a request cut short by the last host is gone.
  FParser.Reset();
  if (FMode == TSimFcMode::Passthrough) FEngine.Reset();
}

std::shared_ptr<TSimEsc> TSimFlightCtrl::Esc(int n) const {
  std::lock_guard lock(FLock);
  // nullptr for a number outside 1..ESC count.
  return n >= 1 && n <= static_cast<int>(FEscs.size()) ? FEscs[static_cast<std::size_t>(n - 1)] : nullptr;
}

void TSimFlightCtrl::Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) {
  // Speeds are advanced before any byte is read, so a new motor value takes effect from this
  // moment. A boot that is over by now ends first, so these bytes are heard.
  std::lock_guard lock(FLock);
  Advance(nowMs);
  if (FMode == TSimFcMode::Booting && nowMs >= FBootUntilMs) Restart(nowMs);
  for (std::size_t i = 0; i < data.size(); ++i) {
    switch (FMode) {
    case TSimFcMode::Booting: break; // nobody listens while it starts
    // A frame may switch the mode mid-chunk, so the bytes after it go to the new mode's handler.
    case TSimFcMode::Msp: Msp(data[i], nowMs, out); break;
    case TSimFcMode::Cli: Cli(data[i], nowMs, out); break;
    // The 4-way engine gets the rest of the chunk at once, so everything after a passthrough
    // request in the same chunk reaches it.
    case TSimFcMode::Passthrough:
      Passthrough(TBytes(data.begin() + static_cast<std::ptrdiff_t>(i), data.end()), nowMs, out);
      return;
    }
  }
}

void TSimFlightCtrl::Tick(std::int64_t nowMs, TBytes& out) {
  // Due MSP replies go out before a finished boot hands over to MSP; the 4-way engine then gets
  // its turn, in every mode.
  std::lock_guard lock(FLock);
  Advance(nowMs);
  FSchedule.TakeDue(nowMs, out);
  if (FMode == TSimFcMode::Booting && nowMs >= FBootUntilMs) Restart(nowMs);
  // The 4-way server still gives out what it owes after it was left.
  Passthrough({}, nowMs, out);
}

std::int64_t TSimFlightCtrl::NextTickMs() const {
  std::lock_guard lock(FLock);
  // The earliest of a queued reply, the 4-way engine's next event and the end of the boot.
  std::int64_t next = std::min(FSchedule.NextDueMs(), FEngine.NextTickMs());
  if (FMode == TSimFcMode::Booting) next = std::min(next, FBootUntilMs);
  return next;
}

void TSimFlightCtrl::Reboot(std::int64_t nowMs) {
  // The boot is counted from the next queued reply if that is later, so a reboot command's own
  // reply still leaves first: reply due at 105, now 100, BootMs 500 gives a boot ending at 605.
  // The queued replies stay.
  FMode = TSimFcMode::Booting;
  FBootUntilMs = std::max(nowMs, FSchedule.NextDueMs() == kSimNever ? nowMs : FSchedule.NextDueMs()) + FConfig.BootMs;
  ++FReboots;
  FParser.Reset();
  FCliLine.clear();
  // The outputs go quiet with the processor; the motors run down.
  for (int n = 0; n < FConfig.Escs; ++n) FMotors[n].Value = StopValue();
  FArmed = false;
}

// Only the mode changes; Reboot has already set the motor values to stop.
void TSimFlightCtrl::Restart(std::int64_t) { FMode = TSimFcMode::Msp; }

// --- MSP -----------------------------------------------------------------------

void TSimFlightCtrl::Msp(std::uint8_t b, std::int64_t nowMs, TBytes& out) {
  // Bytes within a frame are Busy; a complete frame goes to Request even with a bad checksum, for
  // the journal. Any stray byte other than '#' is dropped, and '#' opens the command line only
  // when the profile has one.
  switch (FParser.Feed(b)) {
  case TMspFrameParser::TFeed::Frame: Request(FParser.Frame(), nowMs); break;
  case TMspFrameParser::TFeed::Stray:
    if (b == '#' && FProfile.HasCli) EnterCli(out);
    break;
  case TMspFrameParser::TFeed::Busy: break;
  }
}

// Gaussian noise with a standard deviation of RpmNoise rpm, clipped at 0 and rounded.
std::uint32_t TSimFlightCtrl::ReportedRpm(double rpm) {
  // A still motor reports 0 exactly: the noise is the speed's wobble.
  if (FConfig.RpmNoise <= 0 || rpm < 1) return static_cast<std::uint32_t>(std::lround(rpm));
  std::normal_distribution<double> noise(0.0, FConfig.RpmNoise);
  return static_cast<std::uint32_t>(std::lround(std::max(0.0, rpm + noise(FNoise))));
}

TSimFcFault TSimFlightCtrl::TakeFault() {
  // Called once per request that passes the checksum. With after 2 and count 1, requests one and
  // two go clean, the third takes the fault and the fault then ends.
  if (FFault == TSimFcFault::None) return TSimFcFault::None;
  if (FFaultAfter > 0) {
    --FFaultAfter;
    return TSimFcFault::None;
  }
  const TSimFcFault hit = FFault;
  if (FFaultCount > 0 && --FFaultCount == 0) FFault = TSimFcFault::None;
  return hit;
}

void TSimFlightCtrl::Request(const TMspFrame& frame, std::int64_t nowMs) {
  // Every frame is journalled, damaged ones and wrong directions included; at kJournalLimit the
  // oldest half goes.
  if (FJournal.size() >= kJournalLimit) FJournal.erase(FJournal.begin(), FJournal.begin() + kJournalLimit / 2);
  FJournal.push_back({frame.Opcode, frame.Data, frame.ChecksumOk});
  // A frame that arrives damaged is dropped without a word, as the firmware does.
  if (!frame.ChecksumOk || frame.Direction != kMspRequest) return;

  TSimFcFault fault = TakeFault();
  // Counts only telemetry requests: DropEvery 3 silences the 3rd, 6th and so on. This overrides a
  // fault taken for the same request, which is still used up.
  if (frame.Opcode == MSP_MOTOR_TELEMETRY && FConfig.DropEvery > 0 && ++FTelemetryRequests % FConfig.DropEvery == 0)
    fault = TSimFcFault::Silence;

  TBytes payload;
  // Answer runs whatever the fault, so a command's effect on the motors applies even when its
  // reply is silenced or an error.
  const bool known = Answer(frame.Opcode, frame.Data, nowMs, payload);
  const bool silent = known && frame.Opcode == MSP_SET_MOTOR && !FProfile.RepliesToSetMotor;
  TBytes out;
  switch (fault) {
  case TSimFcFault::Silence: break;
  case TSimFcFault::ErrorReply: AppendBytes(out, MspReplyFrame(frame.Opcode, {}, kMspError)); break;
  case TSimFcFault::OtherReplyFirst: {
    // The extra reply is to another opcode, API version or else FC variant, and precedes the real
    // one in the same chunk.
    const std::uint8_t other = frame.Opcode == MSP_API_VERSION ? MSP_FC_VARIANT : MSP_API_VERSION;
    TBytes otherPayload;
    Answer(other, {}, nowMs, otherPayload);
    AppendBytes(out, MspReplyFrame(other, otherPayload));
    [[fallthrough]];
  }
  case TSimFcFault::None:
  case TSimFcFault::BadChecksum: {
    if (silent) break;
    TBytes reply = known ? MspReplyFrame(frame.Opcode, payload) : MspReplyFrame(frame.Opcode, {}, kMspError);
    // Flipping bits of the last byte always changes it, since 0x5A is not zero.
    if (fault == TSimFcFault::BadChecksum) reply.back() ^= 0x5A;
    AppendBytes(out, reply);
    break;
  }
  }
  // Whatever was built goes out as one chunk kReplyMs after the request.
  if (!out.empty()) FSchedule.Say(nowMs + kReplyMs, std::move(out));
  // An unknown opcode, an error reply or silence skip the after-effects; a bad checksum does not.
  if (!known || fault == TSimFcFault::ErrorReply || fault == TSimFcFault::Silence) return;
  // What the command does once its reply is out.
  if (frame.Opcode == MSP_REBOOT) Reboot(nowMs);
  else if (frame.Opcode == MSP_SET_PASSTHROUGH && !payload.empty() && payload[0] > 0 &&
           (frame.Data.empty() || frame.Data[0] == 0))
    EnterPassthrough();
}

bool TSimFlightCtrl::Answer(std::uint8_t opcode, const TBytes& data, std::int64_t nowMs, TBytes& r) {
  // Fills r with the payload and returns false for opcodes the profile lacks, including those its
  // API level lacks; Request answers those with an error. The level is major × 100 + minor, so
  // 1.41 is 141 and INAV's 2.5 is 205.
  const TSimFcProfile& p = FProfile;
  const int api = p.ApiMajor * 100 + p.ApiMinor;
  r.clear();
  switch (opcode) {
  case MSP_API_VERSION: r = {0, p.ApiMajor, p.ApiMinor}; return true;
  case MSP_FC_VARIANT: PutText(r, p.Variant); return true;
  case MSP_FC_VERSION: r = {p.FwMajor, p.FwMinor, p.FwPatch}; return true;
  case MSP_BOARD_INFO: r = BoardInfo(); return true;
  case MSP_BUILD_INFO: PutText(r, std::string("Jan  1 2024") + "12:00:00" + "abcdef1"); return true;
  case MSP_FEATURE_CONFIG: PutMSPdata_u32(r, FeatureMask()); return true;
  case MSP_REBOOT: r = {GetMSPdata_u8(data, 0)}; return true;
  case MSP_DATAFLASH_SUMMARY:
    r = {3};
    for (int i = 0; i < 3; ++i) PutMSPdata_u32(r, 0);
    return true;
  case MSP_DATAFLASH_READ: {
    const std::uint32_t address = GetMSPdata_u32(data, 0);
    // At most 4096 bytes; after the address, each byte is the low byte of its own address, e.g.
    // address 0x1FE with length 3 gives FE FF 00.
    const std::uint16_t len = std::min(GetMSPdata_u16(data, 4), kDataflashReadMax);
    PutMSPdata_u32(r, address);
    for (std::uint16_t i = 0; i < len; ++i) r.push_back(static_cast<std::uint8_t>(address + i));
    return true;
  }
  case MSP_ADVANCED_CONFIG:
    r = {1, 1, 0, p.MotorProtocol};
    PutMSPdata_u16(r, 480);
    PutMSPdata_u16(r, 550);
    Put8(r, 0);
    // Longer at higher API levels: one byte more above 135, ten more above 141.
    if (api > 135) Put8(r, 0);
    if (api > 141) {
      r.insert(r.end(), {0, 0, 48});
      PutMSPdata_u16(r, 125);
      PutMSPdata_u16(r, 0);
      r.insert(r.end(), {2, 0, 4});
    }
    return true;
  case MSP_STATUS:
    PutMSPdata_u16(r, 312);
    PutMSPdata_u16(r, 0);
    PutMSPdata_u16(r, 0x23);
    PutMSPdata_u32(r, FlightModeFlags());
    Put8(r, 0);
    PutMSPdata_u16(r, 12);
    return true;
  case MSP_MOTOR:
    // All eight outputs, used or not.
    for (const TMotor& m : FMotors) PutMSPdata_u16(r, m.Value);
    return true;
  case MSP_MISC:
    for (std::uint16_t v : {1500, 1070, 2000, 1000, 1000}) PutMSPdata_u16(r, v);
    r.insert(r.end(), {0, 0, 0, 0, 0, 0});
    PutMSPdata_u16(r, 0);
    r.insert(r.end(), {110, 33, 43, 35});
    return true;
  case MSP_BOXNAMES: PutText(r, kBoxNames); return true;
  case MSP_BOXIDS: r.assign(std::begin(kBoxIds), std::end(kBoxIds)); return true;
  case MSP_MOTOR_3D_CONFIG:
    for (std::uint16_t v : {1406, 1514, 1460}) PutMSPdata_u16(r, v);
    return true;
  case MSP_RC_DEADBAND:
    r = {0, 0, 40};
    PutMSPdata_u16(r, 50);
    return true;
  case MSP_MOTOR_CONFIG:
    if (api < 133) return false;
    for (std::uint16_t v : {1070, 2000, 1000}) PutMSPdata_u16(r, v);
    // The four extra fields appear only above API 141.
    if (api > 141)
      r.insert(r.end(), {static_cast<std::uint8_t>(FConfig.Escs), kMotorPoles, static_cast<std::uint8_t>(p.DShotTelemetry),
                         static_cast<std::uint8_t>(p.EscSensor)});
    return true;
  case MSP_ESC_SENSOR_DATA:
    // Per ESC, a byte of 25 plus the thousands of rpm and a u16 of rpm × kMotorPoles / 200; 12000
    // rpm gives 37 for the byte.
    if (!p.EscSensor) return false;
    Put8(r, static_cast<std::uint8_t>(FConfig.Escs));
    for (int n = 0; n < FConfig.Escs; ++n) {
      const double rpm = FMotors[n].Rpm;
      Put8(r, static_cast<std::uint8_t>(25 + rpm / 1000));
      PutMSPdata_u16(r, static_cast<std::uint16_t>(std::lround(rpm * kMotorPoles / 2 / 100)));
    }
    return true;
  case MSP_MOTOR_TELEMETRY: {
    if (api < 142) return false;
    // Entries cover the first TelemetryEscs ESCs, or all when it is 0: 4 ESCs and telemetry-escs 2
    // give two entries, while the total current still sums every ESC.
    const int covered = FConfig.TelemetryEscs > 0 ? std::min(FConfig.TelemetryEscs, FConfig.Escs) : FConfig.Escs;
    Put8(r, static_cast<std::uint8_t>(covered));
    double total = 0;
    for (int n = 0; n < FConfig.Escs; ++n) total += CurrentA(FMotors[n].Rpm);
    for (int n = 0; n < covered; ++n) {
      const TMotor& m = FMotors[n];
      // Without DShot telemetry each entry is all zeros, but the count stays.
      const bool live = p.DShotTelemetry;
      PutMSPdata_u32(r, live ? ReportedRpm(m.Rpm) : 0);
      PutMSPdata_u16(r, live ? 12 : 0);
      Put8(r, live ? static_cast<std::uint8_t>(25 + m.Rpm / 1000) : 0);
      // Falls by 2 for each ampere of total current: 10 A gives 1660.
      PutMSPdata_u16(r, live ? static_cast<std::uint16_t>(std::lround(1680 - total * 2)) : 0);
      PutMSPdata_u16(r, live ? static_cast<std::uint16_t>(std::lround(CurrentA(m.Rpm) * 100)) : 0);
      PutMSPdata_u16(r, live ? static_cast<std::uint16_t>(m.ConsumedMah) : 0);
    }
    return true;
  }
  case MSP_SET_MOTOR:
    // Values reach only the outputs that drive a motor, and none while armed:
    // then the flight code owns them.
    if (!FArmed)
      for (int n = 0; n < FConfig.Escs; ++n)
        FMotors[n].Value = GetMSPdata_u16(data, static_cast<std::size_t>(2 * n), FMotors[n].Value);
    (void)nowMs;
    return true;
  case MSP_SET_PASSTHROUGH:
    // Without a mode, or mode 0: the 4-way interface on every motor output.
    r = {static_cast<std::uint8_t>(p.FourWay && (data.empty() || data[0] == 0) ? FConfig.Escs : 0)};
    return true;
  default: return false;
  }
}

// For a short profile only the board id and a zero u16; otherwise the target name, two empty
// texts, 32 zero bytes, the MCU type and the state byte follow.
TBytes TSimFlightCtrl::BoardInfo() const {
  const TSimFcProfile& p = FProfile;
  TBytes r;
  PutText(r, p.BoardId);
  PutMSPdata_u16(r, 0);
  if (p.BoardInfoShort) return r;
  Put8(r, 2);    // a flight controller with OSD
  Put8(r, 0x17); // VCP, soft serial, unified, custom defaults
  PutLengthText(r, p.TargetName);
  PutLengthText(r, "");
  PutLengthText(r, "");
  r.insert(r.end(), 32, 0);
  Put8(r, p.McuType);
  Put8(r, 2); // configuration state: configured
  return r;
}

std::uint32_t TSimFlightCtrl::FeatureMask() const {
  // A fixed set of bits, plus bit 27 with ESC sensor and bit 12 in 3D mode.
  std::uint32_t mask = (1u << 3) | (1u << 10) | (1u << 18) | (1u << 22) | (1u << 28) | (1u << 29);
  if (FProfile.EscSensor) mask |= 1u << 27;
  if (FProfile.Feature3D) mask |= 1u << 12;
  return mask;
}

std::uint32_t TSimFlightCtrl::FlightModeFlags() const {
  // One bit per box in the order of the box identifiers; ARM is the first.
  return FArmed ? 1u : 0u;
}

// --- command line ------------------------------------------------------------------

void TSimFlightCtrl::EnterCli(TBytes& out) {
  // The '#' that opened the command line is not echoed; the banner ends with the prompt.
  FMode = TSimFcMode::Cli;
  FCliLine.clear();
  Out(out, "\r\nEntering CLI Mode, type 'exit' to return, or 'help'\r\n\r\n# ");
}

void TSimFlightCtrl::Cli(std::uint8_t b, std::int64_t nowMs, TBytes& out) {
  // Carriage return and line feed each end a line, so CR LF brings a second, empty line that only
  // prints the prompt again. Backspace and delete remove a character and wipe it on screen; other
  // bytes are kept and echoed only when printable, within 256 characters and not a leading space.
  if (b == '\r' || b == '\n') {
    Out(out, "\r\n");
    std::string line = FCliLine;
    FCliLine.clear();
    // A '#' starts a comment.
    line = Trim(line.substr(0, line.find('#')));
    // Without a '#', find gives npos and the whole line is kept.
    if (!line.empty()) CliCommand(line, nowMs, out);
    // No prompt after exit or save, which leave for a reboot.
    if (FMode == TSimFcMode::Cli) Out(out, "\r\n# ");
  } else if (b == 8 || b == 127) {
    if (!FCliLine.empty()) {
      FCliLine.pop_back();
      Out(out, "\b \b");
    }
  } else if (b >= 32 && b <= 126 && FCliLine.size() < kCliLineMax && !(FCliLine.empty() && b == ' ')) {
    FCliLine += static_cast<char>(b);
    out.push_back(b);
  }
}

void TSimFlightCtrl::CliCommand(const std::string& line, std::int64_t nowMs, TBytes& out) {
  // Only the first word counts, in any case. Both exit and save reboot after their message;
  // nothing is stored.
  const std::string command = LowerCase(line.substr(0, line.find(' ')));
  if (command == "exit" || command == "save") {
    Out(out, command == "exit" ? "\r\nLeaving CLI mode, unsaved changes lost.\r\n" : "Saving");
    Out(out, "\r\nRebooting");
    Reboot(nowMs);
  } else if (command == "version") {
    Out(out, "# " + FProfile.CliVersion + "\r\n");
  } else if (command == "help") {
    Out(out, "exit - leave the command line and reboot\r\nsave - save and reboot\r\nversion - show version\r\n");
  } else {
    Out(out, "Unknown command, try 'help'");
  }
}

// --- passthrough -------------------------------------------------------------------

void TSimFlightCtrl::EnterPassthrough() {
  // Each entry starts a fresh 4-way session.
  FEngine.Reset();
  FMode = TSimFcMode::Passthrough;
}

void TSimFlightCtrl::Passthrough(const TBytes& data, std::int64_t nowMs, TBytes& out) {
  // Tick passes no data, so the engine only hands out what is due. TakeExit is consulted on every
  // pass, whatever the mode, but the mode switches only out of passthrough.
  if (!data.empty()) FEngine.Receive(data, nowMs, out);
  else FEngine.Tick(nowMs, out);
  // The server's exit hands the port back to MSP.
  if (FEngine.TakeExit() && FMode == TSimFcMode::Passthrough) FMode = TSimFcMode::Msp;
}

} // namespace vornix
