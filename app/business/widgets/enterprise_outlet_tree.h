#pragma once
// Runtime items laid out as workshops, the discharge outlets of each workshop and the devices linked
// to each outlet, each device with its state dot, a short summary and, on request, a mini power
// chart. The grouping is a pure function; OutletTreeModel brings its three levels to a new grouping
// by rows (removes, moves, inserts and changes, never a reset), so the view keeps its current row and
// each workshop's expanded state, which is keyed by the workshop's name. A painted delegate draws the
// rows (a tree can hold thousands of devices).
//
// Keys (the model's kit::KeyRole): workshops "workshop-<name>", outlets "outlet-tree-outlet-<id>",
// devices "outlet-tree-device-<outlet id>-<object id>". The view is "outlet-tree". Enter or a click
// on an outlet or a device asks the owner to open it; the outlet "unlinked" is disabled.

#include "foundation/json/json.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTreeView;

namespace veltro::business {

struct OutletTreeOutlet {
  QString id;
  QString name;
  QList<Json> items;
};
struct OutletTreeWorkshop {
  QString name;
  QList<OutletTreeOutlet> outlets;
};

// Workshops in natural order of their names, outlets in natural order within each, devices in the
// order of the items. An item without outlets goes under "unlinked" ("未关联排口"); an outlet whose
// items have no workshop under "其它区域"; an outlet of several workshops under their names joined
// by " / ".
[[nodiscard]] QList<OutletTreeWorkshop> enterpriseOutletGroups(const QList<Json> &items);

class OutletTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // "workshop", "outlet", "device"
    SubtitleRole,                 // "3个排口", or the device summary
    StateRole,                    // the drawing state text, empty for none
    OpenIdRole,                   // the id passed to the open callback
    EnabledRole,                  // false for "unlinked"
    HasTrendRole,                 // a device with a drawable mini chart
  };

  explicit OutletTreeModel(QObject *parent = nullptr);
  ~OutletTreeModel() override;

  // Brings the tree to these items, judged at `now`.
  void setItems(const QList<Json> &items, const QDateTime &now);
  // The runtime item behind a device index (none for others).
  [[nodiscard]] const Json *itemAt(const QModelIndex &index) const;
  // The index of a key anywhere in the tree; invalid when none.
  [[nodiscard]] QModelIndex indexOfKey(const QString &key) const;

  [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex &child) const override;
  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;

  struct Node;

 private:
  struct Wanted;
  void sync(Node *parent, std::vector<Wanted> &wanted);
  [[nodiscard]] QModelIndex indexOf(const Node *node) const;
  [[nodiscard]] const Node *nodeAt(const QModelIndex &index) const;

  std::unique_ptr<Node> m_root;
  QList<Json> m_items;  // the items the device nodes point into
};

class EnterpriseOutletTree : public QWidget {
  Q_OBJECT

 public:
  using OpenCallback = std::function<void(const QString &id, bool isOutlet)>;
  explicit EnterpriseOutletTree(OpenCallback onOpen, bool showTrends, QWidget *parent = nullptr);
  ~EnterpriseOutletTree() override;

  void setItems(const QList<Json> &items, const QDateTime &treeTime);
  [[nodiscard]] OutletTreeModel *model() const { return m_model; }
  [[nodiscard]] QTreeView *view() const { return m_view; }
  [[nodiscard]] bool showTrends() const { return m_showTrends; }
  // Opens the row of `index` as a tap would.
  void open(const QModelIndex &index);
  // In a page that scrolls, the list is as high as its shown rows and has no scroll of its own.
  void setFitsRows(bool fits);

 private:
  void fitRows();

  OpenCallback m_onOpen;
  bool m_showTrends;
  OutletTreeModel *m_model = nullptr;
  QTreeView *m_view = nullptr;
  QSet<QString> m_collapsed;  // workshop names the user closed
  bool m_fitsRows = false;
};

}  // namespace veltro::business
