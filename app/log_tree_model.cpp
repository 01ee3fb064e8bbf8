/*
 * Presents the log tree to Qt's view without copying it: each index carries a pointer to its
 * TLogNode, so parent, rowCount and data read the node directly, and the invisible root stands for
 * the tree's top-level list. An insertion must be opened by AboutToAdd before the node is appended
 * and closed by Added afterwards, because the new row number is taken from the current child
 * count.
 */
#include "app/log_tree_model.h"

#include "app/qt_text.h"

namespace vornix {

TLogTreeModel::TLogTreeModel(const TLogTree& tree, QObject* parent) : QAbstractItemModel(parent), FTree(tree) {}

const TLogNode* TLogTreeModel::NodeAt(const QModelIndex& index) {
  return index.isValid() ? static_cast<const TLogNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TLogTreeModel::IndexOf(const TLogNode& node) const {
  return createIndex(node.Row(), 0, const_cast<TLogNode*>(&node));
}

const TLogNodeList& TLogTreeModel::ChildrenOf(const QModelIndex& parent) const {
  const TLogNode* node = NodeAt(parent);
  return node ? node->Children() : FTree.Roots();
}

void TLogTreeModel::AboutToAdd(const TLogNode* parent) {
  // The new row is the present child count, so this must run before the node is appended: a parent
  // with three children announces row 3.
  const int row = static_cast<int>((parent ? parent->Children() : FTree.Roots()).size());
  beginInsertRows(parent ? IndexOf(*parent) : QModelIndex(), row, row);
}

void TLogTreeModel::NodeChanged(const TLogNode& node) {
  const QModelIndex at = IndexOf(node);
  emit dataChanged(at, at);
}

QModelIndex TLogTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const auto& children = ChildrenOf(parent);
  // Only column 0 exists; a negative or too-large row yields an invalid index instead of reading
  // past the list.
  if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= children.size()) return {};
  return createIndex(row, 0, children[static_cast<std::size_t>(row)].get());
}

QModelIndex TLogTreeModel::parent(const QModelIndex& index) const {
  const TLogNode* node = NodeAt(index);
  if (!node || !node->Parent()) return {};
  return IndexOf(*node->Parent());
}

int TLogTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(ChildrenOf(parent).size());
}

int TLogTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TLogTreeModel::data(const QModelIndex& index, int role) const {
  const TLogNode* node = NodeAt(index);
  if (!node || role != Qt::DisplayRole) return {};
  return ToQString(node->Text);
}

Qt::ItemFlags TLogTreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

} // namespace vornix
