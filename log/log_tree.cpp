#include "log/log_tree.h"

#include <algorithm>

namespace vornix {

namespace {

// Frees a list of subtrees one node at a time, so a deep chain cannot exhaust
// the stack through nested destructors.
void DestroyNodes(std::vector<std::unique_ptr<TLogNode>>&& list, std::vector<std::unique_ptr<TLogNode>>& (*children)(TLogNode&)) {
  std::vector<std::unique_ptr<TLogNode>> work = std::move(list);
  while (!work.empty()) {
    std::unique_ptr<TLogNode> node = std::move(work.back());
    work.pop_back();
    auto& kids = children(*node);
    for (auto& kid : kids) work.push_back(std::move(kid));
    kids.clear();
  }
}

} // namespace

int TColStrList::Add(TColor col, std::string str) {
  FItems.push_back({col, std::move(str)});
  return static_cast<int>(FItems.size()) - 1;
}

TLogNode& TLogTree::Add(TLogNode* parent, std::string text) {
  auto node = std::make_unique<TLogNode>();
  node->Text = std::move(text);
  node->FParent = parent;
  node->FLevel = parent ? parent->FLevel + 1 : 0;
  auto& list = parent ? parent->FChildren : FRoots;
  list.push_back(std::move(node));
  return *list.back();
}

std::vector<std::unique_ptr<TLogNode>>& TLogTree::ChildrenOf(TLogNode& node) { return node.FChildren; }

void TLogTree::Remove(TLogNode& node) {
  auto& list = node.FParent ? node.FParent->FChildren : FRoots;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &node; });
  if (it == list.end()) return;
  std::vector<std::unique_ptr<TLogNode>> gone;
  gone.push_back(std::move(*it));
  list.erase(it);
  DestroyNodes(std::move(gone), ChildrenOf);
}

void TLogTree::Clear() {
  DestroyNodes(std::move(FRoots), ChildrenOf);
  FRoots.clear();
}

void TLogTree::ForEach(const std::function<void(const TLogNode&, int level)>& visit) const {
  // (list, next index) per level on the way down.
  std::vector<std::pair<const std::vector<std::unique_ptr<TLogNode>>*, std::size_t>> stack;
  stack.emplace_back(&FRoots, 0);
  while (!stack.empty()) {
    auto& [list, index] = stack.back();
    if (index >= list->size()) {
      stack.pop_back();
      continue;
    }
    const TLogNode& node = *(*list)[index++];
    visit(node, static_cast<int>(stack.size()) - 1);
    if (!node.Children().empty()) stack.emplace_back(&node.Children(), 0);
  }
}

int TLogTree::Count() const {
  int count = 0;
  ForEach([&](const TLogNode&, int) { ++count; });
  return count;
}

std::string NodeLineText(const TLogNode& node) {
  if (!node.Pieces) return node.Text;
  std::string text;
  for (const auto& piece : *node.Pieces) text += piece.Str;
  return text;
}

} // namespace vornix
