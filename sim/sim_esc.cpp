/*
 * Plays the bootloader of one 32-bit ESC on a simulated serial line. Receive appends the host's
 * bytes to FRx, and Process splits them into boot signs, restart zeros, command frames and
 * SET_BUFFER data frames, passing each command to Command. Command checks addresses against the
 * bootloader area and flash size, changes FFlash, journals the step with Log, and answers either
 * at once through Reply and DataReply or, for erase, program and verify, through FSchedule once
 * the flash's time has passed. Tick releases due answers and finishes a restart of four zeros.
 * Receive, Tick and ApplyOption hold FLock while the private helpers run, and the active fault
 * alters answers at each stage.
 */
#include "sim/sim_esc.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "core/demo_firmware.h"
#include "core/mcu_info.h"
#include "core/vornix.h"
#include "protocols/bootloader.h"
#include "protocols/setup_section.h"

namespace vornix {

namespace {

// Largest data frame a SET_BUFFER may announce; a length of zero or above this gets ERROR_BOUNDS
// instead of arming a data frame.
constexpr std::size_t kMaxBuffer = 1024;

// Text padded with fill up to size, or cut to size when longer: Tag("ab", 4, ' ') gives "ab  ".
TBytes Tag(const std::string& text, std::size_t size, std::uint8_t fill) {
  TBytes out = TextToBytes(text);
  out.resize(size, fill);
  return out;
}

// This order is the order SimEscFaultNames lists and the order the unknown-fault message shows.
const std::pair<const char*, TSimEscFault> kFaultNames[] = {
    {"none", TSimEscFault::None},
    {"no-answer", TSimEscFault::NoAnswer},
    {"wrong-crc", TSimEscFault::WrongCrc},
    {"short-answer", TSimEscFault::ShortAnswer},
    {"split-answer", TSimEscFault::SplitAnswer},
    {"verify-fails-once", TSimEscFault::VerifyFailsOnce},
    {"program-fails-once", TSimEscFault::ProgramFailsOnce},
    {"program-fails", TSimEscFault::ProgramFails},
    {"weak-cell-once", TSimEscFault::WeakCellOnce},
    {"silence", TSimEscFault::Silence},
    {"unplug", TSimEscFault::Unplug},
    {"slow-flash", TSimEscFault::SlowFlash},
};

// Rounds up so work never ends before its duration: 20000 us gives 20 ms, 20001 us gives 21 ms, 1
// us gives 1 ms.
std::int64_t CeilMs(std::int64_t us) { return (us + 999) / 1000; }

} // namespace

std::vector<std::string> SimEscFaultNames() {
  std::vector<std::string> names;
  for (const auto& entry : kFaultNames) names.emplace_back(entry.first);
  return names;
}

// A linear search of kFaultNames; on false, fault is left as it was.
bool SimEscFaultFromName(const std::string& name, TSimEscFault& fault) {
  for (const auto& [text, value] : kFaultNames)
    if (name == text) {
      fault = value;
      return true;
    }
  return false;
}

// Only the revision, the layout and MCU tags and the name are set in a seed of 0xFF bytes;
// decoding and re-encoding turn that into a full section.
TBytes TSimEsc::DefaultSettingsSection(std::uint16_t mcuId, const std::string& name, bool currentSense) {
  // A section with only the identifying fields set; the codec fills in the
  // defaults of every parameter when it decodes it and writes them back out.
  TBytes seed(SetupSectionSize, 0xFF);
  // kFirmwareRev 3270 splits into bytes 32 and 70.
  seed[0] = static_cast<std::uint8_t>(kFirmwareRev / 100);
  seed[1] = static_cast<std::uint8_t>(kFirmwareRev % 100);
  seed[2] = 44;
  if (currentSense) seed[ParameterOffset(Eep_Hw_Current_Sense_Capable_ID)] = kCurrentSenseCapable;
  // The layout goes between '#' marks padded with spaces to 32 bytes, while the MCU tag below is
  // padded with 0xFF; they land at offsets 64 and 96 of the section.
  const TBytes layout = Tag(std::string("#") + (currentSense ? kCurrentSenseLayout : kLayout) + "#", 32, ' ');
  const TBytes mcu = Tag("#Vornix_32*" + Mcu32Name(mcuId) + "#", 32, 0xFF);
  const TBytes escName = Tag(name, 16, ' ');
  std::copy(layout.begin(), layout.end(), seed.begin() + 64);
  std::copy(mcu.begin(), mcu.end(), seed.begin() + 96);
  std::copy(escName.begin(), escName.end(), seed.begin() + kSetupNameOffset);
  TVornix settings;
  settings.ReadSetupFromBinString(seed);
  return EncodeSetupSectionForFlash(settings, mcuId);
}

TSimEsc::TSimEsc(TSimEscConfig config) { Configure(config); }

// Rebuilds the flash from scratch, so anything programmed or set with SetFlash is lost; fault,
// journal, address and buffer are left as they were.
void TSimEsc::Configure(const TSimEscConfig& config) {
  FConfig = config;
  // An MCU outside the 32-bit table (an 8-bit part) gets a plain 32 KiB
  // flash without settings: it is refused at the connect anyway.
  const bool known = FindMcu32IndexOrNone(config.McuId) >= 0;
  FFlashSize = known ? static_cast<std::uint32_t>(Mcu32FlashSize(config.McuId)) : 32768;
  FPageSize = known ? static_cast<std::uint32_t>(Mcu32PageSize(config.McuId)) : 1024;
  // Only a 64 KiB flash asks for the other settings page address.
  FSettingsAddress = SettingsPageAddress(FFlashSize == 65536);
  FFlash.assign(FFlashSize, 0xFF);
  // The bootloader area holds the BootAreaByte pattern, which BootloaderAreaIntact compares
  // against later.
  for (std::uint32_t a = 0; a < kBootloaderEnd; ++a) FFlash[a] = BootAreaByte(a);
  // An unknown MCU keeps an empty application region and no settings section.
  if (!known) return;
  const TBytes section = DefaultSettingsSection(config.McuId, "SimESC", config.CurrentSense);
  std::copy(section.begin(), section.end(), FFlash.begin() + FSettingsAddress);
  // The firmware its settings name, as a flash of that revision would have
  // left it.
  const TBytes code = DemoFirmwareCode(kFirmwareRev);
  std::copy(code.begin(), code.end(), FFlash.begin() + kDemoFirmwareCodeAddress);
}

// Accepts an optional 0x prefix and one to four hex digits of a nonzero identifier found in the
// 32-bit table: "0x3306" gives 0x3306, while "12345" has five digits and is refused.
bool ParseSimEscMcu(const std::string& value, std::uint16_t& mcuId, std::string& error) {
  const std::string digits = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0 ? value.substr(2) : value;
  const bool hex = !digits.empty() && digits.size() <= 4 &&
                   std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  const int id = hex ? HexToIntDef(digits) : -1;
  if (id <= 0 || id > 0xFFFF || FindMcu32IndexOrNone(static_cast<std::uint16_t>(id)) < 0) {
    error = "unknown 32-bit MCU \"" + value + "\"";
    return false;
  }
  mcuId = static_cast<std::uint16_t>(id);
  return true;
}

bool ParseSimEscBootloaderRev(const std::string& value, std::uint8_t& rev, std::string& error) {
  const int number = StrToIntIfDigits(value, -1);
  // The range also keeps the value within a byte.
  if (number < 50 || number > 255) {
    error = "bootloader revision must be 50..255";
    return false;
  }
  rev = static_cast<std::uint8_t>(number);
  return true;
}

// Works on a copy of the configuration: mcu, rev, wires and current-sense rebuild the ESC through
// Configure, which also resets its flash, while fault and unplug-after return early and leave
// flash alone. A refused value changes nothing.
bool TSimEsc::ApplyOption(const std::string& name, const std::string& value, std::string& error) {
  std::lock_guard lock(FLock);
  TSimEscConfig config = FConfig;
  if (name == "mcu") {
    if (!ParseSimEscMcu(value, config.McuId, error)) return false;
  } else if (name == "rev") {
    if (!ParseSimEscBootloaderRev(value, config.BootloaderRev, error)) return false;
  } else if (name == "wires") {
    if (value != "1" && value != "2") {
      error = "wires must be 1 or 2";
      return false;
    }
    config.OneWire = value == "1";
  } else if (name == "current-sense") {
    // The value is ignored; this option can only turn current sensing on.
    config.CurrentSense = true;
  } else if (name == "fault") {
    if (!SimEscFaultFromName(value, FFault)) {
      std::string names;
      // Joins the fault names with ", " for the message.
      for (const auto& n : SimEscFaultNames()) names += (names.empty() ? "" : ", ") + n;
      error = "unknown fault \"" + value + "\" (" + names + ")";
      return false;
    }
    FCommandsHeard = 0;
    return true;
  } else if (name == "unplug-after") {
    const int commands = StrToIntIfDigits(value, -1);
    if (commands < 0) {
      error = "unplug-after needs a number of commands";
      return false;
    }
    // Sets the unplug fault too; a count of 0 makes the very next command heard after the boot
    // sign the one that unplugs.
    FFault = TSimEscFault::Unplug;
    FUnplugAfter = commands;
    FCommandsHeard = 0;
    return true;
  } else {
    error = "unknown option \"" + name + "\"";
    return false;
  }
  Configure(config);
  return true;
}

TSimEscConfig TSimEsc::Config() const {
  std::lock_guard lock(FLock);
  return FConfig;
}

TBytes TSimEsc::Flash() const {
  std::lock_guard lock(FLock);
  return FFlash;
}

void TSimEsc::SetFlash(std::uint32_t address, const TBytes& bytes) {
  std::lock_guard lock(FLock);
  // Bytes past the end of flash are dropped; unlike erase and program, this writes the bootloader
  // area as well.
  for (std::size_t i = 0; i < bytes.size() && address + i < FFlash.size(); ++i) FFlash[address + i] = bytes[i];
}

bool TSimEsc::BootloaderAreaIntact() const {
  std::lock_guard lock(FLock);
  for (std::uint32_t a = 0; a < kBootloaderEnd; ++a)
    if (FFlash[a] != BootAreaByte(a)) return false;
  return true;
}

std::vector<TSimEscOp> TSimEsc::Journal() const {
  std::lock_guard lock(FLock);
  return FJournal;
}

void TSimEsc::ClearJournal() {
  std::lock_guard lock(FLock);
  FJournal.clear();
}

void TSimEsc::SetFault(TSimEscFault fault) {
  std::lock_guard lock(FLock);
  FFault = fault;
  // Restarting the count makes an unplug-after count start from here.
  FCommandsHeard = 0;
}

void TSimEsc::SetUnplugAfter(int commands) {
  std::lock_guard lock(FLock);
  FUnplugAfter = commands;
  FCommandsHeard = 0;
}

bool TSimEsc::Vanished() const {
  std::lock_guard lock(FLock);
  return FVanished;
}

std::int64_t TSimEsc::WorkedMs() const {
  std::lock_guard lock(FLock);
  return FSchedule.WorkedMs();
}

void TSimEsc::SetTiming(const TSimEscTiming& timing) {
  std::lock_guard lock(FLock);
  FTiming = timing;
}

// SlowFlash replaces the set timing without overwriting FTiming, so clearing the fault brings the
// set timing back; called with FLock already held.
TSimEscTiming TSimEsc::Timing() const { return FFault == TSimEscFault::SlowFlash ? TSimEscTiming::Slow() : FTiming; }

void TSimEsc::Work(std::int64_t nowMs, std::int64_t durationUs, std::uint8_t ack) {
  const bool quiet = FFault == TSimEscFault::NoAnswer || FFault == TSimEscFault::Silence;
  // Under NoAnswer or Silence the work is still scheduled for its duration, but with no bytes to
  // say at its end.
  FSchedule.Work(nowMs, CeilMs(durationUs), quiet ? TBytes{} : TBytes{ack});
}

bool TSimEsc::VanishesAt(std::uint8_t cmd) {
  // heard is the number of commands before this one; with FUnplugAfter 2 the first two are
  // answered and the third vanishes. The count grows under any fault, and once set FVanished stays
  // set.
  const int heard = FCommandsHeard++;
  if (FFault != TSimEscFault::Unplug) return false;
  if (FUnplugAfter >= 0 ? heard >= FUnplugAfter : cmd == CMD_ERASE_FLASH || cmd == CMD_PROG_FLASH) FVanished = true;
  return FVanished;
}

TSimEscFault TSimEsc::Fault() const {
  std::lock_guard lock(FLock);
  return FFault;
}

bool TSimEsc::Woken() const {
  std::lock_guard lock(FLock);
  return FWoken;
}

// Drops half-received input, a pending data frame and scheduled answers; FWoken, FAddress, FBuffer
// and flash survive a reopened line.
void TSimEsc::Attach() {
  std::lock_guard lock(FLock);
  FRx.clear();
  FExpectData = 0;
  FSchedule.Clear();
}

void TSimEsc::Log(const std::string& op, std::uint32_t address, std::uint32_t length, std::uint8_t ack) {
  // A device served for hours logs a keep-alive every second: keep the
  // newest entries only, far more than any test or session looks at.
  constexpr std::size_t kJournalLimit = 100000;
  // When the journal reaches 100000 entries the oldest 50000 go before the new one is added.
  if (FJournal.size() >= kJournalLimit) FJournal.erase(FJournal.begin(), FJournal.begin() + kJournalLimit / 2);
  FJournal.push_back({op, address, length, ack});
}

void TSimEsc::Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) {
  std::lock_guard lock(FLock);
  if (FVanished) return;
  // Erasing or programming, the ESC attends to nothing else: what comes
  // meanwhile is not heard.
  if (FSchedule.Busy(nowMs)) return;
  AppendBytes(FRx, data);
  // The restart check in Tick and NextTickMs measures quiet from this time.
  FLastRxMs = nowMs;
  Process(nowMs, out);
}

void TSimEsc::Tick(std::int64_t nowMs, TBytes& out) {
  std::lock_guard lock(FLock);
  if (FVanished) return;
  FSchedule.TakeDue(nowMs, out);
  // With four zeros received at 100 ms and kQuietMs 5, the restart runs at the first tick at or
  // after 105 ms.
  if (RestartPending() && nowMs - FLastRxMs >= kQuietMs) {
    FRx.clear();
    Command(CMD_RUN, 0, true, nowMs, out);
  }
}

bool TSimEsc::RestartPending() const {
  // Four zero bytes alone are the restart command; followed by more zeros
  // they begin a boot sign. A quiet line tells the two apart.
  return FExpectData == 0 && FRx.size() == 4 && std::all_of(FRx.begin(), FRx.end(), [](std::uint8_t b) { return b == 0; });
}

std::int64_t TSimEsc::NextTickMs() const {
  std::lock_guard lock(FLock);
  if (FVanished) return kSimNever;
  // The earlier of the next scheduled answer and the moment a pending restart falls due.
  return std::min(FSchedule.NextDueMs(), RestartPending() ? FLastRxMs + kQuietMs : kSimNever);
}

void TSimEsc::Process(std::int64_t nowMs, TBytes& out) {
  // Consumes FRx frame by frame; an incomplete frame returns and waits for the rest to arrive with
  // a later Receive.
  while (!FRx.empty()) {
    // What follows a command that set the ESC to work came while it worked.
    if (FSchedule.Busy(nowMs)) {
      FRx.clear();
      return;
    }
    if (FExpectData > 0) {
      // A data frame is the announced bytes plus a little-endian CRC: a 256-byte buffer waits for
      // 258 bytes.
      if (FRx.size() < FExpectData + 2) return;
      const TBytes data(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(FExpectData));
      const std::uint16_t crc = static_cast<std::uint16_t>(FRx[FExpectData] | FRx[FExpectData + 1] << 8);
      FRx.erase(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(FExpectData + 2));
      FExpectData = 0;
      // Under the quiet faults the data is dropped unanswered and FBuffer keeps its old content.
      if (FFault == TSimEscFault::Silence || FFault == TSimEscFault::NoAnswer) continue;
      if (BootCRC16(data) != crc) {
        // An empty buffer makes the next program or verify fail with ERROR_BOUNDS, as their length
        // is then zero.
        FBuffer.clear();
        Reply(out, ERROR_CRC);
      } else {
        FBuffer = data;
        Reply(out, ACK_OK);
      }
      continue;
    }
    const std::uint8_t first = FRx[0];
    if (first == 0x00) {
      std::size_t zeros = 0;
      while (zeros < FRx.size() && FRx[zeros] == 0) ++zeros;
      if (zeros == FRx.size()) {
        // A boot sign never has more than eight leading zeros.
        if (zeros > 8) FRx.erase(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(zeros - 8));
        return;
      }
      // A boot sign is the zeros, 0x0D, the sign text and its CRC; a sign that does not match is
      // consumed without an answer.
      if (FRx[zeros] == 0x0D) {
        const TBytes sign = BootSignText(BootVornix);
        const std::size_t need = zeros + 1 + sign.size() + 2;
        if (FRx.size() < need) return;
        const TBytes got(FRx.begin() + static_cast<std::ptrdiff_t>(zeros + 1),
                         FRx.begin() + static_cast<std::ptrdiff_t>(zeros + 1 + sign.size()));
        const std::uint16_t crc = static_cast<std::uint16_t>(FRx[need - 2] | FRx[need - 1] << 8);
        FRx.erase(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(need));
        if (got == sign && crc == BootCRC16(sign)) BootSign(out);
        continue;
      }
      // Four or more zeros followed by something other than 0x0D are a restart right away, without
      // waiting for a quiet line.
      if (zeros >= 4) {
        FRx.erase(FRx.begin(), FRx.begin() + 4);
        Command(CMD_RUN, 0, true, nowMs, out);
        continue;
      }
      // Two or three zeros lose one and are scanned again; a single zero falls through as the
      // first byte of a four-byte command frame.
      if (zeros > 1) {
        FRx.erase(FRx.begin()); // noise
        continue;
      }
    }
    // SET_ADDRESS and SET_BUFFER frames are six bytes, all others four, each ending in a
    // little-endian CRC over the bytes before it.
    const std::size_t size = (first == CMD_SET_ADDRESS || first == CMD_SET_BUFFER) ? 6 : 4;
    if (FRx.size() < size) return;
    const TBytes frame(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size));
    FRx.erase(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size));
    const bool crcOk = BootCRC16(frame.data(), size - 2) == static_cast<std::uint16_t>(frame[size - 2] | frame[size - 1] << 8);
    // Frames before a boot sign, or under Silence, are consumed without an answer and do not count
    // toward an unplug.
    if (!FWoken || FFault == TSimEscFault::Silence) continue;
    if (VanishesAt(first)) {
      FRx.clear();
      FExpectData = 0;
      FSchedule.Clear();
      Log("unplug", FAddress, 0, 0);
      return;
    }
    if (first == CMD_SET_ADDRESS) {
      // The address is bytes 1 to 3, high byte first: 00 20 00 gives 0x2000.
      if (crcOk) FAddress = static_cast<std::uint32_t>(frame[1] << 16 | frame[2] << 8 | frame[3]);
      Reply(out, crcOk ? ACK_OK : ERROR_CRC);
    } else if (first == CMD_SET_BUFFER) {
      // The data frame follows without an answer to the header.
      const std::size_t len = static_cast<std::size_t>(frame[2] << 8 | frame[3]);
      // Only a refused header is answered; an accepted one arms FExpectData for the data frame.
      if (!crcOk || len == 0 || len > kMaxBuffer) Reply(out, crcOk ? ERROR_BOUNDS : ERROR_CRC);
      else FExpectData = len;
    } else {
      // The second byte of the frame is the command's parameter, such as a read's byte count.
      Command(first, frame[1], crcOk, nowMs, out);
    }
  }
}

void TSimEsc::Reply(TBytes& out, std::uint8_t ack) {
  if (FFault == TSimEscFault::NoAnswer || FFault == TSimEscFault::Silence) return;
  out.push_back(ack);
}

// A data answer is the data, its little-endian CRC and ACK_OK.
void TSimEsc::DataReply(TBytes& out, const TBytes& data, std::int64_t nowMs) {
  if (FFault == TSimEscFault::NoAnswer || FFault == TSimEscFault::Silence) return;
  TBytes answer = data;
  std::uint16_t crc = BootCRC16(data);
  // Flipping fixed bits guarantees the sent CRC never matches the data.
  if (FFault == TSimEscFault::WrongCrc) crc = static_cast<std::uint16_t>(crc ^ 0x5A5A);
  answer.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  answer.push_back(static_cast<std::uint8_t>(crc >> 8));
  answer.push_back(ACK_OK);
  // Keeps only the CRC and acknowledge, losing every data byte.
  if (FFault == TSimEscFault::ShortAnswer) answer.erase(answer.begin(), answer.end() - 3);
  if (FFault == TSimEscFault::SplitAnswer) {
    // A 256-byte read makes a 259-byte answer: 129 bytes now and 130 after kSplitDelayMs.
    const std::size_t half = answer.size() / 2;
    out.insert(out.end(), answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(half));
    FSchedule.Say(nowMs + kSplitDelayMs, TBytes(answer.begin() + static_cast<std::ptrdiff_t>(half), answer.end()));
    return;
  }
  AppendBytes(out, answer);
}

void TSimEsc::BootSign(TBytes& out) {
  // Silence journals the boot sign with a zero acknowledge and leaves the ESC asleep.
  if (FFault == TSimEscFault::Silence) {
    Log("bootsign", 0, 0, 0);
    return;
  }
  FWoken = true;
  TBytes answer = {'Q',
                   'V',
                   'Z',
                   FConfig.BootloaderRev,
                   static_cast<std::uint8_t>(FConfig.McuId >> 8),
                   static_cast<std::uint8_t>(FConfig.McuId & 0xFF),
                   FConfig.BootloaderVersion,
                   static_cast<std::uint8_t>(kBootloaderEnd / FPageSize),
                   ACK_OK};
  AppendBytes(out, answer);
  Log("bootsign", 0, 0, ACK_OK);
}

std::uint32_t TSimEsc::StatusWindow() const { return FFlashSize == 65536 ? kStatusWindow64k : kStatusWindow32k; }

TBytes TSimEsc::StatusMemory() {
  // A DShot input with a few bad frames among many good ones.
  TBytes status(kStatusBytes, 0);
  status[3] = kStatusInputProtocol;
  for (int i = 0; i < 4; ++i) {
    // Each counter goes little-endian over four bytes, the good frames at bytes 4 to 7 and the bad
    // at 8 to 11.
    status[4 + i] = static_cast<std::uint8_t>(kStatusGoodFrames >> (8 * i));
    status[8 + i] = static_cast<std::uint8_t>(kStatusBadFrames >> (8 * i));
  }
  return status;
}

void TSimEsc::EraseRange(std::uint32_t from, std::uint32_t to) {
  // Starting at kBootloaderEnd and stopping at the flash end keeps the bootloader area and
  // out-of-range addresses untouched.
  for (std::uint32_t a = std::max(from, kBootloaderEnd); a < to && a < FFlashSize; ++a) FFlash[a] = 0xFF;
}

// A valid RUN is obeyed even before a boot sign; every other command needs a woken ESC and a good
// CRC, and a CRC error is answered but not journaled.
void TSimEsc::Command(std::uint8_t cmd, std::uint8_t param, bool crcOk, std::int64_t nowMs, TBytes& out) {
  if (FFault == TSimEscFault::Silence) return;
  const bool quiet = FFault == TSimEscFault::NoAnswer;
  auto answer = [&](const std::string& op, std::uint32_t address, std::uint32_t length, std::uint8_t ack) {
    // Under NoAnswer the journal records acknowledge 0 and Reply stays silent.
    Log(op, address, length, quiet ? 0 : ack);
    Reply(out, ack);
  };
  if (cmd == CMD_RUN && crcOk) {
    // Restarting the bootloader or starting the application: either way the
    // next session begins with a boot sign.
    FWoken = false;
    FExpectData = 0;
    FSchedule.Clear();
    answer("run", param, 0, ACK_OK);
    return;
  }
  if (!FWoken) return;
  if (!crcOk) {
    Reply(out, ERROR_CRC);
    return;
  }
  // Every command here uses the last address a good SET_ADDRESS set.
  const std::uint32_t address = FAddress;
  const TSimEscTiming timing = Timing();
  // Erases, programs and verifies answer once the flash is done.
  auto worked = [&](const std::string& op, std::uint32_t at, std::uint32_t length, std::int64_t durationUs, std::uint8_t ack) {
    Log(op, at, length, quiet ? 0 : ack);
    Work(nowMs, durationUs, ack);
  };
  switch (cmd) {
  case CMD_KEEP_ALIVE: answer("keepalive", 0, 0, ACK_OK); break;
  case CMD_ERASE_FLASH:
    if (address < kBootloaderEnd || address >= FFlashSize) {
      answer("erase", address, 0, ERROR_BOUNDS);
    } else if (address == kBootloaderEnd) {
      // At the application start the whole application region goes.
      EraseRange(kBootloaderEnd, FSettingsAddress);
      const std::uint32_t length = FSettingsAddress - kBootloaderEnd;
      // The settings page is spared. A 24 KiB region at 1 KiB pages would take 24 pages × 20000 us
      // = 480 ms with the default timing.
      worked("erase", address, length, length / FPageSize * timing.ErasePageUs, ACK_OK);
    } else {
      // Any other address erases just the page holding it: 0x2C10 with 1 KiB pages erases 0x2C00
      // to 0x3000.
      const std::uint32_t page = address / FPageSize * FPageSize;
      EraseRange(page, page + FPageSize);
      worked("erase", page, FPageSize, timing.ErasePageUs, ACK_OK);
    }
    break;
  case CMD_PROG_FLASH: {
    // FBuffer is not emptied after a program, so a repeated program writes the same data again.
    const auto len = static_cast<std::uint32_t>(FBuffer.size());
    const std::int64_t programUs = timing.ProgramUs + static_cast<std::int64_t>(len) * timing.ProgramByteUs;
    // Address and length must be multiples of ProgramUnit: with half-words, an odd address such as
    // 0x2001 is refused.
    if (len == 0 || address < kBootloaderEnd || address + len > FFlashSize || address % ProgramUnit() != 0 ||
        len % ProgramUnit() != 0) {
      answer("program", address, len, ERROR_BOUNDS);
    } else {
      std::int64_t durationUs = programUs;
      // Newer bootloaders erase the settings page before writing it, so a
      // program that fails there leaves the page erased.
      if (FConfig.BootloaderRev >= 102 && address == FSettingsAddress) {
        EraseRange(address, address + FPageSize);
        durationUs += timing.ErasePageUs;
      }
      if (FFault == TSimEscFault::ProgramFailsOnce || FFault == TSimEscFault::ProgramFails) {
        if (FFault == TSimEscFault::ProgramFailsOnce) FFault = TSimEscFault::None;
        worked("program", address, len, durationUs, ERROR_PROG);
      } else {
        // Flash bits only go from 1 to 0 until the page is erased.
        for (std::uint32_t i = 0; i < len; ++i) FFlash[address + i] &= FBuffer[i];
        // A byte that did not take its program stays erased: the answer
        // says done, only a verify can tell.
        if (FFault == TSimEscFault::WeakCellOnce && address < FSettingsAddress) {
          const auto weak = std::find_if(FBuffer.begin(), FBuffer.end(), [](std::uint8_t b) { return b != 0xFF; });
          if (weak != FBuffer.end()) {
            FFault = TSimEscFault::None;
            FFlash[address + static_cast<std::uint32_t>(weak - FBuffer.begin())] = 0xFF;
          }
        }
        worked("program", address, len, durationUs, ACK_OK);
      }
    }
    break;
  }
  case CMD_VERIFY_FLASH_ARM: {
    const auto len = static_cast<std::uint32_t>(FBuffer.size());
    const std::int64_t verifyUs = timing.VerifyUs + static_cast<std::int64_t>(len) * timing.VerifyByteUs;
    // Unlike program, verify has no bootloader bound and can compare the bootloader area.
    if (len == 0 || address + len > FFlashSize) {
      answer("verify", address, len, ERROR_BOUNDS);
    } else if (FFault == TSimEscFault::VerifyFailsOnce) {
      FFault = TSimEscFault::None;
      worked("verify", address, len, verifyUs, ERROR_VERIFY);
    } else {
      const bool same = std::equal(FBuffer.begin(), FBuffer.end(), FFlash.begin() + address);
      worked("verify", address, len, verifyUs, same ? ACK_OK : ERROR_VERIFY);
    }
    break;
  }
  // The read command: a parameter of 0 means 256 bytes.
  case 0x03: {
    const std::uint32_t count = param == 0 ? 256 : param;
    // Only a read of at most kStatusBytes at the window address sees status memory; a longer read
    // there reads flash.
    if (address == StatusWindow() && count <= kStatusBytes) {
      // The bootloader shows the firmware's status memory here, not flash.
      Log("status", address, count, quiet ? 0 : ACK_OK);
      const TBytes status = StatusMemory();
      DataReply(out, TBytes(status.begin(), status.begin() + count), nowMs);
      break;
    }
    if (address + count > FFlashSize) {
      answer("read", address, count, ERROR_BOUNDS);
      break;
    }
    Log("read", address, count, quiet ? 0 : ACK_OK);
    DataReply(out, TBytes(FFlash.begin() + address, FFlash.begin() + address + count), nowMs);
    break;
  }
  // An unknown command is journaled with its own value in the address field.
  default: answer("unknown", cmd, 0, ERROR_COMMAND); break;
  }
}

} // namespace vornix
