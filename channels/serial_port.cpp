/*
 * TSerialPort sends each read and write either to a byte channel that ChannelFactory makes for a
 * name listed by PortSource, or to the shared Bluetooth LE interface when the selected index lies
 * at or after FFirstBLEPort. Open takes the port lock before the channel is made, and CloseChannel
 * drops the channel and releases the lock together. Reads and writes turn the total and interval
 * time-outs into deadlines on the channel's own clock and wait in slices, letting the UI run
 * between them. EnumComPorts rebuilds the list with serial ports first and BLE devices after them,
 * and keeps the selection by name.
 */
#include "channels/serial_port.h"

#include <algorithm>

#include "base/format.h"
#include "base/interrupt.h"
#include "base/main_ini_file.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "channels/ble_interface.h"
#include "channels/channel_registry.h"
#include "channels/device_access.h"
#include "channels/port_lock.h"
#include "log/message_log.h"

namespace vornix {

namespace {

// With no scan time in the ini file, the BLE scan stops at the first device it finds and lasts at
// most this long.
constexpr int kBLEFirstOnlyScanMs = 2000;

} // namespace

TSerialPort::TSerialPort()
    : PortSource([] { return SystemSerialPorts(); }),
      ChannelFactory([](const std::string& name) { return CreateChannelFor(name); }) {}

// The parent interface name prefixes the Open and Close log blocks.
std::unique_ptr<TSerialPort> TSerialPort::NewCreate(const std::string& intfName) {
  auto port = std::make_unique<TSerialPort>();
  port->FParentInterfaceName = intfName;
  return port;
}

TSerialPort::~TSerialPort() {
  // Close leaves the channel alone only while connected; CloseChannel then makes sure no channel
  // or lock is left either way.
  Close();
  CloseChannel();
}

TBLEInterface& TSerialPort::BLE() const { return SharedBLEInterface(); }

// FFirstBLEPort is -1 when no device was listed. With 3 serial ports and 2 devices it is 3, so
// indices 3 and 4 count as BLE.
bool TSerialPort::BLEselected() const { return FPortIndex >= 0 && FFirstBLEPort >= 0 && FPortIndex >= FFirstBLEPort; }

// Selection alone is not enough: BLE must be enabled both here and on the interface, or the serial
// path is taken.
bool TSerialPort::BLEactive() const { return FBluetoothLEenabled && BLEselected() && BLE().Enabled(); }

bool TSerialPort::Connected() const {
  if (BLEactive()) return BLE().DeviceConnected();
  return FComPort && FComPort->IsOpen();
}

void TSerialPort::SystemError(int code, const std::string& text) {
  // Codes below 1 leave the code and message as they were. The message is shown only while
  // HideErrorsTmp is off.
  if (code < 1) return;
  FLastErrorCode = code;
  FLastErrorMsg = "System Error. Code " + std::to_string(code) + "\r\n" + text;
  if (!HideErrorsTmp) ShowError(FLastErrorMsg);
}

void TSerialPort::CloseChannel() {
  if (FComPort) FComPort->Close();
  FComPort.reset();
  FLock.Release();
}

void TSerialPort::ProcessMessagesWhenDue() {
  // Callers reach this only with a channel: they check Connected first, and the BLE paths return
  // earlier.
  const std::int64_t now = FComPort->NowMs();
  // Another channel may count on another clock.
  if (now >= FMessagesProcessedMs && now - FMessagesProcessedMs < kProcessMessagesEveryMs) return;
  // A clock that reads below the stamp runs the UI at once and restarts the stamp.
  FMessagesProcessedMs = now;
  UserInteraction().ProcessMessages();
}

// A vanished device can leave its channel open, so IsPresent is what ends the wait loops.
bool TSerialPort::ChannelUsable() const { return FComPort && FComPort->IsOpen() && FComPort->IsPresent(); }

bool TSerialPort::Open(bool showWarnings) {
  FClosing = false;
  FLastErrorMsg.clear();
  // An open BLE device or channel is reused as it is, and no log block is written.
  if (Connected()) return true;
  TLogBlock block(FParentInterfaceName + " Open " + Port() + " @" + std::to_string(FBaudrate));
  // Errors stay hidden while the port opens, and shown again however that ends.
  HideErrorsTmp = true;
  // The destructor clears the flag on every return path below.
  struct THideErrors {
    bool& Flag;
    ~THideErrors() { Flag = false; }
  } hide{HideErrorsTmp};
  bool accessDenied = false;
  std::string inUse;
  // An out-of-range index skips opening altogether, so the result is the generic failure message.
  if (FPortIndex >= 0 && FPortIndex < PortCount()) {
    LogLine("Open " + Port());
    if (BLEselected()) {
      if (FBluetoothLEenabled && BLE().Enabled()) {
        BLE().SetDeviceIndex(FPortIndex - FFirstBLEPort);
        FDeviceName = FPortList[FPortIndex];
        if (!BLE().OpenDevice(showWarnings)) BLE().CloseDevice();
      }
    } else {
      FDeviceName = FPortList[FPortIndex];
      // Any leftover channel and lock are dropped before the lock for the new name is taken.
      CloseChannel();
      FLastErrorCode = 0;
      if (!FLock.Acquire(FDeviceName)) {
        // The lock is refused, so the in-use text is built without trying to open the device.
        inUse = PortInUseText(FDeviceName, {}, true);
      } else if (FComPort = ChannelFactory(FDeviceName); !FComPort || !FComPort->Open(FDeviceName)) {
        // The factory may return no channel. If the channel fails to open, its error is recorded,
        // and then access rights and any holding process are checked.
        if (FComPort) SystemError(FComPort->LastErrorCode(), FComPort->LastError());
        CloseChannel();
        accessDenied = DeviceAccessDenied(FDeviceName);
        if (const TPortHolder holder = FindPortHolder(FDeviceName); !accessDenied && holder.Pid > 0)
          inUse = PortInUseText(FDeviceName, holder, false);
      } else if (!FComPort->SetBaudrate(FBaudrate)) {
        SystemError(FComPort->LastErrorCode(), FComPort->LastError());
        // SystemError leaves the message empty for codes below 1, so the channel's own text stands
        // in before the rate is named.
        FLastErrorMsg = FormatMsg("%s.\\nUnable to set baud rate %d",
                                  FLastErrorMsg.empty() ? FComPort->LastError() : FLastErrorMsg, FBaudrate);
        CloseChannel();
      }
    }
    if (Connected()) {
      // SetLine skips BLE, so raising DTR and RTS here only reaches a serial channel.
      if (AutoSetDTR_RTS) {
        SetDTR();
        SetRTS();
      }
      if (WaitforArduinoBootloader && IsConnectedAndPortAvailable()) {
        LogLine(FormatMsg("Wait for Arduino bootloader timeout: %d ms", ArduinoBootloaderWaitMs));
        // The wait runs on the channel, so a BLE connection never waits for the bootloader.
        if (FComPort) SleepOnChannel(*FComPort, ArduinoBootloaderWaitMs);
      }
    }
  }
  const bool ok = block.Close(Connected());
  if (!ok) {
    // The text from SystemError is replaced by the generic message; the access and in-use hints
    // are added after it.
    FLastErrorMsg = FormatMsg("Unable to open port \"%s\"", Port());
    // Without the fix a user is left guessing at a generic failure.
    if (accessDenied) FLastErrorMsg += "\r\n" + DeviceAccessDeniedText(FDeviceName, true);
    if (!inUse.empty()) FLastErrorMsg += "\r\n" + inUse;
    return false;
  }
  return true;
}

bool TSerialPort::Close() {
  // Returns false when nothing was connected.
  if (!Connected()) {
    // A channel whose device vanished still holds its handle: release it.
    CloseChannel();
    return false;
  }
  FClosing = true;
  TLogBlock block(FParentInterfaceName + " Close " + Port());
  if (BLEactive()) {
    BLE().CloseDevice();
  } else {
    // Queued bytes are purged only while the device is still there to take the call.
    if (IsPortAvailable()) FComPort->Purge(true, true);
    CloseChannel();
  }
  // Succeeds when nothing is connected afterwards.
  return block.Close(!Connected());
}

bool TSerialPort::IsPortAvailable() {
  if (BLEactive() || FDeviceName.empty()) return true;
  // No channel counts as available, so removal is reported only for a channel whose device file no
  // longer stats.
  return !FComPort || FComPort->IsPresent();
}

bool TSerialPort::IsConnectedAndPortAvailable() { return Connected() && IsPortAvailable(); }

bool TSerialPort::CheckConnectedAndPortAvailable() {
  if (!Connected()) return false;
  if (IsPortAvailable()) return true;
  FLastErrorMsg = FormatMsg("USB/Com port \"%s\" removed from System!", FDeviceName);
  ShowError(FLastErrorMsg);
  // The message is saved and put back after Close, so callers still read the removal text.
  std::string message = FLastErrorMsg;
  Close();
  FLastErrorMsg = message;
  return false;
}

int TSerialPort::DeadlineMs(int constant, int multiplier, std::size_t bytes) const {
  // Negative inputs count as 0, and the sum is capped at one day so the int cannot overflow. For
  // example, 3000 + 2 × 100 bytes gives 3200 ms.
  long long total = static_cast<long long>(std::max(constant, 0)) + static_cast<long long>(std::max(multiplier, 0)) * bytes;
  return static_cast<int>(std::min<long long>(total, 24LL * 3600 * 1000));
}

bool TSerialPort::WriteBuf(const std::uint8_t* buf, std::size_t dwBytesToWrite) {
  PollInterrupt();
  if (!CheckConnectedAndPortAvailable()) return false;
  if (BLEactive()) return BLE().Write(buf, static_cast<int>(dwBytesToWrite));
  ProcessMessagesWhenDue();
  if (!Connected()) return false;
  // One deadline covers both the channel's Write and the drain that follows it.
  const int deadline = DeadlineMs(FWriteTotalTimeoutConstant, FWriteTotalTimeoutMultiplier, dwBytesToWrite);
  const std::int64_t end = FComPort->NowMs() + deadline;
  if (FComPort->Write(buf, dwBytesToWrite, deadline)) {
    // The write ends when the bytes have left the port: an answer awaited
    // from then on does not lose the frame's own time on the wire, and the
    // next purge finds nothing of it left to drop. A slow line is waited for
    // in slices.
    for (;;) {
      const auto left = std::max<std::int64_t>(end - FComPort->NowMs(), 0);
      // Each slice is at most kProcessMessagesEveryMs. When the slice equals what is left, the
      // last of the deadline is spent and the loop ends.
      const int slice = static_cast<int>(std::min<std::int64_t>(left, kProcessMessagesEveryMs));
      if (FComPort->Drain(slice)) return true;
      if (slice == left || !ChannelUsable()) break;
      ProcessMessagesWhenDue();
      if (!ChannelUsable()) return false;
    }
    // What did not go out is dropped, or it would leak into the next exchange.
    FComPort->Purge(false, true);
  }
  // A write that failed because the adapter went is reported as its removal.
  CheckConnectedAndPortAvailable();
  return false;
}

bool TSerialPort::WriteBytes(const TBytes& buf) { return WriteBuf(buf.data(), buf.size()); }

bool TSerialPort::WriteByte(std::uint8_t value) { return WriteBuf(&value, 1); }

bool TSerialPort::Read(std::uint8_t* buf, std::size_t bytesToRead, std::size_t* got) {
  if (got) *got = 0;
  PollInterrupt();
  if (!CheckConnectedAndPortAvailable()) return false;
  if (BLEactive()) {
    int n = 0;
    bool ok = BLE().Read(buf, static_cast<int>(bytesToRead), &n);
    if (got) *got = static_cast<std::size_t>(n);
    return ok;
  }
  ProcessMessagesWhenDue();
  if (!Connected()) return false;
  // Total: constant + multiplier per byte; interval: the longest gap between
  // two bytes once the first is in. A zero total takes what is there.
  const std::int64_t deadline =
      FComPort->NowMs() + DeadlineMs(FReadTotalTimeoutConstant, FReadTotalTimeoutMultiplier, bytesToRead);
  std::int64_t lastByteMs = 0;
  std::size_t have = 0;
  while (have < bytesToRead) {
    std::int64_t until = deadline;
    // For example, with an interval of 50, a last byte at 1000 and a deadline of 1500, this wait
    // ends at 1050.
    if (have > 0 && FReadIntervalTimeout > 0) until = std::min<std::int64_t>(until, lastByteMs + FReadIntervalTimeout);
    const std::int64_t left = std::max<std::int64_t>(until - FComPort->NowMs(), 0);
    // With an interval each byte is awaited on its own, so a gap is seen.
    const std::size_t want = FReadIntervalTimeout > 0 ? 1 : bytesToRead - have;
    // A long wait for the device goes in slices, the UI running between them.
    const int slice = static_cast<int>(std::min<std::int64_t>(left, kProcessMessagesEveryMs));
    const std::size_t n = FComPort->Read(buf + have, want, slice);
    have += n;
    // An empty read ends the loop only if it used the whole remaining wait or the channel went;
    // otherwise it waits again.
    if (n > 0) lastByteMs = FComPort->NowMs();
    else if (slice == left || !ChannelUsable()) break;
    ProcessMessagesWhenDue();
    if (!Connected()) break;
  }
  if (got) *got = have;
  if (have == bytesToRead) return true;
  // Reports the device's removal if that is why bytes are missing.
  CheckConnectedAndPortAvailable();
  return false;
}

bool TSerialPort::ReadBytes(TBytes& buf, std::size_t bytesToRead) {
  buf.clear();
  // Each Read call sets its own total deadline, so ten bytes can take up to ten per-byte totals.
  for (std::size_t i = 0; i < bytesToRead; ++i) {
    std::uint8_t b = 0;
    if (!Read(&b, 1)) return false;
    buf.push_back(b);
  }
  return true;
}

void TSerialPort::ClearInput() {
  // BLE input is cleared on selection and the flag alone, without asking whether the interface is
  // enabled.
  if (BLEselected() && FBluetoothLEenabled) BLE().ClearInput();
  else if (IsConnectedAndPortAvailable() && FComPort) FComPort->Purge(true, false);
}

void TSerialPort::ClearOutput() {
  // The Bluetooth LE channel keeps no output of its own to drop.
  if (!BLEactive() && IsConnectedAndPortAvailable() && FComPort) FComPort->Purge(false, true);
}

void TSerialPort::Clear() {
  ClearOutput();
  ClearInput();
}

bool TSerialPort::EnumComPorts(bool showErrors) {
  // The name is kept so the selection can follow the port to its new index.
  std::string selected = FPortIndex >= 0 && FPortIndex < PortCount() ? FPortList[FPortIndex] : std::string();
  std::vector<std::string> oldList = FPortList;

  // A missing source gives an empty list.
  std::vector<TPortInfo> ports = PortSource ? PortSource() : std::vector<TPortInfo>{};
  SortPortsNaturally(ports);
  FPortList.clear();
  FPortFriendlyList.clear();
  for (const auto& p : ports) {
    FPortList.push_back(p.Name);
    FPortFriendlyList.push_back(PortFriendlyName(p));
  }

  FFirstBLEPort = -1;
  if (FBluetoothLEenabled) {
    TBLEInterface& ble = BLE();
    if (!ble.Enable(showErrors)) {
      ble.Disable();
    } else {
      int scanTime = MainIniFile() ? MainIniFile()->BLEScanTime(0) : 0;
      bool firstOnly = scanTime == 0;
      if (ble.EnumDevicesSync(true, firstOnly, firstOnly ? kBLEFirstOnlyScanMs : scanTime) > 0) {
        // Set only when the scan found devices, so BLE indices always follow the serial ports.
        FFirstBLEPort = PortCount();
        for (const auto& name : ble.DeviceList()) FPortList.push_back(name);
        for (const auto& name : ble.DeviceFriendlyList()) FPortFriendlyList.push_back(name);
      }
    }
  }

  bool changed = false;
  // Only a list of the same size as a non-empty old list can count as changed; a first listing, or
  // one that grew or shrank, returns false.
  if (!oldList.empty() && oldList.size() == FPortList.size())
    for (std::size_t i = 0; i < oldList.size() && !changed; ++i) changed = oldList[i] != FPortList[i];

  // The selection follows the selected port's name; an index alone could
  // now name a different port.
  FPortIndex = -1;
  if (!selected.empty()) {
    auto it = std::find(FPortList.begin(), FPortList.end(), selected);
    if (it != FPortList.end()) FPortIndex = static_cast<int>(it - FPortList.begin());
  }
  // When the old port is gone and BLE devices exist, the first device is selected.
  if (FBluetoothLEenabled && BLE().Enabled() && FPortIndex < 0 && FFirstBLEPort >= 0) FPortIndex = FFirstBLEPort;

  if (changed && LogIsOn()) {
    LogLine("Getting Ports");
    for (const auto& name : FPortFriendlyList) LogLine(name);
    LogLine(FormatMsg("%d found", PortCount()));
  }
  return changed;
}

bool TSerialPort::GetComPortList(std::vector<std::string>& list) const {
  list = FPortList;
  return !list.empty();
}

bool TSerialPort::GetComPortFriendlyList(std::vector<std::string>& list) const {
  list = FPortFriendlyList;
  return !list.empty();
}

void TSerialPort::SetLine(bool dtr, bool on) {
  // BLE has no DTR or RTS. A channel that rejects a line is not reported.
  if (BLEactive() || !CheckConnectedAndPortAvailable()) return;
  if (dtr) FComPort->SetDTR(on);
  else FComPort->SetRTS(on);
}

void TSerialPort::ShowLastErrMsg() {
  if (!FLastErrorMsg.empty()) ShowError(FLastErrorMsg);
}

std::string TSerialPort::Port() const {
  // Shows "..." when nothing valid is selected.
  return FPortIndex >= 0 && FPortIndex < PortCount() ? FPortList[FPortIndex] : std::string("...");
}

void TSerialPort::SetPort(const std::string& name) {
  // Names match by SameText. An unknown name leaves the selection as it was, and SetPortIndex
  // ignores the change while connected.
  for (int i = 0; i < PortCount(); ++i)
    if (SameText(FPortList[i], name)) {
      SetPortIndex(i);
      return;
    }
}

void TSerialPort::SelectPortByName(const std::string& name) {
  // The current source is wrapped, so every later listing adds the name when the system leaves it
  // out. Each call adds another wrapper.
  PortSource = [source = PortSource, name] {
    auto list = source();
    if (std::none_of(list.begin(), list.end(), [&](const TPortInfo& p) { return SameText(p.Name, name); }))
      list.push_back({name, "", ""});
    return list;
  };
  EnumComPorts(false);
  SetPort(name);
}

void TSerialPort::SetPortIndex(int index) {
  if (Connected()) return;
  // -1 clears the selection; other out-of-range indices are ignored.
  if (index >= -1 && index < PortCount()) FPortIndex = index;
}

int TSerialPort::Baudrate() {
  // The channel's actual rate replaces the stored one while a serial port is open.
  if (!BLEactive() && FComPort && FComPort->IsOpen() && FComPort->Baudrate() > 0) FBaudrate = FComPort->Baudrate();
  return FBaudrate;
}

void TSerialPort::SetBaudrate(int baud) {
  // The rate is stored even if the channel refuses it, and the next Open applies it again.
  FBaudrate = baud;
  if (!BLEactive() && FComPort && FComPort->IsOpen() && !FComPort->SetBaudrate(baud))
    SystemError(FComPort->LastErrorCode(), FComPort->LastError());
}

int TSerialPort::ReadIntervalTimeout() const { return BLEactive() ? 0 : FReadIntervalTimeout; }

int TSerialPort::ReadTotalTimeoutMultiplier() const { return BLEactive() ? 0 : FReadTotalTimeoutMultiplier; }

int TSerialPort::ReadTotalTimeoutConstant() const { return BLEactive() ? BLE().InputTimeout() : FReadTotalTimeoutConstant; }

void TSerialPort::SetReadTotalTimeoutConstant(int ms) {
  FReadTotalTimeoutConstant = ms;
  // The interface's input time-out follows whenever BLE is enabled, even with a serial port
  // selected.
  if (FBluetoothLEenabled) BLE().SetInputTimeout(ms);
}

void TSerialPort::SetBluetoothLEenabled(bool on) {
  // Turning BLE off also disables the shared interface.
  if (FBluetoothLEenabled && !on) BLE().Disable();
  FBluetoothLEenabled = on;
}

} // namespace vornix
