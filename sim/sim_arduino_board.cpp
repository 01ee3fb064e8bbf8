/*
 * Models the part of a simulated AVR board shared by its bootloader versions. Configure sizes the
 * flash from the MCU catalogue and lays out the boot section. The line methods (Attach, SetLines,
 * Receive, Tick) decide when the board resets and when the subclass's Process runs. The protected
 * helpers give Process its answers, journal entries, fault checks and page-level flash access.
 * Every public method takes FLock, and the helpers take none because they run inside Process,
 * which Receive and Tick call with the lock held.
 */
#include "sim/sim_arduino_board.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "core/mcu_catalogue.h"

namespace vornix {

namespace {

// The byte Configure puts at each boot-section address: the low eight bits of address * 7 + 0x5A,
// so the section's contents vary with position instead of reading 0xFF throughout.
std::uint8_t BootAreaByte(std::uint32_t address) { return static_cast<std::uint8_t>(address * 7 + 0x5A); }

// "1234", "0x4D2" or "$4D2"; -1 when it is none of them.
long long ParseAddress(const std::string& text) {
  std::string digits = text;
  bool hex = false;
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
    digits = digits.substr(2);
    hex = true;
  } else if (digits.rfind('$', 0) == 0) {
    digits = digits.substr(1);
    hex = true;
  }
  // An empty rest such as "0x" or "$" is refused, and so is anything over eight digits, which
  // keeps the value inside long long for either base before stoll sees it.
  if (digits.empty() || digits.size() > 8) return -1;
  // Each character must be a digit of the chosen base, so signs, spaces or a second prefix give
  // -1; "$4D2" passes as hex and yields 1234.
  for (char c : digits)
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)))) return -1;
  return std::stoll(digits, nullptr, hex ? 16 : 10);
}

} // namespace

namespace {
// The one table behind both SimBoardFaultNames and SimBoardFaultFromName, so names are reported in
// this order, "none" first.
const std::pair<const char*, TSimBoardFault> kBoardFaultNames[] = {
    {"none", TSimBoardFault::None},
    {"locked", TSimBoardFault::Locked},
    {"wrong-sequence", TSimBoardFault::WrongSequence},
    {"bad-checksum", TSimBoardFault::BadChecksum},
    {"unplug", TSimBoardFault::Unplug},
};
} // namespace

std::vector<std::string> SimBoardFaultNames() {
  std::vector<std::string> names;
  for (const auto& entry : kBoardFaultNames) names.push_back(entry.first);
  return names;
}

// Matching is exact and case-sensitive; fault is left untouched when no entry matches.
bool SimBoardFaultFromName(const std::string& name, TSimBoardFault& fault) {
  for (const auto& [text, value] : kBoardFaultNames)
    if (name == text) {
      fault = value;
      return true;
    }
  return false;
}

// Configure reads FBootSize, so it is set in the initializer list before Configure runs in the
// body; an MCU the catalogue cannot simulate throws.
TSimArduinoBoard::TSimArduinoBoard(std::string mcu, std::uint32_t bootSize) : FBootSize(bootSize) { Configure(mcu); }

void TSimArduinoBoard::Configure(const std::string& mcu) {
  const int row = McuIndexByName(mcu);
  // A row of zero or below, or a part whose catalogue flash is not positive, is refused.
  if (row <= 0 || McuCatalogue()[static_cast<std::size_t>(row)].Flash <= 0)
    throw EInternalError("Internal Error: no simulated board with MCU " + mcu);
  const TMCUInfo& info = McuCatalogue()[static_cast<std::size_t>(row)];
  FMcu = std::string(info.DeviceName);
  FSignature = McuIdByName(mcu);
  FFlashSize = static_cast<std::uint32_t>(info.Flash);
  FPageSize = static_cast<std::uint32_t>(info.Page);
  // The boot section is at most half the flash: with 32768 bytes of flash and a bootSize of 512,
  // FBootStart is 32256; a bootSize of 20000 is cut to 16384, so FBootStart is 16384.
  FBootStart = FFlashSize - std::min(FBootSize, FFlashSize / 2);
  // A blank board: the application area erased, the bootloader in its section.
  FFlash.assign(FFlashSize, 0xFF);
  for (std::uint32_t a = FBootStart; a < FFlashSize; ++a) FFlash[a] = BootAreaByte(a);
}

// A value that fails leaves the board as it was and fills error; FLock is taken as in the line
// methods, since Configure reallocates FFlash.
bool TSimArduinoBoard::ApplyOption(const std::string& name, const std::string& value, std::string& error) {
  std::lock_guard lock(FLock);
  if (name == "mcu") {
    const int row = McuIndexByName(value);
    const std::uint32_t id = McuIdByName(value);
    // Only AVR parts carry the maker byte in their identifier.
    if (row <= 0 || (id >> 16) != 0x1E || McuCatalogue()[static_cast<std::size_t>(row)].Flash <= 0) {
      error = "unknown AVR MCU \"" + value + "\"";
      return false;
    }
    // Reconfiguring resizes the flash, so a bad cell set for the old part is dropped; the fault
    // and the unplug count are kept.
    Configure(value);
    FBadCell = -1;
    return true;
  }
  if (name == "fault") {
    TSimBoardFault fault;
    if (!SimBoardFaultFromName(value, fault)) {
      error = "unknown fault \"" + value + "\"";
      return false;
    }
    // Supports is answered by the subclass, so a fault one bootloader version takes can be refused
    // by another.
    if (!Supports(fault)) {
      error = "fault \"" + value + "\" is not one of the " + Kind() + " board";
      return false;
    }
    FFault = fault;
    // Choosing a fault restarts the command count that the unplug fault compares with
    // FUnplugAfter.
    FCommands = 0;
    return true;
  }
  if (name == "bad-cell") {
    const long long address = ParseAddress(value);
    // ParseAddress's -1 falls under address < 0; the address must lie inside the current part's
    // flash.
    if (address < 0 || address >= static_cast<long long>(FFlashSize)) {
      error = "bad-cell needs a flash address below " + std::to_string(FFlashSize);
      return false;
    }
    FBadCell = static_cast<int>(address);
    return true;
  }
  if (name == "unplug-after") {
    // Anything StrToIntIfDigits does not take as a number comes back as -1 and fails; zero is
    // accepted and unplugs the board at its first command.
    const int commands = StrToIntIfDigits(value, -1);
    if (commands < 0) {
      error = "unplug-after needs a number of commands";
      return false;
    }
    // This option both selects the unplug fault and sets its count, unlike SetUnplugAfter, which
    // leaves FFault as it is.
    FFault = TSimBoardFault::Unplug;
    FUnplugAfter = commands;
    FCommands = 0;
    return true;
  }
  error = "unknown option \"" + name + "\"";
  return false;
}

// --- state seen from outside -----------------------------------------------

std::string TSimArduinoBoard::McuName() const {
  std::lock_guard lock(FLock);
  return FMcu;
}

std::uint32_t TSimArduinoBoard::Signature() const {
  std::lock_guard lock(FLock);
  return FSignature;
}

std::uint32_t TSimArduinoBoard::FlashSize() const {
  std::lock_guard lock(FLock);
  return FFlashSize;
}

std::uint32_t TSimArduinoBoard::PageSize() const {
  std::lock_guard lock(FLock);
  return FPageSize;
}

std::uint32_t TSimArduinoBoard::BootStart() const {
  std::lock_guard lock(FLock);
  return FBootStart;
}

int TSimArduinoBoard::BootloaderBaud() const {
  std::lock_guard lock(FLock);
  return FBaud;
}

void TSimArduinoBoard::SetBootloaderBaud(int baud) {
  std::lock_guard lock(FLock);
  FBaud = baud;
}

// The flash is returned by value, a copy taken under the lock.
TBytes TSimArduinoBoard::Flash() const {
  std::lock_guard lock(FLock);
  return FFlash;
}

// Bytes past the end of flash are skipped, not wrapped; neither the lock fault nor the boot
// section applies here, unlike ProgramPage.
void TSimArduinoBoard::SetFlash(std::uint32_t address, const TBytes& bytes) {
  std::lock_guard lock(FLock);
  for (std::size_t i = 0; i < bytes.size() && address + i < FFlash.size(); ++i) FFlash[address + i] = bytes[i];
}

std::vector<TSimBoardOp> TSimArduinoBoard::Journal() const {
  std::lock_guard lock(FLock);
  return FJournal;
}

void TSimArduinoBoard::ClearJournal() {
  std::lock_guard lock(FLock);
  FJournal.clear();
}

void TSimArduinoBoard::SetFault(TSimBoardFault fault) {
  std::lock_guard lock(FLock);
  FFault = fault;
  FCommands = 0;
}

TSimBoardFault TSimArduinoBoard::Fault() const {
  std::lock_guard lock(FLock);
  return FFault;
}

// No range check here, unlike the bad-cell option; -1 turns the bad cell off, since ReadFlash
// never sees a negative address.
void TSimArduinoBoard::SetBadCell(int address) {
  std::lock_guard lock(FLock);
  FBadCell = address;
}

// The unplug fault is not selected here: FUnplugAfter only acts while FFault is Unplug, and -1
// disables it.
void TSimArduinoBoard::SetUnplugAfter(int commands) {
  std::lock_guard lock(FLock);
  FUnplugAfter = commands;
  FCommands = 0;
}

bool TSimArduinoBoard::Hung() const {
  std::lock_guard lock(FLock);
  return FHung;
}

bool TSimArduinoBoard::Vanished() const {
  std::lock_guard lock(FLock);
  return FVanished;
}

// --- the line --------------------------------------------------------------

void TSimArduinoBoard::ResetBoard() {
  // Runs with FLock held. Partial input, held answers and a hang are dropped; flash, journal,
  // fault and the vanished flag survive, and Restart returns the subclass's bootloader to its
  // start.
  FRx.clear();
  FSchedule.Clear();
  FHeardWhileBusy = 0;
  FHung = false;
  Restart();
  Log("reset");
}

void TSimArduinoBoard::Attach() {
  std::lock_guard lock(FLock);
  // A vanished board stays gone: opening the port again does not bring it back.
  if (!FVanished) ResetBoard();
}

void TSimArduinoBoard::SetLines(bool dtr, bool rts) {
  std::lock_guard lock(FLock);
  // Either line going low pulls the reset pin through the board's capacitor.
  const bool pulse = (FDTR && !dtr) || (FRTS && !rts);
  FDTR = dtr;
  FRTS = rts;
  // Raising a line, or repeating its level, does no reset; since both start high, a first
  // SetLines(false, false) does.
  if (pulse && !FVanished) ResetBoard();
}

void TSimArduinoBoard::SetBaudrate(int baud) {
  std::lock_guard lock(FLock);
  // FHostBaud stays 0 until the host sets a rate, and Receive skips the rate check while it is 0.
  FHostBaud = baud;
}

void TSimArduinoBoard::Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) {
  std::lock_guard lock(FLock);
  if (FVanished) return;
  // At another rate the UART makes nothing of the bytes.
  if (FHostBaud > 0 && FHostBaud != FBaud) return;
  // While FSchedule is busy, only kUartBuffer bytes are kept until Tick finds the work done and
  // clears the count. With an empty count and five bytes arriving during a page write, two are
  // kept and three are logged as overrun. Bytes arriving while idle are all kept.
  std::size_t lost = 0;
  for (std::uint8_t b : data) {
    const bool busy = FSchedule.Busy(nowMs);
    if (busy && FHeardWhileBusy >= kUartBuffer) {
      ++lost;
      continue;
    }
    if (busy) ++FHeardWhileBusy;
    FRx.push_back(b);
  }
  if (lost > 0) Log("overrun", 0, static_cast<std::uint32_t>(lost));
  // A hung board keeps collecting input it never processes until a reset clears it; while busy,
  // processing waits for Tick.
  if (!FHung && !FSchedule.Busy(nowMs)) Process(nowMs, out);
}

void TSimArduinoBoard::Tick(std::int64_t nowMs, TBytes& out) {
  std::lock_guard lock(FLock);
  if (FVanished) return;
  // Due answers go out first, and only when no work remains is the UART count cleared and pending
  // input processed, so input heard during page work follows the answer that work held back.
  FSchedule.TakeDue(nowMs, out);
  if (FSchedule.Busy(nowMs)) return;
  FHeardWhileBusy = 0;
  if (!FHung && !FRx.empty()) Process(nowMs, out);
}

std::int64_t TSimArduinoBoard::NextTickMs() const {
  std::lock_guard lock(FLock);
  // Input heard while busy is taken up when the work that holds the last
  // answer is done, so the answers' times are the only ones that matter.
  return FSchedule.NextDueMs();
}

// --- helpers for the bootloaders ----------------------------------------------

void TSimArduinoBoard::Answer(TBytes& out, const TBytes& bytes, std::int64_t nowMs, int busyMs) {
  // An answer goes straight into out only when it needs no work and nothing is queued; otherwise
  // it is queued, even with busyMs 0, behind what is there.
  if (busyMs <= 0 && FSchedule.NextDueMs() == kSimNever) {
    AppendBytes(out, bytes);
    return;
  }
  // An answer after page work waits for it, so answers keep their order.
  if (!FSchedule.Busy(nowMs)) FHeardWhileBusy = 0;
  // On an idle schedule the count of bytes heard while busy was restarted just before, so
  // kUartBuffer counts only input during this stretch of work; a negative busyMs counts as zero.
  FSchedule.Work(nowMs, std::max(busyMs, 0), bytes);
}

void TSimArduinoBoard::Log(const std::string& op, std::uint32_t address, std::uint32_t length) {
  // A board served for hours keeps only its newest entries.
  constexpr std::size_t kJournalLimit = 100000;
  // At 100000 entries the oldest 50000 are dropped at once, so the journal grows back to the limit
  // before the next cut.
  if (FJournal.size() >= kJournalLimit) FJournal.erase(FJournal.begin(), FJournal.begin() + kJournalLimit / 2);
  FJournal.push_back({op, address, length});
}

bool TSimArduinoBoard::CountCommand() {
  // The count is read before it is raised: with FUnplugAfter 3, the first three commands run and
  // the fourth makes the board vanish. Commands are counted under every fault, but only Unplug
  // acts on the count.
  const int heard = FCommands++;
  if (FFault == TSimBoardFault::Unplug && FUnplugAfter >= 0 && heard >= FUnplugAfter) {
    // From here on the line methods return early, and the channel marks its line unplugged when it
    // next sees Vanished.
    FVanished = true;
    FRx.clear();
    FSchedule.Clear();
    Log("unplug");
    return false;
  }
  return true;
}

void TSimArduinoBoard::Hang() {
  // The bootloaders count words down to zero: an odd count never gets there.
  FHung = true;
  FRx.clear();
  Log("hang");
}

void TSimArduinoBoard::ErasePage(std::uint32_t address) {
  // The address is folded into the flash and rounded down to its page: with 128-byte pages and
  // 32768 bytes of flash, address 33000 gives 232 and base 128.
  const std::uint32_t base = address % FFlashSize / FPageSize * FPageSize;
  // Under the lock fault, or inside the boot section, the page is left as it is and nothing is
  // logged.
  if (FFault == TSimBoardFault::Locked || base >= FBootStart) return;
  std::fill(FFlash.begin() + base, FFlash.begin() + base + FPageSize, 0xFF);
  Log("erase", base, FPageSize);
}

void TSimArduinoBoard::ProgramPage(std::uint32_t address, const TBytes& data) {
  const std::uint32_t base = address % FFlashSize / FPageSize * FPageSize;
  TBytes buffer(FPageSize, 0xFF);
  // Data longer than a page wraps inside the buffer, later bytes overwriting earlier ones; bytes
  // not given stay 0xFF, which the AND below leaves unchanged.
  for (std::size_t i = 0; i < data.size(); ++i) buffer[(address + i) % FPageSize] = data[i];
  // The write is logged before the lock and boot-section checks, so a refused write still shows in
  // the journal, unlike a refused erase.
  Log("program", address, static_cast<std::uint32_t>(data.size()));
  if (FFault == TSimBoardFault::Locked || base >= FBootStart) return;
  // Programming only clears bits: a page not erased keeps its zeros.
  for (std::uint32_t i = 0; i < FPageSize; ++i) FFlash[base + i] &= buffer[i];
}

TBytes TSimArduinoBoard::ReadFlash(std::uint32_t address, std::size_t count) const {
  TBytes out(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Reads wrap round the end of flash; only the bad cell's lowest bit is flipped in the copy, so
    // every read of it gives the same wrong value.
    const std::uint32_t a = static_cast<std::uint32_t>((address + i) % FFlashSize);
    out[i] = FFlash[a];
    if (static_cast<int>(a) == FBadCell) out[i] ^= 0x01;
  }
  return out;
}

} // namespace vornix
