#pragma once

#include <QAbstractItemModel>

#include "log/log_tree.h"

namespace vornix {

// The message log's tree as the log window's view sees it. It keeps nothing
// of its own: every row is a node of the tree, read when it is drawn, so a
// loaded log costs the window no more than the tree itself. The owner tells
// it of every change the log reports, in the order the log makes them.
class TLogTreeModel : public QAbstractItemModel {
  Q_OBJECT

public:
  explicit TLogTreeModel(const TLogTree& tree, QObject* parent = nullptr);

  // The node a row shows; null for the invisible root.
  static const TLogNode* NodeAt(const QModelIndex& index);
  QModelIndex IndexOf(const TLogNode& node) const;

  // A node is about to be put into the tree below parent (none: at the top
  // level), and has been.
  void AboutToAdd(const TLogNode* parent);
  void Added() { endInsertRows(); }
  // A node's text or pieces changed.
  void NodeChanged(const TLogNode& node);
  // The whole tree is about to be replaced, and has been.
  void AboutToReset() { beginResetModel(); }
  void Reset() { endResetModel(); }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  const TLogNodeList& ChildrenOf(const QModelIndex& parent) const;

  const TLogTree& FTree;
};

} // namespace vornix
