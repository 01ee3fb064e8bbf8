#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/vornix_const.h"

namespace vornix {

// Something kept once per ESC slot, indexed by the slot number the user sees (1..8).
template <class T> class TSlotArray {
public:
  T& operator[](int slot) { return FItems.at(Index(slot)); }
  const T& operator[](int slot) const { return FItems.at(Index(slot)); }
  static constexpr int Low() { return 1; }
  static constexpr int High() { return MaxESCSlots; }
  auto begin() { return FItems.begin(); }
  auto end() { return FItems.end(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

private:
  static std::size_t Index(int slot) {
    if (slot < 1 || slot > MaxESCSlots) throw std::out_of_range("ESC slot out of range");
    return static_cast<std::size_t>(slot - 1);
  }
  std::array<T, MaxESCSlots> FItems{};
};

// The status of one ESC slot as the interface manager sees it.
struct TESCrec {
  std::string ButtonHint;
  std::string ButtonCaption;
  std::uint32_t ButtonFontColor = 0; // 0x00BBGGRR
  bool ButtonVisible = false;
  bool Locked = false;
  bool MotorDirectionDiff = false;
  bool ThrottleDiff = false;
  bool ModeDiff = false;
  bool InSync = false;
  bool EEpLayoutDiff = false;
  bool TargetFound = false;
  std::uint16_t MCUidRaw = 0;
  bool UnsupportedVornix32MCU = false;
  bool Selected = false;
  std::string LastOpResult;
  TConnectionMode ConnectionMode = con_None;
  TFirmwareBrand DeviceBrand = _BrandNone;
  std::string TableHint;
};

using TESCArray = TSlotArray<TESCrec>;

// Tooltip of a slot's ESC button: the status text and the click instructions.
std::string ESCButtonHint(const std::string& statusText, int slot);

} // namespace vornix
