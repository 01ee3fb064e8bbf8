#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "core/mcu_info.h"
#include "protocols/device_operations.h"

namespace vornix {

class TSerialPort;

// What the interface maker needs of a programmer that writes an Arduino
// board's flash through the board's own serial bootloader; the STK500
// version 1 and version 2 clients offer the same.
class TAvrProgrammer {
public:
  virtual ~TAvrProgrammer() = default;

  virtual bool Connect() = 0;
  virtual bool Disconnect() = 0;
  // numBytes 0: up to the end of the part's flash.
  virtual bool ReadFlash(TBytes& flashMem, std::uint32_t startAddress, std::uint32_t numBytes) = 0;
  virtual bool WriteFlash(const TBytes& flashMem, std::uint16_t startAddress, bool verify) = 0;

  // The three signature bytes, the first in bits 16..23; 0 when none.
  virtual std::uint32_t AVRSignatureConnected() const = 0;
  virtual std::string LastError() const = 0;
  virtual bool PortOpened() const = 0;
  virtual std::string ProtocolName() const = 0;

  // The MCU catalogue's row for the connected part ("Unknown", all sizes 0,
  // when none matches).
  const TMCUInfo& ConnectedMcu() const;
  std::string AVRDeviceName() const { return std::string(ConnectedMcu().DeviceName); }
  std::int32_t FlashSize() const { return ConnectedMcu().Flash; }
  std::int32_t FlashPageSize() const { return ConnectedMcu().Page; }
  std::int32_t EEPromSize() const { return ConnectedMcu().EEPROM; }
  std::int32_t FlashSizeForApp() const { return FlashSize() - 1024; }

  TSerialPort& ComPort() const { return FComPort; }
  std::string Port() const;
  // A different value closes an open port first.
  void SetPort(const std::string& name);
  int Baudrate() const;
  void SetBaudrate(int baud);

  TDeviceDataFlow OnDeviceDataFlow;
  TInterfaceConnectionLostEvent OnInterfaceConnectionLost;

protected:
  explicit TAvrProgrammer(TSerialPort& comPort) : FComPort(comPort) {}
  virtual bool ClosePort() = 0;
  // The clock of the open channel (virtual on a simulated line).
  std::int64_t NowMs() const;
  void SleepMs(int ms);

  TSerialPort& FComPort;
};

// The catalogue row of a signature: the first whose identifier equals its low
// 16 bits, row 0 ("Unknown") when none.
const TMCUInfo& AvrCatalogueRow(std::uint32_t signature);

// The programmer for an Arduino board's protocol: 0 = STK500 version 1,
// 1 = version 2 (in Arduino-bootloader mode); null for any other.
std::unique_ptr<TAvrProgrammer> CreateAvrProgrammer(int protocol, TSerialPort* comPort);

// Whether the connected part is the one the board should carry (the MCU's
// short name, "m328p"); shows the mismatch message when not. boardName is the
// board as the user chose it.
bool CheckAvrBoardSignature(const TAvrProgrammer& programmer, const std::string& boardName, const std::string& mcuName);

} // namespace vornix
