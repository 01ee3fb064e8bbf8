/*
 * Turns a log tree into the .tlg byte image and back. WriteTlg writes the node count and then each
 * node in the tree's ForEach order, with its level. ReadTlg reads each record through the
 * bounds-checked TReader into a TNodeRecord and attaches it under the last node read one level up,
 * so a record that fails is never added. LoadTlgFile and SaveTlgFile pair these with the
 * size-limited read and the atomic write.
 */
#include "log/tlg_file.h"

#include <vector>

#include "base/file_read.h"
#include "base/ini_file.h"

namespace vornix {

namespace {

// The bytes are little-endian; example: 0x01020304 goes out as 04 03 02 01.
void PutInt32(TBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutText(TBytes& out, const std::string& text) {
  TBytes bytes = TextToBytes(text);
  PutInt32(out, static_cast<std::uint32_t>(bytes.size()));
  AppendBytes(out, bytes);
}

class TReader {
public:
  explicit TReader(const TBytes& data) : FData(data) {}

  std::size_t Remaining() const { return FData.size() - FPos; }

  // Rebuilds the little-endian value and reinterprets it as signed, so an ImageIndex of -1 written
  // as FF FF FF FF reads back as -1.
  bool Int32(std::int32_t& v) {
    if (Remaining() < 4) return false;
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(FData[FPos + i]) << (8 * i);
    FPos += 4;
    v = static_cast<std::int32_t>(u);
    return true;
  }

  bool Byte(std::uint8_t& v) {
    if (Remaining() < 1) return false;
    v = FData[FPos++];
    return true;
  }

  // A negative length, or one longer than what remains, fails the record instead of reading past
  // the data.
  bool Text(std::string& text) {
    std::int32_t len = 0;
    if (!Int32(len) || len < 0 || static_cast<std::size_t>(len) > Remaining()) return false;
    text = BytesToText(
        TBytes(FData.begin() + static_cast<std::ptrdiff_t>(FPos), FData.begin() + static_cast<std::ptrdiff_t>(FPos) + len));
    FPos += static_cast<std::size_t>(len);
    return true;
  }

private:
  // The reader holds only a reference, so the byte image must outlive it.
  const TBytes& FData;
  std::size_t FPos = 0;
};

struct TNodeRecord {
  std::int32_t Level = 0;
  std::int32_t ImageIndex = -1;
  std::string Text;
  std::unique_ptr<TColStrList> Pieces;
};

bool ReadNode(TReader& in, TNodeRecord& node) {
  std::uint8_t hasPieces = 0;
  if (!in.Int32(node.Level) || !in.Int32(node.ImageIndex) || !in.Text(node.Text) || !in.Byte(hasPieces)) return false;
  // A flag other than 0 or 1 marks the record as corrupt.
  if (hasPieces > 1) return false;
  if (hasPieces == 0) return true;
  // Example: with 100 bytes left at most 12 pieces are accepted, so a huge count fails before any
  // piece is read.
  std::int32_t count = 0;
  // Each piece takes at least its colour and its length.
  if (!in.Int32(count) || count < 0 || static_cast<std::size_t>(count) > in.Remaining() / 8) return false;
  node.Pieces = std::make_unique<TColStrList>();
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t colour = 0;
    std::string text;
    if (!in.Int32(colour) || !in.Text(text)) return false;
    node.Pieces->Add(static_cast<TColor>(colour), std::move(text));
  }
  return true;
}

} // namespace

TBytes WriteTlg(const TLogTree& tree) {
  TBytes out;
  PutInt32(out, static_cast<std::uint32_t>(tree.Count()));
  tree.ForEach([&](const TLogNode& node, int level) {
    PutInt32(out, static_cast<std::uint32_t>(level));
    PutInt32(out, static_cast<std::uint32_t>(node.ImageIndex));
    PutText(out, node.Text);
    out.push_back(node.Pieces ? 1 : 0);
    if (!node.Pieces) return;
    PutInt32(out, static_cast<std::uint32_t>(node.Pieces->Count()));
    for (const auto& piece : *node.Pieces) {
      PutInt32(out, piece.Col);
      PutText(out, piece.Str);
    }
  });
  return out;
}

TTlgStatus ReadTlg(const TBytes& data, TLogTree& tree) {
  TReader in(data);
  std::int32_t count = 0;
  if (!in.Int32(count) || count < 0) return TTlgStatus::tlgCorrupted;
  // path[k] is the last node placed at level k.
  std::vector<TLogNode*> path;
  // A count larger than the nodes present fails when a record runs out of data.
  for (std::int32_t i = 0; i < count; ++i) {
    TNodeRecord record;
    if (!ReadNode(in, record)) return TTlgStatus::tlgCorrupted;
    // Example: levels 0, 1, 1, 0, 2 build a root with two children and then a second root. The
    // read then fails on level 2, which is more than one below that root, and the four nodes stay.
    if (record.Level < 0 || static_cast<std::size_t>(record.Level) > path.size()) return TTlgStatus::tlgCorrupted;
    // Trimming path to the record's level makes path.back() the parent: the last node one level
    // up, or none at level 0.
    path.resize(static_cast<std::size_t>(record.Level));
    TLogNode& node = tree.Add(path.empty() ? nullptr : path.back(), std::move(record.Text));
    node.ImageIndex = record.ImageIndex;
    node.Pieces = std::move(record.Pieces);
    path.push_back(&node);
  }
  // Bytes after the last counted node are not examined.
  return TTlgStatus::tlgOk;
}

TTlgStatus LoadTlgFile(const std::string& path, TLogTree& tree, TFileReadError* error) {
  const auto data = ReadFileBytes(path, kTlgFileLimit, error);
  if (!data) return TTlgStatus::tlgUnreadable;
  return ReadTlg(*data, tree);
}

bool SaveTlgFile(const std::string& path, const TLogTree& tree) {
  TBytes data = WriteTlg(tree);
  // The whole image is built in memory before the write.
  return WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

} // namespace vornix
