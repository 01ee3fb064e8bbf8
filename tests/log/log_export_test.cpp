/*
 * Checks that a log tree is exported as plain text, indented text and RTF, comparing the result
 * against golden files and fixed strings. Each test builds a tree by hand with TLogTree::Add and
 * TColStrList pieces, then runs it through the export functions. The tests cover RTF escaping, the
 * indentation cap on very deep trees, and how a file's extension picks the format SaveLogTree
 * writes. The .tlg case is also read back through LoadTlgFile.
 */
#include <gtest/gtest.h>

#include "log/log_export.h"
#include "log/tlg_file.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

// VORNIX_TEST_DATA_DIR is a preprocessor macro, so the path to the golden files is fixed when the
// test is compiled.
std::string DataFile(const std::string& name) { return std::string(VORNIX_TEST_DATA_DIR) + "/log/data/" + name; }

// A heading with its result, a step with characters RTF must escape, a filler
// without pieces, and a second heading with text beyond ASCII.
void BuildSample(TLogTree& tree) {
  TLogNode& head = tree.Add(nullptr, "Head OK");
  head.Pieces = std::make_unique<TColStrList>();
  head.Pieces->Add(clBlack, "Head");
  head.Pieces->Add(clGreen, " OK");
  TLogNode& step = tree.Add(&head, "step {1} \\ 2");
  step.Pieces = std::make_unique<TColStrList>();
  step.Pieces->Add(clBlue, "step {1} ");
  step.Pieces->Add(clNavy, "\\ 2");
  tree.Add(&step, "filler");
  TLogNode& second = tree.Add(nullptr, "Grüße €");
  second.Pieces = std::make_unique<TColStrList>();
  second.Pieces->Add(clRed, "Grüße");
  second.Pieces->Add(clBlue, " €");
}

TEST(LogExport, TextAndRtfMatchTheGoldenFiles) {
  TLogTree tree;
  BuildSample(tree);
  EXPECT_EQ(LogTreeToText(tree), test::ReadFileText(DataFile("log_sample.txt")));
  EXPECT_EQ(LogTreeToRtf(tree), test::ReadFileText(DataFile("log_sample.rtf")));
  // Indented text uses two spaces per level and ends lines with "\n", while the text form, judging
  // by the deep-log test, uses tabs and "\r\n".
  EXPECT_EQ(LogTreeToIndentedText(tree), "Head OK\n  step {1} \\ 2\n    filler\nGrüße €\n");
}

TEST(LogExport, EmptyTreeGivesNothing) {
  TLogTree tree;
  EXPECT_EQ(LogTreeToText(tree), "");
  // An empty tree gives an empty RTF string, not an RTF header around nothing.
  EXPECT_EQ(LogTreeToRtf(tree), "");
}

TEST(LogExport, RtfKeepsControlAndWideCharactersInsideThePiece) {
  TLogTree tree;
  TLogNode& node = tree.Add(nullptr, "");
  node.Pieces = std::make_unique<TColStrList>();
  // A tab, a CR LF pair, a control byte, RTF's special characters, a four-byte UTF-8 sequence and
  // a lone 0xFF byte, all in one piece.
  node.Pieces->Add(clBlack, std::string("a\tb\r\nc\x01}{\\par") + "\xF0\x9F\x98\x80" + "\xFF");
  std::string rtf = LogTreeToRtf(tree);
  EXPECT_NE(rtf.find("\\cf1 a\\tab b\\line c\\'01\\}\\{\\\\par\\u-10179?\\u-8704??\\par"), std::string::npos) << rtf;
  for (char c : rtf) EXPECT_LT(static_cast<unsigned char>(c), 128u);
}

TEST(LogExport, DeepLogsGrowWithTheirLinesNotTheirDepth) {
  // 10,000 lines, each one level deeper than the one before.
  TLogTree tree;
  TLogNode* parent = nullptr;
  for (int i = 0; i < 10000; ++i) {
    TLogNode& node = tree.Add(parent, "x");
    node.Pieces = std::make_unique<TColStrList>();
    node.Pieces->Add(clBlack, "x");
    parent = &node;
  }
  const std::string text = LogTreeToText(tree), indented = LogTreeToIndentedText(tree), rtf = LogTreeToRtf(tree);
  // Per line at most the capped indentation and the line itself.
  EXPECT_LE(text.size(), 10000u * (kMaxLogIndent + 4) + 2);
  EXPECT_LE(indented.size(), 10000u * (2 * kMaxLogIndent + 2));
  EXPECT_LE(rtf.size(), 1000u + 10000u * (4 * kMaxLogIndent + 16));
  // The cap takes effect only below its level.
  EXPECT_NE(text.find(std::string(kMaxLogIndent, '\t') + "x\r\n" + std::string(kMaxLogIndent, '\t') + "x"), std::string::npos);
  EXPECT_EQ(text.find(std::string(kMaxLogIndent + 1, '\t')), std::string::npos);
  // The line just above the cap still has one tab fewer, so levels below the cap keep their real
  // depth.
  EXPECT_NE(text.find(std::string(kMaxLogIndent - 1, '\t') + "x\r\n" + std::string(kMaxLogIndent, '\t') + "x"),
            std::string::npos);
}

TEST(LogExport, SaveByKind) {
  // The extension is matched without regard to case, and any folder part of the path is ignored.
  EXPECT_EQ(LogFileKindOf("a/Log.RTF"), TLogFileKind::lfRtf);
  EXPECT_EQ(LogFileKindOf("Log.txt"), TLogFileKind::lfText);
  EXPECT_EQ(LogFileKindOf("Log.tlg"), TLogFileKind::lfTlg);
  EXPECT_EQ(LogFileKindOf("Log.doc"), std::nullopt);
  EXPECT_EQ(LogFileKindOf("Log"), std::nullopt);

  TLogTree tree;
  BuildSample(tree);
  test::TTempDir dir;
  ASSERT_TRUE(SaveLogTree(tree, dir.File("l.txt"), TLogFileKind::lfText));
  EXPECT_EQ(test::ReadFileText(dir.File("l.txt")), LogTreeToText(tree));
  ASSERT_TRUE(SaveLogTree(tree, dir.File("l.tlg"), TLogFileKind::lfTlg));
  TLogTree loaded;
  EXPECT_EQ(LoadTlgFile(dir.File("l.tlg"), loaded), TTlgStatus::tlgOk);
  // Count includes nested nodes, so this is all four nodes of the sample.
  EXPECT_EQ(loaded.Count(), 4);
  // A folder that does not exist makes the save return false rather than throw.
  EXPECT_FALSE(SaveLogTree(tree, dir.File("no/such/folder/l.rtf"), TLogFileKind::lfRtf));
}

} // namespace
} // namespace vornix
