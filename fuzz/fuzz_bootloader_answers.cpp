// Any bytes as what an ESC's bootloader answers: the boot information on its
// own, then a whole client over a simulated line on a virtual clock, fed the
// input as the answers to the boot sign, a flash read and a keep-alive.
// Nothing may crash, hang or read past an answer, and an answer taken as
// valid must hold what valid means.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzzed_device.h"
#include "protocols/bootloader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornix;
  fuzz::UseSilentUser();
  static const auto esc = fuzz::FuzzedDevice("sim:fuzzed", false);

  const TBytes input(data, data + size);
  const TBootInfo info = ParseBootInfo(input);
  if (info.Valid) {
    const TBytes& bi = info.Info.BootloaderInformation;
    if (bi.size() < 4 || bi[0] != 'Q' || bi[1] != 'V' || bi[2] != 'Z') std::abort();
  }

  esc->Load(fuzz::SplitAnswers(data, size));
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
