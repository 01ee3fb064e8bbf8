/*
 * Drives a serial 4-way interface that passes commands on to numbered ESC channels. It opens its
 * own port or uses a shared one, exchanges framed requests and answers, and keeps the link alive
 * with a periodic test while idle. It also connects to an ESC and erases, reads, writes and
 * verifies its flash. Every command goes through SendCommand: it fills the O_ fields, SendFrame
 * and WriteRaw put the frame on the line, and ReceiveAnswer parses the reply into the I_ fields,
 * with some failures retried; callers read the outcome from FLast_ACK afterwards. ConnectInterface
 * has to succeed before ConnectDevice, and the device operations check DeviceModeReady before
 * sending. The keep-alive timer state is shared with the timer path under FCriticalSection and is
 * stopped while any other command runs.
 */
#include "protocols/uni_serial_interface.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/format.h"
#include "base/product.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "core/mcu_catalogue.h"
#include "core/vornix.h"
#include "log/message_log.h"
#include "protocols/full_image_write.h"
#include "protocols/operation_scopes.h"

namespace vornix {

using enum TSerialInterfaceCmd_ID;
using enum TAckErrorCode;

namespace {

// Default wait for the first five answer bytes; ReceiveAnswer raises it for erase commands and for
// the "ARDU" interface.
constexpr int kReadTimeOutMs = 500;
constexpr int kWriteTimeOutMs = 3000;
constexpr int kKeepAliveIntervalMs = 1000;
constexpr int kEraseHeaderTimeOutMs = 3500;
constexpr int kArduHeaderTimeOutMs = 2000;
constexpr int kEscPowerUpWaitMs = 25000;
// What is left of a spoilt answer is read until the line has been quiet this
// long: the header's time-out was spent already.
constexpr int kDrainQuietMs = 50;
// Upper bound on the bytes DrainLine throws away, so a line that keeps talking cannot hold it
// forever.
constexpr std::size_t kDrainMaxBytes = 1024;
// Protocol versions at or below this value are refused by ConnectInterface.
constexpr std::uint8_t kOutdatedProtocol = 106;
// ConnectInterface chooses between the two minimum versions. The version is compared as first byte
// * 100 + second byte.
constexpr std::uint16_t kRequiredInterfaceVersion = 20005;
constexpr std::uint16_t kRequiredInterfaceVersionFC = 20001;
constexpr const char* kArduName = "ARDU";

// Frames of these commands are logged with "..." in place of their payload.
bool IsDataCommand(TSerialInterfaceCmd_ID cmd) {
  return cmd == _DeviceRead || cmd == _DeviceWrite || cmd == _DeviceReadEEprom || cmd == _DeviceWriteEEprom ||
         cmd == _DeviceVerify;
}

// Decides the direction passed to DataFlow while a command runs.
bool IsWriteCommand(TSerialInterfaceCmd_ID cmd) {
  return cmd == _DeviceEraseAll || cmd == _DevicePageErase || cmd == _DeviceWrite || cmd == _DeviceWriteEEprom;
}

// Only these acks make SendCommand send the same frame again.
bool IsTransient(TAckErrorCode ack) {
  return ack == ACK_I_UNKNOWN_ERROR || ack == ACK_I_INVALID_CRC || ack == ACK_I_INVALID_PACKAGE;
}

// Two-digit uppercase hex separated by spaces; for example, {0x2F, 0x00} gives "2F 00".
std::string HexText(const std::uint8_t* data, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? " " : "") + FormatMsg("%.2X", data[i]);
  return out;
}

std::string HexText(const TBytes& bytes) { return HexText(bytes.data(), bytes.size()); }

// Frame-level lines go to the log from detail level 2 on.
bool FrameLog() { return LogIsOn() && LogDetailLevel() > 1; }

} // namespace

// The own port always starts at kInterfaceBaudrate. The mode is set with offline true, so nothing
// is sent from the constructor.
TUniSerialInterface::TUniSerialInterface() : FOwnPort(TSerialPort::NewCreate("4-way Interface")) {
  FComPort = FOwnPort.get();
  FComPort->SetBaudrate(kInterfaceBaudrate);
  FKeepAliveTimer.SetInterval(kKeepAliveIntervalMs);
  Clear();
  SetInterfaceMode(imVornix32_Zyk, true, false);
}

TUniSerialInterface::~TUniSerialInterface() {
  // Both hooks are cleared before the disconnect below, so neither can fire while the object is
  // being destroyed.
  OnDeviceDataFlow = nullptr;
  OnInterfaceConnectionLost = nullptr;
  try {
    DisconnectInterface();
  } catch (...) {
    // A destructor cannot report; the own port closes with it.
  }
  FreeKeepAliveTimer();
}

// --- clock and port ----------------------------------------------------------

std::int64_t TUniSerialInterface::NowMs() const {
  // The channel's clock is used when one exists, so time-outs measured here agree with the sleeps
  // in SleepMs.
  if (FComPort->Channel()) return FComPort->Channel()->NowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TUniSerialInterface::SleepMs(int ms) {
  if (ms <= 0) return;
  if (FComPort->Channel()) SleepOnChannel(*FComPort->Channel(), ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int TUniSerialInterface::ReadTimeOut() const { return FComPort->ReadTotalTimeoutConstant(); }

// Values below 1 ms become 1; for example, 0 is set as 1.
void TUniSerialInterface::SetReadTimeOut(int ms) { FComPort->SetReadTotalTimeoutConstant(std::max(ms, 1)); }

// Returns how many bytes actually arrived before the read time-out, which can be fewer than count.
std::size_t TUniSerialInterface::ReadUpTo(std::uint8_t* data, std::size_t count) {
  if (count == 0) return 0;
  std::size_t got = 0;
  FComPort->Read(data, count, &got);
  return got;
}

// Reads 64-byte chunks until one read returns nothing within 50 ms or 1024 bytes are gone. The
// read time-out is left at kDrainQuietMs, and ReceiveAnswer restores its own saved value
// afterwards.
std::size_t TUniSerialInterface::DrainLine() {
  SetReadTimeOut(kDrainQuietMs);
  std::uint8_t chunk[64];
  std::size_t total = 0;
  while (total < kDrainMaxBytes) {
    const std::size_t got = ReadUpTo(chunk, std::min(sizeof chunk, kDrainMaxBytes - total));
    if (got == 0) break;
    total += got;
  }
  return total;
}

bool TUniSerialInterface::EnumComPorts(bool ShowErrors) { return FComPort->EnumComPorts(ShowErrors); }

bool TUniSerialInterface::GetComPortList(std::vector<std::string>& List) const { return FComPort->GetComPortFriendlyList(List); }

int TUniSerialInterface::Baudrate() const { return FComPort->Baudrate(); }

// An own port stays at kInterfaceBaudrate whatever is asked; only a shared port takes the given
// rate.
void TUniSerialInterface::SetBaudrate(int baud) { FComPort->SetBaudrate(FSharedPort ? baud : kInterfaceBaudrate); }

std::string TUniSerialInterface::Port() const { return FComPort->Port(); }

void TUniSerialInterface::SetPort(const std::string& name) {
  // Picking a different port first ends the current connection. Setting the same name keeps it.
  if (name != Port()) DisconnectInterface();
  FComPort->SetPort(name);
}

int TUniSerialInterface::PortIndex() const { return FComPort->PortIndex(); }

void TUniSerialInterface::SetPortIndex(int index) {
  if (index != PortIndex()) DisconnectInterface();
  FComPort->SetPortIndex(index);
}

int TUniSerialInterface::PortCount() const { return FComPort->PortCount(); }
bool TUniSerialInterface::TestPortOnEnum() const { return FComPort->TestPortOnEnum; }
void TUniSerialInterface::SetTestPortOnEnum(bool on) { FComPort->TestPortOnEnum = on; }
bool TUniSerialInterface::BluetoothLEenabled() const { return FComPort->BluetoothLEenabled(); }
void TUniSerialInterface::SetBluetoothLEenabled(bool on) { FComPort->SetBluetoothLEenabled(on); }
bool TUniSerialInterface::BLEselected() const { return FComPort->BLEselected(); }

// Chunk sizes for reading, writing and verifying, kept within 1..kMaxBlock.
void TUniSerialInterface::SetMaxTXByteCount(int count) { FMaxTXByteCount = std::clamp(count, 1, kMaxBlock); }
void TUniSerialInterface::SetMaxRXByteCount(int count) { FMaxRXByteCount = std::clamp(count, 1, kMaxBlock); }

// --- the connected ESC -------------------------------------------------------

const TMCUInfo& TUniSerialInterface::McuRow() const {
  // A negative or out-of-range FMCUInfo falls back to catalogue row 0, so the getters below never
  // index past the catalogue.
  const auto cat = McuCatalogue();
  const auto index = static_cast<std::size_t>(std::max(FMCUInfo, 0));
  return cat[index < cat.size() ? index : 0];
}

std::uint16_t TUniSerialInterface::DeviceIDConnected() const { return FDeviceConnected ? McuRow().ID : 0; }
std::int32_t TUniSerialInterface::FlashSize() const { return FDeviceConnected ? McuRow().Flash : 0; }
// The row's flash size minus 8192 bytes, or 0 with no device.
std::int32_t TUniSerialInterface::FlashSizeForApp() const { return FDeviceConnected ? McuRow().Flash - 8192 : 0; }
std::int32_t TUniSerialInterface::FlashPageSize() const { return FDeviceConnected ? McuRow().Page : 0; }

// Clears only what was learnt about the ESC; the interface connection and channel number stay.
void TUniSerialInterface::ClearDevice() {
  FDeviceConnected = false;
  FMCUInfo = 0;
  FMCUidRaw = 0;
  FDeviceBrand = _BrandNone;
  FBootloaderRev = 0;
}

// Full reset to the state of a fresh object: channel 1, up to 8 channels allowed, default
// time-outs, and no interface or device.
void TUniSerialInterface::Clear() {
  ClearDevice();
  FMaxValidEscNum = 8;
  FAborted = false;
  FAbortRequests = 0;
  FESCNum = 1;
  FInterfaceConnected = false;
  FInterfaceVersion = 0;
  FInterfaceName.clear();
  FLast_ACK = ACK_OK;
  FOneWire = false;
  FProtocolVersion = 0;
  FSupportsMultiESC = false;
  FLineState = 0;
  O_CMD_ID = I_CMD_ID = _UNKNOWN;
  O_ADRESS = I_ADRESS = 0;
  O_PARAM.clear();
  I_PARAM.clear();
  O_PARAM_LEN = I_PARAM_LEN = 0;
  SetReadTimeOut(kReadTimeOutMs);
  FComPort->SetWriteTotalTimeoutConstant(kWriteTimeOutMs);
  FInterfaceModeDetected = imVornix32_Zyk;
}

// --- keep-alive --------------------------------------------------------------

void TUniSerialInterface::CreateKeepAliveTimer() {
  std::lock_guard lock(FCriticalSection);
  FKeepAliveTimerCreated = true;
  FKeepAliveSuspended = false;
  FKeepAliveTimer.Start(NowMs());
}

void TUniSerialInterface::FreeKeepAliveTimer() {
  std::lock_guard lock(FCriticalSection);
  FKeepAliveTimer.Stop();
  FKeepAliveTimerCreated = false;
  FKeepAliveSuspended = false;
}

bool TUniSerialInterface::KeepAliveRunning() const {
  std::lock_guard lock(FCriticalSection);
  return FKeepAliveTimerCreated && FKeepAliveTimer.Enabled();
}

// Returns true only if this call stopped a running timer, so a caller resumes only what it stopped
// itself.
bool TUniSerialInterface::SuspendKeepAlive() {
  std::lock_guard lock(FCriticalSection);
  if (!FKeepAliveTimerCreated || !FKeepAliveTimer.Enabled()) return false;
  FKeepAliveTimer.Stop();
  FKeepAliveSuspended = true;
  return true;
}

// Restarts the timer only if it was suspended and the interface is still connected. A disconnect
// in the meantime leaves it stopped.
void TUniSerialInterface::ResumeKeepAlive() {
  std::lock_guard lock(FCriticalSection);
  if (!FKeepAliveSuspended) return;
  FKeepAliveSuspended = false;
  if (FKeepAliveTimerCreated && FInterfaceConnected) FKeepAliveTimer.Start(NowMs());
}

// Due is read under the lock, but the handler runs after the lock is released because the handler
// takes the same lock itself.
void TUniSerialInterface::KeepAliveTick() {
  bool due;
  {
    std::lock_guard lock(FCriticalSection);
    due = FKeepAliveTimerCreated && FKeepAliveTimer.Due(NowMs());
  }
  if (due) OnKeepAliveTimer();
}

// The timer stays stopped during the probe so it cannot fire again in the middle of the exchange.
// There are three outcomes: alive restarts the timer; ACK_D_GENERAL_ERROR drops only the ESC and
// restarts it; any other failure closes the connection.
void TUniSerialInterface::OnKeepAliveTimer() {
  bool wasRunning;
  {
    std::lock_guard lock(FCriticalSection);
    wasRunning = FKeepAliveTimer.Enabled();
    FKeepAliveTimer.Stop();
  }
  if (!wasRunning || !FInterfaceConnected) return;
  // A failing keep-alive is reported once, as the lost connection.
  const bool hidden = FComPort->HideErrorsTmp;
  // Errors are hidden only for the probe, and the earlier setting is put back straight after it.
  FComPort->HideErrorsTmp = true;
  const bool alive = Send_cmd_DeviceTestAlive();
  FComPort->HideErrorsTmp = hidden;
  if (alive) {
    std::lock_guard lock(FCriticalSection);
    if (FKeepAliveTimerCreated) FKeepAliveTimer.Start(NowMs());
  } else if (FLast_ACK == ACK_D_GENERAL_ERROR) {
    // The ESC is gone; the interface lives on.
    ClearDevice();
    std::lock_guard lock(FCriticalSection);
    if (FKeepAliveTimerCreated) FKeepAliveTimer.Start(NowMs());
  } else {
    ConnectionLost();
  }
}

// Ends both data-flow directions before ClosePort clears all state. The hook is called last, when
// the object is already reset.
void TUniSerialInterface::ConnectionLost() {
  DataFlow(false, false);
  DataFlow(true, false);
  ClosePort();
  if (OnInterfaceConnectionLost) OnInterfaceConnectionLost(this);
}

// ACK_D_GENERAL_ERROR means the interface answered but the ESC did not, so only the device is
// dropped. Any other failure drops the whole connection.
bool TUniSerialInterface::CheckDeviceConnectionAlive() {
  if (Send_cmd_DeviceTestAlive()) return true;
  LogRedLine(FIntfPref + "Device disconnected or connection lost...");
  if (FLast_ACK == ACK_D_GENERAL_ERROR) ClearDevice();
  else ConnectionLost();
  return false;
}

bool TUniSerialInterface::CheckInterfaceConnectionAlive() {
  if (Send_cmd_InterfaceTestAlive()) return true;
  LogRedLine(FIntfPref + "Interface hangs Disconnecting...");
  ConnectionLost();
  return false;
}

// --- frames --------------------------------------------------------------------

bool TUniSerialInterface::WriteRaw(const TBytes& bytes) {
  // Starts as a write error so every early return reports one. It becomes ACK_OK only at the end.
  FLast_ACK = ACK_ERROR_COM_WRITE;
  if (bytes.empty() || !FComPort->Connected()) return false;
  if (!FComPort->WriteBytes(bytes)) return false;
  if (FOneWire) {
    // The one wire carries the bytes sent back to the sender first.
    const int saved = ReadTimeOut();
    // Two ms per byte plus 250 ms; for example, a 10-byte frame waits 270 ms for its echo.
    SetReadTimeOut(2 * static_cast<int>(bytes.size()) + 250);
    TBytes echo(bytes.size());
    echo.resize(ReadUpTo(echo.data(), echo.size()));
    if (echo != bytes) {
      // On a wrong echo, up to 512 more bytes are read so the log shows what was on the line.
      TBytes rest(512);
      rest.resize(ReadUpTo(rest.data(), rest.size()));
      AppendBytes(echo, rest);
      LogRedLine("->" + HexText(bytes));
      LogRedLine("<-" + HexText(echo));
      FLast_ACK = ACK_ERROR_COM_ECHO;
      SetReadTimeOut(saved);
      return false;
    }
    SetReadTimeOut(saved);
  }
  FLast_ACK = ACK_OK;
  return true;
}

bool TUniSerialInterface::SendFrame() {
  // The length byte on the wire is kept as O_PARAM_LEN. The logs show 0 as 256.
  const TBytes frame = FourWayRequestFrame(CmdToWire(O_CMD_ID), O_ADRESS, O_PARAM);
  O_PARAM_LEN = frame[4];
  FStartTime = NowMs();
  // An answer that came too late for an earlier request must not be taken
  // for the answer to this one.
  if (FComPort->Connected()) FComPort->ClearInput();
  const bool ok = WriteRaw(frame);
  if (FrameLog()) {
    const bool data = IsDataCommand(O_CMD_ID);
    // A frame is five header bytes, the parameters and a two-byte CRC.
    const std::size_t paramCount = frame.size() - 7;
    LogLine(">" + (data ? std::string("\"...\"") : HexText(frame)) + " " + std::to_string(frame.size()) + " Bytes" +
            (data ? std::string()
                  : " \"" +
                        BytesToPrintable(TBytes(frame.begin() + 5, frame.begin() + 5 + static_cast<std::ptrdiff_t>(paramCount))) +
                        "\""));
    LogIndent();
    LogLine("ESC = " + std::to_string(FESCNum));
    LogLine("CMD = " + CmdToLogName(O_CMD_ID));
    LogLine(FormatMsg("ADRESS = %d [$%.4X]", O_ADRESS, O_ADRESS));
    LogLine(FormatMsg("PARAM_LEN = %d [$%.2X]", O_PARAM_LEN, O_PARAM_LEN) + (O_PARAM_LEN == 0 ? " (0 = 256)" : ""));
    // An empty parameter list is logged as a single zero byte.
    if (!data) LogLine("PARAM = " + HexText(O_PARAM.empty() ? TBytes{0} : O_PARAM));
    LogLine(FormatMsg("CRC = $%.2X%.2X", frame[frame.size() - 2], frame[frame.size() - 1]));
    LogLine(FormatMsg("Time elapsed (ms): %d", NowMs() - FStartTime));
    LogOutdent();
  }
  return ok;
}

// Waits up to kEscPowerUpWaitMs for the first answer byte. It reads in slices of at most 100 ms so
// that UI messages and button presses are handled between reads. The dialog is opened only when no
// progress window is shown, and only a dialog opened here is closed here. Returns 0 or 1.
std::size_t TUniSerialInterface::AwaitEscPowerUp(std::uint8_t* first) {
  const bool opened = !ProgressShown();
  if (opened)
    ShowWaiting("Please connect ESC in the next 15 seconds and power up (cycle power)", true, [this] {
      Abort();
      ++FAbortRequests;
    });
  // Counts the button presses already passed on. Each new press sends one 0xFF byte to the
  // interface.
  int written = FAbortRequests;
  const int saved = ReadTimeOut();
  const std::int64_t start = NowMs();
  std::size_t got = 0;
  while (got == 0 && FComPort->Connected()) {
    const std::int64_t left = kEscPowerUpWaitMs - (NowMs() - start);
    if (left <= 0) break;
    UserInteraction().ProcessMessages();
    // Each press of the button tells the interface to give up its own wait.
    for (; written < FAbortRequests; ++written) WriteRaw({0xFF});
    SetReadTimeOut(static_cast<int>(std::min<std::int64_t>(left, 100)));
    got = ReadUpTo(first, 1);
  }
  SetReadTimeOut(saved);
  if (opened) CloseProgress();
  return got;
}

bool TUniSerialInterface::ReceiveAnswer() {
  const int saved = ReadTimeOut();
  int headerTimeOut = kReadTimeOutMs;
  // Erase commands wait 3500 ms for the header, the "ARDU" interface waits 2000 ms, and everything
  // else waits 500 ms.
  if (O_CMD_ID == _DeviceEraseAll || O_CMD_ID == _DevicePageErase) headerTimeOut = kEraseHeaderTimeOutMs;
  else if (FInterfaceName == kArduName) headerTimeOut = kArduHeaderTimeOutMs;
  SetReadTimeOut(headerTimeOut);
  // The answer fields are cleared and a read error is preset, so a failed read leaves no stale
  // answer behind.
  FLast_ACK = ACK_ERROR_COM_READ;
  I_CMD_ID = _UNKNOWN;
  I_ADRESS = 0;
  I_PARAM.clear();
  I_PARAM_LEN = 0;
  bool probeSent = false;
  // Sends the probe frame at most once per answer, to push a stalled interface into finishing. In
  // one-wire mode the probe's own echo is read off the line.
  auto sendProbe = [&] {
    if (probeSent) return;
    probeSent = true;
    FComPort->WriteBytes(FourWayProbeFrame());
    if (FOneWire) {
      // The probe's own echo is not part of the answer.
      TBytes echo(FourWayProbeFrame().size());
      ReadUpTo(echo.data(), echo.size());
    }
  };

  std::uint8_t header[5] = {};
  std::size_t have = 0;
  // A single-ESC interface answers the flash init only once the ESC powers up, so the first byte
  // is awaited with the long wait.
  if (O_CMD_ID == _DeviceInitFlash && !FSupportsMultiESC) {
    have = AwaitEscPowerUp(header);
    if (have == 1) have += ReadUpTo(header + 1, 4);
  } else {
    have = ReadUpTo(header, 5);
    // A short header gets one probe, then the missing bytes are read. The Arduino-type interface
    // is never probed.
    if (have < 5 && !FIsArduino4wayInterface) {
      sendProbe();
      have += ReadUpTo(header + have, 5 - have);
    }
  }

  TBytes rest;
  bool complete = false;
  if (have == 0) FLast_ACK = ACK_ERROR_COM_TIMEOUT;
  // A header counts only when all five bytes came and the first is the escape byte.
  if (have == 5 && header[0] == kFourWayRemoteEscape) {
    I_CMD_ID = CmdFromWire(header[1]);
    // Big-endian: the bytes 0x12 and 0x34 give address 0x1234.
    I_ADRESS = static_cast<std::uint16_t>(header[2] << 8 | header[3]);
    I_PARAM_LEN = header[4];
    // The parameter length plus the ack byte and the two CRC bytes, in that order at the end of
    // rest.
    const std::size_t r = FourWayAnswerParamLength(header[4], header[1]) + 3;
    // About 10 bits per byte in ms plus 50 ms. For example, r = 259 at 115200 baud gives 2590000 /
    // 115200 = 22, plus 50 = 72 ms.
    SetReadTimeOut(static_cast<int>(r * 10000 / static_cast<std::size_t>(std::max(Baudrate(), 1)) + 50));
    rest.resize(r);
    std::size_t got = ReadUpTo(rest.data(), r);
    if (got < r) {
      sendProbe();
      const std::size_t more = ReadUpTo(rest.data() + got, r - got);
      if (FrameLog()) LogLine("Repeated Read: " + std::to_string(more));
      got += more;
    }
    complete = got == r;
    if (complete) {
      TBytes param(rest.begin(), rest.end() - 3);
      // If the probe's answer is wrong, the parameters are dropped, yet a good CRC still sets the
      // ack. Callers that need data check I_PARAM's size.
      if (probeSent) {
        // The interface answers the probe after the frame it completed.
        TBytes probe(FourWayProbeAnswer().size());
        probe.resize(ReadUpTo(probe.data(), probe.size()));
        if (probe != FourWayProbeAnswer()) param.clear();
      }
      const auto received = static_cast<std::uint16_t>(rest[r - 2] << 8 | rest[r - 1]);
      // The header's CRC seeds the CRC of rest, so the check covers header, parameters and ack
      // together.
      if (FourWayCRC16(rest.data(), r - 2, FourWayCRC16(header, 5)) != received) {
        FLast_ACK = ACK_ERROR_COM_CRC;
      } else {
        FLast_ACK = static_cast<TAckErrorCode>(rest[r - 3]);
        I_PARAM = std::move(param);
      }
    }
  }
  const bool ok = complete && FLast_ACK == ACK_OK;

  // For every ack at or above ACK_ERROR_COM_READ in value, leftover bytes are drained so they
  // cannot be taken as the next answer's header.
  if (static_cast<std::uint8_t>(FLast_ACK) >= static_cast<std::uint8_t>(ACK_ERROR_COM_READ)) {
    const std::size_t drained = DrainLine();
    if (LogIsOn()) LogLine("Empty buffer: " + std::to_string(drained));
  }
  FEndTime = NowMs();
  FTimeDifference = FEndTime - FStartTime;
  if (FrameLog()) {
    TBytes frame(header, header + have);
    if (complete) AppendBytes(frame, rest);
    LogLine("<" + (IsDataCommand(O_CMD_ID) ? std::string("\"...\"") : HexText(frame)) + " " + std::to_string(frame.size()) +
            " Bytes");
    LogIndent();
    LogLine("CMD = " + CmdToLogName(I_CMD_ID));
    LogLine(FormatMsg("ADRESS = %d [$%.4X]", I_ADRESS, I_ADRESS));
    LogLine(FormatMsg("PARAM_LEN = %d [$%.2X]", I_PARAM_LEN, I_PARAM_LEN) + (I_PARAM_LEN == 0 ? " (0 = 256)" : ""));
    if (!IsDataCommand(O_CMD_ID)) LogLine("PARAM = " + HexText(I_PARAM));
    LogLine(FormatMsg("Time elapsed (ms): %d", FTimeDifference));
    LogOutdent();
  }
  // Puts back the caller's time-out, which also undoes the drain's 50 ms.
  SetReadTimeOut(saved);
  return ok;
}

// Sends up to four times, but repeats only on a transient ack. An answer carrying another command
// id counts as failure even though FLast_ACK then holds ACK_OK.
bool TUniSerialInterface::SendCommand(TSerialInterfaceCmd_ID cmd, const TBytes& param, std::uint16_t address) {
  FLastUniSerErr.clear();
  O_CMD_ID = cmd;
  O_PARAM = param;
  O_ADRESS = address;
  // The keep-alive's own command is not suspended, so that the timer path does not stop and
  // restart itself.
  const bool suspended = cmd != _InterfaceTestAlive && SuspendKeepAlive();
  if (FrameLog()) LogLine(CmdToLogName(cmd));
  const bool write = IsWriteCommand(cmd);
  DataFlow(write, true);
  bool ok = false;
  for (int send = 1; send <= 4; ++send) {
    if (send > 1) LogLine(FormatMsg("Send again...#%d", send - 1));
    ok = SendFrame() && ReceiveAnswer();
    if (ok || !IsTransient(FLast_ACK)) break;
  }
  DataFlow(write, false);
  if (ok && I_CMD_ID != O_CMD_ID) {
    LogRedLine("CMD_ID match failed");
    ok = false;
  }
  if (FrameLog()) LogLine(AckToText(FLast_ACK));
  if (suspended) ResumeKeepAlive();
  return ok;
}

// --- interface commands --------------------------------------------------------

bool TUniSerialInterface::Send_cmd_ProtocolGetVersion() {
  // An answer without its version byte is no version.
  if (!SendCommand(_ProtocolGetVersion)) return false;
  // An answer without its version byte is no version.
  if (I_PARAM.empty()) return false;
  FProtocolVersion = I_PARAM[0];
  return true;
}

bool TUniSerialInterface::Send_cmd_InterfaceGetName() {
  if (!SendCommand(_InterfaceGetName)) return false;
  FInterfaceName = Trim(BytesToText(I_PARAM));
  // A name whose first or second character is 'm' marks an interface with several ESC channels.
  // "ARDU" always gets several channels and never a keep-alive timer.
  const auto m = FInterfaceName.find('m');
  FSupportsMultiESC = m == 0 || m == 1;
  if (FInterfaceName == kArduName) {
    FSupportsMultiESC = true;
    FDontUseKeepAliveTimer = true;
  }
  return true;
}

bool TUniSerialInterface::Send_cmd_InterfaceGetVersion() {
  if (!SendCommand(_InterfaceGetVersion)) return false;
  if (I_PARAM.size() < 2) return false;
  // For example, the bytes 200 and 5 give 20005.
  FInterfaceVersion = static_cast<std::uint16_t>(I_PARAM[0] * 100 + I_PARAM[1]);
  return true;
}

bool TUniSerialInterface::Send_cmd_InterfaceExit() { return SendCommand(_InterfaceExit); }

bool TUniSerialInterface::Send_cmd_InterfaceSetMode(TUniInterfaceMode mode) {
  return SendCommand(_InterfaceSetMode, {static_cast<std::uint8_t>(mode)});
}

// The interface check uses the protocol version request; the device check below uses
// _InterfaceTestAlive.
bool TUniSerialInterface::Send_cmd_InterfaceTestAlive() { return SendCommand(_ProtocolGetVersion); }

bool TUniSerialInterface::Send_cmd_DeviceTestAlive() { return SendCommand(_InterfaceTestAlive); }

bool TUniSerialInterface::Send_cmd_DeviceReset() {
  // Channels go out zero-based, so ESC#1 is sent as 0. ACK_I_INVALID_CHANNEL lowers
  // FMaxValidEscNum below this channel, so SetESCNum refuses it from then on.
  const bool ok = SendCommand(_DeviceReset, {static_cast<std::uint8_t>(FESCNum - 1)});
  if (FLast_ACK == ACK_I_INVALID_CHANNEL) FMaxValidEscNum = FESCNum - 1;
  return ok;
}

bool TUniSerialInterface::Send_cmd_DeviceInitFlash() {
  FDeviceBrand = _BrandNone;
  FMCUidRaw = 0;
  // The answer holds four bytes: ID low byte, ID high byte, bootloader revision and interface
  // mode.
  bool ok = SendCommand(_DeviceInitFlash, {static_cast<std::uint8_t>(FESCNum - 1)});
  if (FLast_ACK == ACK_I_INVALID_CHANNEL) FMaxValidEscNum = FESCNum - 1;
  if (!ok) return false;
  if (I_PARAM.size() != 4) {
    LogRedLine("unexpected parameter length");
    // The answer does not say which ESC answered: no connect on it.
    if (I_PARAM.size() < 4) return false;
  }
  // Outside imVornix32_Zyk mode, the answer is taken as it is without being parsed.
  if (FInterfaceMode != imVornix32_Zyk) return ok;
  // Little-endian: the bytes 0x34 and 0x12 give 0x1234.
  FMCUidRaw = static_cast<std::uint16_t>(I_PARAM[0] + 256 * I_PARAM[1]);
  FBootloaderRev = I_PARAM[2];
  FInterfaceModeDetected = static_cast<TUniInterfaceMode>(I_PARAM[3]);
  if (FBootloaderRev < 50) return false;
  const int index = McuIndexById(FMCUidRaw);
  // An ID missing from the catalogue maps to row 0.
  FMCUInfo = index < 0 ? 0 : index;
  if (FMCUidRaw == 0) return false;
  // IDs at 0xE000 and up are SiLabs, IDs from 0x9000 are Atmel, and below that only bootloader
  // revisions 101..122 count as Vornix32. The brand, ID and revision found here stay for
  // ConnectDevice's messages.
  if (FMCUidRaw >= 0xE000) FDeviceBrand = _BrandSiLabs;
  else if (FMCUidRaw >= 0x9000) FDeviceBrand = _BrandAtmel;
  else if (FBootloaderRev >= 101 && FBootloaderRev <= 122) FDeviceBrand = _BrandVornix32;
  if (FDeviceBrand != _BrandVornix32) return false;
  if (LogIsOn()) {
    LogLine("FOUND: " + std::string(McuRow().DeviceName));
    LogIndent();
    LogLine("Device family:    " + std::string("ARM 32 Bit"));
    LogLine("Device signature: " + FormatMsg("$%.4x", FMCUidRaw));
    LogLine("FlashSize:        " + FormatMsg("$%.4x", McuRow().Flash));
    LogLine("Bootloader:       " + FormatMsg("\"%s\" #%d", std::string(1, static_cast<char>(FBootloaderRev)), FBootloaderRev));
    LogOutdent();
  }
  return true;
}

// Four 0xFF bytes. With FOneWire set, WriteRaw's echo check decides the result.
bool TUniSerialInterface::Send_InterfaceListen() { return WriteRaw({0xFF, 0xFF, 0xFF, 0xFF}); }

// Assumes one wire first. A write whose echo does not match, or any other failed write, switches
// back to two-wire. Input is cleared afterwards so the probe bytes are not read as an answer.
bool TUniSerialInterface::CheckOneWire() {
  FOneWire = true;
  const bool ok = Send_InterfaceListen();
  FComPort->Clear();
  if (!ok) FOneWire = false;
  LogLine("Check 1-Wire Connection:");
  LogResult(FOneWire ? "1-Wire" : "2-Wire", clGreen);
  return ok;
}

// --- interface lifecycle -------------------------------------------------------

bool TUniSerialInterface::OpenPort(bool ShowErrors) {
  // A shared port is never opened here; it counts as ready only if its owner already opened it.
  // The keep-alive stays off.
  if (FSharedPort) {
    FDontUseKeepAliveTimer = true;
    return FComPort->Connected();
  }
  // No keep-alive over a BLE link.
  FDontUseKeepAliveTimer = FComPort->BLEselected();
  FComPort->WaitforArduinoBootloader = FIsArduino4wayInterface;
  if (FComPort->Open(false)) return true;
  if (ShowErrors)
    ShowError(FormatMsg("Connection to Interface at %s failed!\\n\\nError: %s\\n\\nPlease check usb/serial port settings!",
                        Port(), FComPort->LastErrorMsg()));
  return false;
}

void TUniSerialInterface::ClosePort() {
  Clear();
  FreeKeepAliveTimer();
  if (!FSharedPort) FComPort->Close();
}

bool TUniSerialInterface::ConnectInterface(bool ShowErrors) {
  if (FInterfaceConnected) return true;
  if (!OpenPort(ShowErrors)) return false;
  TLogBlock block(FIntfPref + "Serial Connect To Interface:");
  if (FAutoCheck1Wire) CheckOneWire();
  // The requests run in order and stop at the first failure.
  bool connected = Send_cmd_ProtocolGetVersion() && Send_cmd_InterfaceGetName() && Send_cmd_InterfaceGetVersion();
  if (connected) {
    if (FProtocolVersion <= kOutdatedProtocol) {
      LogRedLine(FormatMsg("Found outdated protocol v%d", FProtocolVersion));
      ShowError(FormatMsg("Connection to 4-way Interface \"%s\" succeeded.\\n\\nFound outdated protocol revision %d!\\n\\nPlease "
                          "update the Interface to a supported revision!\\n(Protocol %d or higher)",
                          FInterfaceName, FProtocolVersion, kOutdatedProtocol + 1));
      Send_cmd_InterfaceExit();
      connected = false;
    } else {
      // The lower FC minimum applies unless this is an Arduino-type interface with a name other
      // than "ARDU".
      const std::uint16_t required =
          (!FIsArduino4wayInterface || FInterfaceName == kArduName) ? kRequiredInterfaceVersionFC : kRequiredInterfaceVersion;
      if (FInterfaceVersion < required) {
        LogRedLine(FormatMsg("Found outdated interface v%d", FInterfaceVersion));
        // Choosing ignore keeps the connection despite the old version.
        const bool abort = AskAbortIgnore(
            FormatMsg("Connection to 4-way Interface \"%s\" succeeded.\\n\\nFound outdated interface revision %d!\\n\\nPlease "
                      "update the Interface to a supported revision!\\n(Protocol %d or higher)",
                      FInterfaceName, FInterfaceVersion, required));
        if (abort) {
          Send_cmd_InterfaceExit();
          connected = false;
        }
      }
    }
  } else if (ShowErrors) {
    ShowError("Connection to 4-way Interface failed!\\n\\nPlease check usb/serial Port- und power-connections to the Interface!");
  }
  FInterfaceConnected = connected;
  block.Close(connected, connected ? ": " + FInterfaceName + " v" + InterfaceVersionStr() : std::string());
  // A failed connect resets everything through ClosePort. On success, the keep-alive starts only
  // where it is allowed.
  if (!connected) ClosePort();
  else if (!FDontUseKeepAliveTimer) CreateKeepAliveTimer();
  return connected;
}

// With several channels, each channel from 1 up is reset until one cannot be chosen or reset.
// Otherwise only the connected ESC is reset. Returns whether the exit command was acknowledged;
// ClosePort runs in every case.
bool TUniSerialInterface::DisconnectInterface() {
  bool exited = false;
  if (FInterfaceConnected) {
    if (SupportsMultiESC()) {
      DisconnectDevice(false);
      for (int channel = 1; channel <= FMaxValidEscNum; ++channel) {
        if (!SetESCNum(static_cast<std::uint8_t>(channel)) || !DeviceReset()) break;
      }
    } else {
      DisconnectDevice(true);
    }
    if (FComPort->Connected()) exited = Send_cmd_InterfaceExit();
  }
  ClosePort();
  return exited;
}

// Offline only records the mode. Online needs a connection and records the mode only once the
// interface acknowledged it.
bool TUniSerialInterface::SetInterfaceMode(TUniInterfaceMode NewInterfaceMode, bool offline, bool ShowErrors) {
  if (offline) {
    if (NewInterfaceMode == imVornix32_Zyk) LogLine("ArmZyk");
    FInterfaceMode = NewInterfaceMode;
    return true;
  }
  if (!FInterfaceConnected) return false;
  if (NewInterfaceMode == imVornix32_Zyk) LogLine("Vornix32");
  if (!Send_cmd_InterfaceSetMode(NewInterfaceMode)) {
    if (ShowErrors) ShowError("Failed to set interface to appropriate mode!");
    return false;
  }
  FInterfaceMode = NewInterfaceMode;
  if (NewInterfaceMode == imVornix32_Zyk) FIntfPref = "imVornix32_Zyk: ";
  return true;
}

// A null port or the one already in use is ignored. The old port is disconnected before FOwnPort
// is released, so FComPort never points at a freed port.
void TUniSerialInterface::SharePort(TSerialPort* AComPort) {
  if (AComPort == nullptr || AComPort == FComPort) return;
  DisconnectInterface();
  FSharedPort = true;
  FComPort = AComPort;
  FOwnPort.reset();
  FDontUseKeepAliveTimer = true;
}

// --- ESC channel and connect ---------------------------------------------------

bool TUniSerialInterface::SetESCNum(std::uint8_t value) {
  // Valid channels are 1..FMaxValidEscNum. Switching channel drops the current ESC, and resets it
  // first only if it is a connected SiLabs or Vornix32 device.
  if (value == 0 || value > FMaxValidEscNum) {
    LogRedLine(FIntfPref + "New target ESC" + "#" + std::to_string(value) + ":");
    return false;
  }
  if (value != FESCNum) {
    DisconnectDevice(FDeviceConnected && (FDeviceBrand == _BrandSiLabs || FDeviceBrand == _BrandVornix32));
    FESCNum = value;
  }
  return true;
}

bool TUniSerialInterface::ConnectDevice(bool ShowErrors) {
  if (!FInterfaceConnected) {
    ClearDevice();
    return false;
  }
  // These probes can clear the device or close the whole connection, which is why both flags are
  // tested again below.
  if (FDeviceConnected) CheckDeviceConnectionAlive();
  else CheckInterfaceConnectionAlive();
  if (FInterfaceConnected && !FDeviceConnected) {
    TLogBlock block(FIntfPref + "Connect to ESC" + "#" + std::to_string(FESCNum) + ":");
    // What a failed attempt found (kept for its message) is not this one's
    // finding: an ESC gone since must not be told as the one seen before.
    ClearDevice();
    // The reset's ack decides whether an init is tried. It is skipped on an invalid channel, and
    // on a general error from an "ARDU" interface of version 20004 or older.
    Send_cmd_DeviceReset();
    const bool ardu = FIsArduino4wayInterface && FInterfaceName == kArduName && FInterfaceVersion <= 20004;
    if (FLast_ACK != ACK_I_INVALID_CHANNEL && !(FLast_ACK == ACK_D_GENERAL_ERROR && ardu)) {
      // Tries again after 100 ms only while the ack is a general error and no 8-bit brand was
      // found.
      for (int attempt = 0; attempt < FConnectDeviceRetry; ++attempt) {
        SleepMs(100);
        FDeviceConnected = Send_cmd_DeviceInitFlash();
        if (FDeviceConnected || FLast_ACK != ACK_D_GENERAL_ERROR || FDeviceBrand == _BrandSiLabs || FDeviceBrand == _BrandAtmel)
          break;
      }
    }
    if (!FDeviceConnected && ShowErrors) {
      if (FDeviceBrand == _BrandSiLabs || FDeviceBrand == _BrandAtmel)
        ShowError(
            FormatMsg("Vornix/Vornix_S 8Bit ESC found.\\n\\n%s can only be used with Vornix_32 type ESCs!", ProductTitle()));
      else if (FBootloaderRev != 0 && (FBootloaderRev < 101 || FBootloaderRev > 122))
        ShowError(FormatMsg("Unknown ESC found.\\n\\n%s can only be used with Vornix_32 type ESCs!", ProductTitle()));
      else if (FLast_ACK == ACK_I_INVALID_CHANNEL)
        ShowWarning(FormatMsg("Serial Interface \"%s\" connected succesfully.\\n\\nConnection to ESC#%d failed!\\nChannel number "
                              "%d exceeds the capabilities of the current interface!",
                              FInterfaceName, FESCNum, FESCNum));
      else
        ShowWarning(FormatMsg("Serial Interface \"%s\" connected succesfully.\\n\\nConnection to ESC#%d failed!\\nPlease check "
                              "data- und power-connections to the ESC!",
                              FInterfaceName, FESCNum));
    }
    if (!FDeviceConnected) {
      // ClearDevice wipes the brand, ID and revision too, so they are saved and put back for the
      // caller.
      const TFirmwareBrand brand = FDeviceBrand;
      const std::uint16_t raw = FMCUidRaw;
      const std::uint8_t rev = FBootloaderRev;
      ClearDevice();
      // What answered stays readable for the caller's message.
      FDeviceBrand = brand;
      FMCUidRaw = raw;
      FBootloaderRev = rev;
    }
    block.Close(FDeviceConnected);
  }
  // A tenth of the page size as the progress step per page erase; for example, a 1024-byte page
  // gives 102. It is 0 with no device.
  PgEraseProg = FlashPageSize() / 10;
  return FDeviceConnected;
}

// Always returns true. The ESC is reset only when that is forced and an ESC is connected.
bool TUniSerialInterface::DisconnectDevice(bool ForceResetDevice) {
  LogLine(FormatMsg("DisconnectDevice ESC#%d:", FESCNum));
  if (ForceResetDevice && FDeviceConnected) Send_cmd_DeviceReset();
  ClearDevice();
  return true;
}

bool TUniSerialInterface::DeviceReset() {
  LogLine(FormatMsg("DeviceReset ESC#%d:", FESCNum));
  return Send_cmd_DeviceReset();
}

// --- device operations -----------------------------------------------------------

bool TUniSerialInterface::Send_cmd_DevicePageErase(std::uint32_t StartAddress) {
  if (!DeviceModeReady()) return false;
  TLogBlock block(FormatMsg("cmd_DevicePageErase ($%.4x)", StartAddress));
  SetProgressText("Erasing Flash ...");
  // The page number is the address divided by 1024, keeping 6 bits; for example, 0x7C00 gives 31.
  const bool ok = SendCommand(_DevicePageErase, {static_cast<std::uint8_t>((StartAddress >> 10) & 0x3F)});
  AddProgress(PgEraseProg);
  return block.Close(ok);
}

// The Verify flag is not used. The TResume guard turns logging back on at every return once Silent
// turned it off.
bool TUniSerialInterface::Send_cmd_DeviceEraseAll(bool /*Verify*/, bool ShowProgress_, bool Silent) {
  if (!DeviceModeReady()) return false;
  if (Silent) SuspendLog();
  struct TResume {
    bool On;
    ~TResume() {
      if (On) ResumeLog();
    }
  } resume{Silent};
  TLogBlock block("cmd_DeviceErase_ARM_Zyk_All:");
  const std::int32_t page = std::max(FlashPageSize(), 1);
  const bool opened = !ProgressShown() && ShowProgress_;
  // The progress total is sized for the flash above the first 8192 bytes; opened only when no
  // progress window is already shown.
  if (opened) ShowProgress(FlashSize() - 8192 - page + page * 3 / 4 + PgEraseProg);
  // The largest page multiple not above 8192; for example, a 1024-byte page gives 8192 and a
  // 3000-byte page gives 6000.
  bool ok = Send_cmd_DevicePageErase(static_cast<std::uint32_t>(page * (8192 / page)));
  // The settings page is erased even if the first erase failed, because the call comes before "&&
  // ok".
  ok = Send_cmd_DevicePageErase(SettingsAddress()) && ok;
  if (opened) CloseProgress();
  return block.Close(ok);
}

bool TUniSerialInterface::Send_cmd_DeviceRead(TBytes& Buff, std::uint32_t StartAddress, std::uint32_t NumBytes) {
  Buff.clear();
  if (!DeviceModeReady()) return false;
  // A NumBytes of 0 reads the whole flash.
  if (NumBytes == 0) NumBytes = static_cast<std::uint32_t>(std::max(FlashSize(), 0));
  TLogBlock block("Send_cmd_DeviceRead:");
  const bool opened = !ProgressShown() && NumBytes > 256;
  if (opened) ShowProgress(static_cast<int>(NumBytes));
  SetProgressText("Reading Flash ...");
  std::uint32_t address = StartAddress, remaining = NumBytes;
  bool ok = NumBytes > 0;
  while (remaining > 0) {
    // A count of 256 goes out as the byte 0, which the interface reads as 256.
    const std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(FMaxRXByteCount), remaining);
    bool got = false;
    // Each block gets up to two tries. On failure, Buff keeps the blocks already read.
    for (int failures = 0; failures < 2 && !got;) {
      // A block counts only when it holds exactly the bytes asked for.
      got = SendCommand(_DeviceRead, {static_cast<std::uint8_t>(count & 0xFF)}, static_cast<std::uint16_t>(address)) &&
            I_PARAM.size() == count;
      if (!got) ++failures;
    }
    if (!got) {
      ok = false;
      break;
    }
    AppendBytes(Buff, I_PARAM);
    address += count;
    remaining -= count;
    AddProgress(static_cast<int>(count));
  }
  if (opened) CloseProgress();
  block.Close(ok, FormatMsg("(%d Bytes)", Buff.size()));
  if (!ok) ShowError("Failed to read Flash!");
  return ok;
}

bool TUniSerialInterface::Send_cmd_DeviceReadVornixSetupSection(TBytes& SetupMem) {
  return Send_cmd_DeviceRead(SetupMem, SettingsAddress(), 256);
}

bool TUniSerialInterface::Send_cmd_DeviceWrite(const TBytes& BuffStr, std::uint32_t StartAddress) {
  if (!DeviceModeReady()) return false;
  TLogBlock block("Send_cmd_DeviceWrite");
  const bool opened = !ProgressShown() && BuffStr.size() > 256;
  if (opened) ShowProgress(static_cast<int>(BuffStr.size()));
  SetProgressText("Writing Flash ...");
  std::size_t offset = 0;
  bool ok = true;
  while (offset < BuffStr.size()) {
    const std::size_t len = std::min(static_cast<std::size_t>(FMaxTXByteCount), BuffStr.size() - offset);
    const TBytes chunk(BuffStr.begin() + static_cast<std::ptrdiff_t>(offset),
                       BuffStr.begin() + static_cast<std::ptrdiff_t>(offset + len));
    const auto address = static_cast<std::uint16_t>(StartAddress + offset);
    bool written = false;
    int failures = 0;
    // Each block gets up to two tries. The block's address goes in the frame's address field.
    while (!written && failures < 2) {
      written = SendCommand(_DeviceWrite, chunk, address);
      if (!written) ++failures;
    }
    // A block that needed a second try is checked once before it counts.
    if (written && failures > 0) written = SendCommand(_DeviceVerify, chunk, address);
    if (!written) {
      ok = false;
      break;
    }
    offset += len;
    AddProgress(static_cast<int>(len));
  }
  if (opened) CloseProgress();
  if (!ok) {
    FLastUniSerErr = "Flash writing Block failed";
    LogRedLine(FLastUniSerErr);
  }
  block.Close(ok, FormatMsg("(%d Bytes)", BuffStr.size()));
  if (!ok) ShowError("Failed to write Flash!");
  return ok;
}

bool TUniSerialInterface::Send_cmd_DeviceVerify(const TBytes& BuffStr, std::uint32_t StartAddress, bool* PUserAborted,
                                                bool Verbose) {
  if (PUserAborted) *PUserAborted = false;
  if (!DeviceModeReady()) return false;
  TLogBlock block("cmd_DeviceVerify:");
  // A failure costs 2 points and a pass earns 1, and a block passes once its score is above 0.
  // With Verbose the sequence fail, pass, pass, pass goes -2, -1, 0, 1 and passes; a fourth
  // failure (4 > 3) ends it. Without Verbose, one failure ends it.
  const int budget = Verbose ? 3 : 0;
  bool userAborted = false;
  const bool opened = !ProgressShown() && BuffStr.size() > 256 && Verbose;
  // Aborting is offered only when the caller passed PUserAborted.
  if (opened)
    ShowProgress(static_cast<int>(BuffStr.size()), true, PUserAborted != nullptr, [&userAborted] { userAborted = true; });
  SetProgressText("Verifying Flash ...");
  std::size_t offset = 0;
  bool allPassed = true;
  while (offset < BuffStr.size()) {
    const std::size_t len = std::min(static_cast<std::size_t>(FMaxTXByteCount), BuffStr.size() - offset);
    const TBytes chunk(BuffStr.begin() + static_cast<std::ptrdiff_t>(offset),
                       BuffStr.begin() + static_cast<std::ptrdiff_t>(offset + len));
    const auto address = static_cast<std::uint16_t>(StartAddress + offset);
    int score = 0, failures = 0;
    bool passed = false;
    // An abort from the dialog stops the loop with the block not passed, so the whole verify fails
    // without the error box.
    while (!userAborted) {
      if (SendCommand(_DeviceVerify, chunk, address)) ++score;
      else {
        score -= 2;
        ++failures;
      }
      if (score > 0) {
        passed = true;
        break;
      }
      if (failures > budget) break;
    }
    if (!passed) {
      allPassed = false;
      break;
    }
    offset += len;
    AddProgress(static_cast<int>(len));
  }
  if (opened) CloseProgress();
  if (PUserAborted) *PUserAborted = userAborted;
  block.Close(allPassed);
  if (!allPassed && Verbose && !userAborted) ShowError("Failed to verify Flash!");
  return allPassed;
}

bool TUniSerialInterface::Send_cmd_DeviceWriteVornixSetupSection(const TBytes& WriteMem, bool Verify) {
  if (!DeviceModeReady()) return false;
  // Data flow stays marked for the whole erase, write and verify sequence.
  TDataFlowScope flow(OnDeviceDataFlow, true);
  const std::uint32_t address = SettingsAddress();
  // Bootloaders before revision 102 do not erase the settings page themselves.
  if (BootloaderRev() < 102 && !Send_cmd_DevicePageErase(address)) return false;
  if (!Send_cmd_DeviceWrite(WriteMem, address)) return false;
  if (Verify && !Send_cmd_DeviceVerify(WriteMem, address, nullptr, true)) ShowErrorAndAbort("Flash verify failed.");
  return true;
}

bool TUniSerialInterface::Send_cmd_DeviceWriteFull(const TBytes& FlashStr, const TVornix& VornixTarget, bool Verify) {
  if (!DeviceModeReady()) return false;
  const TFlashImagePieces pieces = CutFlashImageFor(*this, FlashStr);
  const std::size_t sum = pieces.Main.size() + pieces.SettingsImage.size() + pieces.First.size() + pieces.Last.size();
  // The 256 bytes and one erase step for settings count only when valid settings exist. One erase
  // step is always counted, and each image byte counts once for writing and once more for
  // verifying. For example, with 10000 bytes, Verify, valid settings and PgEraseProg 102, the
  // total is 358 + 102 + 20000 = 20460.
  const auto total = static_cast<int>((256 + PgEraseProg) * (HasValidSettingsForFlash(VornixTarget) ? 1 : 0) + PgEraseProg +
                                      (1 + (Verify ? 1 : 0)) * sum);
  return WriteFullImage(*this, pieces, VornixTarget, Verify, total);
}

} // namespace vornix
