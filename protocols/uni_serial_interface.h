#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "core/mcu_info.h"
#include "core/vornix_const.h"
#include "protocols/device_operations.h"
#include "protocols/four_way_frames.h"
#include "protocols/keep_alive_timer.h"

namespace vornix {

class TSerialPort;

// The client of the 4-way interface: a stand-alone interface board on its
// own serial port, or the 4-way server of a flight controller on the
// controller's port. The interface relays the bootloader commands to one of
// up to eight ESCs at a time.
class TUniSerialInterface final : public TDeviceOperations {
public:
  static constexpr int kInterfaceBaudrate = 38400;
  static constexpr int kMaxBlock = 256;

  TUniSerialInterface();
  ~TUniSerialInterface() override;
  TUniSerialInterface(const TUniSerialInterface&) = delete;
  TUniSerialInterface& operator=(const TUniSerialInterface&) = delete;

  // --- the device operations ---------------------------------------------
  bool ConnectDevice(bool ShowErrors) override;
  bool DisconnectDevice() override { return DisconnectDevice(false); }
  bool DisconnectDevice(bool ForceResetDevice);
  bool DeviceReset() override;
  bool DeviceConnectionAlive() override { return CheckDeviceConnectionAlive(); }
  bool Send_cmd_DevicePageErase(std::uint32_t StartAddress) override;
  bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) override;
  bool Send_cmd_DeviceReadVornixSetupSection(TBytes& SetupMem) override;
  bool Send_cmd_DeviceWriteVornixSetupSection(const TBytes& WriteMem, bool Verify) override;
  bool Send_cmd_DeviceReadFlash(TBytes& Buff, std::uint32_t StartAddress, std::uint32_t NumBytes) override {
    return Send_cmd_DeviceRead(Buff, StartAddress, NumBytes);
  }
  bool Send_cmd_DeviceWrite(const TBytes& BuffStr, std::uint32_t StartAddress) override;
  bool Send_cmd_DeviceVerify(const TBytes& BuffStr, std::uint32_t StartAddress, bool* PUserAborted = nullptr,
                             bool Verbose = true) override;
  bool Send_cmd_DeviceWriteFull(const TBytes& FlashStr, const TVornix& VornixTarget, bool Verify) override;
  bool EnumComPorts(bool ShowErrors) override;
  bool GetComPortList(std::vector<std::string>& List) const override;

  bool DeviceConnected() const override { return FDeviceConnected; }
  std::uint16_t DeviceIDConnected() const override;
  std::uint16_t MCUIdRaw() const override { return FMCUidRaw; }
  TFirmwareBrand DeviceBrand() const override { return FDeviceBrand; }
  std::int32_t FlashSize() const override;
  std::int32_t FlashSizeForApp() const override;
  std::int32_t FlashPageSize() const override;
  std::uint8_t BootloaderRev() const override { return FBootloaderRev; }
  int Baudrate() const override;
  // An own port always runs at 38400 baud; a shared one takes the value.
  void SetBaudrate(int baud) override;
  std::string Port() const override;
  void SetPort(const std::string& name) override;
  int PortIndex() const override;
  void SetPortIndex(int index) override;
  int PortCount() const override;
  bool TestPortOnEnum() const override;
  void SetTestPortOnEnum(bool on) override;
  bool BluetoothLEenabled() const override;
  void SetBluetoothLEenabled(bool on) override;
  bool BLEselected() const override;

  // --- the interface -----------------------------------------------------
  bool OpenPort(bool ShowErrors);
  void ClosePort();
  bool ConnectInterface(bool ShowErrors);
  // True when the interface answered its exit command.
  bool DisconnectInterface();
  bool CheckInterfaceConnectionAlive();
  bool CheckDeviceConnectionAlive();
  bool SetInterfaceMode(TUniInterfaceMode NewInterfaceMode, bool offline, bool ShowErrors);
  // Talks through another link's port from now on (a flight controller in
  // passthrough); the port stays the other link's.
  void SharePort(TSerialPort* AComPort);
  void Abort() { FAborted = true; }
  void Clear();
  void ClearDevice();

  bool Send_cmd_ProtocolGetVersion();
  bool Send_cmd_InterfaceGetName();
  bool Send_cmd_InterfaceGetVersion();
  bool Send_cmd_InterfaceExit();
  bool Send_cmd_InterfaceSetMode(TUniInterfaceMode mode);
  bool Send_cmd_InterfaceTestAlive();
  bool Send_cmd_DeviceTestAlive();
  bool Send_cmd_DeviceReset();
  bool Send_cmd_DeviceInitFlash();
  bool Send_InterfaceListen();
  // numBytes 0: the whole flash of the ESC.
  bool Send_cmd_DeviceRead(TBytes& Buff, std::uint32_t StartAddress, std::uint32_t NumBytes);

  // One request and its answer, sent again on the interface's transient
  // errors; true when the answer is good and answers this command.
  bool SendCommand(TSerialInterfaceCmd_ID cmd, const TBytes& param = {}, std::uint16_t address = 0);
  std::string AckToText(TAckErrorCode ack) const { return FourWayAckToText(ack, FInterfaceMode); }

  // The owner's idle hook (a UI timer, a wait loop): sends the keep-alive
  // when a full idle period has passed.
  void KeepAliveTick();
  bool KeepAliveRunning() const;

  // --- properties --------------------------------------------------------
  std::uint8_t ESCNum() const { return FESCNum; }
  // Selects a channel; false when the number is refused.
  bool SetESCNum(std::uint8_t value);
  int MaxValidESCNum() const { return FMaxValidEscNum; }
  void SetMaxValidESCNum(int value) { FMaxValidEscNum = value; }
  bool SupportsMultiESC() const { return FInterfaceMode == imVornix32_Zyk && FSupportsMultiESC; }
  std::string InterfaceVersionStr() const { return InterfaceVersionText(FInterfaceVersion); }
  TUniInterfaceMode InterfaceMode() const { return FInterfaceMode; }
  TUniInterfaceMode InterfaceModeDetected() const { return FInterfaceModeDetected; }
  int MaxTXByteCount() const { return FMaxTXByteCount; }
  void SetMaxTXByteCount(int count);
  int MaxRXByteCount() const { return FMaxRXByteCount; }
  void SetMaxRXByteCount(int count);
  bool AutoCheck1Wire() const { return FAutoCheck1Wire; }
  void SetAutoCheck1Wire(bool on) { FAutoCheck1Wire = on; }
  int ConnectDeviceRetry() const { return FConnectDeviceRetry; }
  void SetConnectDeviceRetry(int count) { FConnectDeviceRetry = count; }
  bool IsArduino4wayInterface() const { return FIsArduino4wayInterface; }
  void SetIsArduino4wayInterface(bool on) { FIsArduino4wayInterface = on; }
  bool OneWire() const { return FOneWire; }
  void SetOneWire(bool on) { FOneWire = on; }
  TAckErrorCode Last_ACK() const { return FLast_ACK; }
  bool InterfaceConnected() const { return FInterfaceConnected; }
  const std::string& InterfaceName() const { return FInterfaceName; }
  std::uint8_t ProtocolVersion() const { return FProtocolVersion; }
  std::uint16_t InterfaceVersion() const { return FInterfaceVersion; }
  const std::string& LastUniSerErr() const { return FLastUniSerErr; }
  bool SharedPort() const { return FSharedPort; }
  bool DontUseKeepAliveTimer() const { return FDontUseKeepAliveTimer; }
  bool Aborted() const { return FAborted; }
  TSerialPort& ComPort() { return *FComPort; }

  // The last request and answer.
  TSerialInterfaceCmd_ID O_CMD_ID = TSerialInterfaceCmd_ID::_UNKNOWN;
  std::uint16_t O_ADRESS = 0;
  TBytes O_PARAM;
  std::uint8_t O_PARAM_LEN = 0;
  TSerialInterfaceCmd_ID I_CMD_ID = TSerialInterfaceCmd_ID::_UNKNOWN;
  std::uint16_t I_ADRESS = 0;
  TBytes I_PARAM;
  std::uint8_t I_PARAM_LEN = 0;

  // The clock of the channel in use (virtual on a simulated line).
  std::int64_t NowMs() const;
  void SleepMs(int ms);

private:
  bool SendFrame();
  bool ReceiveAnswer();
  bool WriteRaw(const TBytes& bytes);
  bool CheckOneWire();
  // Up to count bytes within the port's read time-out.
  std::size_t ReadUpTo(std::uint8_t* data, std::size_t count);
  // Reads and drops what the line still brings, until it goes quiet; the
  // count of bytes dropped.
  std::size_t DrainLine();
  // The first answer byte of an ESC connect on a single-ESC interface: the
  // person plugs the ESC in meanwhile.
  std::size_t AwaitEscPowerUp(std::uint8_t* first);
  int ReadTimeOut() const;
  void SetReadTimeOut(int ms);
  bool DeviceModeReady() const { return FInterfaceConnected && FDeviceConnected && FInterfaceMode == imVornix32_Zyk; }
  const TMCUInfo& McuRow() const;

  bool SuspendKeepAlive();
  void ResumeKeepAlive();
  void CreateKeepAliveTimer();
  void FreeKeepAliveTimer();
  void OnKeepAliveTimer();
  // The interface stopped answering: give the port up and tell the owner.
  void ConnectionLost();

  bool FAborted = false;
  int FAbortRequests = 0;
  std::uint8_t FESCNum = 1;
  bool FIsArduino4wayInterface = false;
  std::unique_ptr<TSerialPort> FOwnPort;
  TSerialPort* FComPort = nullptr;
  mutable std::recursive_mutex FCriticalSection;
  bool FDeviceConnected = false;
  std::int32_t FMCUInfo = 0; // catalogue index of the ESC's MCU
  std::uint16_t FMCUidRaw = 0;
  std::int64_t FStartTime = 0, FEndTime = 0, FTimeDifference = 0;
  bool FInterfaceConnected = false;
  std::string FInterfaceName;
  TKeepAliveTimer FKeepAliveTimer;
  bool FKeepAliveTimerCreated = false;
  bool FKeepAliveSuspended = false;
  TAckErrorCode FLast_ACK = TAckErrorCode::ACK_OK;
  std::uint8_t FLineState = 0;
  std::string FLastUniSerErr;
  bool FOneWire = false;
  std::uint8_t FProtocolVersion = 0;
  std::uint16_t FInterfaceVersion = 0;
  bool FSupportsMultiESC = false;
  TUniInterfaceMode FInterfaceMode = imVornix32_Zyk;
  std::string FIntfPref;
  TFirmwareBrand FDeviceBrand = _BrandNone;
  TUniInterfaceMode FInterfaceModeDetected = imVornix32_Zyk;
  std::uint8_t FBootloaderRev = 0;
  bool FIsFixedSKBootErase = false;
  std::int32_t PgEraseProg = 0;
  bool FSharedPort = false;
  bool FAutoCheck1Wire = true;
  bool FDontUseKeepAliveTimer = false;
  std::int32_t FMaxTXByteCount = kMaxBlock;
  std::int32_t FMaxRXByteCount = kMaxBlock;
  std::int32_t FMaxValidEscNum = 8;
  std::int32_t FConnectDeviceRetry = 5;
};

} // namespace vornix
