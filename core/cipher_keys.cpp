#include "core/cipher_keys.h"

namespace vornix {

namespace {

// [variant X normal, X alternate, T normal, T alternate]
std::array<TCipherKey, 4>& Keys() {
  static std::array<TCipherKey, 4> keys = {{
      {0x5A1C93E7u, 0x0B64F2D8u, 0xC37E195Au, 0x8D42A6F1u},
      {0x2E97D04Bu, 0xF158A3C6u, 0x7A0D6E92u, 0x14B8C53Fu},
      {0x93C6E15Du, 0x486F0A27u, 0xD5B1374Cu, 0x6E29F880u},
      {0xB70E4A19u, 0x3DC2856Eu, 0x0F7B9AD3u, 0xA1645C2Bu},
  }};
  return keys;
}

std::size_t Slot(TCipherVariant variant, bool alternate) {
  return (variant == TCipherVariant::T ? 2u : 0u) + (alternate ? 1u : 0u);
}

} // namespace

const TCipherKey& CipherKey(TCipherVariant variant, bool alternate) { return Keys()[Slot(variant, alternate)]; }

void SetCipherKey(TCipherVariant variant, bool alternate, const TCipherKey& key) { Keys()[Slot(variant, alternate)] = key; }

} // namespace vornix
