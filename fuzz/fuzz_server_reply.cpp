// Any bytes as a status reply, read with a fixed key: deciphering and field
// parsing never crash, and the offered version is read from any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/reply_cipher.h"
#include "firmware/web_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornix;
  static const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const std::string body(reinterpret_cast<const char*>(data), size);
  const TStatusReply reply = ParseStatusReply(body, key);
  OfferedVersion(reply.Text);
  // The same text enciphered must come back as it was.
  static const TBytes raw = *ReplyKeyFromHex(key);
  if (size < 4096) {
    const auto back = DecipherReply(EncipherReply(body, raw, TBytes(16, 1)), raw);
    if (!back || *back != body) __builtin_trap();
  }
  return 0;
}
