/*
 * Runs the vornix log subcommands through RunVornix against a log file built here, covering show
 * (plain and JSON), convert to RTF and text, usage errors, overwrite prompts and verbose logging.
 * TLogFiles builds a three-line tree, saves it as Log.tlg in a temporary home, and prefixes every
 * run with that home. Each test builds its own TLogFiles, so no file or state is shared between
 * tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "log/log_export.h"
#include "log/message_log.h"
#include "log/tlg_file.h"
#include "tests/cli/cli_run.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using test::TCliRun;

struct TLogFiles {
  vornix::test::TTempDir Home;
  TLogTree Tree;
  // Tlg is built from Home, which works only because Home is declared above it and so is
  // constructed first.
  std::string Tlg = Home.File("Log.tlg");

  TLogFiles() {
    TLogNode& head = Tree.Add(nullptr, "Reading OK");
    head.Pieces = std::make_unique<TColStrList>();
    head.Pieces->Add(clBlack, "Reading");
    head.Pieces->Add(clGreen, " OK");
    // A child of the head, so show prints it at level 1 with two spaces of indent.
    Tree.Add(&head, "$[01 02]");
    Tree.Add(nullptr, "Done");
    // A failed save is reported here, but the test still runs on.
    EXPECT_TRUE(SaveTlgFile(Tlg, Tree));
  }
  TCliRun Run(std::vector<std::string> args) {
    // args is taken by value, so prepending the home leaves the caller's vector as it was.
    args.insert(args.begin(), {"--home", Home.Path()});
    return RunVornix(args);
  }
};

TEST(LogCommand, ShowPrintsTheTreeIndented) {
  TLogFiles f;
  TCliRun r = f.Run({"log", "show", f.Tlg});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "Reading OK\n  $[01 02]\nDone\n");

  // --json is a global option given before the subcommand.
  TCliRun json = f.Run({"--json", "log", "show", f.Tlg});
  ASSERT_EQ(json.Code, 0);
  auto doc = nlohmann::json::parse(json.Out);
  EXPECT_EQ(doc["corrupted"], false);
  ASSERT_EQ(doc["lines"].size(), 3u);
  EXPECT_EQ(doc["lines"][1]["level"], 1);
  EXPECT_EQ(doc["lines"][0]["pieces"][1]["colour"], clGreen);
  EXPECT_FALSE(doc["lines"][1].contains("pieces"));
}

TEST(LogCommand, ShowACorruptedOrMissingFile) {
  TLogFiles f;
  TBytes data = WriteTlg(f.Tree);
  // Dropping the last two bytes damages the file's tail, so "Done" is lost while the first two
  // lines still read back.
  data.resize(data.size() - 2);
  vornix::test::WriteFileText(f.Tlg, std::string(data.begin(), data.end()));
  TCliRun r = f.Run({"log", "show", f.Tlg});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out, "Reading OK\n  $[01 02]\n") << "the lines before the fault are shown";
  EXPECT_EQ(r.Err, "Log file seems to be corrupted!\n");

  TCliRun missing = f.Run({"log", "show", f.Home.File("none.tlg")});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_EQ(missing.Err, "Unable to read \"" + f.Home.File("none.tlg") + "\": the file does not exist.\n");
}

TEST(LogCommand, ConvertToRtfAndText) {
  TLogFiles f;
  // The upper-case name checks that the output format is picked from the extension regardless of
  // case.
  for (const char* name : {"out.rtf", "OUT.TXT"}) {
    SCOPED_TRACE(name);
    TCliRun r = f.Run({"log", "convert", f.Tlg, "-o", f.Home.File(name)});
    EXPECT_EQ(r.Code, 0) << r.Err;
  }
  EXPECT_EQ(vornix::test::ReadFileText(f.Home.File("out.rtf")), LogTreeToRtf(f.Tree));
  EXPECT_EQ(vornix::test::ReadFileText(f.Home.File("OUT.TXT")), LogTreeToText(f.Tree));
}

TEST(LogCommand, UsageErrors) {
  TLogFiles f;
  // No subcommand, an unknown one, a missing file, an extra argument, convert without -o, an
  // unsupported extension, and convert without an input.
  const std::vector<std::vector<std::string>> cases = {{"log"},
                                                       {"log", "print", f.Tlg},
                                                       {"log", "show"},
                                                       {"log", "show", f.Tlg, "x"},
                                                       {"log", "convert", f.Tlg},
                                                       {"log", "convert", f.Tlg, "-o", f.Home.File("x.doc")},
                                                       {"log", "convert", "-o", f.Home.File("x.rtf")}};
  for (const auto& args : cases) {
    TCliRun r = f.Run(args);
    EXPECT_EQ(r.Code, 2) << args.size();
    EXPECT_NE(r.Err.find("usage: vornix log"), std::string::npos);
  }
}

TEST(LogCommand, OverwritingIsDeclinedWithoutAPersonAndDoneWithYes) {
  TLogFiles f;
  const std::string out = f.Home.File("out.txt");
  vornix::test::WriteFileText(out, "keep me");
  // Without --yes and with no terminal, the overwrite prompt is answered No, which ends the
  // command with code 2.
  TCliRun declined = f.Run({"log", "convert", f.Tlg, "-o", out});
  EXPECT_EQ(declined.Code, 2) << "declined: the silent abort ends the command";
  EXPECT_NE(declined.Err.find("already exists.\nOverwrite it?"), std::string::npos) << declined.Err;
  EXPECT_NE(declined.Err.find("-> No"), std::string::npos);
  EXPECT_EQ(vornix::test::ReadFileText(out), "keep me");

  TCliRun yes = f.Run({"--yes", "log", "convert", f.Tlg, "-o", out});
  EXPECT_EQ(yes.Code, 0) << yes.Err;
  EXPECT_EQ(vornix::test::ReadFileText(out), LogTreeToText(f.Tree));
}

TEST(LogCommand, VerboseWritesTheLogAndEachRunCleansUp) {
  TLogFiles f;
  // Installed before the run, so the check below shows that the run puts back the interaction it
  // found.
  vornix::test::TScriptedInteraction outside; // what an embedding program had installed
  TCliRun r = f.Run({"-vvv", "log", "show", f.Tlg});
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Err.find("VornixSuite32 32.8.1.2\n"), std::string::npos) << r.Err;
  // The detail level set by -vvv stays after the run, but logging itself is off again.
  EXPECT_EQ(LogDetailLevel(), 3);
  EXPECT_FALSE(LogIsOn());
  EXPECT_EQ(&UserInteraction(), &outside);
  // A later run without -v writes nothing to stderr, so no logging is carried over from the
  // verbose run.
  TCliRun quiet = f.Run({"log", "show", f.Tlg});
  EXPECT_EQ(quiet.Err, "");
}

} // namespace
} // namespace vornix::cli
