#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "channels/byte_channel.h"
#include "channels/port_list.h"
#include "channels/port_lock.h"

namespace vornix {

class TBLEInterface;

// The byte channel every serial link client talks through: a serial port of
// the machine, a simulated port, or (transparently) a Bluetooth LE module
// listed after the serial ports.
class TSerialPort {
public:
  // How long an Arduino board takes from the reset that opening the port
  // gives it until its bootloader listens.
  static constexpr int kDefaultArduinoBootloaderWaitMs = 2000;

  TSerialPort();
  static std::unique_ptr<TSerialPort> NewCreate(const std::string& intfName);
  ~TSerialPort();
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  bool Open(bool showWarnings);
  bool Close();
  bool IsPortAvailable();
  bool IsConnectedAndPortAvailable();
  bool CheckConnectedAndPortAvailable();

  bool WriteBuf(const std::uint8_t* buf, std::size_t dwBytesToWrite);
  bool WriteBytes(const TBytes& buf);
  bool WriteByte(std::uint8_t value);
  // Exactly bytesToRead bytes within the read time-outs; got (when given)
  // tells how many came.
  bool Read(std::uint8_t* buf, std::size_t bytesToRead, std::size_t* got = nullptr);
  // Byte by byte, so a partial answer is kept: buf holds what arrived.
  bool ReadBytes(TBytes& buf, std::size_t bytesToRead);
  void ClearInput();
  void ClearOutput();
  void Clear();

  bool EnumComPorts(bool showErrors);
  bool GetComPortList(std::vector<std::string>& list) const;
  bool GetComPortFriendlyList(std::vector<std::string>& list) const;

  void SetDTR() { SetLine(true, true); }
  void SetRTS() { SetLine(false, true); }
  void ClearDTR() { SetLine(true, false); }
  void ClearRTS() { SetLine(false, false); }
  void ShowLastErrMsg();

  std::string Port() const;
  void SetPort(const std::string& name);
  // Lists the ports and selects one by name, also one the system does not
  // list (a pseudo-terminal), which joins the list.
  void SelectPortByName(const std::string& name);
  int PortIndex() const { return FPortIndex; }
  void SetPortIndex(int index);
  int PortCount() const { return static_cast<int>(FPortList.size()); }
  const std::string& ParentInterfaceName() const { return FParentInterfaceName; }
  void SetParentInterfaceName(const std::string& name) { FParentInterfaceName = name; }
  const std::string& DeviceName() const { return FDeviceName; }

  int Baudrate();
  void SetBaudrate(int baud);
  int CustomBaudrate() { return Baudrate(); }
  void SetCustomBaudrate(int baud) { SetBaudrate(baud); }

  int ReadIntervalTimeout() const;
  void SetReadIntervalTimeout(int ms) { FReadIntervalTimeout = ms; }
  int ReadTotalTimeoutMultiplier() const;
  void SetReadTotalTimeoutMultiplier(int ms) { FReadTotalTimeoutMultiplier = ms; }
  int ReadTotalTimeoutConstant() const;
  void SetReadTotalTimeoutConstant(int ms);
  int WriteTotalTimeoutMultiplier() const { return FWriteTotalTimeoutMultiplier; }
  void SetWriteTotalTimeoutMultiplier(int ms) { FWriteTotalTimeoutMultiplier = ms; }
  int WriteTotalTimeoutConstant() const { return FWriteTotalTimeoutConstant; }
  void SetWriteTotalTimeoutConstant(int ms) { FWriteTotalTimeoutConstant = ms; }

  bool Connected() const;
  const std::string& LastErrorMsg() const { return FLastErrorMsg; }
  int LastErrorCode() const { return FLastErrorCode; }

  bool HideErrorsTmp = false;
  bool ListenToEvents = false;
  bool TestPortOnEnum = false;
  bool AutoSetDTR_RTS = false;
  bool WaitforArduinoBootloader = false;
  int ArduinoBootloaderWaitMs = kDefaultArduinoBootloaderWaitMs;
  // Kept for callers; the channels keep no trace file of their own.
  std::string LogFile;

  bool BluetoothLEenabled() const { return FBluetoothLEenabled; }
  void SetBluetoothLEenabled(bool on);
  bool BLEselected() const;
  int FirstBLEPort() const { return FFirstBLEPort; }

  // Where the port list comes from and how a port name becomes a channel;
  // tests replace them.
  std::function<std::vector<TPortInfo>()> PortSource;
  std::function<TByteChannelPtr(const std::string&)> ChannelFactory;
  // The channel of the open serial port (null while closed or on Bluetooth LE).
  TByteChannel* Channel() const { return FComPort.get(); }

private:
  bool BLEactive() const;
  TBLEInterface& BLE() const;
  void SystemError(int code, const std::string& text);
  void SetLine(bool dtr, bool on);
  int DeadlineMs(int constant, int multiplier, std::size_t bytes) const;
  void CloseChannel();
  // Lets the UI handle what is pending when kProcessMessagesEveryMs have
  // passed on the channel's clock since it last did, so a window stays alive
  // through exchanges and long waits for the device alike.
  void ProcessMessagesWhenDue();
  // The channel is still there to wait on.
  bool ChannelUsable() const;

  bool FClosing = false;
  std::string FDeviceName;
  std::vector<std::string> FPortList;
  std::vector<std::string> FPortFriendlyList;
  std::string FLastErrorMsg;
  std::string FParentInterfaceName;
  TByteChannelPtr FComPort;
  // Held from the open to the close of FComPort.
  TPortLock FLock;
  int FPortIndex = -1;
  int FBaudrate = 19200;
  int FLastErrorCode = 0;
  bool FBluetoothLEenabled = false;
  int FFirstBLEPort = -1;
  int FReadIntervalTimeout = 0;
  int FReadTotalTimeoutMultiplier = 0;
  int FReadTotalTimeoutConstant = 500;
  int FWriteTotalTimeoutMultiplier = 0;
  int FWriteTotalTimeoutConstant = 3000;
  std::int64_t FMessagesProcessedMs = 0;
};

} // namespace vornix
