#pragma once

// Builds settings sections straight from the byte layout of the section (not
// through the encoder), so the codec can be checked against an independent
// description of the format.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace vornix::test {

struct TBuiltSection {
  TBytes Bytes;            // 192 bytes
  std::vector<bool> Valid; // bytes whose value the codec must keep
  int Layout = 0;
  std::uint16_t McuId = 0;
};

// The 32-bit MCU names and their bootloader codes.
struct TMcuName {
  const char* Name;
  std::uint16_t Id;
};
inline const TMcuName BuilderMcus[] = {
    {"STM32F031x6", 0x1F06}, {"STM32L431x6", 0x2B06}, {"STM32F051x6", 0x3306}, {"GD32F150x6", 0x3406},
    {"GD32F350x6", 0x3506},  {"STM32G071x6", 0x4706}, {"MM32SPIN05", 0x3606},  {"AT32F415", 0x0F06},
    {"AT32F421", 0x1506},    {"CKS32F051x6", 0x2F06}, {"GD32E230x6", 0x3706},  {"AT32F413", 0x0D06},
};

class TSectionBuilder {
public:
  explicit TSectionBuilder(std::uint32_t seed) : FRandom(seed) {}

  // A valid section of a supported firmware 32.xy with its layout revision,
  // random MCU, random hardware bytes and random values in range.
  TBuiltSection Make() {
    TBuiltSection out;
    out.Bytes.assign(192, 0xFF);
    out.Valid.assign(192, false);
    // Sub revision tens 0..8 give the lowest layout 40,40,40,40,41,42,42,44,46; a beta may be up to 5 above, but no more than 48.
    static const int lowest[] = {40, 40, 40, 40, 41, 42, 42, 44, 46};
    const int tens = Int(0, 8);
    const bool beta = Int(0, 2) == 0;
    const int sub = tens * 10 + (beta ? Int(1, 9) : 0);
    const int layout = beta ? Int(lowest[tens], std::min(lowest[tens] + 5, 48)) : lowest[tens];
    out.Layout = layout;
    Put(out, 0, 32);
    Put(out, 1, static_cast<std::uint8_t>(sub));
    Put(out, 2, static_cast<std::uint8_t>(layout));

    const TMcuName& mcu = BuilderMcus[Int(0, 11)];
    out.McuId = mcu.Id;
    PutText(out, 96, 32, std::string("#Vornix_32*") + mcu.Name + "#", 0xFF);
    static const char* const layouts[] = {"VX_GENERIC_30A", "VX_4IN1_35A", "SOME_NEW_ESC", "X"};
    PutText(out, 64, 32, std::string("#") + layouts[Int(0, 3)] + "#", ' ');
    static const char* const names[] = {"", "ESC1", "Front Left", "0123456789ABCDEF"};
    PutText(out, 128, 16, names[Int(0, 3)], ' ');

    // Hardware bytes.
    const bool voltSense = Int(0, 1) == 1;
    const bool currSense = Int(0, 1) == 1;
    Put(out, 48, voltSense ? static_cast<std::uint8_t>(Int(24, 80)) : 0xFF);
    Put(out, 49, currSense ? static_cast<std::uint8_t>(Int(0, 200)) : 0xFF);
    const bool leds = Int(0, 1) == 1;
    const std::uint8_t ledSlots[4] = {1, 2, 3, static_cast<std::uint8_t>(Int(0, 1) ? 4 : 0)};
    for (int i = 0; i < 4; ++i) Put(out, 50 + i, leds ? ledSlots[i] : 0);
    bool nondampedCapable = false, sportCapable = false, pwmHw = false;
    std::uint8_t pwmLo = 16, pwmHi = 48;
    if (layout >= 41) {
      nondampedCapable = Int(0, 1) == 1;
      Put(out, 63, nondampedCapable ? 1 : 0);
    }
    if (layout >= 44 && Int(0, 1) == 1) {
      pwmHw = true;
      pwmLo = static_cast<std::uint8_t>(Int(8, 30));
      pwmHi = static_cast<std::uint8_t>(Int(pwmLo + 1, 120));
      Put(out, 54, pwmLo);
      Put(out, 55, pwmHi);
    }
    if (layout >= 45) {
      sportCapable = Int(0, 1) == 1;
      Put(out, 62, sportCapable ? 1 : 0);
    }

    // Parameters: offset, lowest layout (0 = all), first layout without it (0 = none), range.
    Put(out, 3, static_cast<std::uint8_t>(Int(1, layout < 42 ? 4 : 6)));
    Put(out, 4, static_cast<std::uint8_t>(Int(3, 150)));
    Put(out, 5, static_cast<std::uint8_t>(Int(pwmLo, pwmHi))); // PWM frequency, or PWM low from 46
    Put(out, 6, static_cast<std::uint8_t>(Int(0, 31)));
    Put(out, 7, static_cast<std::uint8_t>(Int(1, layout < 47 ? 3 : 4)));
    PutWord(out, 8, static_cast<std::uint16_t>(Int(900, 2100)));
    PutWord(out, 10, static_cast<std::uint16_t>(Int(900, 2100)));
    PutWord(out, 12, static_cast<std::uint16_t>(Int(900, 2100)));
    Put(out, 14, static_cast<std::uint8_t>(Int(0, 1)));
    Put(out, 15, static_cast<std::uint8_t>(Int(0, 255)));
    if (voltSense) {
      const int v = Int(0, 16);
      Put(out, 16, static_cast<std::uint8_t>(v == 0 ? 0 : v + 24));
    }
    if (currSense) Put(out, 17, static_cast<std::uint8_t>(Int(0, 200)));
    Put(out, 18, static_cast<std::uint8_t>(Int(0, layout > 46 ? 2 : 1)));
    const bool brakeForce = layout < 41 || nondampedCapable;
    Put(out, 19, static_cast<std::uint8_t>(Int(0, brakeForce ? 100 : 1)));
    Put(out, 20, static_cast<std::uint8_t>(Int(0, 254)));
    Put(out, 21, static_cast<std::uint8_t>(Int(0, 255)));
    PutWord(out, 22, static_cast<std::uint16_t>(Int(0, 3600)));
    if (leds) Put(out, 24, static_cast<std::uint8_t>(Int(0, 255)));
    Put(out, 25, static_cast<std::uint8_t>(Int(0, 255)));
    if (layout >= 41) {
      if (nondampedCapable) Put(out, 26, static_cast<std::uint8_t>(Int(0, 1)));
      if (currSense) Put(out, 27, static_cast<std::uint8_t>(Int(1, 254)));
      Put(out, 28, static_cast<std::uint8_t>(Int(0, 255)));
      for (int i = 144; i < 192; ++i) Put(out, i, Note(out.McuId, layout));
    }
    if (layout >= 42) {
      Put(out, 29, static_cast<std::uint8_t>(Int(0, 1)));
      Put(out, 30, static_cast<std::uint8_t>(Int(0, 1)));
    }
    if (layout >= 43) Put(out, 31, static_cast<std::uint8_t>(Int(0, 1)));
    if (layout >= 45) {
      Put(out, 32, static_cast<std::uint8_t>(Int(0, 17)));
      if (sportCapable) Put(out, 33, static_cast<std::uint8_t>(Int(0, 28)));
    }
    if (layout >= 46) Put(out, 34, static_cast<std::uint8_t>(Int(pwmLo, pwmHi + (layout >= 48 ? 1 : 0))));
    (void)pwmHw;
    return out;
  }

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRandom); }

private:
  // A note byte; on the two MCUs whose old layouts get the C-to-D fix, no C or C#.
  std::uint8_t Note(std::uint16_t mcu, int layout) {
    std::uint8_t b = static_cast<std::uint8_t>(Int(0, 255));
    if ((mcu == 0x0F06 || mcu == 0x0D06) && layout <= 47 && b != 0xFF && (b & 0x0F) <= 1)
      b = static_cast<std::uint8_t>((b & 0xF0) | 2);
    return b;
  }
  static void Put(TBuiltSection& s, int offset, std::uint8_t value) {
    s.Bytes[static_cast<std::size_t>(offset)] = value;
    s.Valid[static_cast<std::size_t>(offset)] = true;
  }
  static void PutWord(TBuiltSection& s, int offset, std::uint16_t value) {
    Put(s, offset, static_cast<std::uint8_t>(value));
    Put(s, offset + 1, static_cast<std::uint8_t>(value >> 8));
  }
  static void PutText(TBuiltSection& s, int offset, int width, const std::string& text, std::uint8_t pad) {
    for (int i = 0; i < width; ++i)
      Put(s, offset + i, i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]) : pad);
  }

  std::mt19937 FRandom;
};

} // namespace vornix::test
