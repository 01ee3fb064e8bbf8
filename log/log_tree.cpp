/*
 * Keeps log lines as a tree of owning unique_ptr lists, each node knowing its parent, level and
 * row. Add sets all three, and Remove relies on the row to find a node in its list. Traversal in
 * ForEach and teardown in DestroyNodes use explicit work lists instead of recursion, so a file
 * nested thousands of levels deep is handled in constant stack.
 */
#include "log/log_tree.h"

namespace vornix {

namespace {

// Frees a list of subtrees one node at a time, so a deep chain cannot exhaust
// the stack through nested destructors.
void DestroyNodes(TLogNodeList&& list, TLogNodeList* (*children)(TLogNode&)) {
  TLogNodeList work = std::move(list);
  while (!work.empty()) {
    // Each node leaves the work list before its children are moved out and their slots cleared.
    // When it dies at the end of the iteration it owns no children, so destructors never nest.
    std::unique_ptr<TLogNode> node = std::move(work.back());
    work.pop_back();
    if (TLogNodeList* kids = children(*node)) {
      for (auto& kid : *kids) work.push_back(std::move(kid));
      kids->clear();
    }
  }
}

} // namespace

int TColStrList::Add(TColor col, std::string str) {
  FItems.push_back({col, std::move(str)});
  // The new piece's index.
  return static_cast<int>(FItems.size()) - 1;
}

TLogNode& TLogTree::Add(TLogNode* parent, std::string text) {
  auto node = std::make_unique<TLogNode>();
  node->Text = std::move(text);
  node->FParent = parent;
  node->FLevel = parent ? parent->FLevel + 1 : 0;
  // A child list is created only for the first child.
  if (parent && !parent->FChildren) parent->FChildren = std::make_unique<TLogNodeList>();
  auto& list = parent ? *parent->FChildren : FRoots;
  // The row is the node's index at the time it is appended; Remove keeps it equal to the index
  // afterwards.
  node->FRow = static_cast<int>(list.size());
  list.push_back(std::move(node));
  return *list.back();
}

const TLogNodeList& TLogNode::Children() const {
  static const TLogNodeList none;
  return FChildren ? *FChildren : none;
}

void TLogTree::Remove(TLogNode& node) {
  auto& list = node.FParent ? *node.FParent->FChildren : FRoots;
  const auto row = static_cast<std::size_t>(node.FRow);
  // A node whose row does not hold it in that list, such as one of another tree, is left alone.
  if (row >= list.size() || list[row].get() != &node) return;
  TLogNodeList gone;
  gone.push_back(std::move(list[row]));
  // Later siblings move up by one: removing row 1 of four turns rows 2 and 3 into 1 and 2.
  for (auto later = list.erase(list.begin() + node.FRow); later != list.end(); ++later) --(*later)->FRow;
  DestroyNodes(std::move(gone), ChildrenOf);
}

void TLogTree::Clear() {
  DestroyNodes(std::move(FRoots), ChildrenOf);
  FRoots.clear();
}

void TLogTree::ForEach(const std::function<void(const TLogNode&, int level)>& visit) const {
  // (list, next index) per level on the way down.
  std::vector<std::pair<const TLogNodeList*, std::size_t>> stack;
  stack.emplace_back(&FRoots, 0);
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index >= list->size()) {
      stack.pop_back();
      continue;
    }
    const TLogNode& node = *(*list)[index++];
    // The level is the stack depth less one, so top-level nodes get 0.
    visit(node, static_cast<int>(stack.size()) - 1);
    // Only non-empty child lists are pushed; Children() of a leaf is a shared empty list.
    if (!node.Children().empty()) stack.emplace_back(&node.Children(), 0);
  }
}

int TLogTree::Count() const {
  int count = 0;
  ForEach([&](const TLogNode&, int) { ++count; });
  return count;
}

std::string NodeLineText(const TLogNode& node) {
  // With pieces present, Text is ignored.
  if (!node.Pieces) return node.Text;
  std::string text;
  for (const auto& piece : *node.Pieces) text += piece.Str;
  return text;
}

} // namespace vornix
