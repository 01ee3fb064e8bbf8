/*
 * Talks to a USB HID linker: it finds the device through the shared HID controller by vendor and
 * product id, opens the first path and confirms it with a CONN command whose answer must be an
 * 8-byte payload starting with the handshake mark. Data goes out in fixed-size output reports
 * carrying an id, a length byte and up to kMaxDataPerReport bytes. Input reports are unpacked the
 * same way and queued in FPending until a read is satisfied. Disconnect drops the device and calls
 * OnConnectionLost.
 */
#include "channels/fvt_usb_linker.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "base/format.h"
#include "base/interrupt.h"
#include "base/user_interaction.h"
#include "channels/device_access.h"
#include "channels/usb_hid.h"
#include "log/message_log.h"

namespace vornix {

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr int kHandshakeTimeoutMs = 1000;
constexpr std::uint8_t kHandshakeMark = 0xD7;
constexpr std::size_t kHandshakeLength = 8;

} // namespace

TFVT_USBLinker::TFVT_USBLinker() = default;

TFVT_USBLinker::~TFVT_USBLinker() {
  // Freeing the object is no lost connection.
  OnConnectionLost = nullptr;
  Disconnect();
}

// Starting the controller may throw; its message becomes the last error and no enumeration
// happens.
bool TFVT_USBLinker::EnumHidDevices() {
  THidMain& main = THidMain::Instance();
  try {
    main.StartHidController();
  } catch (const std::runtime_error& e) {
    FLastErrMsg = e.what();
    return false;
  }
  return main.EnumHidDevices(kFVTLinkerVendor, kFVTLinkerProduct);
}

int TFVT_USBLinker::DeviceCount() const {
  THidMain& main = THidMain::Instance();
  return main.Controller() ? static_cast<int>(main.FVTLinkPathList().size()) : 0;
}

// Always the first listed path, so with several linkers attached the first one is used.
std::string TFVT_USBLinker::FindDevice() const {
  return DeviceCount() > 0 ? THidMain::Instance().FVTLinkPathList().front() : std::string();
}

bool TFVT_USBLinker::OpenDevice() {
  std::string path = FindDevice();
  if (path.empty()) {
    FLastErrMsg = "Device not found";
    return false;
  }
  std::string error;
  // On failure, a permission refusal appends the udev hint without the serial-group hint.
  FDevice = THidMain::Instance().Controller()->OpenPath(path, error);
  if (!FDevice) {
    FLastErrMsg = FormatMsg("%s: %s (\"%s\")", "EHidException", error, path);
    if (DeviceAccessDenied(path)) FLastErrMsg += "\r\n" + DeviceAccessDeniedText(path, false);
    return false;
  }
  FHidDevPath = path;
  FPending.clear();
  return true;
}

bool TFVT_USBLinker::Connected() const { return THidMain::Instance().Controller() && FDevice && !FHidDevPath.empty(); }

// Every report is zero-padded to kReportSize; success needs at least mustWrite bytes accepted, and
// a missing device counts as -1 written.
bool TFVT_USBLinker::SendReport(const TBytes& report, std::size_t mustWrite) {
  TBytes padded = report;
  padded.resize(kReportSize, 0);
  int written = FDevice ? FDevice->Write(padded.data(), padded.size()) : -1;
  if (written < static_cast<int>(mustWrite)) {
    FLastErrMsg = FDevice ? FDevice->Error() : std::string();
    if (FLastErrMsg.empty()) FLastErrMsg = "SetOutputReport Error";
    return false;
  }
  return true;
}

// A command report is the command id followed by the text bytes, so "CONN" must get 5 bytes
// through.
bool TFVT_USBLinker::SendCommand(const std::string& command) {
  TBytes report{kCommandReportId};
  for (char c : command) report.push_back(static_cast<std::uint8_t>(c));
  return SendReport(report, command.size() + 1);
}

bool TFVT_USBLinker::Connect() {
  if (IsDeviceOpen()) return true;
  LogLine("FVT_USBLinker Connect");
  bool ok = OpenDevice() && SendCommand("CONN");
  if (ok) {
    // The handshake gets its own timeout, and the caller's read timeout is restored right after.
    int saved = FReadTotalTimeOut;
    FReadTotalTimeOut = kHandshakeTimeoutMs;
    TBytes answer = ReadInputReport();
    FReadTotalTimeOut = saved;
    ok = answer.size() == kHandshakeLength && answer[0] == kHandshakeMark;
    if (ok) {
      // Built from payload bytes 1, 3, 5, 6 and 7: the values 1, 2, 3, 4, 5 give V1.02_030405.
      FConID = FDevice->ProductString() + " " +
               FormatMsg("V%d.%.2d_%.2d%.2d%.2d", answer[1], answer[3], answer[5], answer[6], answer[7]);
      LogLine("ConID: " + FConID);
      LogLine(FormatMsg("HidDevice: %s", FHidDevPath));
    } else if (!answer.empty()) {
      FLastErrMsg = "Invalid answer to CONN";
    }
  }
  // Any failure closes the device, so the next Connect starts again from OpenDevice.
  if (!ok) {
    Disconnect();
    ShowError(FormatMsg("Connection to %s failed!\\n\\nError: \"%s\"", "FVT-Linker", FLastErrMsg));
    LogLine(FLastErrMsg + " FAILED");
  }
  return ok;
}

bool TFVT_USBLinker::Disconnect() {
  if (!FHidDevPath.empty()) {
    LogLine("FVT_USBLinker DisConnect");
    FDevice.reset();
    FHidDevPath.clear();
    FPending.clear();
    if (OnConnectionLost) {
      LogLine("OnConnectionLost");
      OnConnectionLost();
    }
  }
  return true;
}

bool TFVT_USBLinker::Reset() {
  if (!IsDeviceOpen() && !OpenDevice()) return false;
  return SendCommand("RESET");
}

// Returns the number of bytes handed over; a failed report ends the loop, so a short count means
// the rest was not sent.
int TFVT_USBLinker::Write(const std::uint8_t* buffer, int len, bool allowLog) {
  LogLine("FVT_USBLinker Write");
  int sent = 0;
  while (sent < len) {
    std::size_t n = std::min<std::size_t>(kMaxDataPerReport, static_cast<std::size_t>(len - sent));
    TBytes report(n + 2, 0);
    report[0] = kDataReportId;
    report[1] = static_cast<std::uint8_t>(n);
    std::copy(buffer + sent, buffer + sent + n, report.begin() + 2);
    if (allowLog) {
      LogLine("SetOutputReport");
      LogLine(FormatMsg("Report ID: $%.2X", kDataReportId));
      LogHexDump(report);
    }
    if (!SendReport(report, n + 2)) break;
    sent += static_cast<int>(n);
  }
  return sent;
}

TBytes TFVT_USBLinker::ReadInputReport() {
  if (!Connected()) return {};
  std::uint8_t report[kReportSize] = {};
  // Asked in short slices, so a window waiting for the linker keeps
  // painting and its Cancel answers however long the ESC takes.
  const std::int64_t end = NowMs() + FReadTotalTimeOut;
  int got = 0;
  for (;;) {
    const auto left = std::max<std::int64_t>(0, end - NowMs());
    got = FDevice->ReadTimeout(report, sizeof report, static_cast<int>(std::min<std::int64_t>(left, kProcessMessagesEveryMs)));
    // Stops on any non-zero result, when the time left fits in one slice, or on an interrupt;
    // otherwise the UI gets a turn before the next slice.
    if (got != 0 || left <= kProcessMessagesEveryMs || InterruptPending()) break;
    UserInteraction().ProcessMessages();
  }
  // A report is taken only when its length byte at index 1 fits in what was read beyond the two
  // header bytes: got 10 with length 8 yields 8 bytes, length 9 is rejected.
  if (got > 2 && got - 2 >= report[1]) {
    FInputReportID = report[0];
    return TBytes(report + 2, report + 2 + report[1]);
  }
  FLastErrMsg = FDevice->Error();
  if (FLastErrMsg.empty()) FLastErrMsg = "GetInputReport Error";
  return {};
}

int TFVT_USBLinker::Read(TBytes& buffer, int len, bool allowLog) {
  std::size_t want = len > 0 ? static_cast<std::size_t>(len) : 0;
  LogLine("FVT_USBLinker ReadStr:");
  LogLine(FormatMsg("TimeOut: %d ms", FReadTotalTimeOut));
  LogLine(FormatMsg("BytesToWait: %d", len));
  std::int64_t start = NowMs();
  // Whole payloads are appended, so FPending can hold more than requested and the surplus waits
  // for the next Read; an empty payload ends the wait early.
  while (FPending.size() < want) {
    TBytes payload = ReadInputReport();
    if (payload.empty()) break;
    AppendBytes(FPending, payload);
  }
  std::size_t take = std::min(want, FPending.size());
  buffer.assign(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(take));
  DeleteBytes(FPending, 0, take);
  if (take < want) LogLine("TIMEOUT");
  else LogLine(FormatMsg("Duration ms: %d OK", static_cast<int>(NowMs() - start)));
  if (allowLog && !buffer.empty()) LogHexDump(buffer);
  return static_cast<int>(take);
}

} // namespace vornix
