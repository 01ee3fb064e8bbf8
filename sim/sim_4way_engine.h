#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "core/vornix_const.h"
#include "protocols/four_way_frames.h"
#include "sim/device_schedule.h"
#include "sim/sim_device.h"

namespace vornix {

// What the interface tells about itself.
struct TSim4wayProfile {
  std::string Id;   // "board", "fc", "ardu", ...
  std::string Name; // the name it reports: "m4wFCIntf"
  std::uint8_t ProtocolVersion = 108;
  std::uint16_t InterfaceVersion = 20006; // major * 100 + minor
  std::string Description;
};

// "board" first (the default), then the flight controller's server, the
// old boards and the outdated ones.
const std::vector<TSim4wayProfile>& Sim4wayProfiles();
// Null for an unknown id.
const TSim4wayProfile* FindSim4wayProfile(const std::string& id);

// What the interface can be told to do wrong to the requests it gets.
enum class TSim4wayFault {
  None,
  DropByte,          // loses the last byte of a request and waits for it
  GarbleByte,        // hears a request with one byte changed (a CRC error)
  GarbleAnswer,      // its answer arrives with one byte changed
  WrongCommand,      // answers with another command byte
  AckUnknownError,   // answers acknowledge 01 without doing anything
  AckInvalidCrc,     // answers acknowledge 03 without doing anything
  AckInvalidPackage, // answers acknowledge 0A without doing anything
  LongDelay,         // answers kLongDelayMs late
};

// "drop-byte", "garble-byte", ...; false for an unknown name.
bool Sim4wayFaultFromName(const std::string& name, TSim4wayFault& fault);
// The names, comma-separated, for messages and help.
std::string Sim4wayFaultNames();

// One request the interface answered.
struct TSim4wayRequest {
  std::uint8_t Cmd = 0;
  std::uint16_t Address = 0;
  std::uint8_t Ack = 0;
  std::uint8_t Channel = 0; // 0-based channel selected when it was answered
};

// The 4-way interface itself, whoever reaches it (a board on its own serial
// line, a flight controller in passthrough): takes the host's bytes, answers
// each request when the work behind it is done. Each channel holds a
// simulated device speaking the ESC bootloader protocol (or nothing); the
// interface relays every device command to the selected one over its one
// wire at 19200 baud, so the ESC's own strictness and timing apply and the
// relay's time is the interface's time.
class TSim4wayEngine {
public:
  static constexpr int kLongDelayMs = 1000;
  static constexpr std::size_t kMaxChannels = 8;

  explicit TSim4wayEngine(std::vector<TSimDevicePtr> channels = {}, TSim4wayProfile profile = Sim4wayProfiles().front());

  // 1..8 channels; a null entry is a channel without an ESC.
  void SetChannels(std::vector<TSimDevicePtr> channels);
  void SetProfile(const TSim4wayProfile& profile);
  TSim4wayProfile Profile() const;

  // A new host: forgets the frame in progress, the answers not given out
  // and the mode, as a board restarted by its port being opened.
  void Reset();
  // Bytes from the host at nowMs; answers due by then go into out. A frame
  // is awaited as long as it takes: only its length ends it.
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out);
  // Time passes: answers that fall due go into out.
  void Tick(std::int64_t nowMs, TBytes& out);
  // When the next answer falls due (kSimNever: none waits).
  std::int64_t NextTickMs() const;

  // Hits `count` requests after letting `after` pass.
  void SetFault(TSim4wayFault fault, int after = 0, int count = 1);
  TSim4wayFault Fault() const;

  std::size_t ChannelCount() const;
  // 0-based channel of the last reset or connect.
  int SelectedChannel() const;
  bool ModeSet() const;
  // The time the interface spent on requests: relaying to the ESCs and
  // waiting for them.
  std::int64_t WorkedMs() const;
  std::vector<TSim4wayRequest> Journal() const;
  void ClearJournal();
  // True once after each request to leave the interface.
  bool TakeExit();

private:
  struct TReply {
    TAckErrorCode Ack = TAckErrorCode::ACK_OK;
    TBytes Param{0x00};
  };

  void Run(std::int64_t nowMs, TBytes& out);
  bool FaultHits();
  void Handle(TBytes frame, std::int64_t nowMs);
  TReply Execute(const TFourWayRequest& request, std::int64_t startUs, std::int64_t& endUs);
  TReply Relay(const TFourWayRequest& request, std::int64_t startUs, std::int64_t& endUs);

  mutable std::mutex FLock;
  TSim4wayProfile FProfile;
  std::vector<TSimDevicePtr> FChannels;
  std::vector<bool> FConnected; // the ESC on the channel answered a connect
  TBytes FRx;
  TDeviceSchedule FSchedule;
  int FSelected = 0;
  bool FModeSet = false;
  bool FExitPending = false;
  TSim4wayFault FFault = TSim4wayFault::None;
  int FFaultAfter = 0;
  int FFaultCount = 0;
  std::vector<TSim4wayRequest> FJournal;
};

} // namespace vornix
