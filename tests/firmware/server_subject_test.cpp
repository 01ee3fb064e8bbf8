// Which certificate subjects are the update server's. The end-to-end check
// with real certificates is in update_server_test.cpp.
#include <gtest/gtest.h>

#include "firmware/web_handler.h"

namespace vornix {
namespace {

TEST(ServerSubject, OrganisationAndNameMustBeWholeValuesOfTheirOwnFields) {
  TServerSettings settings;
  // Given with its O= prefix; the cases show that only an O entry whose whole value equals the
  // text after the prefix matches.
  settings.CertOrganisation = "O=VornixSuite32 Update Service";
  settings.CertName1 = "update.example";
  settings.CertName2 = "localhost";
  const std::string org = "VornixSuite32 Update Service";
  struct TCase {
    const char* What;
    std::vector<TSubjectEntry> Subject;
    bool Matches;
  };
  // A match needs an O entry equal to the organisation and a CN entry equal to one of the two
  // names, each exact and in its own field; lookalikes in OU, or values that are longer or
  // shorter, fail.
  const TCase cases[] = {
      {"first name", {{"O", org}, {"CN", "update.example"}}, true},
      {"second name, more fields", {{"C", "DE"}, {"O", org}, {"OU", "Web"}, {"CN", "localhost"}}, true},
      {"organisation in OU", {{"O", "Evil"}, {"OU", "O=" + org}, {"CN", "localhost"}}, false},
      {"organisation in OU without prefix", {{"O", "Evil"}, {"OU", org}, {"CN", "localhost"}}, false},
      {"organisation in CN", {{"O", "Evil"}, {"CN", "O=" + org}, {"OU", "localhost"}}, false},
      {"organisation inside a longer value", {{"O", org + " Evil"}, {"CN", "localhost"}}, false},
      {"organisation as part of a value", {{"O", "Evil " + org}, {"CN", "localhost"}}, false},
      {"name in OU", {{"O", org}, {"OU", "localhost"}, {"CN", "evil.example"}}, false},
      {"name inside a longer CN", {{"O", org}, {"CN", "localhost.evil.example"}}, false},
      {"no CN", {{"O", org}}, false},
      {"no O", {{"CN", "localhost"}}, false},
      {"name with a NUL after it", {{"O", org}, {"CN", std::string("localhost\0.evil", 15)}}, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(ServerSubjectMatches(settings, c.Subject), c.Matches) << c.What;

  // The organisation may be written without its field name too.
  settings.CertOrganisation = org;
  EXPECT_TRUE(ServerSubjectMatches(settings, {{"O", org}, {"CN", "localhost"}}));
  // Settings without an organisation or names accept nobody.
  settings.CertOrganisation = "";
  // An empty organisation setting does not even accept an empty O value.
  EXPECT_FALSE(ServerSubjectMatches(settings, {{"O", ""}, {"CN", "localhost"}}));
  settings.CertOrganisation = org;
  settings.CertName1 = settings.CertName2 = "";
  // With both names empty, an empty CN matches neither of them.
  EXPECT_FALSE(ServerSubjectMatches(settings, {{"O", org}, {"CN", ""}}));
}

} // namespace
} // namespace vornix
