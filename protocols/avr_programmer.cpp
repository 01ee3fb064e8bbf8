/*
 * Shared parts of the serial AVR programmers: catalogue lookups by signature, and port and baud
 * setters that close an open port before a change. It also has a clock and sleep that follow the
 * channel's time whenever a channel exists, and a factory that picks the STK500 client by protocol
 * number.
 */
#include "protocols/avr_programmer.h"

#include <chrono>
#include <thread>

#include "base/format.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "core/mcu_catalogue.h"
#include "protocols/stk500v1.h"
#include "protocols/stk500v2.h"

namespace vornix {

const TMCUInfo& AvrCatalogueRow(std::uint32_t signature) {
  const auto catalogue = McuCatalogue();
  // Only the low 16 bits are looked up: signature 0x123456 searches for identifier 0x3456.
  const int index = McuIndexById(static_cast<std::uint16_t>(signature & 0xFFFF));
  return catalogue[index < 0 ? 0 : static_cast<std::size_t>(index)];
}

const TMCUInfo& TAvrProgrammer::ConnectedMcu() const { return AvrCatalogueRow(AVRSignatureConnected()); }

std::string TAvrProgrammer::Port() const { return FComPort.Port(); }

void TAvrProgrammer::SetPort(const std::string& name) {
  if (name == FComPort.Port()) return;
  // The port closes only when the value really changes, so setting the same port or baud twice
  // keeps an open connection.
  if (PortOpened()) ClosePort();
  FComPort.SetPort(name);
}

int TAvrProgrammer::Baudrate() const { return FComPort.Baudrate(); }

void TAvrProgrammer::SetBaudrate(int baud) {
  if (baud == FComPort.Baudrate()) return;
  if (PortOpened()) ClosePort();
  FComPort.SetBaudrate(baud);
}

std::int64_t TAvrProgrammer::NowMs() const {
  if (const TByteChannel* channel = FComPort.Channel()) return channel->NowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TAvrProgrammer::SleepMs(int ms) {
  if (ms <= 0) return;
  if (TByteChannel* channel = FComPort.Channel()) SleepOnChannel(*channel, ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::unique_ptr<TAvrProgrammer> CreateAvrProgrammer(int protocol, TSerialPort* comPort) {
  switch (protocol) {
  case 0:
    // The interface name is set on the port before the client is created, and a null port is
    // passed on as it is.
    if (comPort) comPort->SetParentInterfaceName("Stk500v1");
    return TStk500v1::NewCreate(comPort);
  case 1: {
    if (comPort) comPort->SetParentInterfaceName("Stk500v2");
    auto programmer = TStk500v2::NewCreate(comPort);
    // Version 2 is always switched to Arduino-bootloader mode here.
    programmer->SetArduinoBLMode(true);
    return programmer;
  }
  default: return nullptr;
  }
}

bool CheckAvrBoardSignature(const TAvrProgrammer& programmer, const std::string& boardName, const std::string& mcuName) {
  if (McuIdByName(mcuName) == programmer.AVRSignatureConnected()) return true;
  ShowError(FormatMsg("\"Arduino %s\" should have a %s MCU on board.\\nFound instead: %s. Please check the settings!", boardName,
                      NormaliseAvrName(mcuName), programmer.AVRDeviceName()));
  return false;
}

} // namespace vornix
