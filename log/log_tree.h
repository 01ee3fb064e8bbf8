#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vornix {

// Colours as 0x00BBGGRR.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clFuchsia = 0xFF00FF;

// One coloured piece of a log line.
struct TColStrRec {
  TColor Col = clBlack;
  std::string Str;

  bool operator==(const TColStrRec&) const = default;
};

// The pieces of one line in order.
class TColStrList {
public:
  int Add(TColor col, std::string str);
  int Count() const { return static_cast<int>(FItems.size()); }
  void Clear() { FItems.clear(); }
  const TColStrRec& operator[](int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  TColStrRec& operator[](int index) { return FItems.at(static_cast<std::size_t>(index)); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  bool operator==(const TColStrList&) const = default;

private:
  std::vector<TColStrRec> FItems;
};

class TLogNode;
using TLogNodeList = std::vector<std::unique_ptr<TLogNode>>;

// One line of the log. A node without a piece list (a filler that stands in
// for a skipped level) is shown as its plain text.
class TLogNode {
public:
  std::string Text;
  int ImageIndex = -1;
  std::unique_ptr<TColStrList> Pieces;

  TLogNode* Parent() const { return FParent; }
  // 0 for a top-level node.
  int Level() const { return FLevel; }
  // The place among its parent's children (or the top-level nodes).
  int Row() const { return FRow; }
  const TLogNodeList& Children() const;

private:
  friend class TLogTree;
  TLogNode* FParent = nullptr;
  int FLevel = 0;
  int FRow = 0;
  // Most lines have none: a loaded log of millions of lines would carry an
  // empty list in each.
  std::unique_ptr<TLogNodeList> FChildren;
};

// The tree of log lines; the log window shows it, the .tlg file stores it.
// Deep trees (a loaded file may nest as deep as it likes) are walked and torn
// down without recursion.
class TLogTree {
public:
  TLogTree() = default;
  ~TLogTree() { Clear(); }
  TLogTree(const TLogTree&) = delete;
  TLogTree& operator=(const TLogTree&) = delete;

  // Adds a node as the last child of parent, or at the top level when parent
  // is null.
  TLogNode& Add(TLogNode* parent, std::string text);
  // Removes a node with everything below it.
  void Remove(TLogNode& node);
  void Clear();
  void Swap(TLogTree& other) noexcept { FRoots.swap(other.FRoots); }

  bool Empty() const { return FRoots.empty(); }
  const TLogNodeList& Roots() const { return FRoots; }
  int Count() const;

  // Every node in tree order (parents before children, depth first) with its
  // level.
  void ForEach(const std::function<void(const TLogNode&, int level)>& visit) const;

private:
  static TLogNodeList* ChildrenOf(TLogNode& node) { return node.FChildren.get(); }
  TLogNodeList FRoots;
};

// The line as it reads: the pieces one after another, or the plain text of a
// node without pieces.
std::string NodeLineText(const TLogNode& node);

} // namespace vornix
