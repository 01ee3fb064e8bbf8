#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "protocols/avr_programmer.h"

namespace vornix {

// Client of the STK500 version 1 protocol as the serial bootloaders of most
// Arduino boards speak it: sync, version and signature, flash written page by
// page inside programming mode and verified by reading back. Every call
// blocks until its answer or the port's time-outs; nothing is retried.
class TStk500v1 final : public TAvrProgrammer {
public:
  static constexpr int kDefaultBlockSize = 128;
  // Longest answer of unknown length taken in.
  static constexpr std::size_t kMaxOpenAnswer = 256;

  // Raises "Comport not assigned" without a port. The port is not owned.
  static std::unique_ptr<TStk500v1> NewCreate(TSerialPort* comPort);
  explicit TStk500v1(TSerialPort& comPort) : TAvrProgrammer(comPort) {}
  ~TStk500v1() override;
  TStk500v1(const TStk500v1&) = delete;
  TStk500v1& operator=(const TStk500v1&) = delete;

  bool Connect() override;
  bool Disconnect() override;
  bool OpenPort(bool showErrors);
  bool ClosePort() override;
  void ResetPortTimeouts();
  bool Reset();
  bool ReadVersion();
  bool ReadParameterValue(std::uint8_t param, std::uint8_t& value);
  bool WriteParameterValue(std::uint8_t param, std::uint8_t value);

  bool SendCmd(std::uint8_t cmd);
  bool SendCmdParam(std::uint8_t cmd, const TBytes& param, const std::string& logParam);
  bool CheckACKShort();
  bool CheckACKLong(TBytes& data, std::size_t dataLen);

  bool SendCmnd_STK_GET_SYNC();
  bool SendCmnd_STK_ENTER_PROGMODE();
  bool SendCmnd_STK_LEAVE_PROGMODE();
  bool SendCmnd_STK_CHIP_ERASE();
  bool SendCmnd_STK_GET_SIGN_ON(TBytes& text);
  bool SendCmnd_STK_LOAD_ADDRESS(std::uint16_t address, bool flash);
  bool SendCmnd_STK_PROG_PAGE(const TBytes& data, std::uint16_t dataLen, std::uint8_t memtype);
  bool SendCmnd_STK_READ_PAGE(TBytes& data, std::uint16_t dataLen, std::uint8_t memtype);
  bool SendCmnd_STK_READ_SIGN();

  bool ReadFlash(TBytes& data, std::uint32_t startAddress, std::uint32_t numBytes) override;
  bool WriteFlash(const TBytes& flashMem, std::uint16_t startAddress, bool verify) override;

  std::uint32_t AVRSignatureConnected() const override { return FAVRSignature; }
  std::string LastError() const override { return FLastStk500v2Err; }
  bool PortOpened() const override;
  std::string ProtocolName() const override { return "Stk500v1"; }
  int DeviceID() const { return FDeviceID; }
  const std::string& LastCMDStr() const { return FLastCMDStr; }
  const TBytes& OutBuf() const { return FOutBuf; }
  // The bootloader's version as read at the connect ("major.minor").
  const std::string& SoftwareVersion() const { return FSoftwareVersion; }
  // Flash goes in blocks of this size: the part's page, 128 bytes while the
  // part is unknown.
  int WriteBlockSize() const;

private:
  bool WriteRequest(const TBytes& request);
  bool ReadExact(TBytes& buf, std::size_t count);

  std::string FLastStk500v2Err;
  int FDeviceID = 0;
  std::string FLastCMDStr;
  TBytes FOutBuf;
  TBytes FInBuf;
  std::uint32_t FAVRSignature = 0;
  std::string FSoftwareVersion;
};

} // namespace vornix
