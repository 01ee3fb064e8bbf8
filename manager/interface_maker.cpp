/*
 * Turns an Arduino board into an interface by writing a firmware image through the board's own
 * bootloader over the maker's own serial port. MakeInterface checks the request in a fixed order:
 * the port, the board row, the file, and then the person's Yes. Only after that does LoadImage
 * read and size-check the image, the baud rate get set and FlashBoard take over. FlashBoard builds
 * a programmer for the board's protocol on that port, connects, checks the board's signature and
 * writes from address 0, disconnecting on every way out. FDeclined is cleared at each call and set
 * only when the question is answered No.
 */
#include "manager/interface_maker.h"

#include <filesystem>

#include "base/format.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "core/mcu_catalogue.h"
#include "firmware/hex_file.h"
#include "log/message_log.h"
#include "protocols/avr_programmer.h"

namespace vornix {

namespace {

// Only the last part of the path is used, for the texts shown to the person; "dir/fw.hex" gives
// "fw.hex".
std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The baud list's text as a rate; 0 when it is no whole number.
int BaudFromText(const std::string& text) {
  // At most seven digits keeps std::stoi below 10,000,000, so it cannot overflow; a sign, a space
  // or an empty text gives 0.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(text);
}

} // namespace

TInterfaceMaker::TInterfaceMaker() : FComPort(std::make_unique<TSerialPort>()) {}

TInterfaceMaker::~TInterfaceMaker() = default;

TBytes TInterfaceMaker::LoadImage(const std::string& path, const TArduinoBoard& board) {
  // A broken file is shown by the reader, which then ends the action; the
  // port is not open yet.
  TBytes image = LoadHexFileBinary(path);
  // An MCU the catalogue does not list gets a flash size of 0, so any non-empty image is then
  // refused as too large.
  const int mcu = McuIndexByName(board.Mcu);
  const std::int64_t flash = mcu < 0 ? 0 : McuCatalogue()[static_cast<std::size_t>(mcu)].Flash;
  if (image.empty()) {
    ShowError(FormatMsg("\"%s\" holds no image", FileNameOf(path)));
  } else if (static_cast<std::int64_t>(image.size()) > flash) {
    ShowError(FormatMsg("\"%s\" holds %d bytes, more than the %d bytes of flash of the %s", FileNameOf(path), image.size(), flash,
                        NormaliseAvrName(board.Mcu)));
    // Clearing the image turns the too-large case into the empty result the caller treats as
    // failure, after the box has already said why.
    image.clear();
  }
  return image;
}

bool TInterfaceMaker::MakeInterface(const TMakeInterfaceRequest& request) {
  FDeclined = false;
  // A negative index means no port is chosen on the maker's own port.
  if (FComPort->PortIndex() < 0) {
    ShowError("Please select a valid COM port first");
    return false;
  }
  const auto boards = ArduinoBoards();
  if (request.Board < 0 || request.Board >= static_cast<int>(boards.size())) {
    ShowError("Internal Error");
    return false;
  }
  const TArduinoBoard& board = boards[static_cast<std::size_t>(request.Board)];
  // An empty file path for an atmega32u4 board gets its own text; any other board is told that no
  // file was listed for it.
  if (request.File.empty()) {
    if (SameText(board.Mcu, "atmega32u4")) ShowWarning(FormatMsg("Boards with: %s are not supported yet.", board.Mcu));
    else ShowWarning(FormatMsg("No firmware file found for \"%s\"", board.Name));
    return false;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(request.File, error)) {
    ShowError(FormatMsg("The firmware file \"%s\" is no longer there.", request.File));
    return false;
  }
  // The question comes before the image is read, so a No leaves the file unread and the port
  // untouched.
  if (!AskYesNo(FormatMsg("Flash \"Arduino\\n\\n\"%s\" at %s with:\\n\\n%s?", board.Name, FComPort->Port(),
                          FileNameOf(request.File)))) {
    FDeclined = true;
    return false;
  }
  const TBytes image = LoadImage(request.File, board);
  if (image.empty()) return false;
  const int baud = BaudFromText(request.BaudText);
  if (baud <= 0) {
    ShowError(FormatMsg("\"%s\" is no baud rate", request.BaudText));
    return false;
  }
  // The rate is set only once every check has passed, just before the flash.
  FComPort->SetBaudrate(baud);
  if (!FlashBoard(image, board)) {
    ShowError("Arduino flash FAILED!");
    return false;
  }
  ShowInfo(FormatMsg("%s\\n\\n%s", "Arduino flashed sucsessfully.",
                     request.Kind == ifk4Way ? "Please select \"Vornix32 Bootloader (4way-if)\" Interface."
                                             : "Please select \"Vornix32 Bootloader (USB/Com)\" Interface."));
  return true;
}

bool TInterfaceMaker::FlashBoard(const TBytes& image, const TArduinoBoard& board) {
  // The factory returns null for a protocol it does not handle, which ends in the "flash FAILED"
  // box of MakeInterface.
  std::unique_ptr<TAvrProgrammer> programmer = CreateAvrProgrammer(board.Protocol, FComPort.get());
  if (!programmer) return false;
  const bool logged = LogIsOn();
  if (logged) {
    LogLine(FormatMsg("Flashing Arduino with %s:", programmer->ProtocolName()));
    LogIndent();
  }
  // A box that ends the action on the way must not leave the port open.
  struct TDisconnect {
    TAvrProgrammer& Programmer;
    bool Logged;
    // This runs on every return below and on a throw, so the programmer is disconnected and the
    // log indent is undone exactly once.
    ~TDisconnect() {
      Programmer.Disconnect();
      if (Logged) LogOutdent();
    }
  } disconnect{*programmer, logged};
  if (!programmer->Connect()) return false;
  if (!CheckAvrBoardSignature(*programmer, board.Name, board.Mcu)) return false;
  return programmer->WriteFlash(image, 0, true);
}

} // namespace vornix
