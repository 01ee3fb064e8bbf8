// Any bytes as MSP frames, in both forms: the short one and the long one
// whose size byte 255 is followed by a 16-bit length.
//
// The whole input goes through the frame parser the simulated controllers
// use: each frame it puts together must hold exactly its bytes, and one whose
// checksum holds re-encodes to them. Then, by the first byte, either single
// exchanges through the flight-controller client on a simulated line with a
// virtual clock, each request answered with the next piece of the input (a
// reply must be taken exactly when the piece begins with a whole frame of
// that kind, with its content; a rejected frame leaves no data behind), or a
// session of the queries that decode the replies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzed_device.h"
#include "protocols/flight_ctrl_intf.h"
#include "protocols/msp_frames.h"

namespace {

using namespace vornix;

constexpr const char* kPort = "sim:fuzz-msp";

// A frame at s[at..], judged from its bytes alone.
struct TJudged {
  bool Complete = false; // every byte its size announces is there
  bool ChecksumOk = false;
  std::uint8_t Direction = 0, Opcode = 0;
  TBytes Data;
  std::size_t End = 0; // one past its checksum
};

TJudged Judge(const TBytes& s, std::size_t at) {
  static const std::string directions = "<>!|";
  TJudged j;
  auto has = [&](std::size_t n) { return s.size() - at >= n; };
  if (at > s.size() || !has(5) || s[at] != '$' || s[at + 1] != 'M' ||
      directions.find(static_cast<char>(s[at + 2])) == std::string::npos)
    return j;
  std::size_t size = s[at + 3], head = 5;
  if (size == kMspJumboSize) {
    if (!has(7)) return j;
    size = s[at + 5] | static_cast<std::size_t>(s[at + 6]) << 8;
    head = 7;
  }
  if (!has(head + size + 1)) return j;
  j.Complete = true;
  j.Direction = s[at + 2];
  j.Opcode = s[at + 4];
  j.Data.assign(s.begin() + static_cast<std::ptrdiff_t>(at + head), s.begin() + static_cast<std::ptrdiff_t>(at + head + size));
  j.End = at + head + size + 1;
  std::uint8_t x = 0;
  for (std::size_t i = at + 3; i < j.End; ++i) x ^= s[i];
  j.ChecksumOk = x == 0;
  return j;
}

void Parser(const TBytes& input) {
  TMspFrameParser parser;
  std::size_t start = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (parser.Idle()) start = i;
    if (parser.Feed(input[i]) != TMspFrameParser::TFeed::Frame) continue;
    const TBytes bytes(input.begin() + static_cast<std::ptrdiff_t>(start), input.begin() + static_cast<std::ptrdiff_t>(i + 1));
    const TMspFrame& f = parser.Frame();
    const TJudged j = Judge(bytes, 0);
    if (!j.Complete || j.End != bytes.size() || j.ChecksumOk != f.ChecksumOk || j.Direction != f.Direction ||
        j.Opcode != f.Opcode || j.Data != f.Data)
      std::abort();
    // The encoders write the long form exactly for payloads of 255 bytes
    // and more, and requests only in the short form.
    const bool longForm = bytes[3] == kMspJumboSize;
    if (!f.ChecksumOk || longForm != (f.Data.size() >= kMspJumboSize)) continue;
    if (f.Direction == kMspRequest ? MspRequestFrame(f.Opcode, f.Data) != bytes
                                   : MspReplyFrame(f.Opcode, f.Data, f.Direction) != bytes)
      std::abort();
  }
}

void Exchanges(TFlightCtrlIntf& fc, fuzz::TFuzzedDevice& device, unsigned first) {
  if (!fc.OpenPort(false)) std::abort();
  for (unsigned step = first; !device.Answers.empty(); ++step) {
    // Whatever an earlier piece left on the line is not this answer's.
    fc.ComPort().ClearInput();
    const std::uint8_t opcode = step % 2 ? MSP_BOARD_INFO : MSP_DATAFLASH_READ;
    if (!fc.send_msp(opcode)) std::abort();
    const TBytes& piece = device.Log.back().Answer;
    TBytes data;
    if (step % 3) {
      std::uint8_t got = 0;
      const bool ok = fc.recv_msp_raw(got, data);
      const TJudged j = Judge(piece, 0);
      const bool good = j.Complete && j.ChecksumOk && j.Direction != kMspRequest;
      if (ok != (good && j.Direction == kMspReply)) std::abort();
      if (good &&
          (got != j.Opcode || (ok && data != j.Data) || fc.LastErrorResponse() != (j.Direction == kMspReply ? 0 : j.Direction)))
        std::abort();
      if (!good && !data.empty()) std::abort();
    } else {
      // Replies to other commands are passed over until this one's.
      const bool ok = fc.recv_msp(opcode, data);
      TJudged j;
      for (std::size_t at = 0;; at = j.End) {
        j = Judge(piece, at);
        if (!j.Complete || !j.ChecksumOk || j.Direction != kMspReply || j.Opcode == opcode) break;
      }
      const bool expected = j.Complete && j.ChecksumOk && j.Direction == kMspReply && j.Opcode == opcode;
      if (ok != expected || (ok && data != j.Data)) std::abort();
    }
  }
}

void Session(TFlightCtrlIntf& fc) {
  if (!fc.OpenPort(false)) std::abort();
  // A query that fails leaves what it reads cleared.
  if (!fc.cmd_MSP_API_Version() && (fc.ApiVersion() != 0 || fc.ApiVersionStr() != "0")) std::abort();
  fc.cmd_MSP_FC_VARIANT();
  if (!fc.cmd_MSP_FC_VERSION() && fc.FCVersion() != 0) std::abort();
  if (!fc.cmd_MSP_BOARD_INFO() && (!fc.Reported().FC_BOARD_IDENTIFIER.empty() || fc.Reported().FC_MCU_TYPE_ID != 255))
    std::abort();
  fc.cmd_MSP_BUILD_INFO();
  fc.cmd_MSP_FEATURE_CONFIG();
  fc.cmd_MSP_BOXIDS();
  fc.cmd_MSP_STATUS();
  fc.cmd_MSP_ADVANCED_CONFIG();
  fc.cmd_MSP_MOTOR_CONFIG();
  fc.cmd_MSP_MISC();
  fc.cmd_MSP_BOXNAMES();
  fc.cmd_MSP_MOTOR_TELEMETRY();
  fc.cmd_MSP_ESC_SENSOR_DATA();
  fc.DisconnectInterface(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::UseSilentUser();
  static const auto device = fuzz::FuzzedDevice(kPort, false);
  Parser(TBytes(data, data + size));
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  device->Load(fuzz::SplitAnswers(data + 1, size - 1, 2));

  TFlightCtrlIntf fc;
  fuzz::UseSimPort(fc.ComPort(), kPort);
  if (choice & 0x01) Session(fc);
  else Exchanges(fc, *device, choice >> 1);
  return 0;
}
