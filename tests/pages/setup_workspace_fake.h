#pragma once

// Settings sections of several layout revisions, written byte by byte, and a
// workspace that holds them the way the interface manager does: the slot's
// stored settings and a working copy of them.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "base/bytes.h"
#include "core/vornix.h"
#include "manager/esc_setup_workspace.h"

namespace vornix::test {

struct TSectionSpec {
  int Layout = 46;
  int Sub = 80;                // firmware 32.Sub; must come with the layout (32.80 with 46, 32.81 beta up to 48)
  std::uint8_t VoltSense = 30; // low-voltage default 6: 3.00 V
  std::uint8_t CurrSense = 50;
  std::array<std::uint8_t, 4> Leds{1, 2, 3, 0};
  std::uint8_t PwmMin = 0xFF, PwmMax = 0xFF;
  std::uint8_t SportCapable = 0;
  std::uint8_t NondampedCapable = 1;
  std::string LayoutName = "VX_GENERIC_30A";
  std::string Name;
};

// The firmware sub revision that comes with a layout revision.
inline int SubFor(int layout) {
  switch (layout) {
  case 40: return 30;
  case 41: return 40;
  case 42: return 50;
  case 43: return 51;
  case 44: return 70;
  case 45: return 71;
  case 46: return 80;
  default: return 81;
  }
}

class TSection {
public:
  explicit TSection(const TSectionSpec& spec) {
    FBytes.assign(192, 0xFF);
    Put(0, 32);
    Put(1, static_cast<std::uint8_t>(spec.Sub));
    Put(2, static_cast<std::uint8_t>(spec.Layout));
    PutText(64, 32, "#" + spec.LayoutName + "#", ' ');
    PutText(96, 32, "#Vornix_32*STM32F051x6#", 0xFF);
    PutText(128, 16, spec.Name, ' ');
    Put(48, spec.VoltSense);
    Put(49, spec.CurrSense);
    for (int i = 0; i < 4; ++i) Put(50 + i, spec.Leds[static_cast<std::size_t>(i)]);
    Put(54, spec.PwmMin);
    Put(55, spec.PwmMax);
    Put(62, spec.SportCapable);
    Put(63, spec.NondampedCapable);
  }
  TSection& Put(int offset, std::uint8_t value) {
    FBytes[static_cast<std::size_t>(offset)] = value;
    return *this;
  }
  TSection& PutWord(int offset, std::uint16_t value) {
    Put(offset, static_cast<std::uint8_t>(value));
    return Put(offset + 1, static_cast<std::uint8_t>(value >> 8));
  }
  // Throttle in microseconds: minimum, center, maximum.
  TSection& Throttle(std::uint16_t min, std::uint16_t center, std::uint16_t max) {
    return PutWord(8, min).PutWord(10, center).PutWord(12, max);
  }
  const TBytes& Bytes() const { return FBytes; }

private:
  void PutText(int offset, int width, const std::string& text, std::uint8_t pad) {
    for (int i = 0; i < width; ++i)
      Put(offset + i, i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]) : pad);
  }
  TBytes FBytes;
};

class TFakeWorkspace : public TESCSetupWorkspace {
public:
  TVornix Work;
  TVornix Stored;
  int Slot = 1;
  TConnectionMode Mode = con_Vornix32_Bootloader;
  int MusicEditorCalls = 0;
  std::function<void()> OnMusicEditor;

  // As a read does: the slot's object decodes the section, the working
  // object is a copy of it.
  void Load(const TSection& section) {
    Stored.ReadSetupFromBinString(section.Bytes());
    Stored.CopyTo(&Work, {CopyStatus, CopyBootlRev});
  }

  TVornix& VornixWork() override { return Work; }
  const TVornix& VornixStored() const override { return Stored; }
  int CurrentESCNum() const override { return Slot; }
  TConnectionMode CurrentConnectionMode() const override { return Mode; }
  bool DoShowMusicEditor() override {
    ++MusicEditorCalls;
    if (OnMusicEditor) OnMusicEditor();
    return true;
  }
};

} // namespace vornix::test
