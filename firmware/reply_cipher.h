#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"

namespace vornix {

// The status replies travel as Base64 of a random 16-byte IV followed by the
// text enciphered with AES-256-CBC and PKCS#7 padding.

// The 32 key bytes from 64 hexadecimal digits; nothing for any other text.
std::optional<TBytes> ReplyKeyFromHex(const std::string& hex);
// The plain text, or nothing when the body is not such a reply for this key.
std::optional<std::string> DecipherReply(const std::string& body, const TBytes& key);
// The server side, for tools and tests; iv empty: a random one.
std::string EncipherReply(const std::string& plain, const TBytes& key, TBytes iv = {});

// Overwrites the text's bytes before they are freed.
void WipeText(std::string& text);

} // namespace vornix
