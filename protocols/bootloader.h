#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "core/vornix_const.h"
#include "protocols/device_operations.h"
#include "protocols/keep_alive_timer.h"

namespace vornix {

class TSerialPort;
class TFVT_USBLinker;

// Command codes of the ESC bootloader.
enum : std::uint8_t {
  CMD_RUN = 0x00,
  CMD_PROG_FLASH = 0x01,
  CMD_ERASE_FLASH = 0x02,
  CMD_READ_FLASH_SIL = 0x03,
  CMD_VERIFY_FLASH = 0x03,
  CMD_VERIFY_FLASH_ARM = 0x04,
  CMD_READ_EEPROM = 0x04,
  CMD_PROG_EEPROM = 0x05,
  CMD_READ_SRAM = 0x06,
  CMD_READ_FLASH_ATM = 0x07,
  CMD_BOOTINIT = 0x0A,
  CMD_BOOTSIGN = 0x0B,
  CMD_SET_BAUD_RATE = 0xFC,
  CMD_KEEP_ALIVE = 0xFD,
  CMD_SET_BUFFER = 0xFE,
  CMD_SET_ADDRESS = 0xFF,
};

// Acknowledges of the bootloader and the client's own result codes.
enum : std::uint8_t {
  ACK_OK = 0x30, // the base of the success values 0x30..0x3F
  ERROR_VERIFY = 0xC0,
  ERROR_COMMAND = 0xC1,
  ERROR_CRC = 0xC2,
  ERROR_BOUNDS = 0xC3,
  ERROR_CRYPT = 0xC4,
  ERROR_PROG = 0xC5,
  ERROR_VERSION = 0xC6,
  ERROR_COM_WRITE = 0xC7,
  ERROR_COM_READ = 0xC8,
  ERROR_COM_ECHO = 0xC9,
  ERROR_COM_CRC = 0xCA,
  ERROR_UNKNOWN = 0xCB,
  NO_ANSWER = 0xFF,
};

inline bool IsSuccessAck(std::uint8_t ack) { return ack >= 0x30 && ack <= 0x3F; }

struct TDeviceInfo {
  std::int32_t MCUidx = 0;
  std::int32_t BootloaderPages = 0;
  std::int32_t BuffersizeForData = 0;
  std::uint8_t BootloaderVersion = 0;
  bool VersioningSupported = false;
  bool CryptSupported = false;
  bool FLASH_Encrypted = false;
  bool EEPROM_Encrypted = false;
  TBytes BootloaderInformation;
  std::uint16_t BootloaderInformationCRC = 0;
  std::array<std::uint8_t, 4> Software_Version{};
};

// CRC-16 of the bootloader frames: polynomial 0x8005 bit-reversed (0xA001),
// initial value 0, no final XOR.
std::uint16_t BootCRC16(const std::uint8_t* data, std::size_t count, std::uint16_t crc = 0);
std::uint16_t BootCRC16(const TBytes& data);
// Payload followed by its CRC, low byte first.
TBytes BootFrame(const TBytes& payload);
TBytes BootCmdFrame(std::uint8_t cmd, std::uint8_t param);
TBytes BootAddressFrame(std::uint32_t address);
TBytes BootBufferHeaderFrame(std::uint8_t option, std::uint16_t length);
TBytes BootSignText(TBootloaderMode mode);
int BootInfoSize(TBootloaderMode mode);
// Eight zero bytes, CR, the sign and the sign's CRC.
TBytes BootSignFrame(const TBytes& sign);

// The result of parsing the answer to the boot sign.
struct TBootInfo {
  bool Valid = false;
  std::uint8_t brOK = 0;
  std::uint16_t MCUIdRaw = 0;
  TDeviceInfo Info;
};
// Every step checks its bounds: a short or malformed answer is invalid.
TBootInfo ParseBootInfo(const TBytes& answer);

std::string CmdToText(std::uint8_t cmd, TFirmwareBrand brand);
std::string AckToText(std::uint8_t ack, bool longForm);
std::string BrandZykName(TFirmwareBrand brand);

// The client of the bootloader inside one ESC, reached over a serial port
// (one or two wires, Bluetooth LE) or an FVT USB linker.
class TBootloader {
public:
  using TStatusChangedEvent = std::function<void(TBootloader& sender, TBootloaderStatus newStatus)>;
  using TConnectEvent = std::function<void(TBootloader& sender, const TDeviceInfo& info)>;

  explicit TBootloader(const std::string& interfName);
  static std::unique_ptr<TBootloader> NewCreate(const std::string& interfName);
  ~TBootloader();
  TBootloader(const TBootloader&) = delete;
  TBootloader& operator=(const TBootloader&) = delete;

  // --- link -----------------------------------------------------------
  bool OpenPort();
  bool ClosePort();
  bool Connect();
  bool Disconnect();
  void DoAbort() { FAborted = true; }
  // showErrors false: the outcome is only logged (a connect finds the line kind).
  bool Detect1WireCon(bool showErrors = true);

  // --- frames ---------------------------------------------------------
  bool SendStr(const TBytes& str, bool withCRC);
  bool SendStrCRC(const TBytes& str) { return SendStr(str, true); }
  TBytes RecvString(std::size_t len);
  bool CheckAck();
  bool CheckStrACK(TBytes& input, std::size_t len, bool addLogIndent = false);
  int CalcCMDAckTimeOut(std::size_t bytesToGet) const;
  bool SendCMD_Param(std::uint8_t aCMD, std::uint8_t aParam);
  static bool CMDNeedsNoACK(std::uint8_t aCMD) { return aCMD == CMD_BOOTINIT; }
  bool CMDNeedsSimpleACK(std::uint8_t aCMD) const;

  // --- commands -------------------------------------------------------
  bool SendCMDRun(bool restartBootloader);
  bool SendCMDProgramFlash(std::uint8_t repeatCount = 1);
  bool SendCMDEraseFlash(std::uint8_t pageCount = 1);
  bool SendCMDFlashRead(std::uint16_t bytesToRead);
  bool SendCMDVerifyFlashArm(std::uint8_t repeatCount = 1);
  bool SendCMDVerifyFlashAtm(std::uint8_t repeatCount = 1);
  bool SendCMDe2Read(std::uint8_t bytesToRead);
  bool SendCMDe2Write(std::uint8_t repeatCount = 1);
  bool SendCMDReadSRAM();
  bool SendCMDKeepAlive();
  bool SendCMDSetAddress(std::uint32_t iAddress);
  bool SendCMDSetBuffer(std::uint8_t option, const TBytes& buffStr);
  bool SendCMDBootInitAndSign(const TBytes& aBootSign);
  bool SendCMDBootstart(const TBytes& aBootSign);

  // --- flash ----------------------------------------------------------
  // numBytes 0: the whole flash of the MCU.
  TBytes ReadFlash(std::uint32_t startAddress, std::uint32_t numBytes);
  bool WriteFlashARM(std::uint32_t startAddress, const TBytes& buffStr);
  bool VerifyFlashArm(std::uint32_t startAddress, const TBytes& buffStr, bool* pUserAborted = nullptr, bool verbose = true);
  bool AllowLog() const;

  // --- keep-alive -----------------------------------------------------
  // The owner's idle hook (a UI timer, a wait loop): sends the keep-alive
  // when a full idle period has passed.
  void KeepAliveTick();
  bool KeepAliveRunning() const;
  int KeepAliveInterval() const { return FKeepAliveInterval; }
  void SetKeepAliveInterval(int ms);

  // --- properties -----------------------------------------------------
  TBootloaderStatus Status() const { return FStatus; }
  void SetStatus(TBootloaderStatus status);
  bool Connected() const { return FStatus > stConnecting; }
  bool ConnectAborted() const { return FAborted; }
  // The last connect ended because no answer came within the time limit.
  bool ConnectTimedOut() const { return FTimedOut; }
  int ConnectTimeLimit() const { return FConnectTimeLimit; }
  void SetConnectTimeLimit(int ms) { FConnectTimeLimit = std::max(ms, 0); }
  TFirmwareBrand DeviceBrand() const { return FDeviceBrand; }
  const TDeviceInfo& DeviceInfo() const { return FDeviceInfo; }
  std::int32_t FlashSize() const;
  std::int32_t FlashSizeForApp() const;
  std::int32_t FlashPageSize() const;
  std::int32_t EEPromSize() const;
  std::uint16_t DeviceIDConnected() const;
  std::uint16_t MCUIdRaw() const { return FMCUIdRaw; }
  std::uint8_t BootloaderRev() const { return FBootloaderRev; }
  std::uint8_t LastACK() const { return FLastACK; }
  TBootloaderMode BootloaderMode() const { return FBootloaderMode; }
  void SetBootloaderMode(TBootloaderMode mode);
  int SizeOfBootInfo() const { return FSizeOfBootInfo; }
  bool OneWire() const { return FOneWire; }
  void SetOneWire(bool on) { FOneWire = on; }
  const std::string& InterfaceName() const { return FInterfaceName; }
  const std::string& InfName() const { return FInfName; }

  bool FVTLinkerMode() const { return FFVTLinkerMode; }
  void SetFVTLinkerMode(bool on);
  bool AllowFVTLinkerMode() const { return FAllowFVTLinkerMode; }
  void SetAllowFVTLinkerMode(bool on);
  bool IsFVTPresent() const { return FIsFVTPresent; }
  bool EnumComPorts(bool showErrors);
  bool GetComPortList(std::vector<std::string>& list) const;
  int PortCount() const;
  int PortIndex() const;
  void SetPortIndex(int index);
  std::string Port() const;
  void SetPort(const std::string& name);
  int Baudrate() const;
  void SetBaudrate(int baud);
  void SetReadTimeOut(int readTotalConst);
  int GetReadTimeOut() const;
  void SetWriteTimeOut(int writeTotalConst);
  bool TestPortOnEnum() const;
  void SetTestPortOnEnum(bool on);
  bool WaitforArduinoBootloader() const;
  void SetWaitforArduinoBootloader(bool on);

  TSerialPort& ComPort() { return *FComPort; }
  TFVT_USBLinker& Linker() { return *FLinker; }
  const TBytes& BootstartAnswer() const { return FBootstartAnswer; }
  const TBytes& LastEcho() const { return FLastEcho; }
  std::uint16_t LastOutCRC = 0;
  std::uint16_t LastInCRC = 0;

  TStatusChangedEvent OnStatusChanged;
  TConnectEvent OnConnect;

  // The clock of the channel in use (virtual on a simulated line).
  std::int64_t NowMs() const;
  void SleepMs(int ms);

private:
  friend class TKeepAliveSuspension;
  bool ChannelConnected() const;
  bool ParseAnswer();
  // The connect's attempts until a valid answer, an abort, a lost port or
  // the time limit.
  bool WaitForDevice(bool& messageShown);
  void LogDeviceSummary();
  // True when this call stopped the timer (it was running).
  bool SuspendKeepAlive();
  void ResumeKeepAlive();
  void StopKeepAlive();
  void StartKeepAlive();
  void OnKeepAliveTimer();

  TBootloaderStatus FStatus = stDisconnected;
  TKeepAliveTimer FKeepAliveTimer;
  std::unique_ptr<TSerialPort> FComPort;
  TDeviceInfo FDeviceInfo;
  std::uint8_t FbrOK = 0;
  std::uint8_t FLastACK = 0;
  bool FAborted = false;
  bool FTimedOut = false;
  int FConnectTimeLimit = kDefaultConnectTimeLimitMs;
  std::int32_t FLastBuffSendSize = 0;
  std::uint8_t FLastCMD = 0;
  std::uint8_t FLastCMDParam = 0;
  TBytes FBootstartAnswer;
  std::int32_t FSizeOfBootInfo = 256;
  mutable std::recursive_mutex FCriticalSection;
  TBytes FBootsign;
  bool FOneWire = true;
  std::string FName = "AutoZyk";
  TFirmwareBrand FDeviceBrand = _BrandNone;
  std::unique_ptr<TFVT_USBLinker> FLinker;
  bool FFVTLinkerMode = false;
  std::string FInfName = "COM";
  bool FIsFVTPresent = false;
  int FKeepAliveInterval = 2000;
  std::string FInterfaceName;
  bool FAllowFVTLinkerMode = false;
  TBytes FLastEcho;
  TBootloaderMode FBootloaderMode = BootClassic;
  std::uint8_t FBootloaderRev = 0;
  bool FKeepAliveTimerSupended = false;
  std::int64_t FStartTime = 0, FEndTime = 0;
  std::uint16_t FMCUIdRaw = 0;
  int FLinkerReadTimeOut = 500;
};

} // namespace vornix
