#pragma once

#include <memory>
#include <string>

#include "base/bytes.h"
#include "manager/arduino_boards.h"

namespace vornix {

class TSerialPort;

// What the person chose for one board.
struct TMakeInterfaceRequest {
  int Board = -1; // row of ArduinoBoards(); -1: none chosen
  TInterfaceFirmwareKind Kind = ifk4Way;
  std::string File;     // full path; empty: none listed
  std::string BaudText; // as the baud list shows it
};

// Makes an Arduino board an interface: writes the chosen firmware through
// the board's own bootloader after checking that the board carries the MCU
// its row names. The page and `vornix avr make` run the same steps, texts
// and questions; answers and boxes go through the user contracts.
class TInterfaceMaker {
public:
  TInterfaceMaker();
  ~TInterfaceMaker();
  TInterfaceMaker(const TInterfaceMaker&) = delete;
  TInterfaceMaker& operator=(const TInterfaceMaker&) = delete;

  // The maker's own port, apart from the interface manager's.
  TSerialPort& ComPort() const { return *FComPort; }

  bool MakeInterface(const TMakeInterfaceRequest& request);
  // The last MakeInterface ended because the question was answered No.
  bool Declined() const { return FDeclined; }
  // Connects with the board's protocol, checks the signature and writes the
  // image from address 0; the port is closed again however it ends.
  bool FlashBoard(const TBytes& image, const TArduinoBoard& board);

private:
  // The image of the file, or empty after saying why it cannot be written.
  TBytes LoadImage(const std::string& path, const TArduinoBoard& board);

  std::unique_ptr<TSerialPort> FComPort;
  bool FDeclined = false;
};

} // namespace vornix
