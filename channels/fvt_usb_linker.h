#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "channels/hid_device.h"

namespace vornix {

// What the port list shows for an FVT linker.
inline constexpr const char* kFVTLinkerPortName = "FVT USB";
inline constexpr const char* kFVTLinkerPortSuffix = " Linker [HID]";

// A byte channel over an FVT USB linker, a HID adapter that relays bytes to
// one ESC's signal wire.
class TFVT_USBLinker {
public:
  static constexpr std::size_t kReportSize = 61;
  static constexpr std::size_t kMaxDataPerReport = 58;
  static constexpr std::uint8_t kDataReportId = 0x02;
  static constexpr std::uint8_t kCommandReportId = 0xFD;

  TFVT_USBLinker();
  ~TFVT_USBLinker();
  TFVT_USBLinker(const TFVT_USBLinker&) = delete;
  TFVT_USBLinker& operator=(const TFVT_USBLinker&) = delete;

  bool EnumHidDevices();
  int DeviceCount() const;
  std::string FindDevice() const;
  bool OpenDevice();
  bool IsDeviceOpen() const { return !FHidDevPath.empty(); }
  bool Connect();
  bool Disconnect();
  bool Reset();
  // The number of bytes sent.
  int Write(const std::uint8_t* buffer, int len, bool allowLog = false);
  // Up to len bytes from the input reports; bytes of a report beyond len
  // wait for the next read.
  int Read(TBytes& buffer, int len, bool allowLog = false);
  // Drops bytes received but not yet read.
  void ClearInput() { FPending.clear(); }
  bool Connected() const;
  void SetConnected(bool on) { on ? Connect() : Disconnect(); }

  int ReadTotalTimeOut() const { return FReadTotalTimeOut; }
  void SetReadTotalTimeOut(int ms) { FReadTotalTimeOut = ms; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  std::uint8_t InputReportID() const { return FInputReportID; }
  // The device's identification from the last handshake.
  const std::string& ConID() const { return FConID; }
  const std::string& HidDevPath() const { return FHidDevPath; }

  std::function<void()> OnConnectionLost;

private:
  bool SendReport(const TBytes& report, std::size_t mustWrite);
  bool SendCommand(const std::string& command);
  // One input report's payload; empty when none came or it was invalid.
  TBytes ReadInputReport();

  std::string FHidDevPath;
  std::unique_ptr<THidDevice> FDevice;
  std::string FLastErrMsg;
  std::uint8_t FInputReportID = 0;
  int FReadTotalTimeOut = 500;
  std::string FConID;
  TBytes FPending;
};

} // namespace vornix
