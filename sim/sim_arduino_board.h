#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim/device_schedule.h"
#include "sim/sim_device.h"

namespace vornix {

// What a simulated Arduino board can be told to do wrong.
enum class TSimBoardFault {
  None,
  Locked,        // lock bits keep the bootloader from writing: pages stay as they are
  WrongSequence, // version 2: answers carry the next sequence number
  BadChecksum,   // version 2: answers carry a wrong checksum
  Unplug,        // vanishes from the line (see SetUnplugAfter)
};

// Parses "none", "locked", "wrong-sequence", "bad-checksum", "unplug"; false
// for an unknown name.
bool SimBoardFaultFromName(const std::string& name, TSimBoardFault& fault);
// Every name SimBoardFaultFromName takes, "none" first (a board of one
// version may refuse some).
std::vector<std::string> SimBoardFaultNames();

// One thing the board's bootloader did, in the order it came.
struct TSimBoardOp {
  std::string Op; // "reset", "sync", "sign-on", "enter", "leave", "load", "program", "erase", "read", "signature", "hang", ...
  std::uint32_t Address = 0;
  std::uint32_t Length = 0;
};

// An AVR board with a serial bootloader in its boot section: flash and
// signature of the part from the MCU catalogue, the flash's own rules (a page
// is erased whole, programming only clears bits, the boot section is never
// written), the time a page takes, the baud rate the bootloader listens at,
// and faults. The two STK500 versions build on it.
class TSimArduinoBoard : public TSimDevice {
public:
  // Page erase and page write times of the AVR parts' flash.
  static constexpr int kPageEraseMs = 4;
  static constexpr int kPageWriteMs = 4;
  // Bytes the UART holds while the bootloader is busy programming; more are lost.
  static constexpr std::size_t kUartBuffer = 2;

  // Opening the port resets the board, as the DTR line does on the real ones.
  void Attach() override;
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override;
  void Tick(std::int64_t nowMs, TBytes& out) override;
  std::int64_t NextTickMs() const override;
  void SetBaudrate(int baud) override;
  void SetLines(bool dtr, bool rts) override;
  bool Vanished() const override;

  // Options of the command line: "mcu" (an AVR part by name, "m328p" or
  // "ATmega328P"), "fault" (a fault name), "bad-cell" (a flash address whose
  // byte reads back with its lowest bit inverted), "unplug-after" (the unplug
  // fault after that many commands). False with a reason for a bad value.
  bool ApplyOption(const std::string& name, const std::string& value, std::string& error);

  std::string McuName() const;
  std::uint32_t Signature() const;
  std::uint32_t FlashSize() const;
  std::uint32_t PageSize() const;
  // Where the bootloader's own section starts; nothing from there on is written.
  std::uint32_t BootStart() const;
  // The rate the bootloader listens at; a host at another rate is not heard.
  int BootloaderBaud() const;
  void SetBootloaderBaud(int baud);
  TBytes Flash() const;
  void SetFlash(std::uint32_t address, const TBytes& bytes);
  std::vector<TSimBoardOp> Journal() const;
  void ClearJournal();
  void SetFault(TSimBoardFault fault);
  TSimBoardFault Fault() const;
  void SetBadCell(int address);
  // With the unplug fault the board vanishes when a command arrives after it
  // has carried out that many.
  void SetUnplugAfter(int commands);
  // Stuck in its bootloader (an odd byte count) until the next reset.
  bool Hung() const;

protected:
  TSimArduinoBoard(std::string mcu, std::uint32_t bootSize);

  // Takes the commands complete in FRx and answers them.
  virtual void Process(std::int64_t nowMs, TBytes& out) = 0;
  // The bootloader starts afresh.
  virtual void Restart() = 0;
  virtual bool Supports(TSimBoardFault fault) const = 0;

  // Answers now, or after busyMs of device time during which the board
  // hears nothing but what the UART holds.
  void Answer(TBytes& out, const TBytes& bytes, std::int64_t nowMs, int busyMs = 0);
  void Log(const std::string& op, std::uint32_t address = 0, std::uint32_t length = 0);
  // A command arrived; false once the unplug fault has taken the board.
  bool CountCommand();
  void Hang();
  void ErasePage(std::uint32_t address);
  // Fills the page buffer from address on (wrapping inside the page, as the
  // hardware does) and writes it into the page that holds address.
  void ProgramPage(std::uint32_t address, const TBytes& data);
  TBytes ReadFlash(std::uint32_t address, std::size_t count) const;
  std::uint32_t AppEnd() const { return FBootStart; }
  std::uint32_t PageBytes() const { return FPageSize; }
  std::uint32_t SignatureNow() const { return FSignature; }
  // Neither hung, gone nor busy programming: the next command may be taken.
  bool CanProcess(std::int64_t nowMs) const { return !FHung && !FVanished && !FSchedule.Busy(nowMs); }

  mutable std::mutex FLock;
  TBytes FRx;
  TSimBoardFault FFault = TSimBoardFault::None;

private:
  void Configure(const std::string& mcu);
  void ResetBoard();

  std::string FMcu;
  std::uint32_t FSignature = 0;
  std::uint32_t FFlashSize = 0, FPageSize = 0, FBootSize = 0, FBootStart = 0;
  TBytes FFlash;
  int FBaud = 115200;
  int FHostBaud = 0;
  bool FDTR = true, FRTS = true;
  int FBadCell = -1;
  int FUnplugAfter = -1;
  int FCommands = 0;
  bool FVanished = false;
  bool FHung = false;
  // Page work, and the answers held back until it is done.
  TDeviceSchedule FSchedule;
  std::size_t FHeardWhileBusy = 0;
  std::vector<TSimBoardOp> FJournal;
};

} // namespace vornix
