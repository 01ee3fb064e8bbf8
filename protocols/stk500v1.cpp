/*
 * Drives an STK500v1 bootloader over a serial port. Connect opens the port, pulses RTS and DTR to
 * reset the part, then syncs and reads the software version and signature. Every command goes out
 * as its byte, any parameters and Sync_CRC_EOP through WriteRequest. CheckACKShort or CheckACKLong
 * then checks the answer for STK_INSYNC first and STK_OK last. Failures store their reason in
 * FLastStk500v2Err, naming the command SendCmd left in FLastCMDStr. ReadFlash and WriteFlash move
 * memory in blocks, loading each block's address first.
 */
#include "protocols/stk500v1.h"

#include <algorithm>

#include "base/format.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "core/mcu_catalogue.h"
#include "core/mcu_info.h"
#include "log/message_log.h"
#include "protocols/stk500v1_cmd.h"

namespace vornix {

using namespace stk500v1;

namespace {

// The load address is 16 bits wide, so no flash transfer may reach past 64 KiB.
constexpr std::uint32_t kAddressRange = 0x10000;

} // namespace

std::unique_ptr<TStk500v1> TStk500v1::NewCreate(TSerialPort* comPort) {
  if (!comPort) throw EInternalError("Comport not assigned");
  return std::make_unique<TStk500v1>(*comPort);
}

// Closing on destruction drops the buffers and the port even when no caller disconnected.
TStk500v1::~TStk500v1() { Disconnect(); }

bool TStk500v1::PortOpened() const { return FComPort.Connected(); }

// Falls back to kDefaultBlockSize while the page size is 0 or less.
int TStk500v1::WriteBlockSize() const { return FlashPageSize() > 0 ? FlashPageSize() : kDefaultBlockSize; }

// --- port ----------------------------------------------------------------

void TStk500v1::ResetPortTimeouts() {
  // CheckACKLong lowers the total timeout for a while and then restores whatever was set.
  FComPort.SetReadTotalTimeoutConstant(500);
  FComPort.SetReadIntervalTimeout(200);
}

bool TStk500v1::OpenPort(bool showErrors) {
  ResetPortTimeouts();
  const bool opened = FComPort.Open(showErrors);
  // The port's reason (a device refused for lack of permission, with its
  // fix) is what the user can act on.
  if (!opened && showErrors)
    ShowError(FComPort.LastErrorMsg().empty() ? std::string("Open failed") : "Open failed\r\n" + FComPort.LastErrorMsg());
  if (opened) {
    // Both lines are held high once open; Reset pulls them low to restart the part.
    FComPort.SetRTS();
    FComPort.SetDTR();
  }
  return opened;
}

bool TStk500v1::ClosePort() { return FComPort.Close(); }

bool TStk500v1::Reset() {
  if (!PortOpened()) return false;
  FComPort.ClearRTS();
  FComPort.ClearDTR();
  // Low for 50 ms, then high again with a 250 ms wait before any command is sent.
  SleepMs(50);
  FComPort.SetRTS();
  FComPort.SetDTR();
  SleepMs(250);
  return true;
}

bool TStk500v1::Connect() {
  // Cleared first so a failed attempt leaves no signature of an earlier part; the chain stops at
  // its first failing step, and Disconnect then closes the port.
  FDeviceID = 0;
  FAVRSignature = 0;
  FLastStk500v2Err.clear();
  const bool ok = OpenPort(true) && Reset() && SendCmnd_STK_GET_SYNC() && ReadVersion() && SendCmnd_STK_READ_SIGN();
  if (!ok) Disconnect();
  return ok;
}

bool TStk500v1::Disconnect() {
  FDeviceID = 0;
  FAVRSignature = 0;
  FOutBuf.clear();
  FInBuf.clear();
  return ClosePort();
}

// --- requests and answers ------------------------------------------------

bool TStk500v1::WriteRequest(const TBytes& request) {
  FOutBuf = request;
  LogText(">: ");
  LogHexDump(request);
  LogEndLine();
  if (FComPort.WriteBytes(request)) return true;
  FLastStk500v2Err = FormatMsg("%s write to port failed", FLastCMDStr);
  LogRedLine("FAILED");
  return false;
}

bool TStk500v1::SendCmd(std::uint8_t cmd) {
  FLastCMDStr = CmdName(cmd);
  LogLine("stk500: " + FLastCMDStr);
  // A command without parameters is two bytes: the command and Sync_CRC_EOP.
  return WriteRequest({cmd, Sync_CRC_EOP});
}

bool TStk500v1::SendCmdParam(std::uint8_t cmd, const TBytes& param, const std::string& logParam) {
  FLastCMDStr = CmdName(cmd);
  LogLine("stk500: " + FLastCMDStr + " " + logParam);
  TBytes request = {cmd};
  AppendBytes(request, param);
  request.push_back(Sync_CRC_EOP);
  return WriteRequest(request);
}

bool TStk500v1::ReadExact(TBytes& buf, std::size_t count) {
  if (FComPort.ReadBytes(buf, count)) return true;
  FLastStk500v2Err = FormatMsg("%s read port failed", FLastCMDStr);
  return false;
}

bool TStk500v1::CheckACKShort() {
  TBytes seen, in;
  // Reads at most two bytes, STK_INSYNC then STK_OK, stopping at the first that differs; every
  // byte read is logged, and a failure is also shown to the user.
  bool ok = ReadExact(in, 1);
  AppendBytes(seen, in);
  if (ok && in[0] != STK_INSYNC) {
    FLastStk500v2Err = FormatMsg("%s answer out of sync", FLastCMDStr);
    ok = false;
  }
  if (ok) {
    ok = ReadExact(in, 1);
    AppendBytes(seen, in);
    if (ok && in[0] != STK_OK) {
      FLastStk500v2Err = FormatMsg("%s answer out of sync", FLastCMDStr);
      ok = false;
    }
  }
  // FInBuf ends up holding only the last byte read.
  FInBuf = in;
  LogText("<: ");
  LogHexDump(seen);
  LogEndLine();
  LogOKFailed(ok);
  if (!ok) ShowError(FLastCMDStr);
  return ok;
}

bool TStk500v1::CheckACKLong(TBytes& data, std::size_t dataLen) {
  data.clear();
  TBytes in;
  // With dataLen given, exactly that many data bytes are read between STK_INSYNC and STK_OK; with
  // 0 the length comes from the line going quiet.
  bool ok = ReadExact(in, 1) && in[0] == STK_INSYNC;
  if (ok && dataLen > 0) {
    ok = ReadExact(data, dataLen) && ReadExact(in, 1) && in[0] == STK_OK;
  } else if (ok) {
    // No length known: take bytes until the line goes quiet, but never more
    // than an answer can hold.
    const int saved = FComPort.ReadTotalTimeoutConstant();
    // With a 100 ms total timeout a silent line soon ends the loop; the caller's timeout is put
    // back afterwards.
    FComPort.SetReadTotalTimeoutConstant(100);
    std::uint8_t b = 0;
    while (data.size() < kMaxOpenAnswer && FComPort.Read(&b, 1)) data.push_back(b);
    FComPort.SetReadTotalTimeoutConstant(saved);
    // At least one data byte must come before the final STK_OK, which is dropped: a
    // seven-character sign-on plus STK_OK leaves seven bytes.
    ok = data.size() >= 2 && data.back() == STK_OK;
    if (ok) data.pop_back();
  }
  // A reason already set by ReadExact is kept.
  if (!ok && FLastStk500v2Err.empty()) FLastStk500v2Err = FormatMsg("%s answer out of sync", FLastCMDStr);
  FInBuf = in;
  LogOKFailed(ok);
  if (!data.empty()) {
    LogText("<: \"" + BytesToText(data) + "\"");
    LogHexDump(data);
    LogEndLine();
  }
  // Bytes of an answer out of sync are no data, whatever they look like.
  if (!ok) data.clear();
  return ok;
}

// --- commands ------------------------------------------------------------

bool TStk500v1::SendCmnd_STK_GET_SYNC() { return SendCmd(Cmnd_STK_GET_SYNC) && CheckACKShort(); }
// These commands answer only STK_INSYNC and STK_OK.
bool TStk500v1::SendCmnd_STK_ENTER_PROGMODE() { return SendCmd(Cmnd_STK_ENTER_PROGMODE) && CheckACKShort(); }
bool TStk500v1::SendCmnd_STK_LEAVE_PROGMODE() { return SendCmd(Cmnd_STK_LEAVE_PROGMODE) && CheckACKShort(); }
bool TStk500v1::SendCmnd_STK_CHIP_ERASE() { return SendCmd(Cmnd_STK_CHIP_ERASE) && CheckACKShort(); }

// The sign-on's length is not known beforehand, so the open form is used.
bool TStk500v1::SendCmnd_STK_GET_SIGN_ON(TBytes& text) { return SendCmd(Cmnd_STK_GET_SIGN_ON) && CheckACKLong(text, 0); }

bool TStk500v1::ReadParameterValue(std::uint8_t param, std::uint8_t& value) {
  TBytes data;
  if (!SendCmdParam(Cmnd_STK_GET_PARAMETER, {param}, ParamName(param)) || !CheckACKLong(data, 1)) return false;
  // value is written only once the one-byte answer has arrived.
  value = data[0];
  return true;
}

bool TStk500v1::WriteParameterValue(std::uint8_t param, std::uint8_t value) {
  return SendCmdParam(Cmnd_STK_SET_PARAMETER, {param, value}, FormatMsg("%s, %.3d", ParamName(param), value)) && CheckACKShort();
}

bool TStk500v1::ReadVersion() {
  std::uint8_t major = 0, minor = 0;
  if (!ReadParameterValue(Parm_STK_SW_MAJOR, major) || !ReadParameterValue(Parm_STK_SW_MINOR, minor)) return false;
  FSoftwareVersion = FormatMsg("%d.%d", major, minor);
  LogLine("Version: " + FSoftwareVersion);
  return true;
}

bool TStk500v1::SendCmnd_STK_LOAD_ADDRESS(std::uint16_t address, bool flash) {
  // Flash is addressed in words: byte address 0x0100 goes out as 0x0080, low byte first (80 00);
  // EEPROM addresses go as given.
  const std::uint16_t sent = flash ? static_cast<std::uint16_t>(address / 2) : address;
  return SendCmdParam(Cmnd_STK_LOAD_ADDRESS, {static_cast<std::uint8_t>(sent), static_cast<std::uint8_t>(sent >> 8)},
                      FormatMsg("$%.4x", address)) &&
         CheckACKShort();
}

bool TStk500v1::SendCmnd_STK_PROG_PAGE(const TBytes& data, std::uint16_t dataLen, std::uint8_t memtype) {
  TBytes param;
  param.reserve(3u + dataLen);
  // Unlike the address, the length goes high byte first, followed by the memory type and at most
  // dataLen data bytes.
  param.push_back(static_cast<std::uint8_t>(dataLen >> 8));
  param.push_back(static_cast<std::uint8_t>(dataLen));
  param.push_back(memtype);
  for (std::size_t i = 0; i < dataLen && i < data.size(); ++i) param.push_back(data[i]);
  return SendCmdParam(Cmnd_STK_PROG_PAGE, param, FormatMsg("%d %s", dataLen, std::string(1, static_cast<char>(memtype)))) &&
         CheckACKShort();
}

bool TStk500v1::SendCmnd_STK_READ_PAGE(TBytes& data, std::uint16_t dataLen, std::uint8_t memtype) {
  return SendCmdParam(Cmnd_STK_READ_PAGE, {static_cast<std::uint8_t>(dataLen >> 8), static_cast<std::uint8_t>(dataLen), memtype},
                      FormatMsg("%d %s", dataLen, std::string(1, static_cast<char>(memtype)))) &&
         CheckACKLong(data, dataLen);
}

bool TStk500v1::SendCmnd_STK_READ_SIGN() {
  TBytes data;
  // Only a whole answer names the part.
  if (!SendCmd(Cmnd_STK_READ_SIGN) || !CheckACKLong(data, 3) || data.size() != 3) return false;
  // The three bytes form one 24-bit value, first byte highest, so AA BB CC gives 0xAABBCC; only
  // its low 16 bits are looked up.
  FAVRSignature = static_cast<std::uint32_t>(data[0]) << 16 | static_cast<std::uint32_t>(data[1]) << 8 | data[2];
  const int row = McuIndexById(static_cast<std::uint16_t>(FAVRSignature & 0xFFFF));
  // FDeviceID holds the catalogue row, or 0 when the part is not listed.
  FDeviceID = row < 0 ? 0 : row;
  LogPurpleLine(AVRDeviceName());
  return true;
}

// --- flash ---------------------------------------------------------------

bool TStk500v1::ReadFlash(TBytes& data, std::uint32_t startAddress, std::uint32_t numBytes) {
  data.clear();
  FLastStk500v2Err.clear();
  LogLine("stk500v2 Read Flash:");
  LogIndent();
  const std::int32_t flashSize = FlashSize();
  bool ok = true;
  // Checked before anything is sent: a count from an unknown size would wrap,
  // and the bootloader's addresses end at 64 KiB.
  if (numBytes == 0 && flashSize <= 0) {
    FLastStk500v2Err = "Flash size of the connected part unknown";
    ok = false;
  } else if (flashSize > 0 && startAddress >= static_cast<std::uint32_t>(flashSize)) {
    FLastStk500v2Err = FormatMsg("Start address $%.4x lies beyond the flash (%d Bytes)", startAddress, flashSize);
    ok = false;
  }
  // 0 means up to the end of flash: with 8192 bytes and start 0x1000, 4096 bytes are read.
  if (ok && numBytes == 0) numBytes = static_cast<std::uint32_t>(flashSize) - startAddress;
  // Summed in 64 bits so the check cannot wrap: start 0xFF00 with 0x200 bytes reaches 0x10100 and
  // is refused.
  if (ok && static_cast<std::uint64_t>(startAddress) + numBytes > kAddressRange) {
    FLastStk500v2Err = FormatMsg("Flash addresses from $%.4x on pass the 64 KiB the bootloader can reach", startAddress);
    ok = false;
  }
  // Only a progress display this call opened is closed here.
  const bool ownProgress = ok && !ProgressShown();
  if (ok) {
    ShowProgress(static_cast<int>(numBytes), numBytes > 128);
    SetProgressText("Reading Flash ...\\n");
  }
  std::uint32_t address = startAddress;
  while (ok && data.size() < numBytes) {
    // Blocks of kDefaultBlockSize with a shorter last one, each loading its own address before it
    // is read.
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(kDefaultBlockSize, numBytes - data.size()));
    TBytes block;
    ok = SendCmnd_STK_LOAD_ADDRESS(static_cast<std::uint16_t>(address), true) &&
         SendCmnd_STK_READ_PAGE(block, length, MemTypeFlash);
    if (!ok) break;
    AppendBytes(data, block);
    address += length;
    AddProgress(length);
  }
  if (ownProgress) CloseProgress();
  if (LogDetailLevel() >= 2) LogHexDump(data);
  LogOutdent();
  LogBlue(FormatMsg("(%d Bytes)", data.size()));
  LogOKFailed(ok);
  if (!ok) ShowError(FormatMsg("Failed to read Flash!\\n(\"%s\" error", FLastStk500v2Err));
  return ok;
}

bool TStk500v1::WriteFlash(const TBytes& flashMem, std::uint16_t startAddress, bool verify) {
  FLastStk500v2Err.clear();
  LogLine("stk500 Write Flash:");
  LogIndent();
  // The bootloaders write whole words and never finish an odd count.
  TBytes image = flashMem;
  // The pad byte is written but not counted: progress and verify use the caller's size.
  if (image.size() % 2 != 0) image.push_back(0xFF);
  const int block = WriteBlockSize();
  TBytes readBack;
  bool ok = true;
  // A page is written whole from its start: an image starting inside one
  // would have its first block land on the page's start.
  if (startAddress % block != 0) {
    // Example: with 128-byte blocks, 0x0100 is accepted and 0x0140 refused.
    FLastStk500v2Err = FormatMsg("flash must start at block: 0 or X * %d", block);
    ok = false;
  } else if (FlashSize() > 0 && startAddress >= FlashSize()) {
    FLastStk500v2Err = FormatMsg("Start address $%.4x lies beyond the flash (%d Bytes)", startAddress, FlashSize());
    ok = false;
  } else if (startAddress + image.size() > kAddressRange) {
    // The padded size is what must fit below 64 KiB.
    FLastStk500v2Err = FormatMsg("Flash addresses from $%.4x on pass the 64 KiB the bootloader can reach", startAddress);
    ok = false;
  }
  if (!ok) {
    // Refused before anything is sent.
    LogRedLine(FLastStk500v2Err);
    LogOutdent();
    LogOKFailed(false);
    ShowError(FormatMsg("Failed to write Flash!\\n(\"%s\" error)", FLastStk500v2Err));
    return false;
  }
  const bool ownProgress = !ProgressShown();
  // With verify the total counts every byte twice, once written and once read back.
  ShowProgress(static_cast<int>(flashMem.size()) * (verify ? 2 : 1), flashMem.size() > static_cast<std::size_t>(block));
  SetProgressText("Writing Flash ...\\n");
  // If entering programming mode fails the loop is skipped, but the leave command below is still
  // sent.
  ok = SendCmnd_STK_ENTER_PROGMODE();
  std::uint32_t address = startAddress;
  for (std::size_t at = 0; ok && at < image.size(); at += static_cast<std::size_t>(block)) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(block), image.size() - at);
    const TBytes data(image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(at + length));
    ok = SendCmnd_STK_LOAD_ADDRESS(static_cast<std::uint16_t>(address), true) &&
         SendCmnd_STK_PROG_PAGE(data, static_cast<std::uint16_t>(length), MemTypeFlash);
    if (!ok) break;
    AddProgress(static_cast<int>(std::min(length, flashMem.size() - at)));
    address += static_cast<std::uint32_t>(length);
  }
  if (ok && verify && !flashMem.empty()) {
    // Reads back only the caller's bytes and stops at the first difference, whose address goes
    // into the error text.
    ok = ReadFlash(readBack, startAddress, static_cast<std::uint32_t>(flashMem.size()));
    for (std::size_t i = 0; ok && i < flashMem.size(); ++i)
      if (i >= readBack.size() || readBack[i] != flashMem[i]) {
        FLastStk500v2Err = FormatMsg("Verify failed at $%.4x", startAddress + i);
        ok = false;
      }
  }
  // Programming mode is left on every path, also after a failure.
  SetProgressText("Cmnd_STK_LEAVE_PROGMODE\\n");
  const std::string reason = FLastStk500v2Err;
  // Its result is not looked at: a failed leave alone does not fail the write.
  SendCmnd_STK_LEAVE_PROGMODE();
  // The first failure is the one to tell.
  if (!ok) FLastStk500v2Err = reason;
  if (ownProgress) CloseProgress();
  // readBack stays empty without verify.
  LogWrittenVerified(flashMem, readBack, verify);
  LogOutdent();
  LogBlue("(" + std::to_string(flashMem.size()) + " Bytes)");
  LogOKFailed(ok);
  if (!ok) ShowError(FormatMsg("Failed to write Flash!\\n(\"%s\" error)", FLastStk500v2Err));
  return ok;
}

} // namespace vornix
