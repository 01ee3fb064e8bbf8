#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "protocols/msp_frames.h"
#include "sim/device_schedule.h"
#include "sim/sim_4way_engine.h"
#include "sim/sim_device.h"
#include "sim/sim_esc.h"

namespace vornix {

// What a simulated flight controller tells about itself.
struct TSimFcProfile {
  std::string Id;      // "btfl", "btfl-1.43", "inav", "old", ...
  std::string Variant; // the four characters of the variant reply: "BTFL"
  std::uint8_t ApiMajor = 1, ApiMinor = 46;
  std::uint8_t FwMajor = 4, FwMinor = 5, FwPatch = 1;
  std::string BoardId = "S405";
  std::string TargetName = "STM32F405";
  std::uint8_t McuType = 3; // F40X
  // The motor protocol as the controller's advanced configuration numbers it.
  std::uint8_t MotorProtocol = 7; // DSHOT600
  bool DShot = true;
  bool Feature3D = false;      // 3D mode: the outputs stand still at the neutral value
  bool DShotTelemetry = true;  // bidirectional DShot: the motor telemetry reply carries RPM
  bool EscSensor = false;      // the ESC sensor feature: serial telemetry of the ESCs
  bool BoardInfoShort = false; // old firmware: identifier and revision only
  bool RepliesToSetMotor = true;
  bool HasCli = true;
  bool FourWay = true;    // built with the 4-way interface: passthrough reaches the ESCs
  std::string CliVersion; // the line "version" prints, without the leading "# "
  std::string Description;
};

// "btfl" (the default) first.
const std::vector<TSimFcProfile>& SimFcProfiles();
const TSimFcProfile* FindSimFcProfile(const std::string& id);

// How the controller is found when the host first opens the line.
enum class TSimFcState {
  Normal,
  Passthrough,   // left in 4-way passthrough by an earlier connection
  Cli,           // left in its command line
  MotorsRunning, // motor values left above their stop value
  Armed,         // armed, as in flight
};
bool SimFcStateFromName(const std::string& name, TSimFcState& state);

// What the controller can be told to do wrong to the MSP requests it gets.
enum class TSimFcFault {
  None,
  BadChecksum,     // the reply's checksum byte is wrong
  OtherReplyFirst, // a reply to another command comes before the one asked for
  ErrorReply,      // an error reply ("!") instead of the answer
  Silence,         // no reply at all
};
bool SimFcFaultFromName(const std::string& name, TSimFcFault& fault);
std::string SimFcFaultNames();

// How long a controller takes from a reboot until it listens again.
constexpr int kSimFcBootMs = 1500;
constexpr int kMaxSimFcBootMs = 60000;

// How motor speed rises with the throttle above the stop value.
enum class TSimRpmCurve {
  Linear, // from the idle speed straight up to the highest
  Square, // an ESC without throttle linearisation: slow at first
};

struct TSimFcConfig {
  int Escs = 4; // motor outputs and ESCs behind them, 1..8
  std::string Profile = "btfl";
  TSimFcState State = TSimFcState::Normal;
  TSimFcFault Fault = TSimFcFault::None;
  int FaultAfter = 0;               // requests answered before the fault hits
  int FaultCount = 1;               // requests it hits; 0: every one from then on
  std::uint16_t McuId = 0x3306;     // of every ESC
  std::uint8_t BootloaderRev = 102; // of every ESC
  bool CurrentSense = false;        // every ESC of the layout with a current sensor
  int BootMs = kSimFcBootMs;        // a test may want a faster controller
  // The motor model: the speed's time constant (0: it follows at once), the
  // throttle-to-RPM curve and noise on the RPM an ESC reports.
  int LagMs = 150;
  TSimRpmCurve RpmCurve = TSimRpmCurve::Linear;
  int RpmNoise = 0; // standard deviation of the reported RPM
  std::uint32_t Seed = 1;
  int TelemetryEscs = 0; // motors the telemetry reply covers; 0: every one
  int DropEvery = 0;     // every n-th telemetry request goes unanswered; 0: none
};

// Where the controller's serial port is.
enum class TSimFcMode { Msp, Cli, Passthrough, Booting };

// One MSP request the controller heard, in order.
struct TSimFcRequest {
  std::uint8_t Opcode = 0;
  TBytes Data;
  bool ChecksumOk = true;
};

// A multicopter flight controller on its USB serial port: answers MSP, has a
// text command line, reboots, relays 4-way passthrough to its ESCs, and drives
// motors whose speed follows the throttle with a lag.
class TSimFlightCtrl final : public TSimDevice {
public:
  static constexpr int kBootMs = kSimFcBootMs;
  // A request is answered in the controller's next scheduler pass.
  static constexpr int kReplyMs = 1;
  static constexpr std::uint32_t kIdleRpm = 1800;
  static constexpr std::uint32_t kMaxRpm = 28000;
  static constexpr std::uint8_t kMotorPoles = 14;
  // The value motors were left at in the motors-running start state.
  static constexpr std::uint16_t kRunningValue = 1300;

  explicit TSimFlightCtrl(TSimFcConfig config = {});

  std::string Kind() const override { return "fc"; }
  // "(4 ESCs)", with the motor protocol where it is not the usual DShot.
  std::string Description() const override;
  void Attach() override;
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override;
  void Tick(std::int64_t nowMs, TBytes& out) override;
  std::int64_t NextTickMs() const override;

  // Options of the command line: "escs" (1..8), "profile", "variant" (its four
  // characters), "api" ("1.43"), "state", "fault", "fault-after",
  // "fault-count", "boot-ms", the motor model's "lag-ms", "rpm-curve", "rpm-noise",
  // "seed", "telemetry-escs" and "drop-every", "mcu", "rev" and "current-sense" (of the
  // ESCs). False with a reason.
  bool ApplyOption(const std::string& name, const std::string& value, std::string& error);

  TSimFcConfig Config() const;
  TSimFcProfile Profile() const;
  TSimFcMode Mode() const;
  int Reboots() const;
  // Motor output n (1..8) as last set; 0 for an output without a motor.
  std::uint16_t MotorValue(int n) const;
  // The motor's speed now, without the telemetry's noise.
  std::uint32_t MotorRpm(int n, std::int64_t nowMs) const;
  bool AnyMotorRunning() const;
  std::vector<TSimFcRequest> Journal() const;
  void ClearJournal();
  // The ESC behind motor output n (1..8); null beyond the ESC count.
  std::shared_ptr<TSimEsc> Esc(int n) const;
  // The controller's 4-way server, for its journal and faults.
  TSim4wayEngine& Engine() { return FEngine; }
  // Faults on the MSP requests from now on (count 0: every one).
  void SetFault(TSimFcFault fault, int after = 0, int count = 1);
  // Arming drops the motor values a host gave.
  void SetArmed(bool armed);

private:
  struct TMotor {
    std::uint16_t Value = 0;
    double Rpm = 0;
    double ConsumedMah = 0;
    std::int64_t LastMs = 0;
  };

  void Build();
  void Restart(std::int64_t nowMs);
  std::uint16_t StopValue() const;
  std::uint32_t TargetRpm(std::uint16_t value) const;
  void Advance(std::int64_t nowMs);
  static double CurrentA(double rpm);

  void Msp(std::uint8_t b, std::int64_t nowMs, TBytes& out);
  // The reply goes out kReplyMs later.
  void Request(const TMspFrame& frame, std::int64_t nowMs);
  // The reply payload; false: the command is not known to this controller.
  bool Answer(std::uint8_t opcode, const TBytes& data, std::int64_t nowMs, TBytes& reply);
  // The fault this request meets, if any.
  TSimFcFault TakeFault();
  std::uint32_t ReportedRpm(double rpm);
  void Cli(std::uint8_t b, std::int64_t nowMs, TBytes& out);
  void CliCommand(const std::string& line, std::int64_t nowMs, TBytes& out);
  void EnterCli(TBytes& out);
  void Reboot(std::int64_t nowMs);
  void EnterPassthrough();
  void Passthrough(const TBytes& data, std::int64_t nowMs, TBytes& out);

  TBytes BoardInfo() const;
  TBytes BoxIds() const;
  std::uint32_t FeatureMask() const;
  std::uint32_t FlightModeFlags() const;

  mutable std::mutex FLock;
  TSimFcConfig FConfig;
  TSimFcProfile FProfile;
  TSimFcMode FMode = TSimFcMode::Msp;
  std::int64_t FBootUntilMs = 0;
  int FReboots = 0;
  bool FArmed = false;
  TMspFrameParser FParser;
  TDeviceSchedule FSchedule;
  std::string FCliLine;
  TMotor FMotors[8];
  TSimFcFault FFault = TSimFcFault::None;
  int FFaultAfter = 0;
  int FFaultCount = 0;
  std::vector<TSimFcRequest> FJournal;
  std::vector<std::shared_ptr<TSimEsc>> FEscs;
  TSim4wayEngine FEngine;
  std::mt19937 FNoise;
  int FTelemetryRequests = 0;
};

} // namespace vornix
