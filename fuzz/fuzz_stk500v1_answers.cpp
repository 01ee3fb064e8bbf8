// Any bytes as what an STK500 version 1 bootloader answers, through the
// programmer on a simulated line with a virtual clock; each request gets the
// next piece of the input.
//
// The first byte chooses. Single exchanges of the three answer kinds (a bare
// acknowledge, one of known length, one that runs until the line goes
// quiet): each must be taken exactly when the piece begins with STK_INSYNC
// and ends the answer with STK_OK where its kind says, it then holds the
// bytes between them, and an answer not taken leaves no data behind. A
// session: connect and read 300 bytes of flash, all of them or a failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzed_device.h"
#include "protocols/stk500v1.h"
#include "protocols/stk500v1_cmd.h"

namespace {

using namespace vornix;
using namespace vornix::stk500v1;

constexpr const char* kPort = "sim:fuzz-stk500v1";

// What the answer to each request holds between STK_INSYNC and STK_OK: a
// known count, or (kOpen) whatever comes until the line goes quiet.
constexpr std::size_t kOpen = SIZE_MAX;

struct TStep {
  std::size_t DataLen;
  bool (*Send)(TStk500v1&, TBytes&);
};

const std::vector<TStep> kSteps = {
    {0, [](TStk500v1& p, TBytes&) { return p.SendCmnd_STK_GET_SYNC(); }},
    {1,
     [](TStk500v1& p, TBytes& d) {
       std::uint8_t v = 0;
       const bool ok = p.ReadParameterValue(Parm_STK_SW_MAJOR, v);
       d = ok ? TBytes{v} : TBytes{};
       return ok;
     }},
    {3,
     [](TStk500v1& p, TBytes& d) {
       const bool ok = p.SendCmnd_STK_READ_SIGN();
       const std::uint32_t s = p.AVRSignatureConnected();
       d = ok ? TBytes{static_cast<std::uint8_t>(s >> 16), static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)}
              : TBytes{};
       return ok;
     }},
    {kOpen, [](TStk500v1& p, TBytes& d) { return p.SendCmnd_STK_GET_SIGN_ON(d); }},
    {8, [](TStk500v1& p, TBytes& d) { return p.SendCmnd_STK_READ_PAGE(d, 8, MemTypeFlash); }},
    {0, [](TStk500v1& p, TBytes&) { return p.SendCmnd_STK_LOAD_ADDRESS(0x0100, true); }},
};

void Exchanges(TStk500v1& programmer, fuzz::TFuzzedDevice& device, std::size_t first) {
  if (!programmer.OpenPort(false)) std::abort();
  for (std::size_t step = first; !device.Answers.empty(); ++step) {
    const TStep& kind = kSteps[step % kSteps.size()];
    // Whatever an earlier piece left on the line is not this answer's.
    programmer.ComPort().ClearInput();
    TBytes data;
    const bool ok = kind.Send(programmer, data);
    const TBytes& s = device.Log.back().Answer;

    TBytes expected;
    bool good = !s.empty() && s[0] == STK_INSYNC;
    if (good && kind.DataLen == kOpen) {
      expected.assign(s.begin() + 1, s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), 1 + TStk500v1::kMaxOpenAnswer)));
      good = expected.size() >= 2 && expected.back() == STK_OK;
      if (good) expected.pop_back();
    } else if (good) {
      good = s.size() >= kind.DataLen + 2 && s[kind.DataLen + 1] == STK_OK;
      expected.assign(s.begin() + 1, s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), 1 + kind.DataLen)));
    }
    if (ok != good || data != (good ? expected : TBytes{})) std::abort();
  }
}

void Session(TStk500v1& programmer) {
  if (!programmer.Connect()) return;
  if (programmer.SoftwareVersion().empty()) std::abort();
  TBytes flash;
  if (programmer.ReadFlash(flash, 0, 300) && flash.size() != 300) std::abort();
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
  TStk500v1 programmer(port);
  if (choice & 0x01) Session(programmer);
  else Exchanges(programmer, *device, choice >> 1);
  return 0;
}
