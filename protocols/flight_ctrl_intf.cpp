/*
 * Talks to a flight controller over a serial port, both in MSP frames and in its text command
 * line. ReadByteTimed reads single bytes within a time window; recv_msp_raw builds frames from
 * them; Query pairs send_msp with recv_msp, which skips replies to other opcodes. Each cmd_MSP_*
 * method zeroes its fields in FC, queries, then decodes the reply into FC. ConnectMSPSteps opens
 * the port and tries plain MSP, then leaving passthrough, then a reboot and leaving the command
 * line. DisconnectInterface ends the active mode before closing. FInterfaceConnectedMSP,
 * FCLI_Mode_Active and FMSP_4way_Active carry the link's state between calls, and SetClock can
 * replace the time source under NowMs and SleepMs.
 */
#include "protocols/flight_ctrl_intf.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/format.h"
#include "base/product.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "log/message_log.h"
#include "protocols/operation_scopes.h"
#include "protocols/uni_serial_interface.h"

namespace vornix {

namespace {

// Each frame byte may arrive up to half a second after the read for it begins.
constexpr int kFrameByteWindowMs = 500;
// A flush stops once the line has been quiet this long.
constexpr int kFlushByteWindowMs = 50;
constexpr int kCliByteWindowMs = 100;
// Most characters one command-line answer may collect.
constexpr std::size_t kCliMaxChars = 2048;
constexpr int kFlushMaxBytes = 2048;
constexpr int kLogDumpMax = 2048;
// The fixed wait after a reboot request is slept in steps of this size.
constexpr int kRebootSettleStepMs = 500;
constexpr int kRebootPollPauseMs = 250;
// Limit for the reboot wait in the third connect attempt, counted from the start of that wait and
// therefore including the fixed settle time.
constexpr std::int64_t kAttemptCRebootWaitMs = 3000;
constexpr std::int64_t kCliExitRebootWaitMs = 10000;
constexpr int kAttemptBPauseMs = 1000;
constexpr int kPingSettleMs = 50;

// The byte as a character for the byte traces: control characters as a blank.
std::string ByteChar(std::uint8_t b) { return b < 32 ? std::string(" ") : BytesToText({b}); }

// Printable rendering of a frame for the log.
std::string FrameText(const TBytes& bytes) { return BytesToPrintable(bytes); }

// Formats a "name: value" log line, for numbers and for text.
std::string Field(const char* name, std::int64_t value) { return std::string(name) + ": " + std::to_string(value); }
std::string Field(const char* name, const std::string& value) { return std::string(name) + ": " + value; }

} // namespace

// Clear runs first so FC and the mode flags start at their defaults. The port then takes the
// stored baud rate and the class's write and read time-outs.
TFlightCtrlIntf::TFlightCtrlIntf() : FComPort(TSerialPort::NewCreate("FlightCtrl")) {
  Clear();
  FComPort->SetBaudrate(FBaudrate);
  FComPort->SetWriteTotalTimeoutConstant(kWriteTimeOutMs);
  FComPort->SetReadTotalTimeoutConstant(kReadTimeOutMs);
  CreateUniSerialIntf();
}

// The handlers are dropped before the disconnect so nothing it does can reach them from inside the
// destructor.
TFlightCtrlIntf::~TFlightCtrlIntf() {
  OnDeviceDataFlow = nullptr;
  OnInterfaceConnectionLost = nullptr;
  try {
    DisconnectInterface(true);
  } catch (...) {
    // A destructor cannot report; the port closes with the object.
  }
}

// The motor count survives the reset; every other reported value goes back to its default. Only
// cmd_MSP_MOTOR_CONFIG zeroes the motor count, and it does so just before reading it again.
void TFlightCtrlIntf::Clear() {
  const std::uint8_t motorCount = FC.FC_MotorCount;
  FC = TFCReported{};
  FC.FC_MotorCount = motorCount;
  FInterfaceConnectedMSP = false;
  FCLI_Mode_Active = false;
  FMSP_4way_Active = false;
  FCumulativRPM = 0;
  FApiVersion = 0;
  FApiVersionStr = "0";
  FFCVersion = 0;
  FBOX_IDS.clear();
  FBOX_NAMES.clear();
  FStopValuesRead = false;
  FAdvancedConfigRead = false;
}

// --- the channel -------------------------------------------------------------

bool TFlightCtrlIntf::PortOpen() const { return FComPort->Connected(); }

// Returns true as soon as the port opens. On failure the message names the port and includes the
// port's last error text.
bool TFlightCtrlIntf::OpenPort(bool ShowWarnings) {
  if (FComPort->Open(ShowWarnings)) return true;
  ShowError(FormatMsg("Connection to Flightcontroller at %s failed!\\n\\nError: %s\\n\\nPlease check usb/serial port settings "
                      "and make sure that the FC\\nconfiguration software is not connected to the port at the same time.",
                      FComPort->Port(), FComPort->LastErrorMsg()));
  return false;
}

// Closing a port that is already closed counts as success.
bool TFlightCtrlIntf::ClosePort() {
  if (!PortOpen()) return true;
  return FComPort->Close();
}

void TFlightCtrlIntf::SetReadTimeOut(int ReadTotalConst) { FComPort->SetReadTotalTimeoutConstant(ReadTotalConst); }

void TFlightCtrlIntf::SetWriteTimeOut(int WriteTotalConst) {
  // A negative time-out is stored as 0.
  FComPort->SetWriteTotalTimeoutConstant(std::max(WriteTotalConst, 0));
}

int TFlightCtrlIntf::Baudrate() const { return FComPort->Baudrate(); }

// The rate is kept in FBaudrate as well as set on the port, so the stored value is available when
// the port is configured again.
void TFlightCtrlIntf::SetBaudrate(int baud) {
  FBaudrate = baud;
  FComPort->SetBaudrate(baud);
}

std::string TFlightCtrlIntf::Port() const { return FComPort->Port(); }

// Moving to another port first ends the link on the old one, so its mode is left properly. Passing
// the same name leaves the link alone.
void TFlightCtrlIntf::SetPort(const std::string& name) {
  if (name != Port()) DisconnectInterface(true);
  FComPort->SetPort(name);
}

int TFlightCtrlIntf::PortIndex() const { return FComPort->PortIndex(); }

// Same rule as SetPort: a different index ends the current link first.
void TFlightCtrlIntf::SetPortIndex(int index) {
  if (index != PortIndex()) DisconnectInterface(true);
  FComPort->SetPortIndex(index);
}

int TFlightCtrlIntf::PortCount() const { return FComPort->PortCount(); }
// The settings from here to the port list live on the port object, and this class keeps no copy of
// them.
bool TFlightCtrlIntf::HideComErrors() const { return FComPort->HideErrorsTmp; }
void TFlightCtrlIntf::SetHideComErrors(bool on) { FComPort->HideErrorsTmp = on; }
bool TFlightCtrlIntf::TestPortOnEnum() const { return FComPort->TestPortOnEnum; }
void TFlightCtrlIntf::SetTestPortOnEnum(bool on) { FComPort->TestPortOnEnum = on; }
bool TFlightCtrlIntf::AutoSetDTR_RTS() const { return FComPort->AutoSetDTR_RTS; }
void TFlightCtrlIntf::SetAutoSetDTR_RTS(bool on) { FComPort->AutoSetDTR_RTS = on; }
bool TFlightCtrlIntf::BluetoothLEenabled() const { return FComPort->BluetoothLEenabled(); }
void TFlightCtrlIntf::SetBluetoothLEenabled(bool on) { FComPort->SetBluetoothLEenabled(on); }
bool TFlightCtrlIntf::BLEselected() const { return FComPort->BLEselected(); }
bool TFlightCtrlIntf::EnumComPorts(bool ShowErrors) { return FComPort->EnumComPorts(ShowErrors); }
bool TFlightCtrlIntf::GetComPortList(std::vector<std::string>& List) const { return FComPort->GetComPortFriendlyList(List); }

// Either function may be empty. An empty now falls back to the channel's or the steady clock, and
// an empty sleep falls back to the channel or a thread sleep.
void TFlightCtrlIntf::SetClock(std::function<std::int64_t()> now, std::function<void(int)> sleep) {
  FClockNow = std::move(now);
  FClockSleep = std::move(sleep);
}

// Time source by preference: the injected clock, then the port's channel, then the steady clock in
// milliseconds.
std::int64_t TFlightCtrlIntf::NowMs() const {
  if (FClockNow) return FClockNow();
  if (const TByteChannel* channel = FComPort->Channel()) return channel->NowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits of zero or less return at once. With a channel and no injected sleep, the channel does the
// waiting. Otherwise the wait runs in slices between UI message processing.
void TFlightCtrlIntf::SleepMs(int ms) {
  if (ms <= 0) return;
  if (TByteChannel* channel = FComPort->Channel(); channel && !FClockSleep) {
    SleepOnChannel(*channel, ms);
    return;
  }
  // The controller's waits last seconds (once in passthrough, for a reboot):
  // the UI runs meanwhile, also while its port is closed.
  WaitProcessingMessages(
      ms, [this] { return NowMs(); },
      [this](int slice) {
        // Each slice sleeps with the injected sleep if one is set, else the thread sleeps.
        if (FClockSleep) FClockSleep(slice);
        else std::this_thread::sleep_for(std::chrono::milliseconds(slice));
      });
}

// --- byte primitives -----------------------------------------------------------

bool TFlightCtrlIntf::ReadByteTimed(std::uint8_t& b, std::int64_t windowMs) {
  // A closed port reads nothing. The window is counted from the first attempt, and a read that
  // returns no byte is retried until the window passes.
  if (!PortOpen()) return false;
  const std::int64_t start = NowMs();
  const int channelTimeOut = FComPort->ReadTotalTimeoutConstant();
  bool got = false;
  for (;;) {
    // Each read waits up to the channel's time-out, but never past the window.
    const std::int64_t left = windowMs - (NowMs() - start);
    // Example: channel time-out 100 and window 500. With 480 ms left a read waits 100 ms; with 30
    // left it waits 30; once the window has passed, the negative remainder clamps to 1.
    FComPort->SetReadTotalTimeoutConstant(static_cast<int>(std::clamp<std::int64_t>(left, 1, std::max(channelTimeOut, 1))));
    std::size_t n = 0;
    FComPort->Read(&b, 1, &n);
    // The usual time-out is restored after every read, so other readers never see the shortened
    // one.
    FComPort->SetReadTotalTimeoutConstant(channelTimeOut);
    if (n == 1) {
      got = true;
      break;
    }
    // A port that closes during the wait ends it early rather than spinning until the window
    // passes.
    if (!PortOpen() || NowMs() - start > windowMs) break;
  }
  // At detail level 4 every byte is logged with its wait time, and a miss is logged in red.
  if (LogIsOn() && LogDetailLevel() >= 4) {
    const std::int64_t elapsed = NowMs() - start;
    if (got) LogLine("<" + FormatMsg("%.3d ms \"%s\",%.3d,0x%.2x", elapsed, ByteChar(b), b, b));
    else LogRedLine("<" + FormatMsg("%d ms", elapsed));
  }
  return got;
}

// Logs the byte at detail level 4, then sends it as a one-byte buffer through SendBytes, so the
// close-on-failure rule applies.
bool TFlightCtrlIntf::SendByte(std::uint8_t b) {
  if (LogIsOn() && LogDetailLevel() >= 4) LogLine(">" + FormatMsg("%.3d ms \"%s\",%.3d,0x%.2x", 0, ByteChar(b), b, b));
  return SendBytes({b});
}

// A closed port fails without writing.
bool TFlightCtrlIntf::SendBytes(const TBytes& bytes) {
  if (!PortOpen()) return false;
  if (FComPort->WriteBytes(bytes)) return true;
  // A line that refuses bytes is given up, so nobody talks into it again.
  FComPort->Close();
  return false;
}

// Returns 1 for an accepted byte, 0 on time-out, and -1 for a byte not in allowed; an empty
// allowed accepts any byte. errorText collects '+'-joined entries only while logging is on, e.g.
// "Size+TimeOut".
int TFlightCtrlIntf::ExpectFrameByte(std::uint8_t& b, const std::string& allowed, const char* field, std::string& errorText) {
  auto note = [&](const std::string& entry) { errorText += (errorText.empty() ? "" : "+") + entry; };
  if (!ReadByteTimed(b, kFrameByteWindowMs)) {
    if (LogIsOn()) {
      note(field);
      note("TimeOut");
      LogRed(std::string(field) + ":" + "timeout ");
    }
    return 0;
  }
  if (!allowed.empty() && allowed.find(static_cast<char>(b)) == std::string::npos) {
    if (LogIsOn()) {
      note(field);
      LogRed(std::string(field) + ":" + FormatMsg("fault: %s = \"%s\",%d,0x%.2x ", field, ByteChar(b), b, b));
    }
    return -1;
  }
  if (LogIsOn() && LogDetailLevel() >= 2) LogGreen(FormatMsg("\"%s\",%d,0x%.2x", ByteChar(b), b, b) + " ");
  return 1;
}

// --- frames ----------------------------------------------------------------

bool TFlightCtrlIntf::send_msp(std::uint8_t opcode, const TBytes& data) {
  // The request frame is built by MspRequestFrame from the opcode and payload.
  const TBytes frame = MspRequestFrame(opcode, data);
  TLogBlock block("send_msp: ");
  const bool ok = SendBytes(frame);
  // The frame is logged only after it was sent successfully.
  if (ok && LogIsOn()) {
    LogLine(">:" + FrameText(frame));
    LogHexDump(frame, true, kLogDumpMax);
  }
  return block.Close(ok);
}

// Outputs are reset first, so on any failure opcode is 0 and FLastErrorResponse stays 0 unless a
// complete error frame arrived.
bool TFlightCtrlIntf::recv_msp_raw(std::uint8_t& opcode, TBytes& data) {
  data.clear();
  opcode = 0;
  FLastErrorResponse = 0;
  TLogBlock block("recv_msp: ");
  TBytes received;
  std::string errorText;
  std::uint8_t b = 0;
  // Every byte that arrived, accepted or rejected, goes into received for the failure trace; a
  // time-out adds nothing.
  auto expect = [&](const std::string& allowed, const char* field) {
    const int r = ExpectFrameByte(b, allowed, field, errorText);
    if (r != 0) received.push_back(b);
    return r;
  };
  // Failure path: logs the bytes seen, drains up to kFlushMaxBytes of what is still coming so the
  // next frame starts clean, and empties data.
  auto bad = [&] {
    LogEndLine();
    if (LogIsOn()) {
      LogRedLine("Buffer:" + FrameText(received));
      LogHexDump(received, true, kLogDumpMax);
    }
    ClearRecvBuffer(kFlushMaxBytes);
    data.clear();
    return block.Close(false);
  };

  // The header is "$M" followed by one of '>', '!' or '|'. Any direction other than kMspReply is
  // still read to the end as an error frame.
  if (expect("$", "Preamble1") != 1 || expect("M", "Preamble2") != 1 || expect(">!|", "Direction") != 1) return bad();
  const std::uint8_t direction = b;
  // Only the error text is recorded here; the frame is read to the end before it is rejected.
  if (direction != kMspReply) errorText += (errorText.empty() ? "" : "+") + std::string("MSP_Error response");
  if (expect("", "Size") != 1) return bad();
  std::size_t size = b;
  if (expect("", "Command") != 1) return bad();
  opcode = b;
  // The checksum starts as size XOR opcode, and each later byte is XORed in. Example: size 2,
  // opcode 1, data 0x10 0x20 gives 3 ^ 0x10 ^ 0x20 = 0x33.
  std::uint8_t crc = static_cast<std::uint8_t>(size ^ opcode);
  // Example: length bytes 0x2C then 0x01 give a size of 0x012C = 300, and both bytes enter the
  // checksum.
  if (size == kMspJumboSize) {
    // The long form: the real length follows as a 16-bit value.
    if (expect("", "LengthLow") != 1) return bad();
    size = b;
    crc ^= b;
    if (expect("", "LengthHigh") != 1) return bad();
    size |= static_cast<std::size_t>(b) << 8;
    crc ^= b;
  }
  // However the bytes trickle in, the frame is given up once its bytes could
  // have come twice over at the line's rate, plus the reply wait.
  const std::int64_t start = NowMs();
  // The 1200 floor keeps the division defined when the port reports a zero or tiny rate.
  const int baud = std::max(FComPort->Baudrate(), 1200);
  // 20000 / baud ms per byte is twice the time of 10 bit periods. Example: 100 bytes at 115200 add
  // 2000000 / 115200 = 17 ms to kReplyWaitMs.
  const std::int64_t limitMs = kReplyWaitMs + static_cast<std::int64_t>(size) * 20000 / baud;
  while (data.size() < size) {
    // A byte time-out or a passed limit ends the payload early; the length check below then fails
    // the frame.
    if (expect("", "Data") != 1) break;
    data.push_back(b);
    crc ^= b;
    if (NowMs() - start > limitMs) break;
  }
  if (data.size() != size) return bad();
  // A missing checksum byte or one that differs from the running XOR fails the frame.
  if (expect("", "Checksum") != 1 || b != crc) {
    if (LogIsOn()) LogRed(FormatMsg("Checksum: fault: %d <> %d ", b, crc));
    return bad();
  }
  LogEndLine();
  // The controller speaks MSP, so it is not in its command line.
  FCLI_Mode_Active = false;
  if (LogIsOn()) {
    LogLine("<:" + FrameText(received));
    LogHexDump(received, true, kLogDumpMax);
  }
  // An error frame is complete and checksummed but returns false. FLastErrorResponse keeps its
  // direction byte, and data keeps its payload.
  if (direction != kMspReply) {
    FLastErrorResponse = direction;
    if (LogIsOn()) LogFuchsiaLine(errorText);
    return block.Close(false);
  }
  return block.Close(true);
}

// Frames for other opcodes are dropped and reading goes on until kReplyWaitMs has passed since the
// call began. A failed frame ends the call at once.
bool TFlightCtrlIntf::recv_msp(std::uint8_t opcode, TBytes& data) {
  const std::int64_t start = NowMs();
  for (;;) {
    std::uint8_t got = 0;
    if (!recv_msp_raw(got, data)) return false;
    if (got == opcode) return true;
    if (LogIsOn()) LogRedLine(FormatMsg("recv_msp skipped: %s = \"%s\",%d,0x%.2x ", "CMD", ByteChar(got), got, got));
    data.clear();
    if (NowMs() - start > kReplyWaitMs) return false;
  }
}

// Reads until the line is quiet for kFlushByteWindowMs or nBytesToRead bytes are gone; the log
// shows at most the first 128.
void TFlightCtrlIntf::ClearRecvBuffer(int nBytesToRead) {
  TBytes dropped;
  std::uint8_t b = 0;
  while (static_cast<int>(dropped.size()) < nBytesToRead && ReadByteTimed(b, kFlushByteWindowMs)) dropped.push_back(b);
  if (!LogIsOn()) return;
  if (dropped.empty()) {
    LogLine("Clear Input Buffer: <empty>");
    return;
  }
  LogLine(FormatMsg("Clear Input Buffer (%d bytes):", dropped.size()));
  const TBytes head(dropped.begin(), dropped.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(dropped.size(), 128)));
  LogLine(FrameText(head));
  LogHexDump(head);
}

// --- queries -----------------------------------------------------------------

bool TFlightCtrlIntf::Query(std::uint8_t opcode, TBytes& reply, const TBytes& request) {
  // The reply is cleared first. If the send fails, no read is attempted.
  reply.clear();
  return send_msp(opcode, request) && recv_msp(opcode, reply);
}

// Fields are zeroed first, so a failed query leaves 0 and "0". Example: major 1, minor 44 gives
// FApiVersion 144 and "1.44".
bool TFlightCtrlIntf::cmd_MSP_API_Version() {
  FC.FC_MSP_PROTOCOL_VERSION = FC.FC_API_VERSION_MAJOR = FC.FC_API_VERSION_MINOR = 0;
  FApiVersion = 0;
  FApiVersionStr = "0";
  TLogBlock block("MSP_API_VERSION");
  TBytes r;
  if (!Query(MSP_API_VERSION, r)) return block.Close(false);
  FC.FC_MSP_PROTOCOL_VERSION = GetMSPdata_u8(r, 0);
  FC.FC_API_VERSION_MAJOR = GetMSPdata_u8(r, 1);
  FC.FC_API_VERSION_MINOR = GetMSPdata_u8(r, 2);
  FApiVersion = FC.FC_API_VERSION_MAJOR * 100 + FC.FC_API_VERSION_MINOR;
  FApiVersionStr = FormatMsg("%d.%d", FC.FC_API_VERSION_MAJOR, FC.FC_API_VERSION_MINOR);
  LogLine(Field("FC_MSP_PROTOCOL_VERSION", FC.FC_MSP_PROTOCOL_VERSION));
  LogLine(Field("FC_API_VERSION", FApiVersionStr));
  return block.Close(true);
}

// Asks the same question as cmd_MSP_API_Version but stores nothing; only whether an answer came
// back counts.
bool TFlightCtrlIntf::cmd_MSP_HeartBeat() {
  TLogBlock block("MSP_API_VERSION (HeartBeat)");
  TBytes r;
  return block.Close(Query(MSP_API_VERSION, r));
}

// The reply text is mapped to a variant; a failed query leaves FCFW_UNKNOWN.
bool TFlightCtrlIntf::cmd_MSP_FC_VARIANT() {
  FC.FC_VARIANT = FCFW_UNKNOWN;
  TLogBlock block("MSP_FC_VARIANT");
  TBytes r;
  if (!Query(MSP_FC_VARIANT, r)) return block.Close(false);
  const std::string text = BytesToPrintable(r);
  FC.FC_VARIANT = FCVariantFromIdentifier(text);
  LogLine(Field("FC_VARIANT", text + " = " + FCVariantName(FC.FC_VARIANT)));
  return block.Close(true);
}

// Example: 4.3.2 gives FFCVersion 400 + 30 + 2 = 432.
bool TFlightCtrlIntf::cmd_MSP_FC_VERSION() {
  FC.FC_VERSION_MAJOR = FC.FC_VERSION_MINOR = FC.FC_VERSION_PATCH_LEVEL = 0;
  FFCVersion = 0;
  TLogBlock block("MSP_FC_VERSION");
  TBytes r;
  if (!Query(MSP_FC_VERSION, r)) return block.Close(false);
  FC.FC_VERSION_MAJOR = GetMSPdata_u8(r, 0);
  FC.FC_VERSION_MINOR = GetMSPdata_u8(r, 1);
  FC.FC_VERSION_PATCH_LEVEL = GetMSPdata_u8(r, 2);
  FFCVersion = FC.FC_VERSION_MAJOR * 100 + FC.FC_VERSION_MINOR * 10 + FC.FC_VERSION_PATCH_LEVEL;
  LogLine(Field("FC_VERSION", FCVersionStr()));
  return block.Close(true);
}

// Reply layout: bytes 0-3 identifier, 4-5 hardware revision, 6 OSD, 7 capability bits, then
// length-prefixed target name, board name and manufacturer, 32 signature bytes and the MCU type.
// last is the index of the final byte, and each piece is read only if the reply reaches it.
bool TFlightCtrlIntf::cmd_MSP_BOARD_INFO() {
  FC.FC_BOARD_IDENTIFIER.clear();
  FC.FC_BOARD_HARDWARE_REVISION = 0;
  TLogBlock block("MSP_BOARD_INFO");
  TBytes r;
  auto resetRest = [this] {
    FC.FC_BOARD_OSD = 0;
    FC.FC_TARGET_HAS_VCP = FC.FC_TARGET_HAS_SOFTSERIAL = FC.FC_TARGET_IS_UNIFIED = FC.FC_TARGET_HAS_FLASH_BOOTLOADER =
        FC.FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS = FC.FC_TARGET_HAS_CUSTOM_DEFAULTS = FC.FC_TARGET_SUPPORTS_RX_BIND = false;
    FC.FC_BOARD_TARGETNAME.clear();
    FC.FC_BOARD_NAME.clear();
    FC.FC_BOARD_MANUFACTURER.clear();
    FC.FC_BOARD_SIGNATURE.clear();
    // 255 stays as the MCU type whenever the reply ends before that byte.
    FC.FC_MCU_TYPE_ID = 255;
  };
  resetRest();
  if (!Query(MSP_BOARD_INFO, r)) return block.Close(false);
  const std::int64_t last = static_cast<std::int64_t>(r.size()) - 1;
  // A reply shorter than 4 bytes gives an identifier from whatever bytes it has.
  FC.FC_BOARD_IDENTIFIER = Trim(BytesToPrintable(TBytes(r.begin(), r.begin() + std::min<std::ptrdiff_t>(4, std::ssize(r)))));
  FC.FC_BOARD_HARDWARE_REVISION = GetMSPdata_u16(r, 4);
  if (last > 5) FC.FC_BOARD_OSD = r[6];
  if (last > 6) {
    const std::uint8_t caps = r[7];
    FC.FC_TARGET_HAS_VCP = caps & 0x01;
    FC.FC_TARGET_HAS_SOFTSERIAL = caps & 0x02;
    FC.FC_TARGET_IS_UNIFIED = caps & 0x04;
    FC.FC_TARGET_HAS_FLASH_BOOTLOADER = caps & 0x08;
    FC.FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS = caps & 0x10;
    FC.FC_TARGET_HAS_CUSTOM_DEFAULTS = caps & 0x20;
    FC.FC_TARGET_SUPPORTS_RX_BIND = caps & 0x40;
  }
  // Length-prefixed texts; one that would run past the payload ends the decoding.
  std::int64_t pos = 8;
  // Example: pos 8 with r[8] = 5 needs last >= 13. It takes bytes 9..13 and moves pos to 14; a
  // shorter reply returns false and leaves the field empty.
  auto text = [&](std::string& into) {
    if (pos > last) return false;
    const std::int64_t n = r[static_cast<std::size_t>(pos)];
    if (pos + n > last) return false;
    into = BytesToPrintable(TBytes(r.begin() + pos + 1, r.begin() + pos + 1 + n));
    pos += 1 + n;
    return true;
  };
  // A missing text stops decoding there, and everything after it keeps its reset value.
  if (last > 7 && text(FC.FC_BOARD_TARGETNAME) && pos <= last && text(FC.FC_BOARD_NAME) && text(FC.FC_BOARD_MANUFACTURER) &&
      pos + 32 <= last) {
    FC.FC_BOARD_SIGNATURE = BytesToPrintable(TBytes(r.begin() + pos, r.begin() + pos + 32));
    pos += 32;
    if (pos <= last) FC.FC_MCU_TYPE_ID = r[static_cast<std::size_t>(pos)];
  }
  if (LogIsOn()) {
    LogLine(Field("FC_BOARD_IDENTIFIER", FC.FC_BOARD_IDENTIFIER));
    LogLine(Field("FC_BOARD_HARDWARE_REVISION", FC.FC_BOARD_HARDWARE_REVISION));
    LogLine(Field("FC_BOARD_OSD", BoardOsdName(FC.FC_BOARD_OSD)));
    LogLine(Field("FC_TARGET_HAS_VCP", FC.FC_TARGET_HAS_VCP));
    LogLine(Field("FC_TARGET_HAS_SOFTSERIAL", FC.FC_TARGET_HAS_SOFTSERIAL));
    LogLine(Field("FC_TARGET_IS_UNIFIED", FC.FC_TARGET_IS_UNIFIED));
    LogLine(Field("FC_TARGET_HAS_FLASH_BOOTLOADER", FC.FC_TARGET_HAS_FLASH_BOOTLOADER));
    LogLine(Field("FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS", FC.FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS));
    LogLine(Field("FC_TARGET_HAS_CUSTOM_DEFAULTS", FC.FC_TARGET_HAS_CUSTOM_DEFAULTS));
    LogLine(Field("FC_TARGET_SUPPORTS_RX_BIND", FC.FC_TARGET_SUPPORTS_RX_BIND));
    LogLine(Field("FC_BOARD_TARGETNAME", FC.FC_BOARD_TARGETNAME));
    LogLine(Field("FC_BOARD_NAME", FC.FC_BOARD_NAME));
    LogLine(Field("FC_BOARD_MANUFACTURER", FC.FC_BOARD_MANUFACTURER));
    LogLine(Field("FC_BOARD_SIGNATURE", FC.FC_BOARD_SIGNATURE));
    LogLine(Field("FC_MCU_TYPE_ID", FormatMsg("%d = %s", FC.FC_MCU_TYPE_ID, McuTypeName(FC.FC_MCU_TYPE_ID))));
  }
  return block.Close(true);
}

// The text is split at fixed positions. Example: a 30-character text gives a date from characters
// 0-10, a time from 11-18 and a revision from 19 on.
bool TFlightCtrlIntf::cmd_MSP_BUILD_INFO() {
  FC.FC_BUILD_DATE.clear();
  FC.FC_BUILD_TIME.clear();
  FC.FC_GIT_REVISION.clear();
  TLogBlock block("MSP_BUILD_INFO");
  TBytes r;
  if (!Query(MSP_BUILD_INFO, r)) return block.Close(false);
  const std::string text = Trim(BytesToPrintable(r));
  FC.FC_BUILD_DATE = text.substr(0, std::min<std::size_t>(11, text.size()));
  if (text.size() > 11) FC.FC_BUILD_TIME = text.substr(11, 8);
  if (text.size() > 19) FC.FC_GIT_REVISION = text.substr(19);
  LogLine(Field("FC_BUILD_DATE", FC.FC_BUILD_DATE));
  LogLine(Field("FC_BUILD_TIME", FC.FC_BUILD_TIME));
  LogLine(Field("FC_GIT_REVISION", FC.FC_GIT_REVISION));
  return block.Close(true);
}

// The API version is asked up to three times, and the other queries once each in order. The first
// failure ends the call with FIdentity still holding whatever it had.
bool TFlightCtrlIntf::cmd_MSP_Version() {
  bool api = false;
  for (int i = 0; i < 3 && !api; ++i) api = cmd_MSP_API_Version();
  if (!(api && cmd_MSP_FC_VARIANT() && cmd_MSP_FC_VERSION() && cmd_MSP_BOARD_INFO() && cmd_MSP_BUILD_INFO())) return false;
  const std::string variant = FCVariantIdentifier(FC.FC_VARIANT);
  // Without a variant identifier the identity uses VariantName().
  FIdentity = {variant.empty() ? VariantName() : variant, FCVersionStr(), FApiVersionStr, FC.FC_BOARD_IDENTIFIER,
               FC.FC_BOARD_TARGETNAME};
  return true;
}

// The table maps bit numbers of the 32-bit feature mask to FC flags. Example: mask 0x11 sets bits
// 0 and 4, so FC_FEATURE_RX_PPM and FC_FEATURE_MOTOR_STOP are true.
bool TFlightCtrlIntf::cmd_MSP_FEATURE_CONFIG() {
  struct TBit {
    int Bit;
    bool TFCReported::*Flag;
    const char* Name;
  };
  static const TBit bits[] = {
      {0, &TFCReported::FC_FEATURE_RX_PPM, "FC_FEATURE_RX_PPM"},
      {2, &TFCReported::FC_FEATURE_INFLIGHT_ACC_CAL, "FC_FEATURE_INFLIGHT_ACC_CAL"},
      {3, &TFCReported::FC_FEATURE_RX_SERIAL, "FC_FEATURE_RX_SERIAL"},
      {4, &TFCReported::FC_FEATURE_MOTOR_STOP, "FC_FEATURE_MOTOR_STOP"},
      {5, &TFCReported::FC_FEATURE_SERVO_TILT, "FC_FEATURE_SERVO_TILT"},
      {6, &TFCReported::FC_FEATURE_SOFTSERIAL, "FC_FEATURE_SOFTSERIAL"},
      {7, &TFCReported::FC_FEATURE_GPS, "FC_FEATURE_GPS"},
      {9, &TFCReported::FC_FEATURE_RANGEFINDER, "FC_FEATURE_RANGEFINDER"},
      {10, &TFCReported::FC_FEATURE_TELEMETRY, "FC_FEATURE_TELEMETRY"},
      {12, &TFCReported::FC_FEATURE_3D, "FC_FEATURE_3D"},
      {13, &TFCReported::FC_FEATURE_RX_PARALLEL_PWM, "FC_FEATURE_RX_PARALLEL_PWM"},
      {14, &TFCReported::FC_FEATURE_RX_MSP, "FC_FEATURE_RX_MSP"},
      {15, &TFCReported::FC_FEATURE_RSSI_ADC, "FC_FEATURE_RSSI_ADC"},
      {16, &TFCReported::FC_FEATURE_LED_STRIP, "FC_FEATURE_LED_STRIP"},
      {17, &TFCReported::FC_FEATURE_DASHBOARD, "FC_FEATURE_DASHBOARD"},
      {18, &TFCReported::FC_FEATURE_OSD, "FC_FEATURE_OSD"},
      {20, &TFCReported::FC_FEATURE_CHANNEL_FORWARDING, "FC_FEATURE_CHANNEL_FORWARDING"},
      {21, &TFCReported::FC_FEATURE_TRANSPONDER, "FC_FEATURE_TRANSPONDER"},
      {22, &TFCReported::FC_FEATURE_AIRMODE, "FC_FEATURE_AIRMODE"},
      {25, &TFCReported::FC_FEATURE_RX_SPI, "FC_FEATURE_RX_SPI"},
      {26, &TFCReported::FC_FEATURE_SOFTSPI, "FC_FEATURE_SOFTSPI"},
      {27, &TFCReported::FC_FEATURE_ESC_SENSOR, "FC_FEATURE_ESC_SENSOR"},
      {28, &TFCReported::FC_FEATURE_ANTI_GRAVITY, "FC_FEATURE_ANTI_GRAVITY"},
      {29, &TFCReported::FC_FEATURE_DYNAMIC_FILTER, "FC_FEATURE_DYNAMIC_FILTER"},
  };
  // All flags are cleared first, so a failed query leaves every feature false.
  for (const auto& bit : bits) FC.*bit.Flag = false;
  TLogBlock block("MSP_FEATURE_CONFIG");
  TBytes r;
  if (!Query(MSP_FEATURE_CONFIG, r)) return block.Close(false);
  const std::uint32_t mask = GetMSPdata_u32(r, 0);
  for (const auto& bit : bits) {
    FC.*bit.Flag = (mask >> bit.Bit) & 1u;
    LogLine(Field(bit.Name, FC.*bit.Flag));
  }
  return block.Close(true);
}

// A box's position in FBOX_IDS is its bit in FC_flightModeFlags. Example: with FBOX_IDS = {0, 1,
// 2}, id 2 reads bit 2. An id not in the list returns false and leaves Value untouched; positions
// from 32 on read false.
bool TFlightCtrlIntf::GetBoxStatus(BoxIdsDefault BoxId, bool& Value) const {
  const auto it = std::find(FBOX_IDS.begin(), FBOX_IDS.end(), static_cast<std::uint8_t>(BoxId));
  if (it == FBOX_IDS.end()) return false;
  const auto i = static_cast<unsigned>(it - FBOX_IDS.begin());
  Value = i < 32 && ((FC.FC_flightModeFlags >> i) & 1u);
  return true;
}

// Reply offsets 0, 2, 6, 10 and 11 are read; bytes 4 and 5 are skipped.
bool TFlightCtrlIntf::cmd_MSP_STATUS() {
  FC.FC_cycleTime = FC.FC_i2cErrorCounter = 0;
  FC.FC_flightModeFlags = 0;
  FC.FC_current_profile_index = 0;
  FC.FC_averageSystemLoadPercent = 0;
  FC.FC_BOXARM = false;
  TLogBlock block("MSP_STATUS");
  TBytes r;
  if (!Query(MSP_STATUS, r)) return block.Close(false);
  FC.FC_cycleTime = GetMSPdata_u16(r, 0);
  FC.FC_i2cErrorCounter = GetMSPdata_u16(r, 2);
  FC.FC_flightModeFlags = GetMSPdata_u32(r, 6);
  FC.FC_current_profile_index = GetMSPdata_u8(r, 10);
  FC.FC_averageSystemLoadPercent = GetMSPdata_u16(r, 11);
  bool armed = false;
  // When the arm box is not among FBOX_IDS, for example because the box list was never read, bit 0
  // of the mode flags stands in for it.
  if (!GetBoxStatus(BOXARM, armed)) armed = FC.FC_flightModeFlags & 1u;
  FC.FC_BOXARM = armed;
  LogLine(Field("FC_cycleTime", FC.FC_cycleTime));
  LogLine(Field("FC_i2cErrorCounter", FC.FC_i2cErrorCounter));
  LogLine(Field("FC_flightModeFlags", FormatMsg("$%.8x", FC.FC_flightModeFlags)));
  LogLine(Field("FC_current_profile_index", FC.FC_current_profile_index));
  LogLine(Field("FC_averageSystemLoadPercent", FC.FC_averageSystemLoadPercent));
  LogLine(Field("ARM", FC.FC_BOXARM));
  return block.Close(true);
}

// The reply bytes are the box ids in order; their positions are what GetBoxStatus uses.
bool TFlightCtrlIntf::cmd_MSP_BOXIDS() {
  FBOX_IDS.clear();
  TLogBlock block("MSP_BOXIDS");
  TBytes r;
  if (!Query(MSP_BOXIDS, r)) return block.Close(false);
  FBOX_IDS = r;
  if (LogIsOn()) {
    std::string ids;
    for (std::uint8_t id : FBOX_IDS) ids += std::to_string(id) + " ";
    LogLine(Field("FBOX_IDS", ids));
  }
  return block.Close(true);
}

// Names are split at ';'. Example: "ARM;ANGLE;" gives "ARM" and "ANGLE". A trailing ';' adds no
// empty entry, but ";;" in the middle does.
bool TFlightCtrlIntf::cmd_MSP_BOXNAMES() {
  FBOX_NAMES.clear();
  TLogBlock block("MSP_BOXNAMES");
  TBytes r;
  if (!Query(MSP_BOXNAMES, r)) return block.Close(false);
  const std::string text = Trim(BytesToPrintable(r));
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t semi = text.find(';', from);
    FBOX_NAMES.push_back(text.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  for (const auto& name : FBOX_NAMES) LogLine(name);
  return block.Close(true);
}

// Asked only below API 133 or on INAV; otherwise the call returns false without any traffic and
// the fields keep their values.
bool TFlightCtrlIntf::cmd_MSP_MISC() {
  if (!(FApiVersion < 133 || FC.FC_VARIANT == INAVFLIGHT)) return false;
  FC.FC_midrc = FC.FC_minthrottle = FC.FC_maxthrottle = FC.FC_mincommand = FC.FC_failsafe_throttle = 0;
  FC.FC_GPS_Pprovider = FC.FC_GPS_baudrate = FC.FC_GPS_sbasMode = FC.FC_multiwiiCurrentMeterOutput = 0;
  FC.FC_rssi_channel = 0;
  FC.FC_mag_declination = 0;
  FC.FC_vbatscale = FC.FC_vbatmincellvoltage = FC.FC_vbatmaxcellvoltage = FC.FC_vbatwarningcellvoltage = 0;
  TLogBlock block("MSP_MISC");
  TBytes r;
  if (!Query(MSP_MISC, r)) return block.Close(false);
  FC.FC_midrc = GetMSPdata_u16(r, 0);
  FC.FC_minthrottle = GetMSPdata_u16(r, 2);
  FC.FC_maxthrottle = GetMSPdata_u16(r, 4);
  FC.FC_mincommand = GetMSPdata_u16(r, 6);
  FC.FC_failsafe_throttle = GetMSPdata_u16(r, 8);
  FC.FC_GPS_Pprovider = GetMSPdata_u8(r, 10);
  FC.FC_GPS_baudrate = GetMSPdata_u8(r, 11);
  FC.FC_GPS_sbasMode = GetMSPdata_u8(r, 12);
  FC.FC_multiwiiCurrentMeterOutput = GetMSPdata_u8(r, 13);
  FC.FC_rssi_channel = GetMSPdata_u8(r, 14);
  // Byte 15 is skipped; the declination is read from 16.
  FC.FC_mag_declination = GetMSPdata_u16(r, 16);
  FC.FC_vbatscale = GetMSPdata_u8(r, 18);
  FC.FC_vbatmincellvoltage = GetMSPdata_u8(r, 19);
  FC.FC_vbatmaxcellvoltage = GetMSPdata_u8(r, 20);
  FC.FC_vbatwarningcellvoltage = GetMSPdata_u8(r, 21);
  if (LogIsOn()) {
    LogLine(Field("FC_midrc", FC.FC_midrc));
    LogLine(Field("FC_minthrottle", FC.FC_minthrottle));
    LogLine(Field("FC_maxthrottle", FC.FC_maxthrottle));
    LogLine(Field("FC_mincommand", FC.FC_mincommand));
    LogLine(Field("FC_failsafe_throttle", FC.FC_failsafe_throttle));
    LogLine(Field("FC_GPS_Pprovider", FC.FC_GPS_Pprovider));
    LogLine(Field("FC_GPS_baudrate", FC.FC_GPS_baudrate));
    LogLine(Field("FC_GPS_sbasMode", FC.FC_GPS_sbasMode));
    LogLine(Field("FC_multiwiiCurrentMeterOutput", FC.FC_multiwiiCurrentMeterOutput));
    LogLine(Field("FC_rssi_channel", FC.FC_rssi_channel));
    LogLine(Field("FC_mag_declination", FC.FC_mag_declination));
    LogLine(Field("FC_vbatscale", FC.FC_vbatscale));
    LogLine(Field("FC_vbatmincellvoltage", FC.FC_vbatmincellvoltage));
    LogLine(Field("FC_vbatmaxcellvoltage", FC.FC_vbatmaxcellvoltage));
    LogLine(Field("FC_vbatwarningcellvoltage", FC.FC_vbatwarningcellvoltage));
  }
  return block.Close(true);
}

// The complement of cmd_MSP_MISC's condition: API 133 and up and not INAV.
bool TFlightCtrlIntf::cmd_MSP_MOTOR_CONFIG() {
  if (!(FApiVersion >= 133 && FC.FC_VARIANT != INAVFLIGHT)) return false;
  FC.FC_minthrottle = FC.FC_maxthrottle = FC.FC_mincommand = 0;
  FC.FC_MotorCount = FC.FC_MotorPoleCount = 0;
  FC.FC_useDshotTelemetry = FC.FC_useESCSensor = false;
  TLogBlock block("MSP_MOTOR_CONFIG");
  TBytes r;
  if (!Query(MSP_MOTOR_CONFIG, r)) return block.Close(false);
  FC.FC_minthrottle = GetMSPdata_u16(r, 0);
  FC.FC_maxthrottle = GetMSPdata_u16(r, 2);
  FC.FC_mincommand = GetMSPdata_u16(r, 4);
  // Motor count, pole count and the telemetry flags exist only above API 141; older replies leave
  // them zeroed.
  if (FApiVersion > 141) {
    FC.FC_MotorCount = GetMSPdata_u8(r, 6);
    FC.FC_MotorPoleCount = GetMSPdata_u8(r, 7);
    FC.FC_useDshotTelemetry = GetMSPdata_u8(r, 8) == 1;
    FC.FC_useESCSensor = GetMSPdata_u8(r, 9) == 1;
  }
  if (LogIsOn()) {
    LogLine(Field("FC_minthrottle", FC.FC_minthrottle));
    LogLine(Field("FC_maxthrottle", FC.FC_maxthrottle));
    LogLine(Field("FC_mincommand", FC.FC_mincommand));
    LogLine(Field("FC_MotorCount", FC.FC_MotorCount));
    LogLine(Field("FC_MotorPoleCount", FC.FC_MotorPoleCount));
    LogLine(Field("FC_useDshotTelemetry", FC.FC_useDshotTelemetry));
    LogLine(Field("FC_useESCSensor", FC.FC_useESCSensor));
  }
  return block.Close(true);
}

bool TFlightCtrlIntf::cmd_MSP_3D() {
  FC.FC_deadband3d_low = FC.FC_deadband3d_high = FC.FC_neutral3d = 0;
  TLogBlock block("MSP_MOTOR_3D_CONFIG");
  TBytes r;
  if (!Query(MSP_MOTOR_3D_CONFIG, r)) return block.Close(false);
  FC.FC_deadband3d_low = GetMSPdata_u16(r, 0);
  FC.FC_deadband3d_high = GetMSPdata_u16(r, 2);
  FC.FC_neutral3d = GetMSPdata_u16(r, 4);
  LogLine(Field("FC_deadband3d_low", FC.FC_deadband3d_low));
  LogLine(Field("FC_deadband3d_high", FC.FC_deadband3d_high));
  LogLine(Field("FC_neutral3d", FC.FC_neutral3d));
  return block.Close(true);
}

bool TFlightCtrlIntf::cmd_MSP_RC_DEADBAND() {
  FC.FC_deadband = FC.FC_yaw_deadband = FC.FC_alt_hold_deadband = 0;
  FC.FC_deadband3d_throttle = 0;
  TLogBlock block("MSP_RC_DEADBAND");
  TBytes r;
  if (!Query(MSP_RC_DEADBAND, r)) return block.Close(false);
  FC.FC_deadband = GetMSPdata_u8(r, 0);
  FC.FC_yaw_deadband = GetMSPdata_u8(r, 1);
  FC.FC_alt_hold_deadband = GetMSPdata_u8(r, 2);
  FC.FC_deadband3d_throttle = GetMSPdata_u16(r, 3);
  LogLine(Field("FC_deadband", FC.FC_deadband));
  LogLine(Field("FC_yaw_deadband", FC.FC_yaw_deadband));
  LogLine(Field("FC_alt_hold_deadband", FC.FC_alt_hold_deadband));
  LogLine(Field("FC_deadband3d_throttle", FC.FC_deadband3d_throttle));
  return block.Close(true);
}

// API 120 or lower returns false without asking. FAdvancedConfigRead is set only once a reply has
// arrived.
bool TFlightCtrlIntf::cmd_MSP_ADVANCED_CONFIG() {
  if (FApiVersion <= 120) return false;
  FC.FC_gyro_sync_denom = FC.FC_pid_process_denom = FC.FC_useUnsyncedPwm = FC.FC_gyro_use_32khz = 0;
  FC.FC_motorPwmInversion = FC.FC_gyro_to_use = FC.FC_gyro_high_fsr = FC.FC_gyroMovementCalibrationThreshold = 0;
  FC.FC_checkOverflow = FC.FC_debug_mode = FC.FC_DEBUG_COUNT = 0;
  FC.FC_motorPwmProtocol = PWM_TYPE_STANDARD;
  FC.FC_motorPwmRate = FC.FC_digitalIdleOffsetPercent = FC.FC_gyroCalibrationDuration = FC.FC_gyro_offset_yaw = 0;
  TLogBlock block("MSP_ADVANCED_CONFIG");
  TBytes r;
  if (!Query(MSP_ADVANCED_CONFIG, r)) return block.Close(false);
  FAdvancedConfigRead = true;
  FC.FC_gyro_sync_denom = GetMSPdata_u8(r, 0);
  FC.FC_pid_process_denom = GetMSPdata_u8(r, 1);
  FC.FC_useUnsyncedPwm = GetMSPdata_u8(r, 2);
  // Newer controllers no longer count DSHOT1200, so their numbers above it
  // are one lower.
  int protocol = GetMSPdata_u8(r, 3);
  // Example: at API 143 a raw value of 8 becomes 9, while 7 stays 7. Any result above
  // PWM_TYPE_DISABLED is clamped to it.
  if (FApiVersion >= 143 && protocol >= 8) ++protocol;
  FC.FC_motorPwmProtocol = static_cast<TMotorPwmProtocol>(std::min(protocol, static_cast<int>(PWM_TYPE_DISABLED)));
  FC.FC_motorPwmRate = GetMSPdata_u16(r, 4);
  FC.FC_digitalIdleOffsetPercent = GetMSPdata_u16(r, 6);
  FC.FC_gyro_use_32khz = GetMSPdata_u8(r, 8);
  // Each version gate reads only fields that exist at that API level; the rest keep their zeroed
  // values.
  if (FApiVersion > 135) FC.FC_motorPwmInversion = GetMSPdata_u8(r, 9);
  if (FApiVersion > 141) {
    FC.FC_gyro_to_use = GetMSPdata_u8(r, 10);
    FC.FC_gyro_high_fsr = GetMSPdata_u8(r, 11);
    FC.FC_gyroMovementCalibrationThreshold = GetMSPdata_u8(r, 12);
    FC.FC_gyroCalibrationDuration = GetMSPdata_u16(r, 13);
    FC.FC_gyro_offset_yaw = GetMSPdata_u16(r, 15);
    FC.FC_checkOverflow = GetMSPdata_u8(r, 17);
    FC.FC_debug_mode = GetMSPdata_u8(r, 18);
    FC.FC_DEBUG_COUNT = GetMSPdata_u8(r, 19);
  }
  if (LogIsOn()) {
    LogLine(Field("FC_gyro_sync_denom", FC.FC_gyro_sync_denom));
    LogLine(Field("FC_pid_process_denom", FC.FC_pid_process_denom));
    LogLine(Field("FC_useUnsyncedPwm", FC.FC_useUnsyncedPwm));
    LogLine(Field("FC_motorPwmProtocol", MotorPwmProtocolName(FC.FC_motorPwmProtocol)));
    LogLine(Field("FC_motorPwmRate", FC.FC_motorPwmRate));
    LogLine(Field("FC_digitalIdleOffsetPercent", FC.FC_digitalIdleOffsetPercent));
    LogLine(Field("FC_gyro_use_32khz", FC.FC_gyro_use_32khz));
    LogLine(Field("FC_motorPwmInversion", FC.FC_motorPwmInversion));
    LogLine(Field("FC_gyro_to_use", FC.FC_gyro_to_use));
    LogLine(Field("FC_gyro_high_fsr", FC.FC_gyro_high_fsr));
    LogLine(Field("FC_gyroMovementCalibrationThreshold", FC.FC_gyroMovementCalibrationThreshold));
    LogLine(Field("FC_gyroCalibrationDuration", FC.FC_gyroCalibrationDuration));
    LogLine(Field("FC_gyro_offset_yaw", FC.FC_gyro_offset_yaw));
    LogLine(Field("FC_checkOverflow", FC.FC_checkOverflow));
    LogLine(Field("FC_debug_mode", FC.FC_debug_mode));
    LogLine(Field("FC_DEBUG_COUNT", FC.FC_DEBUG_COUNT));
  }
  return block.Close(true);
}

// The reply is discarded; only whether it arrived counts.
bool TFlightCtrlIntf::cmd_MSP_DATAFLASH_SUMMARY() {
  TLogBlock block("MSP_DATAFLASH_SUMMARY");
  TBytes r;
  return block.Close(Query(MSP_DATAFLASH_SUMMARY, r));
}

// Request payload: 32-bit address, then 16-bit length. Only the reply's size is logged, and the
// data is not kept.
bool TFlightCtrlIntf::cmd_MSP_DATAFLASH_READ(std::uint32_t Address, std::uint16_t len) {
  TLogBlock block("MSP_DATAFLASH_READ");
  TBytes request, r;
  PutMSPdata_u32(request, Address);
  PutMSPdata_u16(request, len);
  const bool ok = Query(MSP_DATAFLASH_READ, r, request);
  if (ok) LogLine(FormatMsg("(%d Bytes)", r.size()));
  return block.Close(ok);
}

// --- identification and connection -------------------------------------------

std::string TFlightCtrlIntf::FCVersionStr() const {
  return FormatMsg("%d.%d.%d", FC.FC_VERSION_MAJOR, FC.FC_VERSION_MINOR, FC.FC_VERSION_PATCH_LEVEL);
}

// Passthrough counts only while MSP is connected.
TIntfMode TFlightCtrlIntf::IntfMode() const {
  if (!FInterfaceConnectedMSP) return if_None;
  return FMSP_4way_Active ? if_4way : if_MSP;
}

// In passthrough the valid count is the current ESC count, otherwise 4.
int TFlightCtrlIntf::MaxValidESCNum() const { return IntfMode() == if_4way ? FCurrentEscCount : 4; }

// A live link returns true without any traffic. Any exception during the steps abandons the
// half-made link and is thrown on.
bool TFlightCtrlIntf::ConnectInterfaceMSP(bool ShowErrors) {
  if (FInterfaceConnectedMSP) return true;
  try {
    return ConnectMSPSteps(ShowErrors);
  } catch (...) {
    AbandonConnect();
    throw;
  }
}

// An abort can end a connect at any exchange (a box that aborts, or the
// person ending the action while the log lets the window run). A link left
// half made would count a controller as speaking MSP that may already sit in
// passthrough, and the next connect would ask it about its motors in vain
// and refuse. The abort ends the action, so nothing more is said to the
// controller: the next connect finds it where it is, as after a restart.
void TFlightCtrlIntf::AbandonConnect() {
  try {
    FUniSerialIntf->ClosePort();
    ClosePort();
  } catch (...) {
    // Closing is all that is left to do; the abort is what the caller gets.
  }
  // Clear drops the connected and mode flags, so the next connect starts from the beginning.
  Clear();
  FExtendedWaitTimeOnConnectDone = false;
}

bool TFlightCtrlIntf::ConnectMSPSteps(bool ShowErrors) {
  TLogBlock block("Connect FlightCtrl MSP @" + Port() + ":");
  // The identity is emptied so a failed connect leaves none behind; cmd_MSP_Version fills it
  // again.
  FIdentity = {};
  if (!OpenPort(ShowErrors)) return block.Close(false);

  LogLine("Ping MSP_API_VERSION and ClearInput");
  // A first request, a short pause, and then all input is dropped, so the answers that follow
  // start at a frame boundary.
  send_msp(MSP_API_VERSION);
  SleepMs(kPingSettleMs);
  FComPort->ClearInput();

  bool showFailure = ShowErrors;
  bool leftPassthrough = false;
  // A: the controller answers MSP.
  if (cmd_MSP_Version()) {
    FInterfaceConnectedMSP = true;
    // Its result does not decide the connect.
    cmd_MSP_ADVANCED_CONFIG();
  } else {
    // B: it may still be in passthrough from an earlier connection.
    LogLine("Try to exit 4way passthrough");
    ForceExitPassthrough();
    SleepMs(kAttemptBPauseMs);
    if (cmd_MSP_Version()) {
      FInterfaceConnectedMSP = true;
      leftPassthrough = true;
    } else {
      // C: it may sit in its command line.
      LogLine("Try to exit CLI");
      // The reboot wait closes the port after each try, so it is reopened before the command line
      // is checked.
      cmd_MSP_REBOOT(kAttemptCRebootWaitMs);
      if (!OpenPort(false)) {
        // When the port cannot be reopened, the final failure message is suppressed.
        showFailure = false;
      } else if (CheckIsCliActive() && cmd_CLI_Exit()) {
        // The reboot wait leaves the port closed; the controller is asked
        // again on a port opened afresh.
        FInterfaceConnectedMSP = OpenPort(false) && cmd_MSP_Version();
        // A port that did not stay open also suppresses the final failure message.
        if (!PortOpen()) showFailure = false;
      }
    }
  }

  bool ok = FInterfaceConnectedMSP;
  if (ok) {
    // Feature flags are needed for success, and box ids too except on ARDUPILOT; without them
    // GetBoxStatus falls back to bit 0.
    ok = cmd_MSP_FEATURE_CONFIG();
    if (ok && FC.FC_VARIANT != ARDUPILOT) ok = cmd_MSP_BOXIDS();
  }
  // Values given before that passthrough drive the motors again now.
  if (ok && leftPassthrough) StopMotors();
  block.Close(ok);
  if (ok) {
    LogResult(":", clGreen);
    LogResult(VariantName(), clFuchsia);
    LogResult("Rev. " + FCVersionStr(), clFuchsia);
  }
  // On failure the port is closed, and the error is shown only if no earlier step suppressed it.
  if (!ok) {
    if (showFailure)
      ShowError("Connection to Flightcontroller failed!\\nPlease check usb/serial Port- und power-connections to the "
                "Interface!");
    ClosePort();
  }
  return ok;
}

// Without an MSP link only the port is closed.
bool TFlightCtrlIntf::DisconnectInterface(bool ExitCLI) {
  FExtendedWaitTimeOnConnectDone = false;
  if (!FInterfaceConnectedMSP) {
    ClosePort();
    return true;
  }
  TLogBlock block("Disconnect FlightCtrl:");
  // Whatever was going on, no motor is left turning by this program:
  // leaving passthrough stops them, and so does a plain MSP link.
  if (ExitCLI && FCLI_Mode_Active) cmd_CLI_Exit();
  else if (FMSP_4way_Active) LeavePassthroughForDisconnect();
  else if (PortOpen() && !FCLI_Mode_Active) StopMotors();
  // Both ports are closed and the state cleared whatever the exit step returned.
  FUniSerialIntf->ClosePort();
  ClosePort();
  FInterfaceConnectedMSP = false;
  Clear();
  return block.Close(true);
}

// --- reboot ------------------------------------------------------------------

bool TFlightCtrlIntf::cmd_MSP_REBOOT(std::int64_t msWaitfor) {
  TLogBlock block("MSP_REBOOT");
  // The wait panel is opened and closed here only when no progress display is already up, so a
  // caller's display is left alone.
  const bool ownPanel = !ProgressShown();
  if (ownPanel) ShowWaiting("Rebooting Flight Controller ...");
  // The reboot request carries a single zero byte.
  bool ok = send_msp(MSP_REBOOT, {0});
  if (ok && msWaitfor > 0) ok = cmd_MSP_WaitForReboot(msWaitfor);
  if (ownPanel) CloseProgress();
  return block.Close(ok);
}

// Closes the port, sleeps FRebootWaitTime in steps (1200 ms would be 500, 500, 200), then reopens
// and asks the API version every 250 ms until it answers or TimeOut has passed since the start.
// The port is closed on return either way.
bool TFlightCtrlIntf::cmd_MSP_WaitForReboot(std::int64_t TimeOut) {
  TLogBlock block("MSP_WaitForReboot");
  const std::int64_t start = NowMs();
  ClosePort();
  for (int waited = 0; waited < FRebootWaitTime; waited += kRebootSettleStepMs) {
    UserInteraction().ProcessMessages();
    SleepMs(std::min(kRebootSettleStepMs, FRebootWaitTime - waited));
  }
  bool ok = false;
  for (;;) {
    // Errors are hidden only around the open, so the failed opens while the controller restarts
    // stay quiet.
    FComPort->HideErrorsTmp = true;
    const bool opened = FComPort->Open(false);
    FComPort->HideErrorsTmp = false;
    if (opened) ok = cmd_MSP_API_Version();
    ClosePort();
    if (ok || NowMs() - start > TimeOut) break;
    UserInteraction().ProcessMessages();
    SleepMs(kRebootPollPauseMs);
  }
  LogLine(FormatMsg("Wait time ms: %d", NowMs() - start));
  return block.Close(ok);
}

// Sends a single 'R' and waits for an MSP frame carrying MSP_SET_MOTOR's opcode; the port is
// closed afterwards whatever the outcome.
bool TFlightCtrlIntf::cmd_Start_Booloader() {
  TLogBlock block("START_BOOTLOADER: ");
  bool ok = SendByte('R');
  TBytes r;
  if (ok) ok = recv_msp(MSP_SET_MOTOR, r);
  ClosePort();
  return block.Close(ok);
}

// --- command line ------------------------------------------------------------

bool TFlightCtrlIntf::SendText(const std::string& text) { return SendBytes(TextToBytes(text)); }

// Collects bytes until max characters or until a window passes with no byte.
std::string TFlightCtrlIntf::CollectText(std::size_t max, int windowMs) {
  std::string text;
  std::uint8_t b = 0;
  while (text.size() < max && ReadByteTimed(b, windowMs)) text += static_cast<char>(b);
  return text;
}

namespace {
// The check uses the raw text, so text of blanks only still logs as a result.
void LogCliResult(const std::string& text) {
  if (!LogIsOn()) return;
  const std::string trimmed = Trim(BytesToPrintable(TBytes(text.begin(), text.end())));
  if (text.empty()) {
    LogRedLine("CLI result: empty");
    return;
  }
  LogLine("CLI result: " + trimmed);
  LogHexDump(TBytes(text.begin(), text.end()));
}
} // namespace

// Sends a carriage return and returns whatever comes back; a non-empty answer counts as success
// for the log block.
std::string TFlightCtrlIntf::CLI_Clear() {
  TLogBlock block("CLI Clear");
  SendByte(13);
  const std::string text = CollectText(kCliMaxChars, kCliByteWindowMs);
  LogCliResult(text);
  block.Close(!text.empty());
  return text;
}

bool TFlightCtrlIntf::CheckIsCliActive() {
  // A '#' anywhere in the answer counts as the prompt.
  FCLI_Mode_Active = CLI_Clear().find('#') != std::string::npos;
  return FCLI_Mode_Active;
}

// An existing prompt is enough. Otherwise "#\r" is sent and its answer checked for '#'.
bool TFlightCtrlIntf::cmd_CLI_Enter() {
  TLogBlock block("CLI Enter");
  std::string answer = CLI_Clear();
  bool active = answer.find('#') != std::string::npos;
  if (!active) {
    SendText("#\r");
    answer = CollectText(kCliMaxChars, kCliByteWindowMs);
    active = answer.find('#') != std::string::npos;
  }
  FCLI_Mode_Active = active;
  LogLine("CLI result: \"" + Trim(BytesToPrintable(TBytes(answer.begin(), answer.end()))) + "\"");
  return block.Close(active);
}

// Outside the command line this returns true without sending anything.
bool TFlightCtrlIntf::cmd_CLI_Exit() {
  if (!FCLI_Mode_Active) return true;
  TLogBlock block("CLI exit");
  SendText("exit\r");
  const std::string answer = LowerCase(CollectText(kCliMaxChars, kCliByteWindowMs));
  LogCliResult(answer);
  // Without "rebooting" in the lower-cased answer the flag stays set and the call fails.
  if (answer.find("rebooting") == std::string::npos) return block.Close(false);
  FCLI_Mode_Active = false;
  // The wait's result does not change the outcome, and the port is closed afterwards.
  cmd_MSP_WaitForReboot(kCliExitRebootWaitMs);
  return block.Close(true);
}

// Example: "XX / tgt (brd) 4.3.2 d / t (r)" gives variant "XX", target "TGT", version 4.3.2, date
// "d", time "t" and revision "r".
void TFlightCtrlIntf::ParseCliVersion(const std::string& collected) {
  std::string rest = Trim(collected);
  // The text before the separator; the rest loses it and the separator.
  auto take = [&rest](char separator) {
    rest = Trim(rest);
    const std::size_t at = rest.find(separator);
    std::string part = rest.substr(0, at);
    // When the separator is missing, the part is all of the rest and the rest becomes empty.
    rest = at == std::string::npos ? std::string() : rest.substr(at + 1);
    return Trim(part);
  };
  // Text that is not all digits gives 0, and values are clamped to 0..255.
  auto number = [](const std::string& text) { return static_cast<std::uint8_t>(std::clamp(StrToIntIfDigits(text, 0), 0, 255)); };
  const std::string variant = take('/');
  const std::string target = UpperCase(take(' '));
  // Newer firmware names the board in brackets after the target.
  rest = Trim(rest);
  // A bracketed part after the target is dropped up to its ')'.
  if (!rest.empty() && rest.front() == '(' && rest.find(')') != std::string::npos) rest = rest.substr(rest.find(')') + 1);
  FC.FC_VERSION_MAJOR = number(take('.'));
  FC.FC_VERSION_MINOR = number(take('.'));
  FC.FC_VERSION_PATCH_LEVEL = number(take(' '));
  FC.FC_BUILD_DATE = take('/');
  FC.FC_BUILD_TIME = take('(');
  FC.FC_GIT_REVISION = take(')');
  LogLine("Variant: " + variant);
  LogLine("Target: " + target);
  LogLine("Version: " + FCVersionStr());
  LogLine("Build Date/Time: " + FC.FC_BUILD_DATE + "/" + FC.FC_BUILD_TIME);
  LogLine("Git Revision: " + FC.FC_GIT_REVISION);
  LogResult(variant + " " + FCVersionStr(), clGreen, LogIndentLevel() - 1);
}

// Only in the command line. The version line is the text between the first and second '#', and
// fewer than two '#' within kCliMaxChars bytes fails.
bool TFlightCtrlIntf::cmd_CLI_Version() {
  if (!FCLI_Mode_Active) return false;
  TLogBlock block("CLI version:");
  SendText("version\r\n");
  std::string line;
  int hashes = 0;
  std::uint8_t b = 0;
  std::size_t heard = 0;
  while (heard < kCliMaxChars && ReadByteTimed(b, kCliByteWindowMs)) {
    ++heard;
    if (b == '#') {
      if (++hashes == 2) break;
      continue;
    }
    if (hashes == 1) line += static_cast<char>(b);
  }
  if (hashes < 2) return block.Close(false);
  ParseCliVersion(BytesToPrintable(TBytes(line.begin(), line.end())));
  block.Close(true);
  return true;
}

// Turning on connects MSP first if needed. Enter is then skipped if the connect already found the
// command line. Turning off exits only when the command line is active.
void TFlightCtrlIntf::SetCLI_Mode(bool on) {
  if (on) {
    if (FCLI_Mode_Active) return;
    if (!FInterfaceConnectedMSP) ConnectInterfaceMSP(true);
    if (!FCLI_Mode_Active) cmd_CLI_Enter();
  } else if (FCLI_Mode_Active) {
    cmd_CLI_Exit();
  }
}

} // namespace vornix
