/*
 * Enciphers and deciphers the settings section kept in flash with a 64-bit block cipher in two
 * variants. EncipherSettings puts two filler bytes before every six data bytes, then runs
 * EncipherBlock over each 8-byte block with that block's flash address. DecipherSettings runs
 * DecipherBlock over the same blocks and drops the filler. The round trip holds only with the same
 * variant, key and base address on both sides.
 */
#include "core/settings_cipher.h"

#include <chrono>
#include <memory>
#include <random>

#include "base/text.h"
#include "base/user_interaction.h"

namespace vornix {

namespace {

constexpr std::uint32_t Delta = 0x9E3779B9u;
constexpr int Rounds = 32;

std::uint32_t ReadWord(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void WriteWord(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// ShowErrorAndAbort ends the action, so neither codec returns for such an address.
void CheckBase(std::uint32_t baseAddress) {
  if (baseAddress < SettingsPageAddress(false)) ShowErrorAndAbort("Address");
}

} // namespace

void EncipherBlock(std::uint32_t v[2], const TCipherKey& k, TCipherVariant variant, std::uint16_t address) {
  // sum grows by Delta each round and wraps modulo 2^32. Variant X takes v0's key word from sum's
  // low two bits and v1's from bits 11..12.
  std::uint32_t v0 = v[0], v1 = v[1], sum = 0;
  if (variant == TCipherVariant::X) {
    for (int i = 0; i < Rounds; ++i) {
      v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3] + address);
      sum += Delta;
      v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3] + address);
    }
  } else {
    for (int i = 0; i < Rounds; ++i) {
      sum += Delta;
      v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
      v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    }
  }
  v[0] = v0;
  v[1] = v1;
}

void DecipherBlock(std::uint32_t v[2], const TCipherKey& k, TCipherVariant variant, std::uint16_t address) {
  // Starts from the sum enciphering ended with (Delta * Rounds, wrapped to 32 bits) and undoes the
  // half-rounds in reverse order, so each step subtracts what its enciphering step added.
  std::uint32_t v0 = v[0], v1 = v[1], sum = Delta * Rounds;
  if (variant == TCipherVariant::X) {
    for (int i = 0; i < Rounds; ++i) {
      v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3] + address);
      sum -= Delta;
      v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3] + address);
    }
  } else {
    for (int i = 0; i < Rounds; ++i) {
      v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
      v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
      sum -= Delta;
    }
  }
  v[0] = v0;
  v[1] = v1;
}

TRandomByteSource ClockSeededRandomBytes() {
  // The shared_ptr lets every copy of the returned function draw from one generator state instead
  // of each copy repeating the same bytes.
  auto engine = std::make_shared<std::mt19937>(
      static_cast<std::mt19937::result_type>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return [engine]() { return static_cast<std::uint8_t>((*engine)() & 0xFF); };
}

TBytes EncipherSettings(const TBytes& data, TCipherVariant variant, const TCipherKey& key, std::uint32_t baseAddress,
                        const TRandomByteSource& random) {
  CheckBase(baseAddress);
  if (data.size() < 8) return {};
  const TRandomByteSource source = random ? random : ClockSeededRandomBytes();
  TBytes out;
  // Six data bytes become eight. For 20 bytes that is 3 blocks of 24 bytes plus a 2-byte tail.
  out.reserve(data.size() / 6 * 8 + data.size() % 6);
  std::size_t i = 0;
  for (; i + 6 <= data.size(); i += 6) {
    out.push_back(source());
    out.push_back(source());
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + 6));
  }
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.end());
  std::uint32_t address = baseAddress;
  // Only full blocks are enciphered, so the tail left by a length that is not a multiple of 6
  // stays plain.
  for (std::size_t b = 0; b + 8 <= out.size(); b += 8, address += 8) {
    std::uint32_t v[2] = {ReadWord(&out[b]), ReadWord(&out[b + 4])};
    EncipherBlock(v, key, variant, static_cast<std::uint16_t>(address));
    WriteWord(&out[b], v[0]);
    WriteWord(&out[b + 4], v[1]);
  }
  return out;
}

TBytes DecipherSettings(const TBytes& data, TCipherVariant variant, const TCipherKey& key, std::uint32_t baseAddress) {
  CheckBase(baseAddress);
  TBytes out;
  out.reserve(data.size() / 8 * 6 + data.size() % 8);
  std::uint32_t address = baseAddress;
  std::size_t b = 0;
  for (; b + 8 <= data.size(); b += 8, address += 8) {
    std::uint32_t v[2] = {ReadWord(&data[b]), ReadWord(&data[b + 4])};
    DecipherBlock(v, key, variant, static_cast<std::uint16_t>(address));
    std::uint8_t block[8];
    WriteWord(block, v[0]);
    WriteWord(block + 4, v[1]);
    // Bytes 0 and 1 of each deciphered block are the filler; bytes 2..7 are data.
    out.insert(out.end(), block + 2, block + 8);
  }
  // The tail is copied unchanged, matching the plain tail EncipherSettings leaves.
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(b), data.end());
  return out;
}

} // namespace vornix
