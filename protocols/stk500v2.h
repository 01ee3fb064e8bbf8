#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/bytes.h"
#include "core/vornix_const.h"
#include "protocols/avr_programmer.h"
#include "protocols/keep_alive_timer.h"

namespace vornix {

// Client of the STK500 version 2 protocol as the serial bootloaders of the
// larger Arduino boards speak it: sign-on, the AVR signature, flash written in
// blocks after one address load, verified by reading back, and a heartbeat
// while the link is idle.
class TStk500v2 final : public TAvrProgrammer {
public:
  static constexpr int kKeepAliveIntervalMs = 2000;
  static constexpr int kArduinoBlockSize = 256;

  // Raises "Comport not assigned" without a port. The port is not owned.
  static std::unique_ptr<TStk500v2> NewCreate(TSerialPort* comPort);
  explicit TStk500v2(TSerialPort& comPort);
  ~TStk500v2() override;
  TStk500v2(const TStk500v2&) = delete;
  TStk500v2& operator=(const TStk500v2&) = delete;

  bool Connect() override;
  bool Disconnect() override;
  bool OpenPort(bool showErrors);
  bool ClosePort() override;
  void ResetPortTimeouts();
  bool SignOn(bool showError);
  bool HeartBeat();
  bool ReadSignature();
  bool ReadFlash(TBytes& flashMem, std::uint32_t startAddress, std::uint32_t numBytes) override;
  bool WriteFlash(const TBytes& flashMem, std::uint16_t startAddress, bool verify) override;
  // One exchange of any command (the body starts with the command code).
  bool SendCommand(const TBytes& body);

  // The owner's idle hook (a UI timer, a wait loop): sends the heartbeat when
  // a full period has passed while the link is connected.
  void KeepAliveTick();
  bool KeepAliveRunning() const;

  std::uint32_t AVRSignatureConnected() const override { return FAVRSignature; }
  std::string LastError() const override { return FLastStk500v2Err; }
  bool PortOpened() const override;
  std::string ProtocolName() const override { return "Stk500v2"; }
  bool ArduinoBLMode() const { return FArduinoBLMode; }
  void SetArduinoBLMode(bool on) { FArduinoBLMode = on; }
  TBootloaderStatus Status() const { return FStatus; }
  void SetStatus(TBootloaderStatus value);
  bool Connected() const { return FConnected; }

  std::uint8_t SequenceNumber() const { return SEQENCE_NUMBER; }
  const TBytes& Parameter() const { return FParameter; }
  std::uint8_t AnswerID() const { return FAnswerID; }
  std::uint8_t CMDStatus() const { return FCMD_Status; }
  const TBytes& ProgSignature() const { return FProgSignature; }
  const std::string& LastCMDStr() const { return FLastCMDStr; }
  int ISPParamIndex() const { return FISPParamIxd; }

private:
  bool ReceiveAnswer(std::uint8_t sequence, std::string& detail);
  bool FailReceive(const std::string& detail);
  void LogFrameOut(const TBytes& frame);
  void LogFrameIn(const TBytes& answer, std::int64_t took);
  void StartTimer();
  void StopTimer();
  void DataFlow(bool write, bool on);

  TKeepAliveTimer FKeepAliveTimer;
  mutable std::mutex FCriticalSection;
  std::uint8_t SEQENCE_NUMBER = 0;
  TBytes FParameter;
  std::uint8_t FAnswerID = 0;
  std::uint8_t FCMD_Status = 0;
  TBytes FProgSignature;
  std::uint32_t FAVRSignature = 0;
  std::string FLastCMDStr;
  std::string FLastStk500v2Err;
  int FISPParamIxd = 0;
  std::uint32_t FReadWaitTimeout = 500;
  TBootloaderStatus FStatus = stDisconnected;
  bool FConnected = false;
  bool FArduinoBLMode = false;
};

} // namespace vornix
