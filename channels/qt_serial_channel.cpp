// The system serial port through Qt SerialPort: real adapters and
// pseudo-terminals alike. No event loop is needed: every call blocks on the
// port's own wait functions until its deadline.
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>

#include "channels/channel_registry.h"
#include "channels/port_list.h"

namespace vornix {

namespace {

using TClock = std::chrono::steady_clock;

int RemainingMs(TClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The slave side of a Unix 98 pseudo-terminal (majors 136..143), also when
// it is reached through a link.
bool IsPseudoTerminalFd(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned int m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

class TQtSerialChannel final : public TByteChannel {
public:
  ~TQtSerialChannel() override { Close(); }

  bool Open(const std::string& name) override {
    Close();
    FVanished = false;
    FLastError.clear();
    FLastErrorCode = 0;
    FName = name;
    FPort.setPortName(QString::fromStdString(name));
    if (!FPort.open(QIODevice::ReadWrite)) return Failed();
    FPort.setDataBits(QSerialPort::Data8);
    FPort.setParity(QSerialPort::NoParity);
    FPort.setStopBits(QSerialPort::OneStop);
    FPort.setFlowControl(QSerialPort::NoFlowControl);
    FPseudoTerminal = IsPseudoTerminalFd(static_cast<int>(FPort.handle()));
    FBaud = static_cast<int>(FPort.baudRate());
    FTxFreeAt = TClock::now();
    return true;
  }

  void Close() override {
    if (FPort.isOpen()) FPort.close();
    FPort.clearError();
  }

  bool IsOpen() const override { return FPort.isOpen(); }

  bool SetBaudrate(int baud) override {
    if (baud <= 0) return false;
    if (!FPort.isOpen()) return true;
    if (FPort.setBaudRate(baud)) {
      FBaud = baud;
      return true;
    }
    // A pseudo-terminal keeps the standard rates only; the link itself has
    // no rate, so an unknown one is no reason to fail there.
    if (FPseudoTerminal) {
      FPort.clearError();
      FBaud = baud;
      return true;
    }
    return Failed();
  }

  int Baudrate() const override { return FPort.isOpen() ? static_cast<int>(FPort.baudRate()) : 0; }

  bool SetDTR(bool on) override { return SetLine(FPort.setDataTerminalReady(on)); }
  bool SetRTS(bool on) override { return SetLine(FPort.setRequestToSend(on)); }

  bool Write(const std::uint8_t* data, std::size_t count, int timeoutMs) override {
    if (!FPort.isOpen()) return false;
    auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    if (FPort.write(reinterpret_cast<const char*>(data), static_cast<qint64>(count)) != static_cast<qint64>(count))
      return Failed();
    while (FPort.bytesToWrite() > 0) {
      if (!FPort.waitForBytesWritten(RemainingMs(deadline))) {
        if (FPort.error() != QSerialPort::TimeoutError && FPort.error() != QSerialPort::NoError) return Failed();
        if (RemainingMs(deadline) == 0) {
          // What did not go out is dropped, or it would leak into the next exchange.
          FPort.clear(QSerialPort::Output);
          FPort.clearError();
          FLastError = "Write time-out";
          return false;
        }
      }
    }
    const auto now = TClock::now();
    FTxFreeAt = std::max(FTxFreeAt, now) + std::chrono::microseconds(WireTimeUs(count, FBaud));
    return true;
  }

  bool Drain(int timeoutMs) override {
    if (!FPort.isOpen()) return false;
    const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    if (FPseudoTerminal) {
      // A pseudo-terminal has no transmitter that could tell when a byte has
      // gone: the program at the other end takes the bytes when it likes.
      // Take the time they need at the line's rate, as an adapter would.
      if (FTxFreeAt > deadline) {
        std::this_thread::sleep_until(deadline);
        FLastError = "Write time-out";
        return false;
      }
      std::this_thread::sleep_until(FTxFreeAt);
      return true;
    }
    const int fd = static_cast<int>(FPort.handle());
    for (;;) {
      int queued = 0;
      if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
        FLastError = "Output queue unknown";
        return false;
      }
      if (queued <= 0) break;
      const int left = RemainingMs(deadline);
      if (left == 0) {
        FLastError = "Write time-out";
        return false;
      }
      // Wake about when the queue should be empty, never much later.
      const auto need =
          std::chrono::microseconds(std::max<std::int64_t>(WireTimeUs(static_cast<std::size_t>(queued), FBaud), 200));
      std::this_thread::sleep_for(std::min<std::chrono::microseconds>(need, std::chrono::milliseconds(std::min(left, 10))));
    }
    // The driver's queue is empty; the adapter's own few bytes follow at once.
    ::tcdrain(fd);
    return true;
  }

  std::size_t Read(std::uint8_t* data, std::size_t count, int timeoutMs) override {
    if (!FPort.isOpen() || count == 0) return 0;
    auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t got = 0;
    for (;;) {
      qint64 n = FPort.read(reinterpret_cast<char*>(data + got), static_cast<qint64>(count - got));
      if (n > 0) got += static_cast<std::size_t>(n);
      if (got == count) break;
      if (!FPort.waitForReadyRead(RemainingMs(deadline))) {
        if (FPort.error() != QSerialPort::TimeoutError && FPort.error() != QSerialPort::NoError) Failed();
        else FPort.clearError();
        // Bytes that came with the last wait are still in the buffer.
        n = FPort.read(reinterpret_cast<char*>(data + got), static_cast<qint64>(count - got));
        if (n > 0) got += static_cast<std::size_t>(n);
        break;
      }
    }
    return got;
  }

  void Purge(bool input, bool output) override {
    if (!FPort.isOpen()) return;
    if (input && output) FPort.clear(QSerialPort::AllDirections);
    else if (input) FPort.clear(QSerialPort::Input);
    else if (output) FPort.clear(QSerialPort::Output);
    if (output) FTxFreeAt = TClock::now();
    FPort.clearError();
  }

  bool IsPresent() const override {
    if (FVanished) return false;
    struct stat st{};
    return FName.empty() || ::stat(FName.c_str(), &st) == 0;
  }

  std::string LastError() const override { return FLastError; }
  int LastErrorCode() const override { return FLastErrorCode; }

private:
  bool SetLine(bool ok) {
    if (!FPort.isOpen()) return false;
    // ENOTTY on a pseudo-terminal, or an adapter without the line.
    if (!ok) FPort.clearError();
    return true;
  }

  bool Failed() {
    auto error = FPort.error();
    if (error == QSerialPort::ResourceError) FVanished = true;
    FLastErrorCode = static_cast<int>(error);
    FLastError = FPort.errorString().toStdString();
    FPort.clearError();
    return false;
  }

  QSerialPort FPort;
  std::string FName;
  std::string FLastError;
  int FLastErrorCode = 0;
  bool FVanished = false;
  bool FPseudoTerminal = false;
  int FBaud = 0;
  // When what was written will have left at the line's rate (pseudo-terminals).
  TClock::time_point FTxFreeAt{};
};

} // namespace

TByteChannelPtr CreateSystemSerialChannel() { return std::make_unique<TQtSerialChannel>(); }

std::vector<TPortInfo> MachineSerialPorts() {
  std::vector<TPortInfo> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    ports.push_back({info.systemLocation().toStdString(), info.description().toStdString(), info.manufacturer().toStdString()});
  return ports;
}

} // namespace vornix
