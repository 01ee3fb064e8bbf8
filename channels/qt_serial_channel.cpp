// The system serial port through Qt SerialPort: real adapters and
// pseudo-terminals alike. No event loop is needed: every call blocks on the
// port's own wait functions until its deadline.
#include <QSerialPort>
#include <QString>

#include <chrono>
#include <sys/stat.h>

#include "channels/channel_registry.h"

namespace vornix {

namespace {

using TClock = std::chrono::steady_clock;

int RemainingMs(TClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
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
    if (FPort.setBaudRate(baud)) return true;
    // A pseudo-terminal keeps the standard rates only; the link itself has
    // no rate, so an unknown one is no reason to fail there.
    if (IsPseudoTerminal()) {
      FPort.clearError();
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
  bool IsPseudoTerminal() const { return FName.rfind("/dev/pts/", 0) == 0; }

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
};

} // namespace

TByteChannelPtr CreateSystemSerialChannel() { return std::make_unique<TQtSerialChannel>(); }

} // namespace vornix
