#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_run.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using test::TCliRun;

TEST(Cli, VersionAndHelp) {
  TCliRun version = RunVornix({"--version"});
  EXPECT_EQ(version.Code, 0);
  EXPECT_EQ(version.Out, "VornixSuite32 32.8.1.2\n");
  TCliRun help = RunVornix({"--help"});
  EXPECT_EQ(help.Code, 0);
  for (const auto& c : CliCommands()) EXPECT_NE(help.Out.find(std::string("  ") + c.Name), std::string::npos) << c.Name;
}

TEST(Cli, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"no-such-command"},
                                                       {"--bogus"},
                                                       {"-b", "fast", "folders"},
                                                       {"--esc", "9", "folders"},
                                                       {"-i", "serial", "folders"},
                                                       {"--port"},
                                                       {"folders", "extra"}};
  for (const auto& args : cases) {
    TCliRun r = RunVornix(args);
    EXPECT_EQ(r.Code, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(r.Err.empty());
  }
}

TEST(Cli, FoldersInAHomeAsJson) {
  vornix::test::TTempDir home;
  TCliRun r = RunVornix({"folders", "--json", "--home", home.Path() + "h"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto doc = nlohmann::json::parse(r.Out);
  EXPECT_EQ(doc["settingsFile"], home.Path() + "h/Settings/VornixSuite32.ini");
  EXPECT_EQ(doc["firmware"], home.Path() + "h/Vornix32_HexFiles/");
}

TEST(CliOptions, GlobalOptionsAnywhereAndEscLists) {
  std::string error;
  auto o = ParseCliOptions({"read", "-vv", "--esc", "2-4,1", "-p", "sim:fc", "--out", "x.ini", "-y"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->Command, "read");
  EXPECT_EQ(o->Verbosity, 2);
  EXPECT_EQ(o->Port, "sim:fc");
  EXPECT_TRUE(o->Yes);
  EXPECT_EQ(o->Args, (std::vector<std::string>{"--out", "x.ini"}));

  const std::pair<const char*, std::vector<int>> lists[] = {
      {"1", {1}}, {"1,3", {1, 3}}, {"2-4", {2, 3, 4}}, {"all", {}}, {"3,1-2,3", {1, 2, 3}}};
  for (const auto& [text, slots] : lists) {
    auto parsed = ParseEscList(text, error);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, slots) << text;
  }
  for (const char* bad : {"0", "9", "4-2", "1,,2", "x", "", "1-"}) EXPECT_FALSE(ParseEscList(bad, error)) << bad;
}

} // namespace
} // namespace vornix::cli
