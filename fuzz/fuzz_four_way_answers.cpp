// Any bytes as what a 4-way interface answers, through the client on a
// simulated line with a virtual clock. Every request frame, the probe
// included, gets the next piece of the input as its answer.
//
// The first byte chooses. Single exchanges: each must be taken exactly when
// its bytes begin with a whole answer frame (one that re-encodes to the same
// bytes) with acknowledge OK for the command sent; what is taken is that
// frame's content, a rejected frame leaves no parameter behind, and an
// answer is sent again only after an interface error that calls for it.
// A session: connect, choose the mode, connect an ESC, read 300 bytes of its
// flash (all of them or a failure) and disconnect.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzed_device.h"
#include "protocols/uni_serial_interface.h"

namespace {

using namespace vornix;
using enum TSerialInterfaceCmd_ID;
using enum TAckErrorCode;

constexpr const char* kPort = "sim:fuzz-4way";

struct TRequest {
  TSerialInterfaceCmd_ID Cmd;
  TBytes Param;
  std::uint16_t Address;
};

// The commands the client sends, with the two read sizes whose length byte
// differs (0 stands for 256).
const std::vector<TRequest> kRequests = {
    {_ProtocolGetVersion, {}, 0},  {_DeviceRead, {0x00}, 0x7C00}, {_InterfaceGetName, {}, 0},   {_DeviceInitFlash, {0x00}, 0},
    {_DeviceRead, {0x10}, 0x1000}, {_DevicePageErase, {0x1F}, 0}, {_InterfaceTestAlive, {}, 0},
};

// What an answer that reached the client says, judged from its bytes alone.
struct TJudged {
  bool Whole = false; // a complete frame whose CRC holds
  std::uint8_t Cmd = 0;
  std::uint16_t Address = 0;
  TBytes Param;
  std::uint8_t Ack = 0;
};

// probed: the client sent the probe after this answer's request; the
// interface's fixed answer to it must then follow the frame, or the
// parameter is not to be trusted.
TJudged Judge(const TBytes& s, bool probed) {
  TJudged j;
  if (s.size() < 5 || s[0] != kFourWayRemoteEscape) return j;
  const bool read = s[1] == CmdToWire(_DeviceRead) || s[1] == CmdToWire(_DeviceReadEEprom);
  const std::size_t n = s[4] != 0 ? s[4] : read ? 256 : 0;
  const std::size_t end = 5 + n + 3;
  if (s.size() < end) return j;
  const auto address = static_cast<std::uint16_t>(s[2] << 8 | s[3]);
  const TBytes param(s.begin() + 5, s.begin() + 5 + static_cast<std::ptrdiff_t>(n));
  const std::uint8_t ack = s[5 + n];
  if (FourWayAnswerFrame(s[1], address, param, ack) != TBytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(end))) return j;
  j.Whole = true;
  j.Cmd = s[1];
  j.Address = address;
  j.Ack = ack;
  const TBytes& probe = FourWayProbeAnswer();
  if (!probed ||
      (s.size() >= end + probe.size() && std::equal(probe.begin(), probe.end(), s.begin() + static_cast<std::ptrdiff_t>(end))))
    j.Param = param;
  return j;
}

bool Transient(const TJudged& j) {
  return j.Whole &&
         (j.Ack == static_cast<std::uint8_t>(ACK_I_UNKNOWN_ERROR) || j.Ack == static_cast<std::uint8_t>(ACK_I_INVALID_CRC) ||
          j.Ack == static_cast<std::uint8_t>(ACK_I_INVALID_PACKAGE));
}

// Each send of an exchange from the log's entry from on, judged by what came
// for it and for the probe that followed it, if one did.
std::vector<TJudged> Sends(const std::vector<fuzz::TFuzzedDevice::TExchange>& log, std::size_t from) {
  std::vector<TJudged> sends;
  for (std::size_t i = from; i < log.size();) {
    TBytes heard = log[i].Answer;
    const bool probed = i + 1 < log.size() && log[i + 1].Request == FourWayProbeFrame();
    if (probed) AppendBytes(heard, log[i + 1].Answer);
    sends.push_back(Judge(heard, probed));
    i += probed ? 2 : 1;
  }
  return sends;
}

void Exchanges(TUniSerialInterface& uni, fuzz::TFuzzedDevice& device, std::size_t first) {
  if (!uni.OpenPort(false)) std::abort();
  for (std::size_t step = first; !device.Answers.empty(); ++step) {
    const TRequest& request = kRequests[step % kRequests.size()];
    const std::size_t before = device.Log.size();
    const bool ok = uni.SendCommand(request.Cmd, request.Param, request.Address);
    const std::vector<TJudged> sends = Sends(device.Log, before);
    if (sends.empty() || sends.size() > 4) std::abort();
    for (std::size_t i = 0; i + 1 < sends.size(); ++i)
      if (!Transient(sends[i])) std::abort();
    const TJudged& last = sends.back();
    if (sends.size() < 4 && Transient(last)) std::abort();
    const bool expected = last.Whole && last.Ack == 0 && last.Cmd == CmdToWire(request.Cmd);
    if (ok != expected) std::abort();
    if (last.Whole) {
      if (static_cast<std::uint8_t>(uni.Last_ACK()) != last.Ack) std::abort();
    } else if (!uni.I_PARAM.empty() ||
               static_cast<std::uint8_t>(uni.Last_ACK()) < static_cast<std::uint8_t>(ACK_ERROR_COM_READ)) {
      std::abort();
    }
    if (ok && (uni.I_PARAM != last.Param || uni.I_ADRESS != last.Address)) std::abort();
  }
}

void Session(TUniSerialInterface& uni) {
  if (!uni.ConnectInterface(false)) return;
  if (uni.SetInterfaceMode(imVornix32_Zyk, false, false) && uni.ConnectDevice(false)) {
    if (uni.MCUIdRaw() == 0 || uni.BootloaderRev() < 101 || uni.BootloaderRev() > 122) std::abort();
    TBytes flash;
    if (uni.Send_cmd_DeviceRead(flash, 0x1000, 300) && flash.size() != 300) std::abort();
    uni.Send_cmd_DeviceTestAlive();
  }
  uni.DisconnectInterface();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::UseSilentUser();
  static const auto device = [] {
    auto d = fuzz::FuzzedDevice(kPort, false);
    // Only frames are requests: a single-ESC interface also hears 0xFF when
    // the person gives up waiting for the ESC.
    d->IsRequest = [](const TBytes& heard) { return !heard.empty() && heard[0] == kFourWayLocalEscape; };
    return d;
  }();
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  device->Load(fuzz::SplitAnswers(data + 1, size - 1, 2));

  TUniSerialInterface uni;
  fuzz::UseSimPort(uni.ComPort(), kPort);
  uni.SetAutoCheck1Wire(false);
  uni.SetIsArduino4wayInterface(choice & 0x02);
  if (choice & 0x01) Session(uni);
  else Exchanges(uni, *device, choice >> 2);
  return 0;
}
