// Any bytes as what an ESC's bootloader answers: the boot information on its
// own, then a whole client over a simulated line on a virtual clock, fed the
// input as the answers to the boot sign, a flash read and a keep-alive.
// Nothing may crash, hang or read past an answer, and an answer taken as
// valid must hold what valid means.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "protocols/bootloader.h"
#include "sim/sim_catalog.h"

namespace {

using namespace vornix;

class TSilentUser : public TUserInteraction {
public:
  void ShowMessage(TMessageKind, const std::string&) override {}
  bool Ask(TQuestionKind kind, const std::string&) override { return SafeAnswer(kind); }
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
  // Nobody waits for an ESC that does not come.
  void ProgressOpened(const TProgressState& state) override { Abort(state); }
  void ProgressChanged(const TProgressState& state) override { Abort(state); }

private:
  // Aborting tells the display again: only once.
  static void Abort(const TProgressState& state) {
    if (!state.IsAborted) AbortProgress();
  }
};

// Answers each frame it hears with the next piece of the input.
class TFuzzedEsc final : public TSimDevice {
public:
  std::string Kind() const override { return "fuzzed"; }
  std::string Description() const override { return "fuzzed bootloader"; }
  void Receive(const TBytes&, std::int64_t, TBytes& out) override {
    if (Answers.empty()) return;
    AppendBytes(out, Answers.front());
    Answers.pop_front();
  }
  std::deque<TBytes> Answers;
};

// The input as answers: each a length byte and up to that many bytes.
std::deque<TBytes> Split(const std::uint8_t* data, std::size_t size) {
  std::deque<TBytes> answers;
  std::size_t i = 0;
  while (i < size) {
    const std::size_t wanted = data[i++];
    const std::size_t n = std::min(wanted, size - i);
    answers.emplace_back(data + i, data + i + n);
    i += n;
  }
  return answers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TSilentUser user;
  static TUserInteraction* previous = SetUserInteraction(&user);
  (void)previous;
  static const auto esc = std::make_shared<TFuzzedEsc>();
  static const bool registered = [] {
    RegisterSimLine("sim:fuzzed", std::make_shared<TSimLine>(esc, TSimFaults{}, true));
    return true;
  }();
  (void)registered;

  const TBytes input(data, data + size);
  const TBootInfo info = ParseBootInfo(input);
  if (info.Valid) {
    const TBytes& bi = info.Info.BootloaderInformation;
    if (bi.size() < 4 || bi[0] != 'Q' || bi[1] != 'V' || bi[2] != 'Z') std::abort();
  }

  esc->Answers = Split(data, size);
  TBootloader boot("fuzz");
  boot.ComPort().PortSource = [] { return std::vector<TPortInfo>{{"sim:fuzzed", "", ""}}; };
  boot.EnumComPorts(false);
  boot.SetPort("sim:fuzzed");
  boot.SetBootloaderMode(BootVornix);
  boot.SetOneWire(false);
  if (boot.Connect()) {
    if (boot.DeviceIDConnected() == 0) std::abort();
    // A read gives all the bytes asked for or none.
    const TBytes flash = boot.ReadFlash(0x7C00, 16);
    if (!flash.empty() && flash.size() != 16) std::abort();
    boot.SendCMDKeepAlive();
    boot.Disconnect();
  }
  return 0;
}
