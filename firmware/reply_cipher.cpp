/*
 * Turns the Base64 body of a status reply back into plain text with AES-256-CBC through OpenSSL's
 * EVP interface, and builds such bodies for tools and tests. DecipherReply decodes the Base64
 * strictly, takes the first 16 raw bytes as the IV and deciphers the rest with the 32-byte key
 * that ReplyKeyFromHex parses. EncipherReply does the reverse, putting the IV in front of the
 * ciphertext before encoding. Plain text that is given up on is overwritten with WipeText before
 * its memory is released.
 */
#include "firmware/reply_cipher.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

#include "base/text.h"

namespace vornix {

namespace {

// AES-256 takes a 32-byte key; 16 bytes is both the AES block and the IV length.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kBlockSize = 16;

// The 6-bit value of one Base64 letter; '=' and anything outside the alphabet give -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict Base64: whitespace between groups is allowed, anything else that is
// not of the alphabet, or padding in the wrong place, means "not Base64".
std::optional<TBytes> DecodeBase64(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') s += c;
  // Once whitespace is removed, the text must be whole groups of four, so an empty or blank body
  // is never accepted.
  if (s.empty() || s.size() % 4 != 0) return std::nullopt;
  TBytes out;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    const bool last = i + 4 == s.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[i + static_cast<std::size_t>(k)];
      // '=' is only taken in the last group and only in its third or fourth place. "QQ==" gives
      // 16,16,0,0 with pad 2. "AB=C" fails at the next check because a letter follows the padding.
      // A leading '=' reaches Base64Value and gives -1.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt; // data after padding
      v[k] = Base64Value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // The four 6-bit values form one 24-bit number, high byte first. For "QQ==" n is 0x410000, and
    // with pad 2 only the byte 0x41 is kept.
    const std::uint32_t n = static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

} // namespace

void WipeText(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

std::optional<TBytes> ReplyKeyFromHex(const std::string& hex) {
  // Each pair of digits goes through HexToIntDef. A negative result for any pair rejects the whole
  // key.
  if (hex.size() != kKeySize * 2) return std::nullopt;
  TBytes key;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int v = HexToIntDef(hex.substr(i, 2));
    if (v < 0) return std::nullopt;
    key.push_back(static_cast<std::uint8_t>(v));
  }
  return key;
}

std::optional<std::string> DecipherReply(const std::string& body, const TBytes& key) {
  if (key.size() != kKeySize) return std::nullopt;
  auto raw = DecodeBase64(body);
  // The body needs at least one IV block and one cipher block, and whole blocks only, so 32 raw
  // bytes is the minimum.
  if (!raw || raw->size() < 2 * kBlockSize || raw->size() % kBlockSize != 0) return std::nullopt;
  TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // The IV is the first 16 raw bytes. Only the bytes after it are deciphered.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), raw->data()) != 1) return std::nullopt;
  // Deciphered output is never longer than its input, so the raw size is enough room.
  std::string plain(raw->size(), '\0');
  int len = 0, tail = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  const bool ok =
      EVP_DecryptUpdate(ctx.get(), out, &len, raw->data() + kBlockSize, static_cast<int>(raw->size() - kBlockSize)) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) == 1;
  // The final step checks the PKCS#7 padding. A wrong key or a damaged body normally fails here,
  // and the partial text is wiped.
  if (!ok) {
    WipeText(plain);
    return std::nullopt;
  }
  // Keeps only the bytes the two steps produced, dropping the padding and the unused room.
  plain.resize(static_cast<std::size_t>(len + tail));
  return plain;
}

std::string EncipherReply(const std::string& plain, const TBytes& key, TBytes iv) {
  if (key.size() != kKeySize) throw std::invalid_argument("reply key must have 32 bytes");
  // An empty IV means a fresh random one from RAND_bytes. Any other size than 16 is refused just
  // below.
  if (iv.empty()) {
    iv.resize(kBlockSize);
    if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) throw std::runtime_error("no random bytes");
  }
  if (iv.size() != kBlockSize) throw std::invalid_argument("IV must have 16 bytes");
  TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  TBytes raw = iv;
  // Padding adds 1 to 16 bytes, so one extra block always fits. A 5-byte text enciphers to 16
  // bytes and a 16-byte text to 32.
  raw.resize(kBlockSize + plain.size() + kBlockSize);
  int len = 0, tail = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), raw.data() + kBlockSize, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), raw.data() + kBlockSize + len, &tail) != 1)
    throw std::runtime_error("enciphering failed");
  raw.resize(kBlockSize + static_cast<std::size_t>(len + tail));
  // EVP_EncodeBlock writes 4 characters for every 3 bytes, rounded up, plus a terminating NUL,
  // hence the +1. A 32-byte raw buffer needs 44 + 1. The returned count excludes the NUL.
  std::string text(4 * ((raw.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), raw.data(), static_cast<int>(raw.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

} // namespace vornix
