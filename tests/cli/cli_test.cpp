/*
 * Runs the command line in process through RunVornix, which hands back the exit code and what went
 * to stdout and stderr, and checks the version and help text, usage errors, messages for bad
 * option values, the folders of a home as JSON, and the parsing of global options and ESC lists.
 * The help checks are driven by the tables CliCommands and GlobalOptionRows, so any command or
 * option row added there must show up in the printed help. Runs that could touch settings pass
 * --home with a temporary directory.
 */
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
  // Only the rows' Names and Value are read below, so a default options object is enough to get
  // them.
  TCliOptions unused;
  const TOptionRows shared = GlobalOptionRows(unused);
  // Every command with every option it parses, and the shared options.
  auto expectRows = [](const std::string& text, const TOptionRows& rows, const std::string& what) {
    for (const auto& row : rows) {
      std::string shown;
      // A row is looked for as printed, e.g. names {"-x", "--xx"} with value "N" give "-x, --xx
      // N".
      for (const auto& name : row.Names) shown += (shown.empty() ? "" : ", ") + name;
      if (!row.Value.empty()) shown += " " + row.Value;
      EXPECT_NE(text.find(shown), std::string::npos) << what << ": " << shown;
    }
  };

  for (const auto& c : CliCommands()) {
    // In the general help each command name is indented by two spaces.
    EXPECT_NE(help.Out.find(std::string("  ") + c.Name), std::string::npos) << c.Name;
    if (c.Options) expectRows(help.Out, c.Options(), c.Name);
    // The same lines for one command alone, asked either way.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{c.Name, "--help"}, std::vector<std::string>{"help", c.Name}}) {
      TCliRun one = RunVornix(args);
      EXPECT_EQ(one.Code, 0) << c.Name;
      // rfind at position 0 is a prefix test: the single-command help must start with its usage
      // line.
      EXPECT_EQ(one.Out.rfind(std::string("Usage: vornix [options] ") + c.Name, 0), 0u) << one.Out;
      if (c.Options) expectRows(one.Out, c.Options(), c.Name);
      expectRows(one.Out, shared, c.Name);
    }
  }
  expectRows(help.Out, shared, "shared");
  // What a command does not know is a usage error, before anything is done.
  vornix::test::TTempDir home;
  for (const auto& c : CliCommands()) {
    // --frob is an option no command takes; each command must reject it with exit code 2.
    const TCliRun run = RunVornix({"--home", home.Path(), c.Name, "--frob"});
    EXPECT_EQ(run.Code, 2) << c.Name << ": " << run.Err;
  }
  // The values an option takes are in its line.
  for (const char* text : {"--mcu ID", "4706 (STM32G071x6)", "--rev N", "50..255", "--wires 1|2", "--fault NAME",
                           "verify-fails-once", "--unplug-after N", "--seed N", "0..4294967295", "--for MS", "esc ", "echo "})
    EXPECT_NE(RunVornix({"sim", "--help"}).Out.find(text), std::string::npos) << text;
  // Help for an unknown command is a usage error too.
  EXPECT_EQ(RunVornix({"help", "toaster"}).Code, 2);
}

TEST(Cli, BadValuesNameWhatTheOptionTakes) {
  vornix::test::TTempDir home;
  // Each Error is matched as a substring of stderr, so a case may give only the start of a
  // message, as the cut-off MCU list does.
  const struct {
    std::vector<std::string> Args;
    std::string Error;
  } cases[] = {
      {{"sim", "esc", "--mcu", "F330"}, "--mcu takes one of: 1F06 (STM32F031x6), 2B06 (STM32L431x6)"},
      {{"sim", "esc", "--fault", "fire"}, "--fault takes one of: none, no-answer, wrong-crc"},
      {{"sim", "esc", "--seed", "1.5"}, "--seed takes a whole number from 0 to 4294967295, not \"1.5\""},
      {{"sim", "esc", "--seed", "4294967296"}, "--seed takes a whole number from 0 to 4294967295"},
      {{"sim", "esc", "--rev", "49"}, "--rev takes a whole number from 50 to 255"},
      {{"sim", "esc", "--unplug-after", "-1"}, "--unplug-after takes a whole number from 0 to 1000000"},
      {{"sim", "esc", "--wires", "3"}, "--wires takes one of: 1, 2, not \"3\""},
      {{"sim", "echo", "--delay", "1e3"}, "--delay takes a whole number from 0 to 600000"},
      {{"sim", "echo", "--loss", "1.5"}, "--loss takes a number from 0 to 1, not \"1.5\""},
      {{"sim", "echo", "--for", "x"}, "--for takes a whole number from 0 to 86400000"},
      {{"sim", "echo", "--seed"}, "--seed needs a value: N"},
      {{"music", "wav", "A42", "-o", "x.wav", "--length", "16"}, "--length takes a whole number from 0 to 15"},
      {{"-b", "10", "folders"}, "-b takes a whole number from 50 to 4000000, not \"10\""},
      {{"-i", "serial", "folders"}, "-i takes one of: 4way, usbcom, fc"},
      {{"sim", "stk500v1", "--fault", "bad-checksum"}, "--fault takes one of: none, locked, unplug, not \"bad-checksum\""},
      {{"sim", "stk500v2", "--mcu", "STM32F051x6"}, "--mcu takes one of: ATtiny13, ATtiny13A,"},
      {{"sim", "stk500v2", "--rev", "101"}, "--rev is for the esc, 4way, fc devices only"},
      {{"sim", "esc", "--bad-cell", "5"}, "--bad-cell is for the stk500v1, stk500v2 devices only"},
      {{"avr", "info", "--protocol", "v3"}, "--protocol takes one of: v1, v2, not \"v3\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--home", home.Path()};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    // --for 0 ends a run that took a bad option by mistake.
    if (c.Args[0] == "sim") args.insert(args.begin() + 4, {"--for", "0"});
    const TCliRun r = RunVornix(args);
    EXPECT_EQ(r.Code, 2) << c.Error;
    EXPECT_NE(r.Err.find(c.Error), std::string::npos) << r.Err;
  }
  // The MCU by name, or without the leading zero, is the same MCU.
  for (const char* mcu : {"STM32G071x6", "0x4706", "f06"})
    EXPECT_EQ(RunVornix({"--home", home.Path(), "sim", "esc", "--mcu", mcu, "--for", "0"}).Code, 0) << mcu;
}

TEST(Cli, UsageErrorsExitWithTwo) {
  // The empty vector is a run with no command at all; every case must exit with 2 and say
  // something on stderr.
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
    // The empty case is labelled "(none)" because it has no args[0].
    EXPECT_EQ(r.Code, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_FALSE(r.Err.empty());
  }
}

TEST(Cli, FoldersInAHomeAsJson) {
  vornix::test::TTempDir home;
  // The temp path is only a prefix of this home, and the reported paths are built on the home
  // exactly as it was given.
  TCliRun r = RunVornix({"folders", "--json", "--home", home.Path() + "h"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  auto doc = nlohmann::json::parse(r.Out);
  EXPECT_EQ(doc["settingsFile"], home.Path() + "h/Settings/VornixSuite32.ini");
  EXPECT_EQ(doc["firmware"], home.Path() + "h/Vornix32_HexFiles/");
}

TEST(CliOptions, GlobalOptionsAnywhereAndEscLists) {
  std::string error;
  // Global options are taken wherever they stand, -vv counting twice, while the option the command
  // does not know stays in Args in its order.
  auto o = ParseCliOptions({"read", "-vv", "--esc", "2-4,1", "-p", "sim:fc", "--out", "x.ini", "-y"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->Command, "read");
  EXPECT_EQ(o->Verbosity, 2);
  EXPECT_EQ(o->Port, "sim:fc");
  EXPECT_TRUE(o->Yes);
  EXPECT_EQ(o->Args, (std::vector<std::string>{"--out", "x.ini"}));

  // "all" gives an empty list, and "3,1-2,3" comes back sorted with the repeated 3 dropped.
  const std::pair<const char*, std::vector<int>> lists[] = {
      {"1", {1}}, {"1,3", {1, 3}}, {"2-4", {2, 3, 4}}, {"all", {}}, {"3,1-2,3", {1, 2, 3}}};
  for (const auto& [text, slots] : lists) {
    auto parsed = ParseEscList(text, error);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, slots) << text;
  }
  // Rejected: the slots 0 and 9, a reversed range, an empty item, a non-number, empty text and an
  // open range.
  for (const char* bad : {"0", "9", "4-2", "1,,2", "x", "", "1-"}) EXPECT_FALSE(ParseEscList(bad, error)) << bad;
}

} // namespace
} // namespace vornix::cli
