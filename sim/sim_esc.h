#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim/device_schedule.h"
#include "sim/sim_device.h"

namespace vornix {

// What a simulated ESC can be told to do wrong.
enum class TSimEscFault {
  None,
  NoAnswer,         // hears every command after the boot sign but answers none
  WrongCrc,         // data answers carry a wrong CRC
  ShortAnswer,      // data answers lose all but their last three bytes
  SplitAnswer,      // data answers come in two halves, the second 400 ms late
  VerifyFailsOnce,  // the next flash verify reports ERROR_VERIFY
  ProgramFailsOnce, // the next program command reports ERROR_PROG and writes nothing
  ProgramFails,     // every program command reports ERROR_PROG and writes nothing (worn flash)
  WeakCellOnce,     // the next program of the application acknowledges, but one of its bytes stays erased
  Silence,          // answers nothing at all, not even the boot sign
  Unplug,           // vanishes from the line (see TSimEsc::SetUnplugAfter)
  SlowFlash,        // erases, programs and verifies slower than the host waits for them
};

// Parses "no-answer", "wrong-crc", ... ; false for an unknown name.
bool SimEscFaultFromName(const std::string& name, TSimEscFault& fault);
// Every fault's name, "none" first.
std::vector<std::string> SimEscFaultNames();

// How long the ESC's flash takes, in microseconds. The defaults are a small
// 32-bit part's (a page erase of about 20 ms, about 26 us a byte to
// program) and sit well inside the host's answer windows: 3.5 s for an
// erase command (which may erase the whole application), 250 ms for a
// program or verify command of up to 1 KiB.
struct TSimEscTiming {
  std::int64_t ErasePageUs = 20000;
  std::int64_t ProgramUs = 500; // each program command, besides its bytes
  std::int64_t ProgramByteUs = 26;
  std::int64_t VerifyUs = 100;
  std::int64_t VerifyByteUs = 1;

  // Every erase, program and verify answers after the host stopped waiting:
  // one page erase alone outlasts the erase window.
  static TSimEscTiming Slow() { return {3600000, 400000, 26, 400000, 1}; }
};

struct TSimEscConfig {
  std::uint16_t McuId = 0x3306;     // a 32 KiB part with 1 KiB pages
  std::uint8_t BootloaderRev = 102; // the fourth byte of the information text
  std::uint8_t BootloaderVersion = 1;
  bool OneWire = true; // the host hears every byte it sends (the line gives it back)
  // The layout with a current sensor (kCurrentSenseLayout): its settings hold
  // current protection and the current-sense calibration.
  bool CurrentSense = false;
};

// One operation the ESC carried out (or refused), in the order it came.
struct TSimEscOp {
  std::string Op; // "bootsign", "run", "keepalive", "erase", "program", "verify", "read", "unplug"
  std::uint32_t Address = 0;
  std::uint32_t Length = 0;
  std::uint8_t Ack = 0; // what the ESC answered (0 when it kept quiet)
};

// The simulated ESC's options that the devices carrying ESCs share: an MCU
// by its hexadecimal identifier and a bootloader revision. False with a
// reason for a bad value.
bool ParseSimEscMcu(const std::string& value, std::uint16_t& mcuId, std::string& error);
bool ParseSimEscBootloaderRev(const std::string& value, std::uint8_t& rev, std::string& error);

// The bootloader of one 32-bit ESC: flash with a bootloader area that is
// never written, a settings page made with the settings codec, the command
// set with its answers and error acknowledges, and a journal. Erasing,
// programming and verifying take the flash's time; while it works the ESC
// hears nothing, and its acknowledge comes when the work is done.
class TSimEsc final : public TSimDevice {
public:
  static constexpr std::uint32_t kBootloaderEnd = 0x2000;
  static constexpr int kSplitDelayMs = 400;
  // A line quiet this long ends a command of four zero bytes (a restart).
  static constexpr int kQuietMs = 5;
  // Where a read shows the running firmware's status memory instead of
  // flash, and what it holds: the input protocol (byte 3) and the good and
  // bad input frame counters (bytes 4..7, 8..11, little-endian).
  static constexpr std::uint32_t kStatusWindow32k = 0xEB00;
  static constexpr std::uint32_t kStatusWindow64k = 0xFA00;
  static constexpr std::uint32_t kStatusBytes = 16;
  static constexpr std::uint8_t kStatusInputProtocol = 5; // DShot
  static constexpr std::uint32_t kStatusGoodFrames = 120000;
  static constexpr std::uint32_t kStatusBadFrames = 3;

  explicit TSimEsc(TSimEscConfig config = {});

  std::string Kind() const override { return "esc"; }
  std::string Description() const override { return "Simulated ESC bootloader"; }
  void Attach() override;
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override;
  void Tick(std::int64_t nowMs, TBytes& out) override;
  std::int64_t NextTickMs() const override;
  bool Vanished() const override;
  bool HalfDuplex() const override { return Config().OneWire; }

  // Options of the command line: "mcu" (hex identifier), "rev", "wires" (1
  // or 2), "current-sense" (no value), "fault" (a fault name),
  // "unplug-after" (the unplug fault after that many commands). False with a
  // reason for a bad value.
  bool ApplyOption(const std::string& name, const std::string& value, std::string& error);

  TSimEscConfig Config() const;
  std::uint32_t FlashSize() const { return FFlashSize; }
  std::uint32_t PageSize() const { return FPageSize; }
  std::uint32_t SettingsAddress() const { return FSettingsAddress; }
  // Programming takes whole units of the flash: half-words, or double words
  // on the parts with 2 KiB pages.
  std::uint32_t ProgramUnit() const { return FPageSize >= 2048 ? 8 : 2; }
  // Time spent erasing, programming and verifying since the ESC was made.
  std::int64_t WorkedMs() const;
  void SetTiming(const TSimEscTiming& timing);
  TBytes Flash() const;
  void SetFlash(std::uint32_t address, const TBytes& bytes);
  bool BootloaderAreaIntact() const;
  std::vector<TSimEscOp> Journal() const;
  void ClearJournal();
  void SetFault(TSimEscFault fault);
  TSimEscFault Fault() const;
  // With the unplug fault the ESC vanishes when a command arrives after it
  // has answered that many; below zero, at the first erase or program
  // command, before carrying it out.
  void SetUnplugAfter(int commands);
  bool Woken() const;

  // The layouts the simulated ESC can be: without sensors, and with a
  // current sensor whose capability byte is also its default current limit
  // in amperes.
  static constexpr const char* kLayout = "VX_SIM_ESC";
  // The firmware it comes with (32.7).
  static constexpr int kFirmwareRev = 3270;
  static constexpr const char* kCurrentSenseLayout = "VX_SIM_ESC_CS";
  static constexpr std::uint8_t kCurrentSenseCapable = 40;

  // A settings section for the MCU as the firmware leaves it in flash:
  // encoded by the settings codec and enciphered for the MCU.
  static TBytes DefaultSettingsSection(std::uint16_t mcuId, const std::string& name = "SimESC", bool currentSense = false);
  static std::uint8_t BootAreaByte(std::uint32_t address) { return static_cast<std::uint8_t>(address * 7 + 0x5A); }
  std::uint32_t StatusWindow() const;
  static TBytes StatusMemory();

private:
  void Configure(const TSimEscConfig& config);
  void Process(std::int64_t nowMs, TBytes& out);
  bool RestartPending() const;
  void BootSign(TBytes& out);
  bool VanishesAt(std::uint8_t cmd);
  void Command(std::uint8_t cmd, std::uint8_t param, bool crcOk, std::int64_t nowMs, TBytes& out);
  void Reply(TBytes& out, std::uint8_t ack);
  void DataReply(TBytes& out, const TBytes& data, std::int64_t nowMs);
  void Log(const std::string& op, std::uint32_t address, std::uint32_t length, std::uint8_t ack);
  void EraseRange(std::uint32_t from, std::uint32_t to);
  TSimEscTiming Timing() const;
  // Work that ends with an acknowledge (none when the ESC is told to keep quiet).
  void Work(std::int64_t nowMs, std::int64_t durationUs, std::uint8_t ack);

  mutable std::mutex FLock;
  TSimEscConfig FConfig;
  TSimEscTiming FTiming;
  std::uint32_t FFlashSize = 0, FPageSize = 0, FSettingsAddress = 0;
  TBytes FFlash;
  TBytes FRx;
  std::int64_t FLastRxMs = 0;
  std::size_t FExpectData = 0; // data bytes of a SET_BUFFER still to come
  bool FWoken = false;
  std::uint32_t FAddress = 0;
  TBytes FBuffer;
  TSimEscFault FFault = TSimEscFault::None;
  int FUnplugAfter = -1;
  int FCommandsHeard = 0;
  bool FVanished = false;
  std::vector<TSimEscOp> FJournal;
  TDeviceSchedule FSchedule;
};

} // namespace vornix
