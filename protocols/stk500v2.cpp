/*
 * Drives an STK500 version 2 bootloader over a serial port. Every command goes through
 * SendCommand, which frames the body with the running sequence number and writes it; ReceiveAnswer
 * then reads the header and the rest, checking start byte, sequence, token and checksum before the
 * payload lands in FParameter. Connect opens the port, pulses the modem lines to reset the board,
 * signs on, asks two parameters and reads the three signature bytes. While the link is up, a
 * mutex-guarded keep-alive timer lets KeepAliveTick send heartbeats; SendCommand pauses it around
 * every other command. A broken answer drains the line and closes the port, which drops the status
 * to disconnected.
 */
#include "protocols/stk500v2.h"

#include <algorithm>

#include "base/format.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "core/mcu_info.h"
#include "log/message_log.h"
#include "protocols/stk500v2_cmd.h"

namespace vornix {

using namespace stk500v2;

namespace {

// The header holds MESSAGE_START, the sequence number, two size bytes (high byte first) and TOKEN.
// The body follows, and one checksum byte ends the frame, so a whole frame is size + 6 bytes.
constexpr std::size_t kHeaderSize = 5;
// A line that keeps sending after a broken answer must not hold the client
// for ever.
constexpr int kMaxDiscardBytes = 1024;

// Prints a byte as two lowercase hex digits after a dollar sign, e.g. 0x1b gives "$1b".
std::string Hex2(std::uint8_t b) { return FormatMsg("$%.2x", b); }

} // namespace

std::unique_ptr<TStk500v2> TStk500v2::NewCreate(TSerialPort* comPort) {
  if (!comPort) throw EInternalError("Comport not assigned");
  return std::make_unique<TStk500v2>(*comPort);
}

// Only the period is set here; the timer runs only after StartTimer, which SetStatus calls on
// reaching a connected state.
TStk500v2::TStk500v2(TSerialPort& comPort) : TAvrProgrammer(comPort) { FKeepAliveTimer.SetInterval(kKeepAliveIntervalMs); }

// Closing also sets the status to disconnected, which stops the timer and clears the sign-on text.
TStk500v2::~TStk500v2() { ClosePort(); }

bool TStk500v2::PortOpened() const { return FComPort.Connected(); }

// --- keep-alive ----------------------------------------------------------

void TStk500v2::StartTimer() {
  std::lock_guard lock(FCriticalSection);
  FKeepAliveTimer.Start(NowMs());
}

void TStk500v2::StopTimer() {
  std::lock_guard lock(FCriticalSection);
  FKeepAliveTimer.Stop();
}

bool TStk500v2::KeepAliveRunning() const {
  std::lock_guard lock(FCriticalSection);
  return FKeepAliveTimer.Enabled();
}

// The due check runs under the lock, but the lock is released before StopTimer takes it again;
// std::mutex is not recursive, so holding it across that call would deadlock. The timer is
// restarted only when the heartbeat succeeds. Otherwise the status becomes stLostConnection, which
// calls the connection-lost hook.
void TStk500v2::KeepAliveTick() {
  {
    std::lock_guard lock(FCriticalSection);
    if (!FKeepAliveTimer.Due(NowMs())) return;
  }
  StopTimer();
  if (FStatus != stConnected) return;
  if (HeartBeat()) StartTimer();
  else SetStatus(stLostConnection);
}

// The timer follows crossings of the boundary between stConnecting and stConnected in the enum's
// order. Dropping from stConnected or above to stConnecting or below stops it, and the opposite
// move starts it; moves on one side leave it alone. A repeated value returns early, so the
// lost-connection hook fires only on an actual change into stLostConnection.
void TStk500v2::SetStatus(TBootloaderStatus value) {
  if (value == FStatus) return;
  if (FStatus >= stConnected && value <= stConnecting) StopTimer();
  else if (FStatus <= stConnecting && value >= stConnected) StartTimer();
  FStatus = value;
  // Any state at or below stConnecting drops the text read at the last sign-on.
  if (value <= stConnecting) FProgSignature.clear();
  if (value == stLostConnection && OnInterfaceConnectionLost) OnInterfaceConnectionLost(this);
}

bool TStk500v2::HeartBeat() {
  // Heartbeats come every kKeepAliveIntervalMs. Unless the log detail level is 4 or above, the log
  // is suspended around them so idle periods do not flood it.
  const bool quiet = LogIsOn() && LogDetailLevel() < 4;
  if (quiet) SuspendLog();
  const bool ok = SendCommand({CMD_HEARTBEAT});
  if (quiet) ResumeLog();
  return ok;
}

void TStk500v2::DataFlow(bool write, bool on) {
  // Reports the start and end of each exchange to the owner; write is true only for
  // flash-programming blocks. At the start it also pumps the UI's messages, so the indicator can
  // be drawn before the call blocks on the port. Without a hook it does nothing, and no messages
  // are pumped either.
  if (!OnDeviceDataFlow) return;
  OnDeviceDataFlow(write, on);
  if (on) UserInteraction().ProcessMessages();
}

// --- port ----------------------------------------------------------------

void TStk500v2::ResetPortTimeouts() {
  // The port gets a 1000 ms total read timeout and a 200 ms gap between bytes. FReadWaitTimeout
  // separately caps a whole answer at 500 ms in ReceiveAnswer.
  FComPort.SetReadTotalTimeoutConstant(1000);
  FComPort.SetReadIntervalTimeout(200);
  FReadWaitTimeout = 500;
}

bool TStk500v2::OpenPort(bool showErrors) {
  // A fresh port restarts the frame numbering at zero, and each answer must echo the number that
  // was sent.
  SEQENCE_NUMBER = 0;
  ResetPortTimeouts();
  const bool opened = FComPort.Open(showErrors);
  // The port's reason (a device refused for lack of permission, with its
  // fix) is what the user can act on.
  if (!opened && showErrors)
    ShowError(FComPort.LastErrorMsg().empty() ? std::string("Open failed") : "Open failed\r\n" + FComPort.LastErrorMsg());
  return opened;
}

bool TStk500v2::ClosePort() {
  // A port closed already (after a broken answer) is no failure.
  if (PortOpened() && !FComPort.Close()) return false;
  FComPort.Close();
  SetStatus(stDisconnected);
  return true;
}

bool TStk500v2::Connect() {
  FConnected = false;
  if (!OpenPort(true)) return false;
  // The modem lines reset the board into its bootloader.
  FComPort.ClearRTS();
  FComPort.ClearDTR();
  // The lines are held low for 50 ms and then raised; the 250 ms wait that follows gives the
  // bootloader time to start before the sign-on.
  SleepMs(50);
  FComPort.SetRTS();
  FComPort.SetDTR();
  SleepMs(250);
  if (!PortOpened()) return false;
  // The two parameter reads count only for their OK, since ReadSignature overwrites FParameter
  // afterwards. If any step fails, the port is closed again and Connected stays false.
  const bool ok =
      SignOn(true) && SendCommand({CMD_GET_PARAMETER, 0x91}) && SendCommand({CMD_GET_PARAMETER, 0x92}) && ReadSignature();
  if (!ok) ClosePort();
  FConnected = ok;
  return ok;
}

bool TStk500v2::Disconnect() {
  const bool closed = ClosePort();
  FConnected = false;
  return closed;
}

// --- one exchange ----------------------------------------------------------

void TStk500v2::LogFrameOut(const TBytes& frame) {
  if (!LogIsOn()) return;
  // The size bytes are big-endian: 0x01 then 0x0A gives 266. The dump leaves out the five header
  // bytes and the trailing checksum, and passes 16 below detail level 2, otherwise 2048.
  const std::size_t size = static_cast<std::size_t>(frame[2]) << 8 | frame[3];
  LogText("stk500v2 >: ");
  LogText("MESSAGE_START: " + Hex2(frame[0]) + " SEQENCE_NUMBER: " + Hex2(frame[1]) + " TOKEN: " + Hex2(frame[4]) +
          " MESSAGE_SIZE: " + FormatMsg("$%.2x (%d)", size, size) + " CHECKSUM: " + Hex2(frame.back()));
  LogEndLine();
  LogText("MESSAGE_BODY (hex):");
  LogHexDump(TBytes(frame.begin() + kHeaderSize, frame.end() - 1), true, LogDetailLevel() < 2 ? 16 : 2048);
  LogEndLine();
}

// Also called from the failure path with whatever bytes arrived. It therefore logs at most five
// bytes as the header, and decodes answer id, status and body only when at least seven bytes are
// present.
void TStk500v2::LogFrameIn(const TBytes& answer, std::int64_t took) {
  if (!LogIsOn()) return;
  LogText("stk500v2 <: Reading Header (hex): ");
  LogHexDump(TBytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(std::min(answer.size(), kHeaderSize))));
  if (LogDetailLevel() >= 2) LogText(FormatMsg(" %d ms", took));
  LogEndLine();
  if (answer.size() < 7) return;
  const std::size_t size = static_cast<std::size_t>(answer[2]) << 8 | answer[3];
  LogLine("MESSAGE_START: " + Hex2(answer[0]) + " SEQENCE_NUMBER: " + Hex2(answer[1]) + " TOKEN: " + Hex2(answer[4]) +
          " MESSAGE_SIZE: " + FormatMsg("$%.2x (%d)", size, size));
  LogLine("Answer ID: " + CmdName(answer[5]) + " $" + FormatMsg("%.2x", answer[5]) + " Status: " + StatusName(answer[6]) + " " +
          Hex2(answer[6]) + " CHECKSUM: $" + FormatMsg("%.2x", answer.back()));
  // The logged body starts at index 5, so it includes the answer id and status bytes, unlike
  // FParameter.
  const TBytes body(answer.begin() + kHeaderSize, answer.end() - 1);
  LogText("MESSAGE_BODY (hex):");
  LogHexDump(body, true, LogDetailLevel() <= 1 && body.size() > 18 ? 16 : 1024);
  LogEndLine();
}

// Discards up to kMaxDiscardBytes bytes that are still arriving, stopping at the first read that
// yields nothing, so leftovers of a broken frame are not taken as the next answer. The port is
// then closed, which sets the status to disconnected. It always returns false, so callers can
// return its result directly.
bool TStk500v2::FailReceive(const std::string& detail) {
  LogRedLine(" ERROR " + detail);
  FLastStk500v2Err = detail;
  for (int i = 0; i < kMaxDiscardBytes && PortOpened(); ++i) {
    std::uint8_t b = 0;
    std::size_t got = 0;
    FComPort.Read(&b, 1, &got);
    if (got == 0) break;
  }
  ClosePort();
  return false;
}

bool TStk500v2::ReceiveAnswer(std::uint8_t sequence, std::string& detail) {
  FLastStk500v2Err.clear();
  FParameter.clear();
  const std::int64_t t0 = NowMs();
  TBytes in;
  // Reads one byte at a time until want bytes are in; a read that yields nothing just loops. Both
  // calls share the clock t0, so header and body together must arrive within FReadWaitTimeout.
  auto collect = [&](std::size_t want) {
    while (in.size() < want) {
      std::uint8_t b = 0;
      std::size_t got = 0;
      FComPort.Read(&b, 1, &got);
      if (got == 1) in.push_back(b);
      // A port that went cannot deliver more.
      if (NowMs() - t0 > static_cast<std::int64_t>(FReadWaitTimeout) || !PortOpened()) break;
    }
  };
  auto fail = [&](const std::string& text) {
    LogFrameIn(in, NowMs() - t0);
    detail = text;
    return FailReceive(text);
  };
  collect(kHeaderSize);
  // An empty buffer and a short header are told apart only for the error text.
  if (in.empty()) return fail("Timeout (no answer)");
  if (in.size() < kHeaderSize) return fail("First Paket too small");
  if (in[0] != MESSAGE_START) return fail("Wrong MESSAGE_START");
  // The answer must carry the number of this request; SendCommand raises it after each exchange.
  if (in[1] != sequence) return fail("Wrong SEQENCE_NUMBER");
  const std::size_t size = static_cast<std::size_t>(in[2]) << 8 | in[3];
  // The size counts the answer id and status bytes, so below 2 there is no status to read.
  if (size < 2) return fail("Wrong MESSAGE_SIZE (<2)");
  if (in[4] != TOKEN) return fail("Wrong TOKEN");
  // Collects the whole frame: five header bytes, size body bytes and the checksum. For example,
  // size 2 gives 8 bytes.
  collect(size + 6);
  if (in.size() < 7) return fail("Second Paket too small");
  FAnswerID = in[5];
  FCMD_Status = in[6];
  // The checksum is taken over every received byte, the checksum byte included, and must come out
  // zero.
  if (Checksum(in.data(), in.size()) != 0) return fail("Wrong CHECKSUM");
  if (in.size() < size + 6) return fail("MESSAGE_BODY Paket too small");
  // FParameter keeps the body after the answer id and status: size - 2 bytes from index 7. For
  // example, size 5 gives in[7..9].
  FParameter.assign(in.begin() + 7, in.begin() + 7 + static_cast<std::ptrdiff_t>(size - 2));
  LogFrameIn(in, NowMs() - t0);
  return true;
}

bool TStk500v2::SendCommand(const TBytes& body) {
  const std::uint8_t cmd = body.empty() ? 0 : body[0];
  const bool heartbeat = cmd == CMD_HEARTBEAT;
  const bool blockWrite = cmd == CMD_PROGRAM_FLASH_ISP;
  // Every command except the heartbeat pauses the keep-alive for its duration. KeepAliveTick stops
  // the timer itself before it sends a heartbeat.
  if (!heartbeat) StopTimer();
  // The status counts as failed until an answer says otherwise, so a write or read failure leaves
  // it this way.
  FCMD_Status = STATUS_CMD_FAILED;
  FLastCMDStr = CmdName(cmd);
  FLastStk500v2Err.clear();
  LogLine("stk500v2 " + FLastCMDStr);
  LogIndent();
  DataFlow(blockWrite, true);
  const TBytes frame = Frame(SEQENCE_NUMBER, body);
  LogFrameOut(frame);
  std::string phase, detail;
  bool arrived = false;
  if (!FComPort.WriteBytes(frame)) {
    phase = "write";
    detail = FComPort.LastErrorMsg().empty() ? std::string("write to port failed") : FComPort.LastErrorMsg();
  } else if (!ReceiveAnswer(SEQENCE_NUMBER, detail)) {
    phase = "read";
  } else {
    arrived = true;
  }
  DataFlow(blockWrite, false);
  // The bootloaders know no heartbeat: any answer to it shows they are there,
  // and an OK would be an answer to something else.
  const bool ok = arrived && (FAnswerID == CMD_HEARTBEAT ? FCMD_Status == STATUS_CMD_FAILED || FCMD_Status == STATUS_CMD_UNKNOWN
                                                         : FCMD_Status == STATUS_CMD_OK);
  // The text is "name: phase => detail". For an answer that arrived but had a status other than
  // OK, phase and detail are empty.
  if (!ok) FLastStk500v2Err = FLastCMDStr + ": " + phase + " => " + detail;
  LogOutdent();
  if (ok) LogResult("OK", clGreen);
  else LogResult(phase + " " + FLastStk500v2Err, clRed);
  // The number advances after every exchange, failed ones included, and wraps from 255 to 0 as a
  // uint8_t.
  ++SEQENCE_NUMBER;
  // Restarted even after a failure, and whatever the status is; KeepAliveTick sends only while the
  // status is stConnected.
  if (!heartbeat) StartTimer();
  return ok;
}

// --- operations ------------------------------------------------------------

bool TStk500v2::SignOn(bool showError) {
  FProgSignature.clear();
  bool ok = SendCommand({CMD_SIGN_ON});
  if (ok) {
    // The payload is a length byte followed by that many text bytes. A length of 0, or one that
    // reaches past the payload, counts as a failed sign-on; a payload of 9 bytes allows lengths 1
    // to 8.
    const std::size_t length = FParameter.empty() ? 0 : FParameter[0];
    ok = length >= 1 && length < FParameter.size();
    if (ok) FProgSignature.assign(FParameter.begin() + 1, FParameter.begin() + 1 + static_cast<std::ptrdiff_t>(length));
    else FLastStk500v2Err = FLastCMDStr + ": read => Wrong sign-on text";
  }
  LogText("stk500v2 SignOn:");
  if (ok) LogGreenLine(FormatMsg(" OK %s", BytesToText(FProgSignature)));
  else LogRedLine(" " + FLastStk500v2Err);
  // On success, reaching stConnected starts the keep-alive.
  SetStatus(ok ? stConnected : stDisconnected);
  if (!ok && showError) ShowError(FormatMsg("Failed to connect Device!\\n(\"%s\" error)", FLastStk500v2Err));
  return ok;
}

bool TStk500v2::ReadSignature() {
  FAVRSignature = 0;
  std::uint32_t signature = 0;
  bool ok = true;
  // Each of the three signature bytes takes its own CMD_SPI_MULTI exchange, with index 0, 1 and 2
  // in the request. The bytes are shifted in high byte first: 0x12, 0x34, 0x56 give 0x123456.
  for (std::uint8_t index = 0; index < 3 && ok; ++index) {
    ok = SendCommand({CMD_SPI_MULTI, 0x04, 0x04, 0x00, 0x30, 0x00, index, 0x00});
    if (!ok) break;
    const TBytes& p = FParameter;
    // The payload must be at least 5 bytes, with p[0], p[2] and p[4] zero and p[1] either 0x30 or
    // 0; p[3] is the signature byte.
    ok = p.size() > 4 && p[4] == 0 && p[0] == 0 && (p[1] == 0x30 || p[1] == 0) && p[2] == 0;
    if (ok) signature = signature << 8 | p[3];
    else FLastStk500v2Err = FLastCMDStr + ": read => Wrong signature answer";
  }
  LogText("stk500v2 Read Signature:");
  if (ok) {
    FAVRSignature = signature;
    // The signature selects the ISP parameter row. Outside Arduino mode, WriteFlash takes its page
    // size from this row and refuses to write while the index is 0.
    FISPParamIxd = Stk500IspParamIndex(signature);
    LogGreenLine(FormatMsg(" OK %s", AVRDeviceName()));
  } else {
    LogRedLine(" FAILED");
    ShowError(FormatMsg("Failed to read Signature!\\n(\"%s\" error)", FLastStk500v2Err));
  }
  return ok;
}

bool TStk500v2::ReadFlash(TBytes& flashMem, std::uint32_t startAddress, std::uint32_t numBytes) {
  flashMem.clear();
  LogLine("stk500v2 Read Flash:");
  LogIndent();
  const std::int32_t flashSize = FlashSize();
  bool ok = true;
  // Checked before anything is sent: a count from an unknown size would wrap.
  if (numBytes == 0 && flashSize <= 0) {
    FLastStk500v2Err = "Flash size of the connected part unknown";
    ok = false;
  } else if (flashSize > 0 && startAddress >= static_cast<std::uint32_t>(flashSize)) {
    FLastStk500v2Err = FormatMsg("Start address $%.4x lies beyond the flash (%d Bytes)", startAddress, flashSize);
    ok = false;
  }
  // numBytes 0 means up to the end of flash: with 32768 bytes and start 0x100, it reads 32512
  // bytes.
  if (ok && numBytes == 0) numBytes = static_cast<std::uint32_t>(flashSize) - startAddress;
  // Only a progress display opened here is closed here, so a verify inside WriteFlash adds to the
  // writer's display.
  const bool ownProgress = ok && !ProgressShown();
  if (ok) {
    ShowProgress(static_cast<int>(numBytes), numBytes > 256);
    SetProgressText("Reading Flash ...\\n");
    // Addresses are given in words: byte address 0x200 loads word 0x100, and an odd start address
    // is rounded down.
    const std::uint32_t word = startAddress / 2;
    ok = SendCommand({CMD_LOAD_ADDRESS, static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                      static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)});
  }
  while (ok && flashMem.size() < numBytes) {
    // Reads at most 256 bytes per command, with the count sent high byte first. The answer must
    // hold exactly count data bytes plus a final zero byte.
    const std::size_t count = std::min<std::size_t>(256, numBytes - flashMem.size());
    ok = SendCommand({CMD_READ_FLASH_ISP, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0xA0});
    if (ok && (FParameter.size() != count + 1 || FParameter.back() != 0)) {
      FLastStk500v2Err = FormatMsg("%s: read => %d of %d bytes", FLastCMDStr, FParameter.size() - 1, count);
      ok = false;
    }
    if (!ok) {
      // A failed read empties the buffer, so callers get either the whole range or nothing.
      flashMem.clear();
      break;
    }
    flashMem.insert(flashMem.end(), FParameter.begin(), FParameter.begin() + static_cast<std::ptrdiff_t>(count));
    AddProgress(static_cast<int>(count));
  }
  if (ownProgress) CloseProgress();
  if (LogDetailLevel() >= 2) LogHexDump(flashMem);
  LogOutdent();
  LogBlue(FormatMsg("(%d Bytes)", flashMem.size()));
  LogOKFailed(ok);
  if (!ok) ShowError(FormatMsg("Failed to read Flash!\\n(\"%s\" error)", FLastStk500v2Err));
  return ok;
}

bool TStk500v2::WriteFlash(const TBytes& flashMem, std::uint16_t startAddress, bool verify) {
  LogLine("stk500v2 Write Flash:");
  LogIndent();
  // Arduino mode uses fixed 256-byte blocks; otherwise the block is the page size of the part that
  // ReadSignature found.
  const int block = FArduinoBLMode ? kArduinoBlockSize : Stk500IspFlashPageSize(FISPParamIxd);
  FLastStk500v2Err.clear();
  TBytes readBack;
  bool ok = false;
  if (!FArduinoBLMode && FISPParamIxd == 0) {
    FLastStk500v2Err = "Device signature missing";
  } else if (startAddress % block != 0) {
    FLastStk500v2Err = FormatMsg("flash must start at block: 0 or X * %d", block);
  } else if (flashMem.empty()) {
    ShowError(FormatMsg("Flash block size cannot be handled! (%d)", 0));
  } else if (FlashSize() > 0 && startAddress >= FlashSize()) {
    FLastStk500v2Err = FormatMsg("Start address $%.4x lies beyond the flash (%d Bytes)", startAddress, FlashSize());
  } else {
    // The bootloaders write whole words and never finish an odd count.
    TBytes image = flashMem;
    // For example, 5 bytes become 6 with 0xFF appended, while the verify still compares only the
    // original 5.
    if (image.size() % 2 != 0) image.push_back(0xFF);
    const bool ownProgress = !ProgressShown();
    // Progress counts each byte once for writing, and once more when a verify follows.
    ShowProgress(static_cast<int>(flashMem.size()) * (verify ? 2 : 1), flashMem.size() > static_cast<std::size_t>(block));
    SetProgressText("Writing Flash ...\\n");
    const std::uint32_t word = startAddress / 2u;
    // One address load: the bootloader moves the address on by itself.
    ok = SendCommand({CMD_LOAD_ADDRESS, 0, 0, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)});
    UserInteraction().ProcessMessages();
    // Blocks follow one another without new address loads, and the last one may be shorter: 600
    // bytes in 256-byte blocks go as 256, 256 and 88.
    for (std::size_t at = 0; ok && at < image.size(); at += static_cast<std::size_t>(block)) {
      const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(block), image.size() - at);
      TBytes body = {
          CMD_PROGRAM_FLASH_ISP, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0, 0, 0, 0, 0, 0, 0};
      body.insert(body.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                  image.begin() + static_cast<std::ptrdiff_t>(at + count));
      ok = SendCommand(body);
      // Progress counts only the caller's bytes, never the pad byte.
      if (ok) AddProgress(static_cast<int>(std::min(count, flashMem.size() - at)));
    }
    if (ok && verify) {
      // Reads back flashMem.size() bytes from the same start address, leaving out the pad byte,
      // and compares them byte for byte.
      ok = ReadFlash(readBack, startAddress, static_cast<std::uint32_t>(flashMem.size())) && readBack == flashMem;
      if (!ok) {
        // A chip whose lock bits keep the bootloader from writing reads back
        // one value all over the application area.
        const std::int64_t appEnd = FlashSizeForApp();
        // region counts the read-back bytes that lie below the end of the application area. If
        // there is at least one and all of them equal the first byte, the error names a locked
        // chip instead of a plain mismatch.
        std::size_t region = 0;
        while (region < readBack.size() && startAddress + static_cast<std::int64_t>(region) < appEnd) ++region;
        const bool uniform = region > 0 && std::all_of(readBack.begin(), readBack.begin() + static_cast<std::ptrdiff_t>(region),
                                                       [&](std::uint8_t b) { return b == readBack[0]; });
        FLastStk500v2Err = uniform ? "Chip seems to be locked; please use ISP 6-pin interface..." : "Flash verify failed";
      }
    }
    if (ownProgress) CloseProgress();
  }
  // Logs even when the checks above refused to write anything, in which case readBack is empty.
  LogWrittenVerified(flashMem, readBack, verify);
  if (!FLastStk500v2Err.empty()) LogRedLine(FLastStk500v2Err);
  LogOutdent();
  LogBlue(FormatMsg("(%d Bytes)", flashMem.size()));
  LogOKFailed(ok);
  if (!ok) ShowError(FormatMsg("Failed to write Flash!\\n(\"%s\" error)", FLastStk500v2Err));
  return ok;
}

} // namespace vornix
