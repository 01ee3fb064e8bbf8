/*
 * Tests how status replies are read. ParseStatusReply deciphers a Base64 body with a key given as
 * hex and returns the leading token plus the text and url fields; a refusal sets Error and leaves
 * every field empty. The lower-level DecipherReply, ReplyKeyFromHex and ParseStatusText are
 * checked on their own, as are OfferedVersion, ServerHexFileName and IsSafeServerName.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "firmware/reply_cipher.h"
#include "firmware/web_handler.h"

namespace vornix {
namespace {

// 64 hex digits, the form the reply key setting takes; ReplyKeyFromHex turns it into key bytes.
const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// ExpandEscapes turns the written \n into a real line break, as in the error texts the parser
// returns.
const std::string kNotEnciphered =
    ExpandEscapes("Unable to verify the server's reply!\\nIt is not enciphered with the expected key.");
const std::string kNoAnswer = ExpandEscapes("Unable to verify the server's reply!\\nIt carries no known answer.");

TEST(StatusReply, OnlyRepliesEncipheredWithTheKeyAndCarryingATokenAreRead) {
  const TBytes key = *ReplyKeyFromHex(kKeyHex);
  // The deciphered text is a token ending in >, followed by name=value fields, each closed by a
  // semicolon.
  const std::string body = EncipherReply("MAY_UPDATE>text=Version 32813 available;url=https://x.example/d;", key);
  TStatusReply r = ParseStatusReply(body, kKeyHex);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Token, "MAY_UPDATE>");
  EXPECT_EQ(r.Text, "Version 32813 available");
  EXPECT_EQ(r.Url, "https://x.example/d");
  // Line breaks inside the Base64 text do not matter.
  EXPECT_EQ(ParseStatusReply(body.substr(0, 10) + "\r\n" + body.substr(10), kKeyHex).Token, "MAY_UPDATE>");

  struct TCase {
    const char* What;
    std::string Body, Key, Error;
  };
  // Bodies that do not decipher with the configured key, even when the key setting itself is not
  // hex, give kNotEnciphered. Bodies that do decipher but do not start with a known token give
  // kNoAnswer; ERR> is not accepted from a server.
  const TCase refused[] = {
      {"plain OK", "OK>", kKeyHex, kNotEnciphered},
      {"plain UPDATE with fields", "UPDATE>text=x;", kKeyHex, kNotEnciphered},
      {"another key", body, std::string(64, '1'), kNotEnciphered},
      {"no key setting", body, "xyz", kNotEnciphered},
      {"no token", EncipherReply("text=x;", key), kKeyHex, kNoAnswer},
      {"unknown token", EncipherReply("BOGUS>text=x;", key), kKeyHex, kNoAnswer},
      {"token not first", EncipherReply(" OK>", key), kKeyHex, kNoAnswer},
      {"a server's ERR", EncipherReply("ERR>", key), kKeyHex, kNoAnswer},
  };
  for (const TCase& c : refused) {
    r = ParseStatusReply(c.Body, c.Key);
    EXPECT_EQ(r.Error, c.Error) << c.What;
    // A refused reply must leave every field empty, not only set Error.
    EXPECT_EQ(r.Token + r.Text + r.Url, "") << c.What;
  }
  // A bare token with no fields is accepted.
  for (const char* token : {"OK>", "UPDATE>"}) EXPECT_EQ(ParseStatusReply(EncipherReply(token, key), kKeyHex).Token, token);
}

TEST(StatusReply, DecipheringRefusesWhatIsNoReply) {
  const TBytes key = *ReplyKeyFromHex(kKeyHex);
  EXPECT_FALSE(DecipherReply("", key));
  EXPECT_FALSE(DecipherReply("QUJD", key)); // Base64, but shorter than IV and one block
  EXPECT_FALSE(DecipherReply("UPDATE>text=x;", key));
  std::string body = EncipherReply("OK>", key, TBytes(16, 7));
  EXPECT_EQ(DecipherReply(body, key), std::optional<std::string>("OK>"));
  // Changing the last Base64 character damages the final block or its padding, so the result is
  // either refused or a different text.
  body.back() = body.back() == 'A' ? 'B' : 'A'; // damaged padding or length
  EXPECT_NE(DecipherReply(body, key), std::optional<std::string>("OK>"));
  // Two hex digits are too short, and 64 non-hex characters are not a key.
  EXPECT_FALSE(ReplyKeyFromHex("00"));
  EXPECT_FALSE(ReplyKeyFromHex(std::string(64, 'g')));
}

TEST(StatusReply, FieldsNeedTheirClosingSemicolon) {
  struct TCase {
    std::string Body, Token, Text, Url;
  };
  // Fields are found with or without a token. A field without its closing ; is dropped, a value
  // runs to the next ; and may hold =, and a segment with no known name is ignored.
  for (const TCase& c : std::vector<TCase>{
           {"OK>", "OK>", "", ""},
           {"UPDATE>url=https://a/;text=Old;", "UPDATE>", "Old", "https://a/"},
           {"UPDATE>text=Old", "UPDATE>", "", ""},
           {"no token here;text=x;", "", "x", ""},
           {"OK>junk;text=a=b;", "OK>", "a=b", ""},
       }) {
    const TStatusReply r = ParseStatusText(c.Body);
    EXPECT_EQ(r.Token, c.Token) << c.Body;
    EXPECT_EQ(r.Text, c.Text) << c.Body;
    EXPECT_EQ(r.Url, c.Url) << c.Body;
  }
}

TEST(StatusReply, OfferedVersionComesFromTheWordBeforeAvailable) {
  // The number is the word just before available, whatever text comes before it; a word that is
  // not numeric gives 0.
  EXPECT_EQ(OfferedVersion("Version 32813 available"), 32813);
  EXPECT_EQ(OfferedVersion("New: Version 32813 available now"), 32813);
  EXPECT_EQ(OfferedVersion("Version x available"), 0);
  EXPECT_EQ(OfferedVersion("1 available"), 0); // "available" must start at character 5 or later
  EXPECT_EQ(OfferedVersion("nothing new"), 0);
}

TEST(ServerNames, FileNamesAndSafeLayouts) {
  // Main revision 32 is followed by the sub-revision, which loses a trailing zero: 3280 gives
  // 32_8, while 3281 gives 32_81.
  EXPECT_EQ(ServerHexFileName("VX_SIM_ESC", _MULTI, 3280), "VX_SIM_ESC_Multi_32_8.Hex");
  EXPECT_EQ(ServerHexFileName("A", _TAIL, 3281), "A_Tail_32_81.Hex");
  // Letters, digits, -, _ and . are accepted; empty names, a leading dot, path separators, ..,
  // spaces, ?, % and 65 characters are refused.
  for (const std::string ok : {"A", "FLY-30A_v1.2", "x_y"}) EXPECT_TRUE(IsSafeServerName(ok)) << ok;
  for (const std::string& bad :
       std::vector<std::string>{"", ".hidden", "a/b", "a\\b", "a..b", "a b", "a?b", "a%b", std::string(65, 'a')})
    EXPECT_FALSE(IsSafeServerName(bad)) << bad;
}

} // namespace
} // namespace vornix
