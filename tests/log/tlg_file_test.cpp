/*
 * Tests the binary .tlg log format. A file holds an int32 node count, and each node holds its
 * level, image index, length-prefixed text, a has-pieces byte and, if that byte is set, a piece
 * count with a colour and a string per piece. All integers are little-endian. TTlgBuilder writes
 * such images by hand, and the tests check byte-exact output, round trips through memory and
 * files, that a fault keeps the nodes read before it, unreadable or oversized files, and 200,000
 * levels of nesting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "log/message_log.h"
#include "log/tlg_file.h"
#include "tests/support/log_session.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

using test::LogLines;

// Builds .tlg images field by field.
struct TTlgBuilder {
  TBytes Data;
  // Shifting the unsigned value writes the low byte first, so −1 becomes FF FF FF FF.
  TTlgBuilder& I32(std::int32_t v) {
    for (int i = 0; i < 4; ++i) Data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return *this;
  }
  TTlgBuilder& Byte(std::uint8_t v) {
    Data.push_back(v);
    return *this;
  }
  TTlgBuilder& Str(const std::string& s) {
    I32(static_cast<std::int32_t>(s.size()));
    Data.insert(Data.end(), s.begin(), s.end());
    return *this;
  }
  // A node with one black piece holding its text.
  TTlgBuilder& Node(std::int32_t level, const std::string& text) {
    // Image index −1, has-pieces byte 1, one piece of colour 0 repeating the node's text.
    return I32(level).I32(-1).Str(text).Byte(1).I32(1).I32(0).Str(text);
  }
};

// Level, text, image index and pieces of every node, for comparing trees.
std::vector<std::string> Dump(const TLogTree& tree) {
  std::vector<std::string> out;
  // ForEach hands each node its depth, so two dumps match only when both the shape and the
  // contents agree.
  tree.ForEach([&](const TLogNode& node, int level) {
    std::string line = std::to_string(level) + "|" + node.Text + "|" + std::to_string(node.ImageIndex);
    if (!node.Pieces) line += "|no pieces";
    else
      for (const auto& p : *node.Pieces) line += "|" + std::to_string(p.Col) + ":" + p.Str;
    out.push_back(line);
  });
  return out;
}

TEST(TlgFile, OneNodeLogByteExact) {
  test::TLogSession session;
  LogRedLine("AB");
  const TBytes expected = {0x01, 0x00, 0x00, 0x00,            // node count
                           0x00, 0x00, 0x00, 0x00,            // level
                           0xFF, 0xFF, 0xFF, 0xFF,            // image index -1
                           0x02, 0x00, 0x00, 0x00, 'A', 'B',  // text
                           0x01,                              // has pieces
                           0x01, 0x00, 0x00, 0x00,            // piece count
                           0xFF, 0x00, 0x00, 0x00,            // red 0x0000FF
                           0x02, 0x00, 0x00, 0x00, 'A', 'B'}; // piece text
  EXPECT_EQ(WriteTlg(session.Tree()), expected);
}

TEST(TlgFile, NestedLogRoundTrip) {
  TLogTree tree;
  TLogNode& head = tree.Add(nullptr, "Connecting OK");
  head.Pieces = std::make_unique<TColStrList>();
  head.Pieces->Add(clBlack, "Connecting");
  head.Pieces->Add(clGreen, " OK");
  // A filler without pieces but with an image index, to check that the "no pieces" case and the
  // index both survive.
  TLogNode& filler = tree.Add(&head, "filler line");
  filler.ImageIndex = 5;
  TLogNode& deep = tree.Add(&filler, "Grüße {x}\\");
  deep.Pieces = std::make_unique<TColStrList>();
  deep.Pieces->Add(clFuchsia, "Grüße {x}\\");
  TLogNode& empty = tree.Add(&head, "");
  // An empty piece list is kept apart from no list at all and must survive the round trip as such.
  empty.Pieces = std::make_unique<TColStrList>();
  tree.Add(nullptr, "second top");

  TBytes data = WriteTlg(tree);
  // Texts are kept in the 8-bit code page.
  const TBytes latin1 = {'G', 'r', 0xFC, 0xDF, 'e'};
  EXPECT_NE(std::search(data.begin(), data.end(), latin1.begin(), latin1.end()), data.end());

  TLogTree loaded;
  ASSERT_EQ(ReadTlg(data, loaded), TTlgStatus::tlgOk);
  EXPECT_EQ(Dump(loaded), Dump(tree));
  // Writing the loaded tree again must give the very same bytes.
  EXPECT_EQ(WriteTlg(loaded), data);

  test::TTempDir dir;
  ASSERT_TRUE(SaveTlgFile(dir.File("log.tlg"), tree));
  TLogTree fromFile;
  ASSERT_EQ(LoadTlgFile(dir.File("log.tlg"), fromFile), TTlgStatus::tlgOk);
  EXPECT_EQ(Dump(fromFile), Dump(tree));
}

TEST(TlgFile, CorruptedFilesKeepTheNodesBeforeTheFault) {
  // Two nodes announced, the first one sound.
  auto good = [] { return TTlgBuilder().I32(2).Node(0, "first"); };
  struct Case {
    const char* name;
    TBytes data;
    std::vector<std::string> kept;
  };
  const std::vector<std::string> first = {"0|first"};
  // Each case returns tlgCorrupted and keeps only the nodes read in full before the fault. A count
  // larger than the stored nodes keeps all of them. A level may rise by at most one from the node
  // before, and the first node must be at level 0. The has-pieces byte must be 0 or 1.
  const Case cases[] = {
      {"count cut short", {0x01, 0x00}, {}},
      {"negative count", TTlgBuilder().I32(-1).Data, {}},
      {"more nodes announced than stored", TTlgBuilder().I32(3).Node(0, "first").Node(1, "second").Data, {"0|first", "1|second"}},
      {"text longer than the rest", good().I32(0).I32(-1).I32(1000).Str("ab").Data, first},
      {"negative text length", good().I32(0).I32(-1).I32(-2).Data, first},
      {"has-pieces byte is 2", good().I32(0).I32(-1).Str("x").Byte(2).I32(0).Data, first},
      {"piece count beyond the rest", good().I32(0).I32(-1).Str("x").Byte(1).I32(0x7FFFFFFF).I32(0).Str("x").Data, first},
      {"negative piece count", good().I32(0).I32(-1).Str("x").Byte(1).I32(-1).Data, first},
      {"piece text cut", good().I32(0).I32(-1).Str("x").Byte(1).I32(1).I32(0).I32(5).Byte('a').Byte('b').Data, first},
      {"level jumps by two", good().Node(2, "deep").Data, first},
      {"negative level", good().Node(-1, "up").Data, first},
      {"first node below the top", TTlgBuilder().I32(1).Node(1, "child").Data, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLogTree tree;
    EXPECT_EQ(ReadTlg(c.data, tree), TTlgStatus::tlgCorrupted);
    EXPECT_EQ(LogLines(tree), c.kept);
  }
}

TEST(TlgFile, EmptyLogAndUnreadableFiles) {
  TLogTree tree;
  // A count of 0 is a valid empty log, and writing an empty tree gives back exactly those four
  // bytes.
  EXPECT_EQ(ReadTlg(TTlgBuilder().I32(0).Data, tree), TTlgStatus::tlgOk);
  EXPECT_TRUE(tree.Empty());
  EXPECT_EQ(WriteTlg(tree), TTlgBuilder().I32(0).Data);
  test::TTempDir dir;
  EXPECT_EQ(LoadTlgFile(dir.File("missing.tlg"), tree), TTlgStatus::tlgUnreadable);
  // A directory path fails like a missing file, with tlgUnreadable.
  EXPECT_EQ(LoadTlgFile(dir.Path(), tree), TTlgStatus::tlgUnreadable);
  // Too large for a log: refused before it is read.
  { std::ofstream big(dir.File("big.tlg"), std::ios::binary); }
  // resize_file makes the file one byte over kTlgFileLimit.MaxBytes without writing its contents,
  // and the size alone gets it refused as frTooLarge with the tree left empty.
  std::filesystem::resize_file(dir.File("big.tlg"), kTlgFileLimit.MaxBytes + 1);
  TFileReadError error;
  EXPECT_EQ(LoadTlgFile(dir.File("big.tlg"), tree, &error), TTlgStatus::tlgUnreadable);
  EXPECT_EQ(error.Kind, TFileReadError::frTooLarge);
  EXPECT_TRUE(tree.Empty());
}

TEST(TlgFile, DeepNestingNeedsNoRecursion) {
  TTlgBuilder b;
  const int depth = 200000;
  b.I32(depth);
  // Each node is one level deeper than the one before, with empty text and no pieces. A reader or
  // writer that recursed per level would need 200,000 nested calls.
  for (int i = 0; i < depth; ++i) b.I32(i).I32(-1).Str("").Byte(0);
  TLogTree tree;
  ASSERT_EQ(ReadTlg(b.Data, tree), TTlgStatus::tlgOk);
  EXPECT_EQ(tree.Count(), depth);
  EXPECT_EQ(WriteTlg(tree), b.Data);
}

} // namespace
} // namespace vornix
