#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "core/vornix_const.h"
#include "protocols/device_operations.h"
#include "protocols/flight_ctrl_types.h"
#include "protocols/msp_frames.h"

namespace vornix {

class TSerialPort;
class TUniSerialInterface;

// Told when the motors were driven and their stop could not be confirmed.
inline constexpr const char* kMotorsMayRunText =
    "Motors may still be running!\\n\\nThe flight controller did not confirm that its motors stopped.\\n"
    "Disconnect the battery before going near the propellers!";

// Told when a connect stopped motors it found running.
inline constexpr const char* kMotorsFoundRunningText =
    "Motors were found running on the flight controller!\\nThey were stopped before the ESCs were connected.";

// The client of a multicopter flight controller over MSP v1: identifies the
// controller, reads the values the motor pages need, drives its command line
// and its reboot, controls the motors and reads their telemetry. Switched
// into passthrough, the controller relays the 4-way protocol to its ESCs:
// then a 4-way client on the same port carries the device operations.
class TFlightCtrlIntf final : public TDeviceOperations {
public:
  static constexpr int kDefaultBaudrate = 115200;
  static constexpr int kReadTimeOutMs = 500;
  static constexpr int kWriteTimeOutMs = 3000;
  // How long a reply may keep other frames ahead of it.
  static constexpr int kReplyWaitMs = 5000;
  // Motor values at and below which an output stands still.
  static constexpr std::uint16_t kDShotStop = 1000;
  static constexpr std::uint16_t kDShotNeutral3d = 1500;

  TFlightCtrlIntf();
  ~TFlightCtrlIntf() override;
  TFlightCtrlIntf(const TFlightCtrlIntf&) = delete;
  TFlightCtrlIntf& operator=(const TFlightCtrlIntf&) = delete;

  // Forgets every value the controller reported.
  void Clear();

  // --- the channel -------------------------------------------------------
  bool OpenPort(bool ShowWarnings);
  bool ClosePort();
  void SetReadTimeOut(int ReadTotalConst);
  void SetWriteTimeOut(int WriteTotalConst);
  TSerialPort& ComPort() { return *FComPort; }
  int Baudrate() const override;
  void SetBaudrate(int baud) override;
  std::string Port() const override;
  void SetPort(const std::string& name) override;
  int PortIndex() const override;
  void SetPortIndex(int index) override;
  int PortCount() const override;
  bool HideComErrors() const;
  void SetHideComErrors(bool on);
  bool TestPortOnEnum() const override;
  void SetTestPortOnEnum(bool on) override;
  bool AutoSetDTR_RTS() const;
  void SetAutoSetDTR_RTS(bool on);
  bool BluetoothLEenabled() const override;
  void SetBluetoothLEenabled(bool on) override;
  bool BLEselected() const override;
  bool EnumComPorts(bool ShowErrors) override;
  bool GetComPortList(std::vector<std::string>& List) const override;

  // The clock all waits run on. By default the channel's while the port is
  // open and the system's otherwise; a simulated line on a virtual clock
  // hands its own clock in, so waits with the port closed (a reboot) stay
  // on it.
  void SetClock(std::function<std::int64_t()> now, std::function<void(int)> sleep);
  std::int64_t NowMs() const;
  void SleepMs(int ms);

  // --- connection --------------------------------------------------------
  bool ConnectInterfaceMSP(bool ShowErrors);
  bool DisconnectInterface(bool ExitCLI);

  // --- frames ------------------------------------------------------------
  bool send_msp(std::uint8_t opcode, const TBytes& data = {});
  bool recv_msp(std::uint8_t opcode, TBytes& data);
  bool recv_msp_raw(std::uint8_t& opcode, TBytes& data);
  void ClearRecvBuffer(int nBytesToRead);
  // The direction byte of the last error reply ("!" or "|"), 0 when the
  // last frame was good.
  std::uint8_t LastErrorResponse() const { return FLastErrorResponse; }

  // --- queries -----------------------------------------------------------
  bool cmd_MSP_API_Version();
  bool cmd_MSP_FC_VARIANT();
  bool cmd_MSP_FC_VERSION();
  bool cmd_MSP_BOARD_INFO();
  bool cmd_MSP_BUILD_INFO();
  // The identification: API version (up to three tries), variant, version,
  // board and build.
  bool cmd_MSP_Version();
  bool cmd_MSP_HeartBeat();
  bool cmd_MSP_FEATURE_CONFIG();
  bool cmd_MSP_STATUS();
  bool cmd_MSP_BOXIDS();
  bool cmd_MSP_BOXNAMES();
  bool cmd_MSP_MISC();
  bool cmd_MSP_MOTOR_CONFIG();
  bool cmd_MSP_3D();
  bool cmd_MSP_RC_DEADBAND();
  bool cmd_MSP_ADVANCED_CONFIG();
  bool cmd_MSP_DATAFLASH_SUMMARY();
  bool cmd_MSP_DATAFLASH_READ(std::uint32_t Address, std::uint16_t len);
  bool GetBoxStatus(BoxIdsDefault BoxId, bool& Value) const;

  // --- reboot ------------------------------------------------------------
  bool cmd_MSP_REBOOT(std::int64_t msWaitfor);
  bool cmd_MSP_WaitForReboot(std::int64_t TimeOut);
  bool cmd_Start_Booloader();

  // --- command line ------------------------------------------------------
  std::string CLI_Clear();
  bool CheckIsCliActive();
  bool cmd_CLI_Enter();
  bool cmd_CLI_Exit();
  bool cmd_CLI_Version();
  bool CLI_Mode() const { return FCLI_Mode_Active; }
  void SetCLI_Mode(bool on);

  // --- passthrough ---------------------------------------------------------
  // MSP connect, motors stopped and checked, then passthrough.
  bool Connect4wayInterface(bool ShowErrors);
  bool cmd_MSP_4Way_Init();
  // ForceExit: an exit sent blindly, to a controller left in passthrough.
  bool cmd_MSP_4Way_Deactivate(bool ForceExit);
  bool DoExtendedWaitTimeOnConnect();
  bool SetESCNum(std::uint8_t NewESCNum);
  std::uint8_t GetESCNum() const;
  bool InterfaceConnected() const { return IntfMode() == if_4way; }
  std::string InterfaceName4way() const;
  TUniInterfaceMode Interface4wayMode() const;
  TUniInterfaceMode Interface4wayModeDetected() const;
  std::uint16_t InterfaceVersion4way() const;
  std::string InterfaceVersion4wayStr() const;
  int ConnectDeviceRetry() const;
  void SetConnectDeviceRetry(int count);
  TUniSerialInterface& UniSerialIntf() { return *FUniSerialIntf; }

  // --- the device operations, carried by the 4-way client --------------------
  bool ConnectDevice(bool ShowErrors) override;
  bool DisconnectDevice() override;
  bool DeviceReset() override;
  bool DeviceConnectionAlive() override;
  bool Send_cmd_DevicePageErase(std::uint32_t PageStartAddress) override;
  bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) override;
  bool Send_cmd_DeviceReadVornixSetupSection(TBytes& SetupMem) override;
  bool Send_cmd_DeviceWriteVornixSetupSection(const TBytes& Buff, bool Verify) override;
  bool Send_cmd_DeviceReadFlash(TBytes& Buff, std::uint32_t StartAddress, std::uint32_t NumBytes) override;
  bool Send_cmd_DeviceWrite(const TBytes& BuffStr, std::uint32_t StartAddress) override;
  bool Send_cmd_DeviceVerify(const TBytes& BuffStr, std::uint32_t StartAddress, bool* PUserAborted = nullptr,
                             bool Verbose = true) override;
  bool Send_cmd_DeviceWriteFull(const TBytes& FlashStr, const TVornix& VornixTarget, bool Verify) override;
  bool DeviceConnected() const override;
  std::uint16_t DeviceIDConnected() const override;
  std::uint16_t MCUIdRaw() const override;
  TFirmwareBrand DeviceBrand() const override;
  // 0 outside passthrough, so Is_64k is false there.
  std::int32_t FlashSize() const override;
  std::int32_t FlashSizeForApp() const override;
  std::int32_t FlashPageSize() const override;
  std::uint8_t BootloaderRev() const override;

  // --- motors and telemetry ----------------------------------------------
  void SetMotor(std::uint8_t ESCNum, std::uint16_t Value);
  void SetMotors(const TFC_MOTOR& Motors);
  void SetMotorsAllActive(std::uint16_t Value);
  std::uint16_t GetMotor(std::uint8_t ESCNum) const;
  TFC_MOTOR GetMotors() const { return FC.FC_MOTOR; }
  bool IsMotorActive(std::uint8_t ESCNum) const;
  // Sends the values set with SetMotor...; refused while in passthrough or
  // without an MSP connection. A failure stops the motors.
  bool cmd_MSP_SET_MOTOR();
  bool cmd_MSP_MOTOR();
  bool cmd_MSP_MOTOR_TELEMETRY();
  bool cmd_MSP_ESC_SENSOR_DATA();
  TFC_ESC_TLM_DATA GetESCTlmData() const { return FC.FC_ESC_TLM_Data; }
  bool cmd_MSP_CheckMotorStopped(bool& IsMotorStopped, bool WarnMotorIsRunning);
  // The value at which output n stands still: the 3D neutral in 3D mode,
  // else the lowest command.
  std::uint16_t MotorStopValue() const;
  // Every output to its stop value, then the controller's values read back;
  // true when it reports them all stopped. Tried a few times, never cut
  // short by a request to end the run; a line closed by a write error is
  // opened again for it. A stop that cannot be confirmed after motors were
  // driven in this link is logged and told to the user.
  bool StopMotors();
  // As StopMotors, with the outputs put back to values read while they
  // stood still (a motor test's start).
  bool RestoreMotors(const TFC_MOTOR& Motors);
  // Motor values went out, or running motors were seen, since the last
  // confirmed stop.
  bool MotorsTouched() const { return FMotorsTouched; }

  // --- what the controller reported ---------------------------------------
  const TFCReported& Reported() const { return FC; }
  TIntfMode IntfMode() const;
  bool InterfaceConnectedMSP() const { return FInterfaceConnectedMSP; }
  bool MSP_4way_Active() const { return FMSP_4way_Active; }
  std::int32_t ApiVersion() const { return FApiVersion; }
  const std::string& ApiVersionStr() const { return FApiVersionStr; }
  std::int32_t FCVersion() const { return FFCVersion; }
  TFCVariant FCVariant() const { return FC.FC_VARIANT; }
  std::string VariantName() const { return FCVariantName(FC.FC_VARIANT); }
  std::string FCVersionStr() const;
  std::string InterfaceVersionStr() const { return FCVersionStr(); }
  bool IsDShot() const { return FC.FC_motorPwmProtocol > PWM_TYPE_BRUSHED; }
  std::uint16_t Minthrottle() const { return FC.FC_minthrottle; }
  std::uint16_t Maxthrottle() const { return FC.FC_maxthrottle; }
  std::uint16_t Mincommand() const { return FC.FC_mincommand; }
  std::uint16_t CycleTime() const { return FC.FC_cycleTime; }
  bool IsArmed() const { return FC.FC_BOXARM; }
  bool IsFeature3D() const { return FC.FC_FEATURE_3D; }
  std::uint8_t MotorCount() const { return FC.FC_MotorCount; }
  std::uint32_t CumulativRPM() const { return FCumulativRPM; }
  std::uint16_t MinRunCommand() const { return IsDShot() ? kDShotStop : FC.FC_mincommand; }
  std::uint16_t Neutral3d() const { return IsDShot() ? kDShotNeutral3d : FC.FC_neutral3d; }
  bool useDshotTelemetry() const { return FC.FC_useDshotTelemetry; }
  bool useESCSensor() const { return FC.FC_useESCSensor || FC.FC_FEATURE_ESC_SENSOR; }
  bool useRealRPMTelemetry() const { return FC.FC_MotorPoleCount != 0; }
  const TBytes& BOX_IDS() const { return FBOX_IDS; }
  const std::vector<std::string>& BOX_NAMES() const { return FBOX_NAMES; }
  std::uint8_t CurrentEscCount() const { return FCurrentEscCount; }
  // Who the controller was at the last connect that identified it; kept
  // when that connect failed later on (a failed connect clears the values
  // above), forgotten when the next connect starts.
  const TFCIdentity& LastIdentity() const { return FIdentity; }
  int MaxValidESCNum() const;

  bool RebootF7FCOnDisconnect() const { return FRebootF7FCOnDisconnect; }
  void SetRebootF7FCOnDisconnect(bool on) { FRebootF7FCOnDisconnect = on; }
  std::int32_t ExtendedWaitTimeOnConnect() const { return FExtendedWaitTimeOnConnect; }
  void SetExtendedWaitTimeOnConnect(std::int32_t ms) { FExtendedWaitTimeOnConnect = ms; }
  bool ExtendedWaitTimeOnConnectDone() const { return FExtendedWaitTimeOnConnectDone; }
  void SetExtendedWaitTimeOnConnectDone(bool on) { FExtendedWaitTimeOnConnectDone = on; }
  void SetRebootWaitTime(int ms) { FRebootWaitTime = ms; }
  void SetPassthroughExitWaitTime(int ms) { FPassthroughExitWaitTime = ms; }

private:
  // --- byte primitives ---------------------------------------------------
  bool ReadByteTimed(std::uint8_t& b, std::int64_t windowMs);
  bool SendByte(std::uint8_t b);
  bool SendBytes(const TBytes& bytes);
  // 1 accepted, -1 a byte outside the allowed set (empty: any), 0 time-out.
  int ExpectFrameByte(std::uint8_t& b, const std::string& allowed, const char* field, std::string& errorText);
  bool PortOpen() const;
  // Characters of the command line until a gap of windowMs or max of them.
  std::string CollectText(std::size_t max, int windowMs);
  bool SendText(const std::string& text);

  // One query: sends the request, awaits the reply of the same opcode.
  bool Query(std::uint8_t opcode, TBytes& reply, const TBytes& request = {});
  void ParseCliVersion(const std::string& line);
  // A failed motor command: stop what may still be spinning.
  void MotorCommandFailed();
  // A motor command that an abort cuts short stops the motors on the way out.
  template <class TCommand> bool GuardMotorCommand(TCommand command);
  // target null: every output to its stop value.
  bool StopOrRestore(const TFC_MOTOR* target);
  bool StopAttempts(const TFC_MOTOR* target);
  bool ReadMotors();
  // The values that tell each output's stop value, once per connection.
  void ReadStopValues();
  bool ReopenForStop();
  void ReportStopUnconfirmed();
  // Connect attempt B: an exit sent blindly to a controller left in
  // passthrough.
  bool ForceExitPassthrough();
  // Leaves passthrough on the way out; the port is back in MSP mode after it.
  void LeavePassthroughForDisconnect();

  void CreateUniSerialIntf();
  bool ConnectMSPSteps(bool ShowErrors);
  bool Connect4waySteps(bool ShowErrors);
  // After an abort that cut a connect short: both clients closed and
  // cleared, without a word to the controller.
  void AbandonConnect();

  std::unique_ptr<TSerialPort> FComPort;
  // Declared after the port it shares, so it goes first.
  std::unique_ptr<TUniSerialInterface> FUniSerialIntf;
  std::function<std::int64_t()> FClockNow;
  std::function<void(int)> FClockSleep;

  std::int32_t FBaudrate = kDefaultBaudrate;
  std::int32_t FApiVersion = 0;
  std::string FApiVersionStr = "0";
  std::int32_t FFCVersion = 0;
  TBytes FBOX_IDS;
  std::vector<std::string> FBOX_NAMES;
  bool FInterfaceConnectedMSP = false;
  bool FMSP_4way_Active = false;
  bool FCLI_Mode_Active = false;
  std::uint8_t FCurrentEscCount = 0;
  bool FRebootF7FCOnDisconnect = false;
  std::int32_t FExtendedWaitTimeOnConnect = 0;
  bool FExtendedWaitTimeOnConnectDone = false;
  int FRebootWaitTime = kDefaultFCRebootWaitMs;
  int FPassthroughExitWaitTime = kDefaultFCPassthroughExitWaitMs;
  std::uint32_t FCumulativRPM = 0;
  std::uint8_t FLastErrorResponse = 0;
  bool FStoppingMotors = false;
  // Kept across a disconnect: a stop that failed there is still owed.
  bool FMotorsTouched = false;
  bool FStopWarned = false;
  // The values that tell the stop value of the outputs were read in this
  // connection.
  bool FStopValuesRead = false;
  // The advanced configuration (the motor protocol) was read in this connection.
  bool FAdvancedConfigRead = false;
  TFCIdentity FIdentity;
  TFCReported FC;
};

} // namespace vornix
