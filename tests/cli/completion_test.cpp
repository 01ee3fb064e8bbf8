// The bash completion script as the shell runs it: what it offers for a
// half-typed line comes from the tables the command line is parsed with.
#include <gmock/gmock.h>

#include "tests/cli/cli_run.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vornix::cli {
namespace {

using test::RunVornix;
using test::TCliRun;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

// What the script offers for the line, its last word being completed.
std::vector<std::string> Offered(const std::string& script, const std::vector<std::string>& line, const std::string& folder) {
  std::string words;
  for (const std::string& w : line) words += " '" + w + "'";
  const std::string shell = "cd '" + folder + "' && source '" + script + "' && COMP_WORDS=(vornix" + words +
                            ") && COMP_CWORD=" + std::to_string(line.size()) +
                            " && _vornix && printf '%s\\n' \"${COMPREPLY[@]}\"";
  vornix::test::TChildProcess bash;
  if (!bash.Start("/bin/bash", {"--norc", "-c", shell}) || !bash.Wait(60000) || bash.ExitCode() != 0) return {"<failed>"};
  std::vector<std::string> offered;
  std::size_t start = 0, end;
  while ((end = bash.Out().find('\n', start)) != std::string::npos) {
    if (end > start) offered.push_back(bash.Out().substr(start, end - start));
    start = end + 1;
  }
  return offered;
}

TEST(Completion, OffersCommandsSubCommandsOptionsAndValuesFromTheTables) {
  const TCliRun run = RunVornix({"completion", "bash"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  vornix::test::TTempDir dir;
  const std::string script = dir.File("vornix.bash");
  vornix::test::WriteFileText(script, run.Out);
  vornix::test::WriteFileText(dir.File("front.ini"), "");

  using TWords = std::vector<std::string>;
  const struct {
    TWords Line;
    TWords Offered;
  } exact[] = {
      {{"f"}, {"flash", "folders", "firmware"}},
      {{"hex", ""}, {"info", "bin"}},
      {{"log", ""}, {"show", "convert"}},
      {{"avr", "f"}, {"flash", "files"}},
      {{"avr", "m"}, {"make"}},
      {{"--ho"}, {"--home"}},
      {{"-i", ""}, {"4way", "usbcom", "fc"}},
      // An option's value is not taken for the command.
      {{"-i", "fc", "re"}, {"read"}},
      {{"sim", "esc", "--wires", ""}, {"1", "2"}},
      {{"avr", "info", "--protocol", ""}, {"v1", "v2"}},
      {{"-i", "fc", "read", "--out", "fr"}, {"front.ini"}},
      {{"-b", ""}, {}},
  };
  for (const auto& c : exact) {
    SCOPED_TRACE(::testing::PrintToString(c.Line));
    EXPECT_THAT(Offered(script, c.Line, dir.Path()), UnorderedElementsAreArray(c.Offered));
  }
  const struct {
    TWords Line;
    TWords Among;
  } among[] = {
      {{"sim", ""}, {"esc", "4way", "fc", "stk500v1", "stk500v2"}},
      {{"sim", "esc", "--fault", ""}, {"none", "no-answer", "slow-flash"}},
      {{"sim", "esc", "--"}, {"--fault", "--mcu", "--home", "--json"}},
      {{"music", "wav", "tune.txt", "-"}, {"-o", "--length", "-v"}},
      {{"-p", ""}, {"hid", "sim:esc", "sim:4way", "sim:fc"}},
      {{"help", ""}, {"completion", "update"}},
  };
  for (const auto& c : among) {
    SCOPED_TRACE(::testing::PrintToString(c.Line));
    EXPECT_THAT(Offered(script, c.Line, dir.Path()), IsSupersetOf(c.Among));
  }
  // A command's option is not offered to another, nor one kind's to another
  // kind, nor one kind's values for the same option of another.
  EXPECT_THAT(Offered(script, {"hex", "info", "--"}, dir.Path()), Not(Contains("--fault")));
  EXPECT_THAT(Offered(script, {"sim", "fc", "--"}, dir.Path()), Not(Contains("--bad-cell")));
  const TWords fcFaults = Offered(script, {"sim", "fc", "--fault", ""}, dir.Path());
  EXPECT_THAT(fcFaults, Not(Contains("slow-flash")));
  EXPECT_THAT(fcFaults, Not(IsEmpty()));
}

} // namespace
} // namespace vornix::cli
