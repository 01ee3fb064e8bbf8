/*
 * Simulates the interface side of the 4-way protocol. Receive buffers bytes, and Run cuts complete
 * frames that start at the escape byte, handling one at a time while the schedule is idle. Handle
 * applies any injected fault, Execute answers interface commands itself, and Relay turns device
 * commands into bootloader exchanges with the selected ESC over a simulated wire whose elapsed
 * time becomes the schedule's work. Each answer frame leaves when that work ends, and each request
 * is journaled. The public methods take FLock, and Run, Handle, Execute and Relay run under it.
 */
#include "sim/sim_4way_engine.h"

#include <algorithm>

#include "protocols/bootloader.h"
#include "sim/sim_esc_wire.h"

namespace vornix {

using enum TSerialInterfaceCmd_ID;
using Ack = TAckErrorCode;

namespace {

// How long the interface waits for its ESC, in ms.
constexpr int kAckWaitMs = 20;
constexpr int kBootAnswerWaitMs = 60;
constexpr int kProgramWaitMs = 250;
constexpr int kEraseWaitMs = 3000;
// The page-erase parameter counts in these units: page 3 erases from address 3072.
constexpr std::uint32_t kPageUnit = 1024;
// When the journal reaches this size its older half is dropped.
constexpr std::size_t kJournalLimit = 100000;

// Maps the option names of faults to their values; Sim4wayFaultNames lists all but "none".
const std::pair<const char*, TSim4wayFault> kFaultNames[] = {
    {"none", TSim4wayFault::None},
    {"drop-byte", TSim4wayFault::DropByte},
    {"garble-byte", TSim4wayFault::GarbleByte},
    {"garble-answer", TSim4wayFault::GarbleAnswer},
    {"wrong-command", TSim4wayFault::WrongCommand},
    {"ack-unknown-error", TSim4wayFault::AckUnknownError},
    {"ack-invalid-crc", TSim4wayFault::AckInvalidCrc},
    {"ack-invalid-package", TSim4wayFault::AckInvalidPackage},
    {"long-delay", TSim4wayFault::LongDelay},
};

// The 4-way acknowledge for the ESC's answer to a command.
TAckErrorCode FromEscAck(const TBytes& answer) {
  // An ESC that said nothing gives a general error; otherwise only the last byte, the ESC's ack,
  // decides.
  if (answer.empty()) return Ack::ACK_D_GENERAL_ERROR;
  const std::uint8_t ack = answer.back();
  if (IsSuccessAck(ack)) return Ack::ACK_OK;
  if (ack == ERROR_VERIFY) return Ack::ACK_I_VERIFY_ERROR;
  if (ack == ERROR_COMMAND) return Ack::ACK_D_INVALID_COMMAND;
  return Ack::ACK_D_COMMAND_FAILED;
}

// The mode byte the interface reports for an ESC: its bootloader family.
std::uint8_t ModeOfMcu(std::uint16_t id) {
  // Ranges of the MCU id decide the family: 0xF330, the board's 8-bit id, gives imSIL_Zyk, while
  // the default 0x3306 gives imVornix32_Zyk.
  if (id >= 0xE000) return imSIL_Zyk;
  if (id >= 0x9000) return imATM_Zyk;
  return imVornix32_Zyk;
}

} // namespace

const std::vector<TSim4wayProfile>& Sim4wayProfiles() {
  // Built once on first use; FindSim4wayProfile hands out pointers into this list, and they stay
  // valid. Interface versions are stored as one number and sent as two bytes.
  static const std::vector<TSim4wayProfile> profiles = {
      {"board", "m4wBoard", 108, 20006, "a stand-alone interface board"},
      {"fc", "m4wFCIntf", 108, 20006, "the 4-way server of a flight controller"},
      {"ardu", "ARDU", 108, 20004, "an early board that reports itself as \"ARDU\""},
      {"single", "4wIf", 108, 20006, "a board that reaches one ESC only"},
      {"old-protocol", "m4wBoard", 106, 20006, "a board with an outdated protocol"},
      {"old-interface", "m4wBoard", 108, 20004, "a board with an outdated interface revision"},
  };
  return profiles;
}

const TSim4wayProfile* FindSim4wayProfile(const std::string& id) {
  for (const auto& p : Sim4wayProfiles())
    if (p.Id == id) return &p;
  return nullptr;
}

bool Sim4wayFaultFromName(const std::string& name, TSim4wayFault& fault) {
  for (const auto& [text, value] : kFaultNames)
    if (name == text) {
      fault = value;
      return true;
    }
  return false;
}

std::string Sim4wayFaultNames() {
  std::string names;
  for (const auto& [text, value] : kFaultNames)
    if (value != TSim4wayFault::None) names += (names.empty() ? "" : ", ") + std::string(text);
  return names;
}

TSim4wayEngine::TSim4wayEngine(std::vector<TSimDevicePtr> channels, TSim4wayProfile profile) : FProfile(std::move(profile)) {
  SetChannels(std::move(channels));
}

void TSim4wayEngine::SetChannels(std::vector<TSimDevicePtr> channels) {
  std::lock_guard lock(FLock);
  // An empty list becomes one null channel so that FSelected 0 always indexes a slot; more than
  // kMaxChannels are cut off.
  if (channels.empty()) channels.resize(1);
  if (channels.size() > kMaxChannels) channels.resize(kMaxChannels);
  FChannels = std::move(channels);
  FConnected.assign(FChannels.size(), false);
  FSelected = 0;
}

void TSim4wayEngine::SetProfile(const TSim4wayProfile& profile) {
  std::lock_guard lock(FLock);
  FProfile = profile;
}

TSim4wayProfile TSim4wayEngine::Profile() const {
  std::lock_guard lock(FLock);
  return FProfile;
}

// The journal, fault settings and any pending exit survive a reset; the schedule's worked time
// does too.
void TSim4wayEngine::Reset() {
  std::lock_guard lock(FLock);
  FRx.clear();
  FSchedule.Clear();
  FModeSet = false;
  FSelected = 0;
  FConnected.assign(FChannels.size(), false);
}

void TSim4wayEngine::SetFault(TSim4wayFault fault, int after, int count) {
  std::lock_guard lock(FLock);
  // A count of zero or less turns the fault off; a negative delay counts as zero.
  FFault = count > 0 ? fault : TSim4wayFault::None;
  FFaultAfter = std::max(after, 0);
  FFaultCount = count;
}

TSim4wayFault TSim4wayEngine::Fault() const {
  std::lock_guard lock(FLock);
  return FFault;
}

std::size_t TSim4wayEngine::ChannelCount() const {
  std::lock_guard lock(FLock);
  return FChannels.size();
}

int TSim4wayEngine::SelectedChannel() const {
  std::lock_guard lock(FLock);
  return FSelected;
}

bool TSim4wayEngine::ModeSet() const {
  std::lock_guard lock(FLock);
  return FModeSet;
}

std::int64_t TSim4wayEngine::WorkedMs() const {
  std::lock_guard lock(FLock);
  return FSchedule.WorkedMs();
}

std::int64_t TSim4wayEngine::NextTickMs() const {
  std::lock_guard lock(FLock);
  return FSchedule.NextDueMs();
}

std::vector<TSim4wayRequest> TSim4wayEngine::Journal() const {
  std::lock_guard lock(FLock);
  return FJournal;
}

void TSim4wayEngine::ClearJournal() {
  std::lock_guard lock(FLock);
  FJournal.clear();
}

// Reads and clears in one step, so each exit is reported once.
bool TSim4wayEngine::TakeExit() {
  std::lock_guard lock(FLock);
  const bool exit = FExitPending;
  FExitPending = false;
  return exit;
}

void TSim4wayEngine::Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) {
  std::lock_guard lock(FLock);
  AppendBytes(FRx, data);
  Run(nowMs, out);
}

void TSim4wayEngine::Tick(std::int64_t nowMs, TBytes& out) {
  std::lock_guard lock(FLock);
  Run(nowMs, out);
}

// First lets FFaultAfter requests pass, then hits the next FFaultCount: with after 2 and count 1,
// requests 1 and 2 are clean, 3 is hit, and later ones are clean.
bool TSim4wayEngine::FaultHits() {
  if (FFault == TSim4wayFault::None || FFaultCount <= 0) return false;
  if (FFaultAfter > 0) {
    --FFaultAfter;
    return false;
  }
  --FFaultCount;
  return true;
}

void TSim4wayEngine::Run(std::int64_t nowMs, TBytes& out) {
  // One request at a time: the next waits until the interface is done with
  // the last.
  while (!FSchedule.Busy(nowMs)) {
    const auto start = std::find(FRx.begin(), FRx.end(), kFourWayLocalEscape);
    // Bytes before the escape byte can never begin a frame and are thrown away.
    FRx.erase(FRx.begin(), start);
    const std::size_t size = FourWayRequestSize(FRx.data(), FRx.size());
    // A zero size or too few bytes leaves the bytes in FRx for a later Receive.
    if (size == 0 || FRx.size() < size) break;
    TBytes frame(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size));
    FRx.erase(FRx.begin(), FRx.begin() + static_cast<std::ptrdiff_t>(size));
    Handle(std::move(frame), nowMs);
  }
  // Taken after the frames are handled, so an answer with no work behind it goes out in the same
  // call.
  FSchedule.TakeDue(nowMs, out);
}

void TSim4wayEngine::Handle(TBytes frame, std::int64_t nowMs) {
  const TSim4wayFault fault = FaultHits() ? FFault : TSim4wayFault::None;
  // Once the count is used up the fault is cleared, so Fault reports None from then on.
  if (FFaultCount == 0) FFault = TSim4wayFault::None;
  if (fault == TSim4wayFault::DropByte) {
    // The last byte never arrived: the frame stays open until more come.
    frame.pop_back();
    // The shortened frame goes back at the front of FRx, so Run waits again and the next byte to
    // arrive completes it.
    FRx.insert(FRx.begin(), frame.begin(), frame.end());
    return;
  }
  // Flips one bit of the third byte before parsing, so the parser sees a corrupted frame.
  if (fault == TSim4wayFault::GarbleByte) frame[2] ^= 0x01;
  const TFourWayRequest request = ParseFourWayRequest(frame);

  TReply reply;
  // The ESC wire keeps time in microseconds; endUs starts at the request time, so commands the
  // interface answers alone take no work.
  const std::int64_t nowUs = nowMs * 1000;
  std::int64_t endUs = nowUs;
  std::uint8_t answerCmd = request.Cmd;
  // A bad CRC wins over any injected ack, and injected acks skip execution, so the ESC is not
  // touched.
  if (!request.CrcOk) reply.Ack = Ack::ACK_I_INVALID_CRC;
  else if (fault == TSim4wayFault::AckUnknownError) reply.Ack = Ack::ACK_I_UNKNOWN_ERROR;
  else if (fault == TSim4wayFault::AckInvalidCrc) reply.Ack = Ack::ACK_I_INVALID_CRC;
  else if (fault == TSim4wayFault::AckInvalidPackage) reply.Ack = Ack::ACK_I_INVALID_PACKAGE;
  else reply = Execute(request, nowUs, endUs);
  // The command is still carried out; only the answer names the following command code.
  if (fault == TSim4wayFault::WrongCommand) ++answerCmd;

  TBytes answer = FourWayAnswerFrame(answerCmd, request.Address, reply.Param, static_cast<std::uint8_t>(reply.Ack));
  if (fault == TSim4wayFault::GarbleAnswer) answer.back() ^= 0x01;
  // The answer leaves once the work behind it is done.
  const std::int64_t workMs = (endUs - nowUs + 999) / 1000;
  // The work still takes its time, but the answer is held kLongDelayMs longer; the device is not
  // busy in that extra time, so a new request is handled before the late answer leaves.
  if (fault == TSim4wayFault::LongDelay) {
    const std::int64_t done = FSchedule.Work(nowMs, workMs, {});
    FSchedule.Say(done + kLongDelayMs, std::move(answer));
  } else {
    FSchedule.Work(nowMs, workMs, std::move(answer));
  }
  if (FJournal.size() >= kJournalLimit) FJournal.erase(FJournal.begin(), FJournal.begin() + kJournalLimit / 2);
  // FSelected is read after execution, so a reset or init-flash entry shows the channel it
  // selected.
  FJournal.push_back({request.Cmd, request.Address, static_cast<std::uint8_t>(reply.Ack), static_cast<std::uint8_t>(FSelected)});
}

TSim4wayEngine::TReply TSim4wayEngine::Execute(const TFourWayRequest& request, std::int64_t startUs, std::int64_t& endUs) {
  TReply reply;
  const TSerialInterfaceCmd_ID cmd = CmdFromWire(request.Cmd);
  switch (cmd) {
  case _ProtocolGetVersion: reply.Param = {FProfile.ProtocolVersion}; return reply;
  case _InterfaceGetName: reply.Param = TextToBytes(FProfile.Name); return reply;
  case _InterfaceGetVersion:
    // 20006 is sent as the two bytes 200 and 6.
    reply.Param = {static_cast<std::uint8_t>(FProfile.InterfaceVersion / 100),
                   static_cast<std::uint8_t>(FProfile.InterfaceVersion % 100)};
    return reply;
  // Drops the mode and every connection, and flags the exit for TakeExit.
  case _InterfaceExit:
    FModeSet = false;
    FConnected.assign(FChannels.size(), false);
    FExitPending = true;
    return reply;
  case _InterfaceSetMode:
    // Built for 32-bit ESCs only.
    if (request.Param.size() != 1 || request.Param[0] != imVornix32_Zyk) reply.Ack = Ack::ACK_I_INVALID_PARAM;
    else FModeSet = true;
    return reply;
  case _InterfaceTestAlive:
    // Without an ESC in contact only the interface itself is asked.
    if (!FConnected[static_cast<std::size_t>(FSelected)]) return reply;
    return Relay(request, startUs, endUs);
  case _DeviceReset:
  case _DeviceInitFlash:
  case _DevicePageErase:
  case _DeviceRead:
  case _DeviceWrite:
  case _DeviceVerify:
    // Device commands need the mode set first; until then the interface refuses them without
    // asking the ESC.
    if (!FModeSet) {
      reply.Ack = Ack::ACK_D_INVALID_COMMAND;
      return reply;
    }
    return Relay(request, startUs, endUs);
  default: reply.Ack = Ack::ACK_I_INVALID_CMD; return reply;
  }
}

TSim4wayEngine::TReply TSim4wayEngine::Relay(const TFourWayRequest& request, std::int64_t startUs, std::int64_t& endUs) {
  TReply reply;
  const TSerialInterfaceCmd_ID cmd = CmdFromWire(request.Cmd);
  // Only reset and init flash choose the channel, from their first parameter byte; the other
  // commands use the channel chosen last. A channel outside the list is refused and leaves the
  // selection as it was.
  if (cmd == _DeviceReset || cmd == _DeviceInitFlash) {
    if (request.Param.empty()) {
      reply.Ack = Ack::ACK_I_INVALID_PACKAGE;
      return reply;
    }
    if (request.Param[0] >= FChannels.size()) {
      reply.Ack = Ack::ACK_I_INVALID_CHANNEL;
      return reply;
    }
    FSelected = request.Param[0];
  }
  const auto channel = static_cast<std::size_t>(FSelected);
  // The wire's clock starts at the request time and moves on with each exchange; endUs reads it at
  // the end.
  TSimEscWire wire(FChannels[channel].get(), startUs);
  // Expects one answer byte and turns it into a 4-way ack.
  auto simple = [&](const TBytes& frame, int waitMs) { return FromEscAck(wire.Exchange(frame, 1, waitMs)); };
  auto setAddress = [&](std::uint32_t address) { return simple(BootAddressFrame(address), kAckWaitMs); };
  auto sendBuffer = [&](const TBytes& data) {
    // The header expects no answer and waits for none; only the ack to the data frame counts.
    wire.Exchange(BootBufferHeaderFrame(0, static_cast<std::uint16_t>(data.size())), 0, 0);
    return simple(BootFrame(data), kAckWaitMs);
  };

  switch (cmd) {
  case _InterfaceTestAlive:
    reply.Ack = simple(BootCmdFrame(CMD_KEEP_ALIVE, 0), kAckWaitMs);
    // An ESC that knows the command but not the keep-alive is alive all the same.
    if (reply.Ack == Ack::ACK_D_INVALID_COMMAND) reply.Ack = Ack::ACK_OK;
    break;
  case _DeviceReset:
    // The connection is dropped before the run command, so a failed run also leaves the channel
    // unconnected.
    FConnected[channel] = false;
    reply.Ack = simple(BootCmdFrame(CMD_RUN, 0), kAckWaitMs);
    break;
  case _DeviceInitFlash: {
    // The channel counts as connected only once a valid boot-info answer comes. The reply gives
    // the MCU id low byte first, then byte 3 of the bootloader information and the mode: 0x3306
    // gives 0x06, 0x33, that byte, imVornix32_Zyk.
    FConnected[channel] = false;
    const TBytes answer = wire.Exchange(BootSignFrame(BootSignText(BootVornix)), BootInfoSize(BootVornix), kBootAnswerWaitMs);
    const TBootInfo info = ParseBootInfo(answer);
    if (!info.Valid) {
      reply.Ack = Ack::ACK_D_GENERAL_ERROR;
      break;
    }
    FConnected[channel] = true;
    reply.Param = {static_cast<std::uint8_t>(info.MCUIdRaw & 0xFF), static_cast<std::uint8_t>(info.MCUIdRaw >> 8),
                   info.Info.BootloaderInformation[3], ModeOfMcu(info.MCUIdRaw)};
    break;
  }
  case _DevicePageErase: {
    // A missing parameter erases page 0; the erase may take up to kEraseWaitMs.
    const std::uint32_t address = (request.Param.empty() ? 0u : request.Param[0]) * kPageUnit;
    reply.Ack = setAddress(address);
    if (reply.Ack == Ack::ACK_OK) reply.Ack = simple(BootCmdFrame(CMD_ERASE_FLASH, 1), kEraseWaitMs);
    break;
  }
  case _DeviceRead: {
    // A count of 0 or none means 256, which travels as 0 in the command byte. The ESC must send
    // the data, a two-byte CRC low byte first, and an ack: for 256 that is 259 bytes, awaited up
    // to 309 ms.
    const std::size_t count = request.Param.empty() || request.Param[0] == 0 ? 256 : request.Param[0];
    reply.Ack = setAddress(request.Address);
    if (reply.Ack != Ack::ACK_OK) break;
    const TBytes answer = wire.Exchange(BootCmdFrame(CMD_READ_FLASH_SIL, static_cast<std::uint8_t>(count & 0xFF)), count + 3,
                                        static_cast<int>(count) + 3 + 50);
    if (answer.size() == count + 3 && IsSuccessAck(answer.back()) &&
        BootCRC16(answer.data(), count) == static_cast<std::uint16_t>(answer[count] | answer[count + 1] << 8)) {
      reply.Param.assign(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(count));
    } else {
      // An ESC that said nothing gives a general error; a short answer, a bad ack or a wrong CRC
      // gives command failed.
      reply.Ack = answer.empty() ? Ack::ACK_D_GENERAL_ERROR : Ack::ACK_D_COMMAND_FAILED;
    }
    break;
  }
  case _DeviceWrite:
  case _DeviceVerify:
    // Address, then buffer, then program or verify; each step runs only if the one before gave OK.
    reply.Ack = setAddress(request.Address);
    if (reply.Ack == Ack::ACK_OK) reply.Ack = sendBuffer(request.Param);
    if (reply.Ack == Ack::ACK_OK)
      reply.Ack = cmd == _DeviceWrite ? simple(BootCmdFrame(CMD_PROG_FLASH, 1), kProgramWaitMs)
                                      : simple(BootCmdFrame(CMD_VERIFY_FLASH_ARM, 1), kProgramWaitMs);
    break;
  default: reply.Ack = Ack::ACK_I_INVALID_CMD; break;
  }
  // Set on every path through the switch, so time spent on failed exchanges also counts as work.
  endUs = wire.NowUs();
  return reply;
}

} // namespace vornix
