/*
 * Drives an ESC bootloader over a serial port or, in linker mode, the USB HID linker. Frames are
 * the payload followed by its CRC16, low byte first; answers end in an acknowledge byte, and data
 * answers carry their own CRC before it. Connect opens the channel, repeats BOOTSTART until the
 * boot information parses, picks the brand from MCU id and revision, and sets stConnected, which
 * starts the keep-alive. Each command stores FLastCMD before sending, and that, with FDeviceBrand,
 * decides the answer's timeout and logging.
 */
#include "protocols/bootloader.h"

#include <algorithm>
#include <chrono>

#include "base/format.h"
#include "base/interrupt.h"
#include "base/user_interaction.h"
#include "channels/fvt_usb_linker.h"
#include "channels/serial_port.h"
#include "core/mcu_catalogue.h"
#include "log/message_log.h"

namespace vornix {

namespace {

// A fixed data buffer size is given to every parsed device. SendCMDSetBuffer refuses longer
// blocks, and the ARM write and verify loops cut the image into blocks of this size.
constexpr std::int32_t kBuffersizeForData = 1024;
// Time from the restart command to the sign frame in SendCMDBootInitAndSign; the wait for the
// restart's acknowledge counts against it.
constexpr int kBootInitWaitMs = 2500;

std::string Hex2(std::uint8_t b) { return FormatMsg("%.2X", b); }

std::string HexText(const TBytes& bytes) {
  std::string out;
  // Bytes in two-digit upper-case hex separated by spaces, e.g. {0x0A,0xFF} gives "0A FF".
  for (std::uint8_t b : bytes) out += (out.empty() ? "" : " ") + Hex2(b);
  return out;
}

} // namespace

// --- wire format --------------------------------------------------------

std::uint16_t BootCRC16(const std::uint8_t* data, std::size_t count, std::uint16_t crc) {
  // Reflected CRC16 with polynomial 0xA001, one bit at a time; the crc argument lets a CRC run on
  // over several pieces.
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
  }
  return crc;
}

std::uint16_t BootCRC16(const TBytes& data) { return BootCRC16(data.data(), data.size()); }

TBytes BootFrame(const TBytes& payload) {
  TBytes frame = payload;
  const std::uint16_t crc = BootCRC16(payload);
  // The CRC is appended low byte first: a CRC of 0x1234 adds 34 then 12.
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

TBytes BootCmdFrame(std::uint8_t cmd, std::uint8_t param) { return BootFrame({cmd, param}); }

TBytes BootAddressFrame(std::uint32_t address) {
  // The address goes as three bytes, high first, so only 24 bits reach the wire: 0x012345 sends 01
  // 23 45.
  return BootFrame({CMD_SET_ADDRESS, static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address)});
}

TBytes BootBufferHeaderFrame(std::uint8_t option, std::uint16_t length) {
  return BootFrame({CMD_SET_BUFFER, option, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
}

TBytes BootSignText(TBootloaderMode mode) {
  switch (mode) {
  case BootVornix: return TextToBytes("Vornix");
  case BootATMInterface: return TextToBytes("BOOT");
  case BootWiiESC: return TextToBytes("ESCBL1");
  case BootClassic:
  default: return TextToBytes("Bootloader");
  }
}

// How many bytes the boot answer may take. CheckStrACK asks for up to this many but does not
// insist on the count for a boot answer.
int BootInfoSize(TBootloaderMode mode) { return mode == BootVornix ? 9 : 256; }

TBytes BootSignFrame(const TBytes& sign) {
  // Eight zero bytes and 0x0D lead the sign text. The CRC covers the sign text alone, so the sign
  // BOOT (4 bytes) makes a 15-byte frame.
  TBytes frame(8, 0x00);
  frame.push_back(0x0D);
  AppendBytes(frame, sign);
  const std::uint16_t crc = BootCRC16(sign);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

TBootInfo ParseBootInfo(const TBytes& answer) {
  TBootInfo r;
  if (answer.empty()) return r;
  // The acknowledge is the last byte in 0x30..0x3F; everything before it is
  // read backwards, each field only when the answer still holds it.
  std::ptrdiff_t k = static_cast<std::ptrdiff_t>(answer.size()) - 1;
  while (k >= 0 && !IsSuccessAck(answer[static_cast<std::size_t>(k)])) --k;
  // Fewer than five bytes before the acknowledge cannot hold the id, version and page bytes plus
  // any text, so the default-built result is returned.
  if (k < 5) return r;
  r.brOK = answer[static_cast<std::size_t>(k)];
  TDeviceInfo& info = r.Info;
  info.CryptSupported = r.brOK & 0x01;
  info.FLASH_Encrypted = r.brOK & 0x02;
  info.EEPROM_Encrypted = r.brOK & 0x04;
  info.VersioningSupported = r.brOK & 0x08;
  std::ptrdiff_t pos = k - 1;
  // take walks backwards from the byte before the acknowledge. It fails once the answer's start is
  // passed, which ends parsing with what was filled so far.
  auto take = [&](std::uint8_t& b) {
    if (pos < 0) return false;
    b = answer[static_cast<std::size_t>(pos--)];
    return true;
  };
  // With the versioning flag, the bytes nearest the acknowledge fill Software_Version, the nearest
  // one into its first element.
  if (info.VersioningSupported)
    for (auto& v : info.Software_Version)
      if (!take(v)) return r;
  std::uint8_t pages = 0, version = 0, idLow = 0, idHigh = 0;
  // Then, still backwards, come the page count, the bootloader version, and the id's low and high
  // bytes. Example: an answer ending 12 34 05 07 30 (no versioning flag) gives pages 7, version 5
  // and id 0x1234.
  if (!take(pages) || !take(version) || !take(idLow) || !take(idHigh)) return r;
  info.BootloaderPages = pages;
  info.BootloaderVersion = version;
  r.MCUIdRaw = static_cast<std::uint16_t>(idHigh << 8 | idLow);
  const int index = McuIndexById(r.MCUIdRaw);
  // An id not in the catalogue maps to row 0.
  info.MCUidx = index < 0 ? 0 : index;
  // pos is the last byte of the information text.
  std::size_t first = (pos >= 0 && answer[0] == 0x30) ? 1 : 0;
  if (pos >= 0 && static_cast<std::size_t>(pos) + 1 > first)
    info.BootloaderInformation.assign(answer.begin() + static_cast<std::ptrdiff_t>(first), answer.begin() + pos + 1);
  // The CRC is stored even for an empty text.
  info.BootloaderInformationCRC = BootCRC16(info.BootloaderInformation);
  info.BuffersizeForData = kBuffersizeForData;
  const TBytes& bi = info.BootloaderInformation;
  // Validity rests on the information text alone; Connect later reads its fourth byte as the
  // bootloader revision.
  r.Valid = bi.size() >= 4 && bi[0] == 'Q' && bi[1] == 'V' && bi[2] == 'Z' && bi[3] >= 0x32;
  return r;
}

std::string CmdToText(std::uint8_t cmd, TFirmwareBrand brand) {
  // Codes 0x03 and 0x04 name different commands per brand, so the text depends on the brand passed
  // in.
  const bool atmel = brand == _BrandAtmel, silabs = brand == _BrandSiLabs;
  switch (cmd) {
  case CMD_RUN: return "CMD_RUN";
  case CMD_PROG_FLASH: return "CMD_PROG_FLASH";
  case CMD_ERASE_FLASH: return "CMD_ERASE_FLASH";
  case 0x03: return atmel ? "CMD_VERIFY_FLASH" : silabs ? "CMD_READ_FLASH_SIL" : "CMD_READ_FLASH_ARM";
  case 0x04: return (atmel || silabs) ? "CMD_READ_EEPROM" : "CMD_VERIFY_FLASH_ARM";
  case CMD_PROG_EEPROM: return "CMD_PROG_EEPROM";
  case CMD_READ_SRAM: return "CMD_READ_SRAM";
  case CMD_READ_FLASH_ATM: return "CMD_READ_FLASH_ATM";
  case CMD_BOOTINIT: return "CMD_BOOTINIT";
  case CMD_BOOTSIGN: return "CMD_BOOTSIGN";
  case CMD_SET_BAUD_RATE: return "CMD_SET_BAUD_RATE";
  case CMD_KEEP_ALIVE: return "CMD_KEEP_ALIVE";
  case CMD_SET_BUFFER: return "CMD_SET_BUFFER";
  case CMD_SET_ADDRESS: return "CMD_SET_ADDRESS";
  default: return "UNKNOWN Command";
  }
}

std::string AckToText(std::uint8_t ack, bool longForm) {
  // Success acknowledges carry flag bits, which the long form spells out; e.g. 0x39 gives
  // SUCCESS|FLAG_Crypt|FLAG_Versioning.
  if (IsSuccessAck(ack)) {
    std::string s = "SUCCESS";
    if (longForm) {
      if (ack & 0x01) s += "|FLAG_Crypt";
      if (ack & 0x02) s += "|FLAG_CryptFLASH";
      if (ack & 0x04) s += "|FLAG_CryptE2";
      if (ack & 0x08) s += "|FLAG_Versioning";
    }
    return s;
  }
  switch (ack) {
  case ERROR_VERIFY: return "ERROR_VERIFY";
  case ERROR_COMMAND: return "ERROR_COMMAND";
  case ERROR_CRC: return "ERROR_CRC";
  case ERROR_BOUNDS: return "ERROR_BOUNDS";
  case ERROR_CRYPT: return "ERROR_CRYPT";
  case ERROR_PROG: return "ERROR_PROG";
  case ERROR_VERSION: return "ERROR_VERSION";
  case ERROR_COM_WRITE: return "ERROR_COM_WRITE";
  case ERROR_COM_READ: return "ERROR_COM_READ";
  case ERROR_COM_ECHO: return "ERROR_COM_ECHO";
  case ERROR_COM_CRC: return "ERROR_COM_CRC";
  case ERROR_UNKNOWN: return "ERROR_UNKNOWN";
  case NO_ANSWER: return "NO_ANSWER";
  default: return "UNKNOWN ACK";
  }
}

std::string BrandZykName(TFirmwareBrand brand) {
  switch (brand) {
  case _BrandSiLabs: return "silZyk";
  case _BrandAtmel: return "atmZyk";
  case _BrandVornix32: return "armZyk";
  default: return "AutoZyk";
  }
}

// --- keep-alive guards ---------------------------------------------------

// Stops the keep-alive for one exchange and restarts it on every way out.
class TKeepAliveSuspension {
public:
  // Nested guards are harmless: only the one that stopped the timer starts
  // it again. A keep-alive sent from outside the timer is covered as well.
  explicit TKeepAliveSuspension(TBootloader& b) : B(b), Active(b.SuspendKeepAlive()) {}
  ~TKeepAliveSuspension() {
    if (Active) B.ResumeKeepAlive();
  }
  TKeepAliveSuspension(const TKeepAliveSuspension&) = delete;
  TKeepAliveSuspension& operator=(const TKeepAliveSuspension&) = delete;

private:
  TBootloader& B;
  bool Active;
};

// --- TBootloader -----------------------------------------------------------

TBootloader::TBootloader(const std::string& interfName)
    : FComPort(TSerialPort::NewCreate(interfName)), FLinker(std::make_unique<TFVT_USBLinker>()), FInterfaceName(interfName) {
  // The port starts at 115200 baud with a 3000 write and 500 read timeout. The classic sign and
  // 256-byte boot answer apply until SetBootloaderMode changes them.
  FKeepAliveTimer.SetInterval(FKeepAliveInterval);
  FComPort->SetBaudrate(115200);
  FComPort->SetWriteTotalTimeoutConstant(3000);
  FComPort->SetReadTotalTimeoutConstant(500);
  SetBootloaderMode(BootClassic);
}

std::unique_ptr<TBootloader> TBootloader::NewCreate(const std::string& interfName) {
  return std::make_unique<TBootloader>(interfName);
}

TBootloader::~TBootloader() {
  // Handlers are cleared first, so the Disconnect below raises no OnStatusChanged or OnConnect
  // from the destructor.
  OnStatusChanged = nullptr;
  OnConnect = nullptr;
  Disconnect();
}

std::int64_t TBootloader::NowMs() const {
  // The serial channel's own clock is used when a channel exists, so timeouts and sleeps follow
  // that channel's time; linker mode always uses the steady clock.
  if (!FFVTLinkerMode && FComPort->Channel()) return FComPort->Channel()->NowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TBootloader::SleepMs(int ms) {
  if (ms <= 0) return;
  if (!FFVTLinkerMode && FComPort->Channel()) SleepOnChannel(*FComPort->Channel(), ms);
  else SleepUnlessInterrupted(ms);
}

void TBootloader::SetBootloaderMode(TBootloaderMode mode) {
  FBootloaderMode = mode;
  FBootsign = BootSignText(mode);
  FSizeOfBootInfo = BootInfoSize(mode);
}

void TBootloader::SetStatus(TBootloaderStatus status) {
  if (status == FStatus) return;
  const TBootloaderStatus old = FStatus;
  FStatus = status;
  // Entering stConnected starts the keep-alive and leaving it stops it. The handler is told after
  // the timer is set, and an unchanged status raises nothing.
  if (status == stConnected) StartKeepAlive();
  else if (old == stConnected) StopKeepAlive();
  if (OnStatusChanged) OnStatusChanged(*this, status);
}

// --- keep-alive ----------------------------------------------------------

void TBootloader::SetKeepAliveInterval(int ms) {
  std::lock_guard lock(FCriticalSection);
  FKeepAliveInterval = ms;
  FKeepAliveTimer.SetInterval(ms);
  // A running timer is restarted from now, so the new interval counts from this call.
  if (FKeepAliveTimer.Enabled()) FKeepAliveTimer.Start(NowMs());
}

bool TBootloader::KeepAliveRunning() const {
  std::lock_guard lock(FCriticalSection);
  return FKeepAliveTimer.Enabled();
}

bool TBootloader::SuspendKeepAlive() {
  std::lock_guard lock(FCriticalSection);
  if (!FKeepAliveTimer.Enabled()) return false;
  FKeepAliveTimer.Stop();
  // Returns true only when this call stopped a running timer; the flag lets ResumeKeepAlive tell a
  // suspension from a full stop.
  FKeepAliveTimerSupended = true;
  return true;
}

void TBootloader::ResumeKeepAlive() {
  std::lock_guard lock(FCriticalSection);
  if (!FKeepAliveTimerSupended) return;
  FKeepAliveTimerSupended = false;
  // If the status left stConnected meanwhile, the timer stays off even though the flag is cleared.
  if (FStatus == stConnected) FKeepAliveTimer.Start(NowMs());
}

void TBootloader::StopKeepAlive() {
  std::lock_guard lock(FCriticalSection);
  FKeepAliveTimer.Stop();
  // Clearing the flag turns any pending ResumeKeepAlive into a no-op, so a full stop wins over
  // suspension guards still alive.
  FKeepAliveTimerSupended = false;
}

void TBootloader::StartKeepAlive() {
  std::lock_guard lock(FCriticalSection);
  FKeepAliveTimerSupended = false;
  if (FStatus == stConnected) FKeepAliveTimer.Start(NowMs());
}

void TBootloader::KeepAliveTick() {
  bool due;
  {
    std::lock_guard lock(FCriticalSection);
    // Due is read under the lock, but the keep-alive itself is sent outside it, since sending
    // takes the same lock again through SuspendKeepAlive.
    due = FKeepAliveTimer.Due(NowMs());
  }
  if (due) OnKeepAliveTimer();
}

void TBootloader::OnKeepAliveTimer() {
  // The timer stays off during the exchange; the guard inside SendStr finds it stopped and does
  // nothing.
  const bool suspended = SuspendKeepAlive();
  if (FStatus != stConnected) return;
  if (SendCMDKeepAlive()) {
    if (suspended) ResumeKeepAlive();
  } else {
    {
      std::lock_guard lock(FCriticalSection);
      // The flag is cleared so no later ResumeKeepAlive restarts the timer for a line being
      // closed; the status ends as stLostConnection either way.
      FKeepAliveTimerSupended = false;
    }
    ClosePort();
    SetStatus(stLostConnection);
  }
}

// The exchanges that move many blocks keep the timer off for their whole
// length and start it again however they end.
namespace {
struct TKeepAliveStopped {
  std::function<void()> Start;
  // StartKeepAlive only restarts the timer while the status is still stConnected, so a transfer
  // that lost the line leaves it off.
  ~TKeepAliveStopped() { Start(); }
};
} // namespace

// --- ports ---------------------------------------------------------------

bool TBootloader::ChannelConnected() const { return FFVTLinkerMode ? FLinker->Connected() : FComPort->Connected(); }

bool TBootloader::OpenPort() {
  if (FFVTLinkerMode) {
    if (FLinker->Connected()) return true;
    LogLine(FormatMsg("%s open %s", FName, FInfName));
    return FLinker->Connect();
  }
  return FComPort->Open(false);
}

bool TBootloader::ClosePort() {
  // Status and keep-alive change only when the close succeeded; Disconnect sets stDisconnected
  // regardless.
  bool ok = FFVTLinkerMode ? FLinker->Disconnect() : FComPort->Close();
  if (ok) {
    StopKeepAlive();
    SetStatus(stDisconnected);
  }
  return ok;
}

bool TBootloader::Disconnect() {
  ClosePort();
  SetStatus(stDisconnected);
  return true;
}

void TBootloader::SetFVTLinkerMode(bool on) {
  if (on == FFVTLinkerMode) return;
  // Switching between COM and linker always closes the current connection first.
  Disconnect();
  FFVTLinkerMode = on;
  FInfName = on ? "HID" : "COM";
}

void TBootloader::SetAllowFVTLinkerMode(bool on) {
  FAllowFVTLinkerMode = on;
  // Forbidding the linker also leaves linker mode if it was on.
  if (!on) SetFVTLinkerMode(false);
}

bool TBootloader::EnumComPorts(bool showErrors) {
  bool result = FComPort->EnumComPorts(showErrors);
  if (FAllowFVTLinkerMode) {
    FLinker->EnumHidDevices();
    const bool present = FLinker->DeviceCount() > 0;
    // The list counts as changed also when the linker appeared or went, even with unchanged COM
    // ports.
    if (present != FIsFVTPresent) result = true;
    FIsFVTPresent = present;
  }
  return result;
}

bool TBootloader::GetComPortList(std::vector<std::string>& list) const {
  const bool ok = FComPort->GetComPortFriendlyList(list);
  // The linker is the last entry, so its index equals the COM port count, the same number
  // PortIndex and SetPortIndex use for it.
  if (FIsFVTPresent) list.push_back(std::string(kFVTLinkerPortName) + kFVTLinkerPortSuffix);
  return ok;
}

int TBootloader::PortCount() const { return FComPort->PortCount() + (FIsFVTPresent ? 1 : 0); }

int TBootloader::PortIndex() const { return FFVTLinkerMode ? FComPort->PortCount() : FComPort->PortIndex(); }

void TBootloader::SetPortIndex(int index) {
  if (FIsFVTPresent && index == FComPort->PortCount()) {
    SetFVTLinkerMode(true);
    return;
  }
  SetFVTLinkerMode(false);
  FComPort->SetPortIndex(index);
}

std::string TBootloader::Port() const { return FFVTLinkerMode ? std::string(kFVTLinkerPortName) : FComPort->Port(); }

void TBootloader::SetPort(const std::string& name) {
  if (FIsFVTPresent && name == kFVTLinkerPortName) {
    SetFVTLinkerMode(true);
    return;
  }
  if (FIsFVTPresent) SetFVTLinkerMode(false);
  FComPort->SetPort(name);
}

// The linker runs at a fixed 19200, which SetBaudrate does not change.
int TBootloader::Baudrate() const { return FFVTLinkerMode ? 19200 : FComPort->Baudrate(); }

void TBootloader::SetBaudrate(int baud) {
  if (!FFVTLinkerMode) FComPort->SetBaudrate(baud);
}

void TBootloader::SetReadTimeOut(int readTotalConst) {
  // A zero or negative timeout becomes 1. The value goes to both the COM port and the linker,
  // whatever the mode.
  if (readTotalConst <= 0) readTotalConst = 1;
  if (FComPort->ReadTotalTimeoutConstant() != readTotalConst) FComPort->SetReadTotalTimeoutConstant(readTotalConst);
  FLinker->SetReadTotalTimeOut(readTotalConst);
}

int TBootloader::GetReadTimeOut() const {
  return FFVTLinkerMode ? FLinker->ReadTotalTimeOut() : FComPort->ReadTotalTimeoutConstant();
}

void TBootloader::SetWriteTimeOut(int writeTotalConst) {
  if (writeTotalConst < 0) writeTotalConst = 0;
  if (FComPort->WriteTotalTimeoutConstant() != writeTotalConst) FComPort->SetWriteTotalTimeoutConstant(writeTotalConst);
}

bool TBootloader::TestPortOnEnum() const { return FComPort->TestPortOnEnum; }
void TBootloader::SetTestPortOnEnum(bool on) { FComPort->TestPortOnEnum = on; }
bool TBootloader::WaitforArduinoBootloader() const { return FComPort->WaitforArduinoBootloader; }
void TBootloader::SetWaitforArduinoBootloader(bool on) { FComPort->WaitforArduinoBootloader = on; }

// --- derived values --------------------------------------------------------

namespace {
const TMCUInfo& CatalogueRow(std::int32_t index) {
  auto cat = McuCatalogue();
  // An index outside the catalogue falls back to row 0.
  if (index < 0 || static_cast<std::size_t>(index) >= cat.size()) return cat[0];
  return cat[static_cast<std::size_t>(index)];
}
} // namespace

std::int32_t TBootloader::FlashSize() const { return CatalogueRow(FDeviceInfo.MCUidx).Flash; }
// 8192 bytes are taken off: 65536 bytes of flash leave 57344, and 8192 or less leave 0.
std::int32_t TBootloader::FlashSizeForApp() const { return FlashSize() > 8192 ? FlashSize() - 8192 : 0; }
std::int32_t TBootloader::FlashPageSize() const { return CatalogueRow(FDeviceInfo.MCUidx).Page; }
std::int32_t TBootloader::EEPromSize() const { return CatalogueRow(FDeviceInfo.MCUidx).EEPROM; }
// Returns 0 while not connected, whatever MCUidx still holds.
std::uint16_t TBootloader::DeviceIDConnected() const { return Connected() ? CatalogueRow(FDeviceInfo.MCUidx).ID : 0; }

// --- frames ----------------------------------------------------------------

bool TBootloader::AllowLog() const {
  // For the other brands, payload hex is logged only after the listed commands; direction, CRC and
  // acknowledge are still logged.
  if (FDeviceBrand == _BrandSiLabs || FDeviceBrand == _BrandAtmel) return true;
  switch (FLastCMD) {
  case 0x00:
  case 0x01:
  case 0x02:
  case 0x05:
  case 0x0A:
  case 0x0B:
  case 0xFC:
  case 0xFD: return true;
  default: return false;
  }
}

TBytes TBootloader::RecvString(std::size_t len) {
  TBytes out;
  if (len == 0) return out;
  if (FFVTLinkerMode) {
    FLinker->Read(out, static_cast<int>(len), AllowLog());
    return out;
  }
  out.resize(len);
  std::size_t got = 0;
  FComPort->Read(out.data(), len, &got);
  // A timeout leaves fewer bytes, or none at all when nothing came.
  out.resize(got);
  return out;
}

bool TBootloader::SendStr(const TBytes& str, bool withCRC) {
  if (str.empty() || !ChannelConnected()) return false;
  // The guard holds the keep-alive off until this frame is written and, on one wire, its echo is
  // read.
  TKeepAliveSuspension suspension(*this);
  TBytes frame = str;
  // Only unread input goes: output not yet sent (a SET_BUFFER header, which
  // awaits no answer) must still reach the ESC.
  if (!FFVTLinkerMode) FComPort->ClearInput();
  if (withCRC) {
    LastOutCRC = BootCRC16(str);
    frame.push_back(static_cast<std::uint8_t>(LastOutCRC & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(LastOutCRC >> 8));
  }
  FStartTime = NowMs();
  bool ok;
  if (FFVTLinkerMode) {
    ok = FLinker->Write(frame.data(), static_cast<int>(frame.size()), AllowLog()) == static_cast<int>(frame.size());
    FLastACK = ok ? ACK_OK : ERROR_COM_WRITE;
  } else {
    ok = FComPort->WriteBytes(frame);
    FLastEcho.clear();
    if (ok && FOneWire) {
      // On one wire every sent byte comes back. The echo is read with a timeout of 2 per byte plus
      // 250 (258 for a 4-byte frame) and must equal the whole frame.
      const int saved = FComPort->ReadTotalTimeoutConstant();
      FComPort->SetReadTotalTimeoutConstant(static_cast<int>(2 * frame.size() + 250));
      FLastEcho = RecvString(frame.size());
      FComPort->SetReadTotalTimeoutConstant(saved);
      ok = FLastEcho == frame;
      FLastACK = ok ? ACK_OK : ERROR_COM_ECHO;
    } else {
      FLastACK = ok ? ACK_OK : ERROR_COM_WRITE;
    }
  }
  FEndTime = NowMs();
  if (LogIsOn() && LogDetailLevel() > 1) {
    LogText(">" + FInfName + ": ");
    if (AllowLog()) LogText(HexText(str) + " ");
    if (withCRC) LogText("$[" + Hex2(frame[frame.size() - 2]) + " " + Hex2(frame.back()) + "] CRC ");
    LogText(AckToText(FLastACK, false));
    if (!ok) {
      LogText(FormatMsg(" Bytes = %d", frame.size()));
      if (FLastACK == ERROR_COM_ECHO) {
        // The last two echo bytes are taken as its CRC, so the logged CRC is computed over the
        // rest.
        const std::uint16_t echoCrc =
            FLastEcho.size() >= 2 ? BootCRC16(FLastEcho.data(), FLastEcho.size() - 2) : static_cast<std::uint16_t>(0);
        LogText(" E: " + HexText(FLastEcho) + FormatMsg(" CRC $%.4X", echoCrc));
        LogText(FormatMsg(" Time elapsed (ms): %d", FEndTime - FStartTime));
      }
    }
    LogEndLine();
  }
  return ok;
}

bool TBootloader::CheckAck() {
  TBytes input;
  return CheckStrACK(input, 1);
}

int TBootloader::CalcCMDAckTimeOut(std::size_t bytesToGet) const {
  // A SET_BUFFER header is sent with FLastBuffSendSize reset to 0 and is expected to get no
  // answer, so its wait is short.
  const bool headerWait = FLastCMD == CMD_SET_BUFFER && FLastBuffSendSize == 0;
  int base;
  switch (FDeviceBrand) {
  case _BrandSiLabs: base = (FLastCMD == CMD_RUN || headerWait) ? 50 : 250; break;
  case _BrandAtmel:
    // Atmel EEPROM programming waits 10 per byte of the last buffer, e.g. 640 for 64 bytes.
    if (FLastCMD == CMD_RUN || headerWait) base = 50;
    else if (FLastCMD == CMD_PROG_EEPROM) base = 10 * FLastBuffSendSize;
    else base = 250;
    break;
  default:
    if (FLastCMD == CMD_RUN || FLastCMD == CMD_KEEP_ALIVE || headerWait) base = 50;
    else if (FLastCMD == CMD_ERASE_FLASH) base = 3500;
    else base = 250;
    break;
  }
  // The result is the larger of the command's base and a per-byte time. For example, a 259-byte
  // flash read over COM gives max(250, 309) = 309, and over the linker 568.
  const int byBytes = static_cast<int>(FFVTLinkerMode ? 2 * bytesToGet + 50 : bytesToGet + 50);
  return std::max(base, byBytes);
}

bool TBootloader::CheckStrACK(TBytes& input, std::size_t len, bool addLogIndent) {
  FLastACK = NO_ANSWER;
  TKeepAliveSuspension suspension(*this);
  // The read timeout is changed for this answer and put back at the end.
  const int saved = GetReadTimeOut();
  const bool bootAnswer = FLastCMD == CMD_BOOTSIGN;
  FStartTime = NowMs();
  TBytes in;
  if (bootAnswer && !FFVTLinkerMode) {
    // A boot answer's first byte gets 50; only when it arrives is the rest asked for, with len+50.
    SetReadTimeOut(50);
    in = RecvString(1);
    if (!in.empty() && len > 1) {
      SetReadTimeOut(static_cast<int>(len + 50));
      AppendBytes(in, RecvString(len - 1));
    }
  } else {
    SetReadTimeOut(CalcCMDAckTimeOut(len));
    in = RecvString(len);
  }
  // An answer that comes in pieces is collected, never asking for more than
  // is still missing.
  while (!in.empty() && in.size() < len) {
    TBytes more = RecvString(std::min<std::size_t>(10, len - in.size()));
    if (more.empty()) break;
    AppendBytes(in, more);
    LogLine(FormatMsg("Repeated Read: %d", more.size()));
  }
  FEndTime = NowMs();

  bool good = false;
  if (!in.empty()) {
    const std::uint8_t ack = in.back();
    FLastACK = ack;
    // The first success acknowledge seen becomes FbrOK; after that only that same byte counts as
    // success. A keep-alive answered with ERROR_COMMAND is also taken as good.
    if (FbrOK == 0 && IsSuccessAck(ack)) {
      FbrOK = ack;
      good = true;
    } else if (FbrOK != 0) {
      good = ack == FbrOK || (ack == ERROR_COMMAND && FLastCMD == CMD_KEEP_ALIVE);
    }
  }
  const std::size_t n = in.size();
  bool crcChecked = false, crcOk = true;
  std::uint16_t inCrc = 0;
  if (n == 0) {
    good = false;
    input.clear();
  } else if (n == 1) {
    // A single byte is the bare acknowledge of a simple command.
    input = in;
  } else if (n < 4 || (!bootAnswer && n != len)) {
    // A data answer of the wrong length is never taken for a good one, also
    // when its last byte happens to look like the acknowledge.
    good = false;
    FLastACK = ERROR_COM_READ;
    input.clear();
    LogRedLine("Wrong Size of received String");
  } else if (!bootAnswer) {
    // A data answer is data, CRC low, CRC high, then acknowledge: for len 259 the data is bytes
    // 0..255 and the CRC is bytes 256 and 257.
    inCrc = static_cast<std::uint16_t>(in[n - 3] | in[n - 2] << 8);
    input.assign(in.begin(), in.end() - 3);
    LastInCRC = BootCRC16(input);
    crcChecked = true;
    if (LastInCRC != inCrc) {
      crcOk = false;
      good = false;
      FLastACK = ERROR_COM_CRC;
      LogRedLine("Wrong CRC of received String");
    }
  } else {
    // A boot answer of four or more bytes is kept whole for ParseBootInfo; its length is not
    // checked against len.
    input = in;
  }

  if (LogIsOn() && LogDetailLevel() > 1) {
    if (addLogIndent) LogIndent();
    LogText(bootAnswer ? std::string("<BOOLOADER ANSWER: ") : "<" + FInfName + ": ");
    if (AllowLog() || bootAnswer) LogText(HexText(in) + " ");
    if (crcChecked)
      LogText(FormatMsg("CRC $%.4X", inCrc) + (crcOk ? std::string(" OK") : FormatMsg(" ERROR -> expected $%.4X", LastInCRC)) +
              " ");
    LogText("ACK: " + AckToText(FLastACK, true));
    LogText(FormatMsg(" Time elapsed (ms): %d %d Bytes ", FEndTime - FStartTime, n));
    LogEndLine();
    if (addLogIndent) LogOutdent();
  }
  // Restores the active channel's timeout as read before any change.
  SetReadTimeOut(saved);
  return good;
}

bool TBootloader::CMDNeedsSimpleACK(std::uint8_t aCMD) const {
  switch (aCMD) {
  case CMD_RUN:
  case CMD_PROG_FLASH:
  case CMD_ERASE_FLASH:
  case CMD_KEEP_ALIVE:
  case CMD_SET_ADDRESS: return true;
  // Codes 0x03 and 0x04 are different commands per brand, so whether they get a simple acknowledge
  // depends on FDeviceBrand.
  case 0x03: return FDeviceBrand == _BrandAtmel;
  case 0x04: return FDeviceBrand == _BrandVornix32 || FDeviceBrand == _BrandNone;
  case CMD_PROG_EEPROM: return FDeviceBrand == _BrandAtmel;
  case CMD_SET_BAUD_RATE: return FDeviceBrand == _BrandVornix32 || FDeviceBrand == _BrandNone;
  default: return false;
  }
}

bool TBootloader::SendCMD_Param(std::uint8_t aCMD, std::uint8_t aParam) {
  const bool log = LogIsOn() && LogDetailLevel() > 1;
  if (log) {
    LogLine(CmdToText(aCMD, FDeviceBrand) + "[$" + Hex2(aParam) + "]");
    LogIndent();
  }
  FLastCMD = aCMD;
  FLastCMDParam = aParam;
  bool ok = SendStr({aCMD, aParam}, true);
  if (ok) {
    // Commands that need neither check leave their answer on the line for the caller; for example,
    // ReadFlash reads the data after SendCMDFlashRead with CheckStrACK.
    if (CMDNeedsNoACK(aCMD)) ok = true;
    else if (CMDNeedsSimpleACK(aCMD)) ok = CheckAck();
  }
  if (log) {
    LogOutdent();
    LogOKFailed(ok);
  }
  return ok;
}

// --- commands ------------------------------------------------------------

bool TBootloader::SendCMDRun(bool restartBootloader) { return SendCMD_Param(CMD_RUN, restartBootloader ? 0 : 1); }

bool TBootloader::SendCMDProgramFlash(std::uint8_t repeatCount) { return SendCMD_Param(CMD_PROG_FLASH, repeatCount); }

bool TBootloader::SendCMDEraseFlash(std::uint8_t pageCount) {
  switch (FDeviceBrand) {
  case _BrandVornix32:
  case _BrandSiLabs:
    // A count of 2 or more goes to ShowErrorAndAbort; the command that follows always asks for one
    // page.
    if (pageCount >= 2)
      ShowErrorAndAbort(FormatMsg("SendCMDEraseFlash: for %s pageCount is ignored and set to 1",
                                  FDeviceBrand == _BrandSiLabs ? "SiLabs" : "ARM"));
    return SendCMD_Param(CMD_ERASE_FLASH, 1);
  case _BrandAtmel: return SendCMD_Param(CMD_ERASE_FLASH, pageCount);
  default: return false;
  }
}

bool TBootloader::SendCMDFlashRead(std::uint16_t bytesToRead) {
  // Only the low byte is sent, so a full 256-byte read sends 0x00.
  const auto param = static_cast<std::uint8_t>(bytesToRead & 0xFF);
  switch (FDeviceBrand) {
  case _BrandVornix32:
  case _BrandSiLabs: return SendCMD_Param(0x03, param);
  case _BrandAtmel: return SendCMD_Param(CMD_READ_FLASH_ATM, param);
  default: return false;
  }
}

bool TBootloader::SendCMDVerifyFlashArm(std::uint8_t repeatCount) { return SendCMD_Param(CMD_VERIFY_FLASH_ARM, repeatCount); }
bool TBootloader::SendCMDVerifyFlashAtm(std::uint8_t repeatCount) { return SendCMD_Param(CMD_VERIFY_FLASH, repeatCount); }
bool TBootloader::SendCMDe2Read(std::uint8_t bytesToRead) { return SendCMD_Param(CMD_READ_EEPROM, bytesToRead); }
// The argument is ignored; the parameter is always 1.
bool TBootloader::SendCMDe2Write(std::uint8_t) { return SendCMD_Param(CMD_PROG_EEPROM, 1); }
bool TBootloader::SendCMDReadSRAM() { return SendCMD_Param(CMD_READ_SRAM, 0); }
bool TBootloader::SendCMDKeepAlive() { return SendCMD_Param(CMD_KEEP_ALIVE, 0); }

bool TBootloader::SendCMDSetAddress(std::uint32_t iAddress) {
  const bool log = LogIsOn() && LogDetailLevel() > 1;
  if (log) {
    LogLine(FormatMsg("CMD_SET_ADDRESS $%.4X", iAddress));
    LogIndent();
  }
  FLastCMD = CMD_SET_ADDRESS;
  // Unlike SendCMD_Param, an address always waits for a simple acknowledge, and FLastCMDParam
  // keeps its previous value.
  const bool ok = SendStr({CMD_SET_ADDRESS, static_cast<std::uint8_t>(iAddress >> 16), static_cast<std::uint8_t>(iAddress >> 8),
                           static_cast<std::uint8_t>(iAddress)},
                          true) &&
                  CheckAck();
  if (log) {
    LogOutdent();
    LogOKFailed(ok);
  }
  return ok;
}

bool TBootloader::SendCMDSetBuffer(std::uint8_t option, const TBytes& buffStr) {
  FLastCMD = CMD_SET_BUFFER;
  FLastBuffSendSize = 0;
  // A block longer than the parsed buffer size (1024) goes to ShowErrorAndAbort before anything is
  // sent.
  if (static_cast<std::int64_t>(buffStr.size()) > FDeviceInfo.BuffersizeForData)
    ShowErrorAndAbort(FormatMsg("Length of data exeeds buffer size: %d > %d", buffStr.size(), FDeviceInfo.BuffersizeForData));
  const auto len = static_cast<std::uint16_t>(buffStr.size());
  bool ok = SendStr({CMD_SET_BUFFER, option, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)}, true);
  if (ok && FDeviceBrand != _BrandVornix32 && FDeviceBrand != _BrandNone) {
    // Except on ARM or unknown brands, the header itself must stay unanswered: only NO_ANSWER
    // after the short wait lets the data follow.
    CheckAck();
    ok = FLastACK == NO_ANSWER;
  }
  if (ok) {
    ok = SendStr(buffStr, true);
    // Set before the data's acknowledge, this gives that acknowledge the normal wait instead of
    // the header's 50. A later Atmel EEPROM program command waits 10 per byte of it.
    FLastBuffSendSize = len;
    ok = ok && CheckAck();
  }
  // With option 0xFE, an ERROR_VERSION answer is logged and taken as success.
  if (!ok && FLastACK == ERROR_VERSION && option == 0xFE) {
    LogLine("wrong Version ignored");
    ok = true;
  }
  return ok;
}

bool TBootloader::SendCMDBootInitAndSign(const TBytes& aBootSign) {
  FBootloaderRev = 0;
  FMCUIdRaw = 0;
  FLastCMD = 0;
  LastOutCRC = 0;
  const std::int64_t sent = NowMs();
  if (!SendStr({CMD_RUN, 0x00}, true)) return false;
  // On COM the restart's acknowledge is read but its result ignored; linker mode does not read it.
  if (!FFVTLinkerMode) CheckAck();
  // Sleeps what is left of 2500 since the restart was sent: if the acknowledge took 300, the sleep
  // is 2200, and a negative rest does not sleep.
  SleepMs(static_cast<int>(kBootInitWaitMs - (NowMs() - sent)));
  // CMD_BOOTSIGN switches CheckStrACK to boot-answer reading of up to FSizeOfBootInfo bytes.
  FLastCMD = CMD_BOOTSIGN;
  if (!SendStr(BootSignFrame(aBootSign), false)) return false;
  return CheckStrACK(FBootstartAnswer, static_cast<std::size_t>(FSizeOfBootInfo));
}

bool TBootloader::SendCMDBootstart(const TBytes& aBootSign) {
  // Anything pending on the COM port is cleared before the boot attempt.
  if (!FFVTLinkerMode) FComPort->Clear();
  LogLine("BOOTSTART");
  const bool ok = SendCMDBootInitAndSign(aBootSign);
  LogLine(AckToText(FLastACK, true));
  return ok;
}

bool TBootloader::ParseAnswer() {
  FMCUIdRaw = 0;
  FBootloaderRev = 0;
  const TBootInfo r = ParseBootInfo(FBootstartAnswer);
  FDeviceInfo = r.Info;
  FMCUIdRaw = r.MCUIdRaw;
  // A zero acknowledge from the parse keeps the previous FbrOK; the brand is reset until Connect
  // decides it.
  if (r.brOK) FbrOK = r.brOK;
  FDeviceBrand = _BrandNone;
  return r.Valid;
}

void TBootloader::LogDeviceSummary() {
  if (!LogIsOn()) return;
  const TMCUInfo& row = CatalogueRow(FDeviceInfo.MCUidx);
  // MCUidx 0 means no catalogue match, so only the raw id read from the answer is logged.
  const bool known = FDeviceInfo.MCUidx > 0;
  LogLine(std::string("Connection:      ") + (FFVTLinkerMode || !FOneWire ? "2-Wire" : "1-Wire"));
  LogLine("Device name:     " + std::string(row.DeviceName));
  LogLine("MCU ID:          " + FormatMsg("$%.4x", known ? row.ID : FMCUIdRaw));
  if (known) {
    LogLine(FormatMsg("SRAM size:       %d", row.SRAM));
    if (row.EEPROM > 0) LogLine(FormatMsg("EEPROM size:     %d", row.EEPROM));
    LogLine(FormatMsg("FLASH size:      %d", row.Flash));
    LogLine(FormatMsg("FLASH page size: %d", row.Page));
    LogLine(FormatMsg("FLASH size app:  %d", FlashSizeForApp()));
  }
  LogLine(FormatMsg("Buffersize:      %d", FDeviceInfo.BuffersizeForData));
  LogLine(FormatMsg("Bootloader pages:%d", FDeviceInfo.BootloaderPages));
  LogLine(FormatMsg("Bootloader rev.: %d", FDeviceInfo.BootloaderVersion));
  if (FDeviceInfo.CryptSupported) {
    LogLine(std::string("Cryptography:    ") + "yes");
    LogLine(std::string("FLASH encrypted: ") + (FDeviceInfo.FLASH_Encrypted ? "yes" : "no"));
    LogLine(std::string("EEPROM encrypted:") + (FDeviceInfo.EEPROM_Encrypted ? "yes" : "no"));
  }
  if (FDeviceInfo.VersioningSupported) {
    LogLine(std::string("Versioning:      ") + "yes");
    const auto& v = FDeviceInfo.Software_Version;
    LogLine("Software ver.:   " + FormatMsg("%d.%d.%d.%d", v[0], v[1], v[2], v[3]));
  }
  LogLine("Bootloader info: " + HexText(FDeviceInfo.BootloaderInformation));
}

bool TBootloader::WaitForDevice(bool& messageShown) {
  const std::int64_t start = NowMs();
  int failed = 0;
  while (!FAborted) {
    // Messages are processed every round, so the waiting message's Abort can be clicked during the
    // wait.
    UserInteraction().ProcessMessages();
    const bool answered = SendCMDBootstart(FBootsign);
    if (answered && ParseAnswer()) {
      LogLine("OK: " + std::string(CatalogueRow(FDeviceInfo.MCUidx).DeviceName));
      return true;
    }
    if (answered) LogLine("BOOTINFO WRONG");
    ++failed;
    // A port that went from the system (and was closed with its message)
    // will never answer: waiting for the ESC would never end.
    if (FFVTLinkerMode || !ChannelConnected()) {
      // Linker mode gets a single attempt.
      Disconnect();
      LogLine("FAILED");
      return false;
    }
    // Nobody may be there to press Abort (a script, a wrong wiring that
    // never answers): the wait ends after its time.
    if (NowMs() - start >= FConnectTimeLimit) {
      FTimedOut = true;
      LogLine("TIMEOUT");
      return false;
    }
    // The waiting message appears after the second failure, unless a progress window is already
    // up; from then on each failure adds one progress step.
    if (failed >= 2) {
      if (!messageShown && !ProgressShown()) {
        ShowWaiting("Please connect ESC and power up.", true, [this] { DoAbort(); });
        messageShown = true;
      }
      if (messageShown) AddProgress(1);
    }
    // Attempts follow each other after 50 plus the bootstart's own 2500 wait.
    if (!FAborted) SleepMs(50);
  }
  return false;
}

bool TBootloader::Connect() {
  FAborted = false;
  FTimedOut = false;
  if (Connected()) return true;
  // A Connect reached during the wait is refused rather than started twice.
  if (FStatus == stConnecting) return false;
  FDeviceBrand = _BrandNone;
  FName = BrandZykName(FDeviceBrand);
  FbrOK = 0;
  if (!OpenPort()) {
    Disconnect();
    return false;
  }
  SetStatus(stConnecting);
  LogLine("Waiting for Device:");
  LogIndent();
  bool messageShown = false, valid = false;
  try {
    valid = WaitForDevice(messageShown);
  } catch (...) {
    // The action ended in the wait: no connect is left half made.
    LogOutdent();
    if (messageShown) CloseProgress();
    Disconnect();
    throw;
  }
  LogOutdent();
  if (messageShown) CloseProgress();
  if (FAborted) {
    LogLine("ABORTED");
    Disconnect();
    return false;
  }
  if (!valid) {
    Disconnect();
    return false;
  }

  // The fourth information byte is the revision; ParseBootInfo already required it to be at least
  // 0x32 for a valid answer.
  FBootloaderRev = FDeviceInfo.BootloaderInformation.size() >= 4 ? FDeviceInfo.BootloaderInformation[3] : 0;
  const std::uint16_t id = CatalogueRow(FDeviceInfo.MCUidx).ID;
  bool accepted = false;
  // Ids of 0xE000 and up are SiLabs and 0x9000 and up Atmel. These set the brand for the summary
  // but leave accepted false, so only an id below 0x9000 with revision 101..122 connects, as
  // Vornix32.
  if (id == 0) accepted = false;
  else if (id >= 0xE000) FDeviceBrand = _BrandSiLabs;
  else if (id >= 0x9000) FDeviceBrand = _BrandAtmel;
  else if (FBootloaderRev >= 101 && FBootloaderRev <= 122) {
    FDeviceBrand = _BrandVornix32;
    accepted = true;
  }
  FName = BrandZykName(FDeviceBrand);
  LogDeviceSummary();
  if (!accepted) {
    Disconnect();
    return false;
  }
  // stConnected starts the keep-alive before OnConnect is told.
  SetStatus(stConnected);
  if (OnConnect) OnConnect(*this, FDeviceInfo);
  return true;
}

bool TBootloader::Detect1WireCon(bool showErrors) {
  if (FFVTLinkerMode) return false;
  if (FStatus == stConnecting || FStatus == stConnected) {
    LogLine("Detect 1-Wire Connection:");
    LogResult("Port in use", clRed);
    return false;
  }
  if (!FComPort->Connected()) {
    if (showErrors) ShowError(FormatMsg("Test of the 1-Wire connection failed.\\n\\nThe port is not open.%s", std::string()));
    return false;
  }
  LogLine("Check 1-Wire Connection:");
  const bool saved = FOneWire;
  std::string detail;
  bool result = false;
  try {
    FComPort->Clear();
    // The test sends CMD_RUN with parameter 0 as if on one wire and judges the line from the echo
    // and the acknowledge.
    FOneWire = true;
    if (SendCMDRun(true)) {
      LogResult("1-wire", clGreen);
      result = true;
    } else if (FLastACK == ERROR_COM_ECHO) {
      FOneWire = false;
      LogResult("2-wire", clGreen);
      result = true;
    } else if (FLastEcho == BootCmdFrame(CMD_RUN, 0)) {
      // The line gave the frame back whole, so it is one wire, though no ESC
      // acknowledged it (not powered yet). The kind found before may have
      // been another adapter's: kept, it would misread every echo.
      LogResult("1-wire, no ESC answered", clGreen);
    } else {
      FOneWire = saved;
    }
  } catch (const EInterrupted&) {
    // An interruption restores the previous kind and is passed on; other errors add the port's
    // last message to the error text.
    FOneWire = saved;
    throw;
  } catch (const std::exception&) {
    FOneWire = saved;
    detail = "\r\n" + FComPort->LastErrorMsg();
  }
  if (!result && showErrors) ShowError(FormatMsg("Test of the 1-Wire connection failed.\\n%s", detail));
  return result;
}

// --- flash -----------------------------------------------------------------

TBytes TBootloader::ReadFlash(std::uint32_t startAddress, std::uint32_t numBytes) {
  TBytes out;
  if (!Connected()) return out;
  // numBytes 0 reads the whole flash; a negative catalogue size gives 0 bytes.
  if (numBytes == 0) numBytes = static_cast<std::uint32_t>(std::max(FlashSize(), 0));
  // The timer is stopped, not suspended, so the guards of each exchange leave it off; the restart
  // object turns it back on at any exit.
  StopKeepAlive();
  TKeepAliveStopped restart{[this] { StartKeepAlive(); }};
  // A progress window is opened only for more than 256 bytes and when none is shown; an outer
  // window is used as it is.
  const bool opened = !ProgressShown() && numBytes > 256;
  if (opened) ShowProgress(static_cast<int>(numBytes));
  SetProgressText("Reading Flash...");
  std::uint32_t address = startAddress, remaining = numBytes;
  bool failed = false;
  while (remaining > 0) {
    const std::uint32_t count = std::min<std::uint32_t>(256, remaining);
    bool ok = false;
    for (int attempt = 0; attempt < 4 && !ok; ++attempt) {
      TBytes block;
      // Each block is an address, a read command, then count+3 bytes (data, CRC, acknowledge),
      // with up to four tries. For example, 1000 bytes are read as 256, 256, 256 and 232.
      ok = SendCMDSetAddress(address) && SendCMDFlashRead(static_cast<std::uint16_t>(count)) && CheckStrACK(block, count + 3) &&
           block.size() == count;
      if (ok) {
        AppendBytes(out, block);
        if (LogIsOn() && LogDetailLevel() > 1) {
          LogText(FormatMsg("(%d Bytes)", count));
          LogOKFailed(true);
          LogEndLine();
        }
      } else {
        LogRedLine("FAILED");
      }
    }
    if (!ok) {
      failed = true;
      break;
    }
    address += count;
    remaining -= count;
    AddProgress(static_cast<int>(count));
  }
  if (opened) CloseProgress();
  if (failed) ShowError(FormatMsg("Error reading from Flash!\\n(%s)", AckToText(FLastACK, false)));
  // On failure the bytes read so far are still returned, shorter than asked.
  return out;
}

bool TBootloader::WriteFlashARM(std::uint32_t startAddress, const TBytes& buffStr) {
  if (!Connected()) return false;
  StopKeepAlive();
  TKeepAliveStopped restart{[this] { StartKeepAlive(); }};
  const bool opened = !ProgressShown() && buffStr.size() > 256;
  if (opened) ShowProgress(static_cast<int>(buffStr.size()));
  SetProgressText("Writing Flash ...");
  // Blocks follow the device's buffer size (1024 after a parse); a size below 1 is taken as 1.
  const std::size_t blockSize = static_cast<std::size_t>(std::max(FDeviceInfo.BuffersizeForData, 1));
  std::uint32_t address = startAddress;
  std::size_t offset = 0;
  while (offset < buffStr.size()) {
    const std::size_t len = std::min(blockSize, buffStr.size() - offset);
    const TBytes block(buffStr.begin() + static_cast<std::ptrdiff_t>(offset),
                       buffStr.begin() + static_cast<std::ptrdiff_t>(offset + len));
    bool ok = false;
    int failures = 0;
    for (int attempt = 0; attempt < 4 && !ok; ++attempt) {
      // Each block gets up to four tries of address, buffer and program; the loop stops at the
      // first block that fails all four.
      ok = SendCMDSetAddress(address) && SendCMDSetBuffer(0, block) && SendCMDProgramFlash(1);
      if (!ok) ++failures;
    }
    // A block that needed a second try is checked once more before it counts.
    if (ok && failures > 0) ok = SendCMDSetAddress(address) && SendCMDSetBuffer(0, block) && SendCMDVerifyFlashArm(1);
    if (!ok) break;
    address += static_cast<std::uint32_t>(len);
    offset += len;
    AddProgress(static_cast<int>(len));
  }
  if (opened) CloseProgress();
  // Success means every byte was written, so an empty image counts as written; the error is shown
  // once for the whole call.
  const bool result = offset == buffStr.size();
  if (!result) ShowError("Error writing flash!");
  return result;
}

bool TBootloader::VerifyFlashArm(std::uint32_t startAddress, const TBytes& buffStr, bool* pUserAborted, bool verbose) {
  if (pUserAborted) *pUserAborted = false;
  if (!Connected()) return false;
  // A quiet check allows no failure per block, while a verbose one survives up to three and ends
  // at the fourth.
  const int budget = verbose ? 3 : 0;
  StopKeepAlive();
  TKeepAliveStopped restart{[this] { StartKeepAlive(); }};
  bool userAborted = false;
  const bool opened = !ProgressShown() && buffStr.size() > 256 && verbose;
  // The abort callback sets userAborted, which the block loop checks before every try;
  // pUserAborted reports it back.
  if (opened)
    ShowProgress(static_cast<int>(buffStr.size()), true, pUserAborted != nullptr, [&userAborted] { userAborted = true; });
  SetProgressText("Verifying Flash ...");
  const std::size_t blockSize = static_cast<std::size_t>(std::max(FDeviceInfo.BuffersizeForData, 1));
  std::uint32_t address = startAddress;
  std::size_t offset = 0;
  bool allPassed = true;
  while (offset < buffStr.size()) {
    const std::size_t len = std::min(blockSize, buffStr.size() - offset);
    const TBytes block(buffStr.begin() + static_cast<std::ptrdiff_t>(offset),
                       buffStr.begin() + static_cast<std::ptrdiff_t>(offset + len));
    int score = 0, failures = 0;
    bool passed = false;
    // Each pass scores +1 and each failure -2, and the block passes once the score is above 0. For
    // example, with verbose on, fail, pass, pass, pass gives -2, -1, 0, 1 and passes on the fourth
    // try.
    while (!userAborted) {
      const bool ok = SendCMDSetAddress(address) && SendCMDSetBuffer(0, block) && SendCMDVerifyFlashArm(1);
      if (ok) ++score;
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
    // A block that did not pass, whether through failures or an abort, ends the whole check.
    if (!passed) {
      allPassed = false;
      break;
    }
    address += static_cast<std::uint32_t>(len);
    offset += len;
    AddProgress(static_cast<int>(len));
  }
  if (opened) CloseProgress();
  if (pUserAborted) *pUserAborted = userAborted;
  // The error message is shown only for a verbose check the user did not abort.
  if (!allPassed && verbose && !userAborted) ShowError("Error verifying flash!");
  return allPassed;
}

} // namespace vornix
