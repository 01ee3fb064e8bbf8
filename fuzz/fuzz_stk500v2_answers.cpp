// Any bytes as what an STK500 version 2 bootloader answers, through the
// programmer on a simulated line with a virtual clock; each request gets the
// next piece of the input.
//
// The first byte chooses. Single exchanges: an answer must arrive exactly
// when the piece begins with a whole message (one that re-encodes to the same
// bytes) carrying the request's sequence number; it then holds that
// message's parameters, and the exchange succeeds by its status. An answer
// that does not arrive leaves no parameters and closes the port; the
// sequence number moves on after every exchange. A session: connect and read
// 300 bytes of flash, all of them or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzed_device.h"
#include "protocols/stk500v2.h"
#include "protocols/stk500v2_cmd.h"

namespace {

using namespace vornix;
using namespace vornix::stk500v2;

constexpr const char* kPort = "sim:fuzz-stk500v2";

const std::vector<TBytes> kBodies = {
    {CMD_SIGN_ON},
    {CMD_GET_PARAMETER, 0x91},
    {CMD_SPI_MULTI, 0x04, 0x04, 0x00, 0x30, 0x00, 0x01, 0x00},
    {CMD_READ_FLASH_ISP, 0x01, 0x00, 0xA0},
    {CMD_HEARTBEAT},
    {CMD_LOAD_ADDRESS, 0x00, 0x00, 0x00, 0x80},
};

void Exchanges(TStk500v2& programmer, fuzz::TFuzzedDevice& device, std::size_t first) {
  for (std::size_t step = first; !device.Answers.empty(); ++step) {
    // A failed answer closed the port; the next exchange starts afresh.
    if (!programmer.PortOpened() && !programmer.OpenPort(false)) std::abort();
    // Whatever an earlier piece left on the line is not this answer's.
    programmer.ComPort().ClearInput();
    const std::uint8_t sequence = programmer.SequenceNumber();
    const bool ok = programmer.SendCommand(kBodies[step % kBodies.size()]);
    const TBytes& s = device.Log.back().Answer;

    bool arrived = s.size() >= 5 && s[0] == MESSAGE_START && s[1] == sequence && s[4] == TOKEN;
    const std::size_t size = arrived ? static_cast<std::size_t>(s[2]) << 8 | s[3] : 0;
    arrived = arrived && size >= 2 && s.size() >= size + 6 &&
              Frame(sequence, TBytes(s.begin() + 5, s.begin() + static_cast<std::ptrdiff_t>(5 + size))) ==
                  TBytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(size + 6));
    if (programmer.SequenceNumber() != static_cast<std::uint8_t>(sequence + 1)) std::abort();
    if (!arrived) {
      if (ok || !programmer.Parameter().empty() || programmer.PortOpened()) std::abort();
      continue;
    }
    const std::uint8_t id = s[5], status = s[6];
    const bool expected =
        id == CMD_HEARTBEAT ? status == STATUS_CMD_FAILED || status == STATUS_CMD_UNKNOWN : status == STATUS_CMD_OK;
    if (ok != expected || programmer.AnswerID() != id || programmer.CMDStatus() != status ||
        programmer.Parameter() != TBytes(s.begin() + 7, s.begin() + static_cast<std::ptrdiff_t>(5 + size)))
      std::abort();
  }
}

void Session(TStk500v2& programmer) {
  programmer.SetArduinoBLMode(true);
  if (!programmer.Connect()) return;
  if (programmer.ProgSignature().empty()) std::abort();
  TBytes flash;
  const bool ok = programmer.ReadFlash(flash, 0, 300);
  if (ok ? flash.size() != 300 : !flash.empty()) std::abort();
  programmer.HeartBeat();
  programmer.Disconnect();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::UseSilentUser();
  static const auto device = fuzz::FuzzedDevice(kPort, false);
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  device->Load(fuzz::SplitAnswers(data + 1, size - 1, 2));

  TSerialPort port;
  fuzz::UseSimPort(port, kPort);
  port.SetBaudrate(115200);
  TStk500v2 programmer(port);
  if (choice & 0x01) Session(programmer);
  else Exchanges(programmer, *device, choice >> 1);
  return 0;
}
