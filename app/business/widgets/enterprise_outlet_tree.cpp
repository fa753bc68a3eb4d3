/*
 * Shows devices in a three-level tree of workshops, outlets and devices, and reports the outlet or
 * device the user opens. A flat JSON list is grouped by position, turned into a wanted tree, and
 * merged into the existing nodes by key, so rows that remain are moved or updated instead of
 * reset. The delegate paints from the model's roles and fetches the JSON item only for the trend
 * line. Nodes point into the item list the model holds, so that list is replaced only after the
 * merge. The widget adds expansion rules, opening and an optional height that fits all shown rows.
 */
#include "business/widgets/enterprise_outlet_tree.h"

#include "devices/models/enterprise_drawing_state.h"
#include "records/models/enterprise_business_rows.h"
#include "business/widgets/enterprise_power_chart.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/keyboard.h"
#include "kit/theme.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <cmath>

namespace veltro::business {

namespace {

// A null pointer and a JSON null both give an empty string, so the result of json::find can be
// passed in unchecked.
QString textOf(const Json *value) { return value && !value->is_null() ? json::textOf(*value) : QString(); }

QString outletKey(const QString &id) { return QStringLiteral("outlet-tree-outlet-") + id; }

// enterpriseDeviceSummary with the state already judged.
QString deviceSummary(const Json &item, const std::optional<QString> &state, const QDateTime &now) {
  // Only the four states named here are worded locally; any other state, or none, is left to
  // enterpriseDeviceSummary. A running device with latestValue 12.5 reads "运行 · 12.50 kW", and a
  // missing, non-numeric or non-finite value leaves just the state.
  QString summary;
  if (state == u"running") summary = QStringLiteral("运行");
  else if (state == u"stopped") summary = QStringLiteral("停用");
  else if (state == u"abnormal") summary = QStringLiteral("异常");
  else if (state == u"offline") summary = QStringLiteral("离线");
  else return devices::enterpriseDeviceSummary(item, now);
  const Json *latest = json::find(item, "latestValue");
  if (latest && latest->is_number()) {
    const double value = latest->get<double>();
    if (std::isfinite(value)) summary += QStringLiteral(" · ") + QString::number(value, 'f', 2) + QStringLiteral(" kW");
  }
  return summary;
}

}  // namespace

namespace {

// The grouping by positions in the item list, so that a reload copies no item.
struct OutletAt {
  // The items are positions in the list given to groupItems, so they mean something only together
  // with that same list. A position occurs twice when an item names the outlet twice.
  QString id;
  QString name;
  QList<qsizetype> items;
};
struct WorkshopAt {
  QString name;
  QList<OutletAt> outlets;
};

// Works in two passes: items are first gathered under their outlets, then each outlet is placed
// under a workshop named from its items. The workshop can only be known once all items of the
// outlet are collected. With item 0 linked to A and B and item 1 to A, A holds positions 0 and 1
// and B holds 0.
QList<WorkshopAt> groupItems(const QList<Json> &items) {
  // Outlets in order of first appearance, with their latest name and items.
  QList<QString> order;
  QHash<QString, OutletAt> outlets;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const Json &item = items.at(i);
    QList<std::pair<QString, QString>> links;
    if (const Json *list = json::find(item, "outlets"); list && list->is_array()) {
      for (const Json &outlet : *list) {
        if (!outlet.is_object()) continue;
        const QString id = textOf(json::find(outlet, "id"));
        // The label falls back from name to code and then to a generic word; the id alone decides
        // which entries are the same outlet.
        const Json *name = json::firstNonNull(outlet, {"name", "code"});
        links.append({id, name ? json::textOf(*name) : QStringLiteral("排放口")});
      }
    }
    if (links.isEmpty()) links.append({QStringLiteral("unlinked"), QStringLiteral("未关联排口")});
    for (const auto &[id, name] : links) {
      auto it = outlets.find(id);
      if (it == outlets.end()) {
        order.append(id);
        it = outlets.insert(id, OutletAt{id, name, {}});
      }
      // Overwritten on each appearance, so the last item that mentions the outlet decides its name
      // while its place in the order stays that of the first.
      it->name = name;
      it->items.append(i);
    }
  }
  QList<WorkshopAt> workshops;
  QHash<QString, qsizetype> workshopAt;
  for (const QString &id : order) {
    OutletAt &outlet = outlets[id];
    QStringList names;
    for (qsizetype i : outlet.items) {
      const Json *workshop = json::firstNonNull(items.at(i), {"workshopName", "location"});
      const QString name = textOf(workshop).trimmed();
      if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
    // Sorting makes the joined heading independent of item order: items in B and then A, or A and
    // then B, both give "A / B". That combination is a workshop of its own, beside A and B.
    std::sort(names.begin(), names.end());
    const QString workshop = names.isEmpty() ? QStringLiteral("其它区域") : names.join(QStringLiteral(" / "));
    auto at = workshopAt.constFind(workshop);
    if (at == workshopAt.cend()) {
      // A position is stored, not a pointer, because appending to workshops may move its elements.
      at = workshopAt.insert(workshop, workshops.size());
      workshops.append(WorkshopAt{workshop, {}});
    }
    // The outlet is moved out of the hash, which is fine because order holds each id once and the
    // names taken from its items are already joined.
    workshops[*at].outlets.append(std::move(outlet));
  }
  // Sort keys once per name, not once per comparison.
  QHash<QString, QString> keys;
  auto keyOf = [&](const QString &name) -> const QString & {
    auto it = keys.find(name);
    if (it == keys.end()) it = keys.insert(name, records::enterpriseNaturalSortKey(name));
    return *it;
  };
  // The stable sort leaves workshops with equal sort keys in the order in which they first
  // appeared; the outlets below are sorted the same way.
  std::stable_sort(workshops.begin(), workshops.end(),
                   [&](const WorkshopAt &a, const WorkshopAt &b) { return keyOf(a.name) < keyOf(b.name); });
  for (WorkshopAt &workshop : workshops) {
    std::stable_sort(workshop.outlets.begin(), workshop.outlets.end(),
                     [&](const OutletAt &a, const OutletAt &b) { return keyOf(a.name) < keyOf(b.name); });
  }
  return workshops;
}

}  // namespace

// Resolves the positions into copies of the items, so the result does not depend on the caller's
// list. A device linked to two outlets is copied into both.
QList<OutletTreeWorkshop> enterpriseOutletGroups(const QList<Json> &items) {
  QList<OutletTreeWorkshop> groups;
  for (const WorkshopAt &workshop : groupItems(items)) {
    OutletTreeWorkshop group{workshop.name, {}};
    for (const OutletAt &outlet : workshop.outlets) {
      OutletTreeOutlet copy{outlet.id, outlet.name, {}};
      for (qsizetype i : outlet.items) copy.items.append(items.at(i));
      group.outlets.append(std::move(copy));
    }
    groups.append(std::move(group));
  }
  return groups;
}

// ---- the model ----

struct OutletTreeModel::Node {
  // The identity of a row across updates: sync matches old and new siblings by it, so it must be
  // unique under one parent and must not depend on values that change with a reading.
  QString key;
  QString kind;
  QString title;
  QString subtitle;
  QString state;
  // What open passes to the callback: the outlet id or the device's objectId. Workshops carry
  // their name, but opening one only folds it.
  QString openId;
  bool enabled = true;
  bool hasTrend = false;
  const Json *item = nullptr;  // into the model's item list
  // Null for the root. Model indexes carry this parent pointer and the row, not the node itself.
  Node *parent = nullptr;
  // Position in the parent's children. indexOf builds indexes from it, so it has to be renewed
  // whenever siblings are inserted, removed or moved.
  int row = 0;
  std::vector<std::unique_ptr<Node>> children;

  // Items are compared by content when the pointers differ, because a reload usually brings equal
  // data at new addresses and should not cause a repaint. Both pointers must still be alive here.
  [[nodiscard]] bool sameAs(const Node &other) const {
    return title == other.title && subtitle == other.subtitle && state == other.state && openId == other.openId &&
           enabled == other.enabled && hasTrend == other.hasTrend &&
           (item == other.item || (item && other.item && *item == *other.item));
  }
};

struct OutletTreeModel::Wanted {
  // Carries only the row's values; the wanted subtree is in the children below, not in
  // node.children. Node owns unique pointers, so a Wanted can be moved but not copied.
  Node node;
  std::vector<Wanted> children;
};

OutletTreeModel::OutletTreeModel(QObject *parent) : QAbstractItemModel(parent), m_root(std::make_unique<Node>()) {}

// Defined here because destroying the root through its unique_ptr needs the complete Node type.
OutletTreeModel::~OutletTreeModel() = default;

// Builds the whole wanted tree first and only then lets sync change the live nodes, so no signal
// goes out while grouping is still under way. now is the time against which the device states are
// judged.
void OutletTreeModel::setItems(const QList<Json> &items, const QDateTime &now) {
  // The list is shared, not copied; the nodes point into it.
  const QList<Json> list = items;
  const Json *data = list.constData();
  // Each device's state is judged once.
  QList<std::optional<QString>> states(list.size());
  for (qsizetype i = 0; i < list.size(); ++i) states[i] = devices::enterpriseDrawingState(data[i], now);
  std::vector<Wanted> wanted;
  for (const WorkshopAt &workshop : groupItems(list)) {
    Wanted w;
    w.node.key = QStringLiteral("workshop-") + workshop.name;
    w.node.kind = QStringLiteral("workshop");
    w.node.title = workshop.name;
    w.node.subtitle = QString::number(workshop.outlets.size()) + QStringLiteral("个排口");
    w.node.openId = workshop.name;
    for (const OutletAt &outlet : workshop.outlets) {
      Wanted o;
      o.node.key = outletKey(outlet.id);
      o.node.kind = QStringLiteral("outlet");
      o.node.title = outlet.name;
      o.node.openId = outlet.id;
      o.node.enabled = outlet.id != u"unlinked";
      bool abnormal = false;
      bool running = false;
      bool stopped = false;
      QSet<QString> seen;
      for (qsizetype i : outlet.items) {
        const Json &item = data[i];
        const std::optional<QString> &state = states.at(i);
        // Offline counts as abnormal for the outlet, and abnormal outranks running, which outranks
        // stopped: one running and one offline device mark the outlet abnormal. With none of these
        // states the outlet's state stays empty.
        abnormal = abnormal || state == u"abnormal" || state == u"offline";
        running = running || state == u"running";
        stopped = stopped || state == u"stopped";
        const QString objectId = textOf(json::find(item, "objectId"));
        Wanted d;
        // The outlet id is part of the key because a device may hang under several outlets and
        // needs a distinct row in each. The two-argument arg replaces both markers in one pass, so
        // a percent sign in an id is not taken for a marker.
        d.node.key = QStringLiteral("outlet-tree-device-%1-%2").arg(outlet.id, objectId);
        // The same object twice under one outlet is one row.
        if (seen.contains(d.node.key)) continue;
        seen.insert(d.node.key);
        d.node.kind = QStringLiteral("device");
        const QString name = textOf(json::find(item, "objectName"));
        d.node.title = name.isEmpty() ? QStringLiteral("设备") : name;
        d.node.subtitle = deviceSummary(item, state, now);
        d.node.state = state.value_or(QString());
        d.node.openId = objectId;
        d.node.hasTrend = enterpriseTrendHasPoint(item);
        d.node.item = &item;
        o.children.push_back(std::move(d));
      }
      o.node.state = abnormal ? QStringLiteral("abnormal")
                     : running ? QStringLiteral("running")
                     : stopped ? QStringLiteral("stopped")
                               : QString();
      w.children.push_back(std::move(o));
    }
    wanted.push_back(std::move(w));
  }
  sync(m_root.get(), wanted);
  // Must follow sync: until then kept nodes point into the old list, and sameAs still reads it.
  // From here on m_items keeps the buffer alive that the nodes point into, so it must not be
  // edited in place.
  m_items = list;
}

// Turns the children of one node into the wanted list in three steps, removing, reordering and
// inserting, then descends into each child. Each change is announced by its own signal, which lets
// a view keep expansion, selection and scroll position for rows that stay.
void OutletTreeModel::sync(Node *parent, std::vector<Wanted> &wanted) {
  const QModelIndex parentIndex = indexOf(parent);
  auto &children = parent->children;
  QHash<QString, qsizetype> wantedAt;
  wantedAt.reserve(static_cast<qsizetype>(wanted.size()));
  for (size_t i = 0; i < wanted.size(); ++i) wantedAt.insert(wanted[i].node.key, qsizetype(i));
  // Rows no longer wanted, in runs from the back.
  for (int row = int(children.size()) - 1; row >= 0;) {
    if (wantedAt.contains(children[row]->key)) {
      --row;
      continue;
    }
    // Neighbouring unwanted rows are removed with one signal. For a, b, c, d with only a and d
    // wanted, the walk keeps d, extends the run from row 2 down to 1, removes rows 1 to 2 and goes
    // on at row 0. Working from the back leaves the lower row numbers valid.
    int first = row;
    while (first > 0 && !wantedAt.contains(children[first - 1]->key)) --first;
    beginRemoveRows(parentIndex, first, row);
    children.erase(children.begin() + first, children.begin() + row + 1);
    endRemoveRows();
    row = first - 1;
  }
  // The removals shifted the survivors, and the steps below create indexes from these numbers.
  for (size_t i = 0; i < children.size(); ++i) children[i]->row = int(i);
  // Kept rows into the wanted order, then new rows inserted at their places.
  size_t target = 0;
  // Before each round the first target children already match the wanted order, so the search
  // starts at target. Turning a, c, b into a, b, x, c: a stays, b moves from 2 to 1, x is inserted
  // at 2, and c is then found in place at 3.
  for (size_t i = 0; i < wanted.size(); ++i) {
    const QString &key = wanted[i].node.key;
    size_t found = target;
    while (found < children.size() && children[found]->key != key) ++found;
    if (found < children.size()) {
      if (found != target) {
        // found is always greater than target here, so the row moves up and the destination Qt
        // expects equals its final row. A move down under the same parent would need the row after
        // it instead.
        beginMoveRows(parentIndex, int(found), int(found), parentIndex, int(target));
        std::unique_ptr<Node> moving = std::move(children[found]);
        children.erase(children.begin() + qsizetype(found));
        children.insert(children.begin() + qsizetype(target), std::move(moving));
        endMoveRows();
      }
    } else {
      beginInsertRows(parentIndex, int(target), int(target));
      auto node = std::make_unique<Node>();
      node->key = key;
      node->kind = wanted[i].node.kind;
      node->parent = parent;
      children.insert(children.begin() + qsizetype(target), std::move(node));
      // Renumbered before endInsertRows, because slots run inside that call and may ask for
      // indexes of the shifted rows.
      for (size_t j = target; j < children.size(); ++j) children[j]->row = int(j);
      Node *fresh = children[target].get();
      Node &want = wanted[i].node;
      // Filled in before endInsertRows as well: the widget's rowsInserted handler reads kind and
      // title at once to decide whether to expand the row.
      fresh->title = want.title;
      fresh->subtitle = want.subtitle;
      fresh->state = want.state;
      fresh->openId = want.openId;
      fresh->enabled = want.enabled;
      fresh->hasTrend = want.hasTrend;
      fresh->item = want.item;
      endInsertRows();
      // The children come after the row itself is announced, since their own insert signals need a
      // parent index the view already knows.
      sync(fresh, wanted[i].children);
      ++target;
      continue;
    }
    // A move shifts only the rows from target to found: from 4 to 1 it is rows 1 to 4. They are
    // corrected now because kept->row goes into the index for dataChanged.
    for (size_t j = target; j < std::min(children.size(), found + 1); ++j) children[j]->row = int(j);
    Node *kept = children[target].get();
    Node &want = wanted[i].node;
    // Compared before the item pointer is replaced, as afterwards the old and new item would be
    // one and the same.
    const bool same = kept->sameAs(want);
    // Always into the new list: the old one goes when this update ends.
    kept->item = want.item;
    if (!same) {
      kept->title = want.title;
      kept->subtitle = want.subtitle;
      kept->state = want.state;
      kept->openId = want.openId;
      kept->enabled = want.enabled;
      kept->hasTrend = want.hasTrend;
      kept->item = want.item;
      const QModelIndex at = createIndex(kept->row, 0, parent);
      Q_EMIT dataChanged(at, at);
    }
    // Runs even when the row itself is unchanged, because devices may have come, gone or changed
    // below an outlet with the same title and state.
    sync(kept, wanted[i].children);
    ++target;
  }
  for (size_t i = 0; i < children.size(); ++i) children[i]->row = int(i);
}

// The root has no index of its own; Qt stands for it with an invalid one, which is also what
// parent then returns for workshops.
QModelIndex OutletTreeModel::indexOf(const Node *node) const {
  if (!node || node == m_root.get() || !node->parent) return {};
  return createIndex(node->row, 0, node->parent);
}

// Reverses the index scheme: the pointer gives the parent and the row picks the child. The row is
// checked against the range, but the parent node must still exist, so plain indexes must not be
// kept across setItems.
const OutletTreeModel::Node *OutletTreeModel::nodeAt(const QModelIndex &index) const {
  if (!index.isValid()) return m_root.get();
  const auto *parent = static_cast<const Node *>(index.internalPointer());
  if (!parent || index.row() < 0 || size_t(index.row()) >= parent->children.size()) return nullptr;
  return parent->children[size_t(index.row())].get();
}

// Null for workshops and outlets. The pointer leads into the model's current list, so use it at
// once and do not keep it past the next setItems.
const Json *OutletTreeModel::itemAt(const QModelIndex &index) const {
  const Node *node = index.isValid() ? nodeAt(index) : nullptr;
  return node && node->kind == u"device" ? node->item : nullptr;
}

// Searches the whole tree depth first with an explicit stack and gives an invalid index when no
// row has the key. Cost grows with the number of rows.
QModelIndex OutletTreeModel::indexOfKey(const QString &key) const {
  std::vector<const Node *> stack{m_root.get()};
  while (!stack.empty()) {
    const Node *node = stack.back();
    stack.pop_back();
    if (node != m_root.get() && node->key == key) return indexOf(node);
    for (const auto &child : node->children) stack.push_back(child.get());
  }
  return {};
}

// Stores the parent node in the index, as indexOf does. Both must use the same pointer, since Qt
// compares it when it compares indexes.
QModelIndex OutletTreeModel::index(int row, int column, const QModelIndex &parent) const {
  if (column != 0 || row < 0) return {};
  const Node *node = nodeAt(parent);
  if (!node || size_t(row) >= node->children.size()) return {};
  return createIndex(row, 0, const_cast<Node *>(node));
}

// The index already carries its parent node, so nothing is searched.
QModelIndex OutletTreeModel::parent(const QModelIndex &child) const {
  if (!child.isValid()) return {};
  const auto *parent = static_cast<const Node *>(child.internalPointer());
  return indexOf(parent);
}

int OutletTreeModel::rowCount(const QModelIndex &parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  const Node *node = nodeAt(parent);
  return node ? int(node->children.size()) : 0;
}

int OutletTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant OutletTreeModel::data(const QModelIndex &index, int role) const {
  // Turns away invalid indexes, indexes of another model and rows out of range before the pointer
  // is used as a node.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const Node *node = nodeAt(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return node->title;
    case Qt::ToolTipRole:
    case SubtitleRole:
      // Also the tooltip, which gives the full text where the delegate had to elide it.
      return node->subtitle;
    case kit::KeyRole:
      return node->key;
    case KindRole:
      return node->kind;
    case StateRole:
      return node->state;
    case OpenIdRole:
      return node->openId;
    case EnabledRole:
      return node->enabled;
    case HasTrendRole:
      return node->hasTrend;
    default:
      return {};
  }
}

Qt::ItemFlags OutletTreeModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Rows whose EnabledRole is false can still be selected and reached by keyboard; that role only
  // mutes the title and stops open.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- the view ----

namespace {

// An empty state means none was judged and is passed on as nullopt. States without a colour of
// their own get the theme's outline colour.
QColor stateColor(const QString &state) {
  const std::optional<quint32> color = devices::enterpriseDrawingColor(state.isEmpty() ? std::nullopt : std::optional(state));
  return color ? QColor::fromRgba(*color) : kit::Theme::current().colors().outline;
}

class OutletTreeDelegate : public QStyledItemDelegate {
 public:
  OutletTreeDelegate(const OutletTreeModel *model, bool showTrends, QObject *parent)
      : QStyledItemDelegate(parent), m_model(model), m_showTrends(showTrends) {
    // It elides the texts it paints to their columns.
    setProperty("veltro.elides", true);
  }

  // The height depends on the kind alone, so a change of texts never alters it. fitRows adds up
  // these same heights.
  QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
    const QString kind = index.data(OutletTreeModel::KindRole).toString();
    return {200, kind == u"device" ? 48 : kind == u"outlet" ? 36 : 40};
  }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const kit::Theme &theme = kit::Theme::current();
    const QString kind = index.data(OutletTreeModel::KindRole).toString();
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const bool current = option.state & QStyle::State_HasFocus || option.state & QStyle::State_Selected;
    if (current) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(theme.colors().secondaryContainer);
      painter->drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
    } else if (option.state & QStyle::State_MouseOver) {
      painter->fillRect(r, theme.colors().surfaceContainerHigh);
    }
    const QColor text = theme.colors().onSurface;
    const QColor muted = theme.colors().onSurfaceVariant;
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(OutletTreeModel::SubtitleRole).toString();
    if (kind == u"workshop") {
      QFont bold = theme.font(kit::TextRole::TitleSmall);
      bold.setBold(true);
      painter->setFont(bold);
      painter->setPen(text);
      const QFontMetrics metrics(bold);
      // Leaves 96 pixels on the right for the outlet count, so a long workshop name is elided
      // before reaching it.
      const QRect titleRect = r.adjusted(8, 0, -96, 0);
      painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                        metrics.elidedText(title, Qt::ElideRight, titleRect.width()));
      painter->setFont(theme.font(kit::TextRole::BodySmall));
      painter->setPen(muted);
      painter->drawText(r.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, subtitle);
    } else {
      const bool enabled = index.data(OutletTreeModel::EnabledRole).toBool();
      const QColor dot = stateColor(index.data(OutletTreeModel::StateRole).toString());
      painter->setPen(Qt::NoPen);
      painter->setBrush(dot);
      painter->drawEllipse(QRectF(r.left() + 6, r.center().y() - 3.5, 8, 8));
      const bool narrow = r.width() < 540;
      // The right edge of the free space, which each column moves left. In a 600 wide device row
      // starting at 0 it goes from 591 to 575 after the chevron, 455 after the 112 wide chart, and
      // 327 after a 120 wide summary, leaving the title 22 to 327.
      int right = r.right() - 8;
      if (kind == u"device") {
        // Chevron, then the chart column, then the summary column, from the right.
        painter->setPen(QPen(muted, 1.5));
        const QPointF c(right - 4, r.center().y());
        painter->drawPolyline(QPolygonF({c + QPointF(-3, -5), c + QPointF(2, 0), c + QPointF(-3, 5)}));
        right -= 16;
        if (m_showTrends) {
          const int chartWidth = narrow ? 64 : 112;
          const QRectF chart(right - chartWidth, r.center().y() - 14, chartWidth, 28);
          // The flag is tested first, so the series is built only for devices that have a point to
          // draw.
          if (index.data(OutletTreeModel::HasTrendRole).toBool()) {
            if (const Json *item = m_model->itemAt(index)) paintPowerLine(*painter, chart, enterprisePowerSeries(*item));
          }
          right -= chartWidth + 8;
        }
        // The summary column keeps its width for alignment, but takes room from the title's spare
        // space rather than clip a longer state and reading.
        painter->setFont(theme.font(kit::TextRole::BodySmall));
        const QFontMetrics summaryMetrics(painter->font());
        const int titleRoom = QFontMetrics(theme.font(kit::TextRole::BodyMedium)).horizontalAdvance(title) + 16;
        const int spare = right - (r.left() + 22) - titleRoom;
        // The floor of 120, or 96 when narrow, wins over spare, even a negative one. With right at
        // 455, a title 80 wide and a summary 150 wide, spare is 337 and the column grows to 152; a
        // title 300 wide leaves 117, so it stays at 120 and the summary is elided.
        const int summaryWidth = std::max(narrow ? 96 : 120, std::min(summaryMetrics.horizontalAdvance(subtitle) + 2, spare));
        const QRect summary(right - summaryWidth, r.top(), summaryWidth, r.height());
        painter->setPen(muted);
        painter->drawText(summary, Qt::AlignVCenter | Qt::AlignLeft,
                          summaryMetrics.elidedText(subtitle, Qt::ElideRight, summary.width()));
        right -= summaryWidth + 8;
      }
      const QFont font = theme.font(kind == u"outlet" ? kit::TextRole::LabelLarge : kit::TextRole::BodyMedium);
      painter->setFont(font);
      painter->setPen(enabled ? text : muted);
      // The width is held at zero or above for rows too narrow to leave the title any room.
      const QRect titleRect(r.left() + 22, r.top(), std::max(0, right - r.left() - 22), r.height());
      painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                        QFontMetrics(font).elidedText(title, Qt::ElideRight, titleRect.width()));
    }
    painter->restore();
  }

 private:
  const OutletTreeModel *m_model;
  bool m_showTrends;
};

}  // namespace

EnterpriseOutletTree::EnterpriseOutletTree(OpenCallback onOpen, bool showTrends, QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen)), m_showTrends(showTrends) {
  setObjectName(QStringLiteral("outlet-tree-box"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_model = new OutletTreeModel(this);
  m_view = new QTreeView(this);
  m_view->setObjectName(QStringLiteral("outlet-tree"));
  m_view->setAccessibleName(QStringLiteral("排口与设备"));
  m_view->setHeaderHidden(true);
  // Workshop, outlet and device rows differ in height, so the view must ask for each one.
  m_view->setUniformRowHeights(false);
  m_view->setIndentation(16);
  m_view->setMouseTracking(true);
  m_view->setFrameShape(QFrame::NoFrame);
  // The delegate draws the current row; the style's branch area stays unmarked.
  m_view->setStyleSheet(QStringLiteral("QTreeView::branch:selected, QTreeView::branch:hover { background: transparent; }"));
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Set before the rowsInserted connection below. Qt calls slots in the order of connection, so
  // the view has taken in new rows before they are expanded.
  m_view->setModel(m_model);
  // setItemDelegate takes no ownership; the view as parent deletes the delegate.
  m_view->setItemDelegate(new OutletTreeDelegate(m_model, showTrends, m_view));
  layout->addWidget(m_view);

  // New workshops open expanded unless the user closed that name before; outlets always show
  // their devices.
  connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
    for (int row = first; row <= last; ++row) {
      const QModelIndex index = m_model->index(row, 0, parent);
      const QString kind = index.data(OutletTreeModel::KindRole).toString();
      if (kind == u"outlet") m_view->expand(index);
      if (kind == u"workshop" && !m_collapsed.contains(index.data(Qt::DisplayRole).toString())) m_view->expand(index);
    }
  });
  // A closed workshop is remembered by title, so the choice outlasts the removal and return of its
  // row. An outlet is opened again at once, which keeps its devices visible.
  connect(m_view, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
    if (index.data(OutletTreeModel::KindRole).toString() == u"workshop") m_collapsed.insert(index.data().toString());
    else m_view->expand(index);
  });
  connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex &index) { m_collapsed.remove(index.data().toString()); });
  connect(m_view, &QTreeView::activated, this, &EnterpriseOutletTree::open);
  // A click opens the row also where the style activates only on a double click.
  if (!m_view->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, m_view)) {
    // Connected only in this case: where a single click already activates, one click would run
    // open twice, and a workshop would unfold and fold again.
    connect(m_view, &QTreeView::clicked, this, &EnterpriseOutletTree::open);
  }
}

EnterpriseOutletTree::~EnterpriseOutletTree() = default;

void EnterpriseOutletTree::setItems(const QList<Json> &items, const QDateTime &treeTime) {
  m_model->setItems(items, treeTime);
}

// A workshop only folds or unfolds. For the others the callback gets the id and a flag that is
// true for an outlet and false for a device. Without a callback nothing happens, folding included.
void EnterpriseOutletTree::open(const QModelIndex &index) {
  if (!index.isValid() || !m_onOpen) return;
  const QString kind = index.data(OutletTreeModel::KindRole).toString();
  if (kind == u"workshop") {
    m_view->setExpanded(index, !m_view->isExpanded(index));
    return;
  }
  if (!index.data(OutletTreeModel::EnabledRole).toBool()) return;
  m_onOpen(index.data(OutletTreeModel::OpenIdRole).toString(), kind == u"outlet");
}

void EnterpriseOutletTree::setFitsRows(bool fits) {
  if (fits == m_fitsRows) return;
  m_fitsRows = fits;
  if (!fits) {
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Both limits are reset because setFixedHeight in fitRows had set minimum and maximum to the
    // same value.
    m_view->setMinimumHeight(0);
    m_view->setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Called for whatever changes the number of shown rows. Moves and dataChanged need no refit, as
  // neither alters the sum of the heights. The constructor's expanding handler was connected
  // earlier, so it has run by the time rowsInserted gets here.
  const auto refit = [this] { fitRows(); };
  connect(m_model, &QAbstractItemModel::modelReset, this, refit);
  connect(m_model, &QAbstractItemModel::rowsInserted, this, refit);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, refit);
  connect(m_model, &QAbstractItemModel::layoutChanged, this, refit);
  connect(m_view, &QTreeView::expanded, this, refit);
  connect(m_view, &QTreeView::collapsed, this, refit);
  // The page scrolls, not the list: the current row is brought into the page's view.
  connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) { kit::keepRowInPageView(m_view, current); });
  fitRows();
}

void EnterpriseOutletTree::fitRows() {
  // The refit connections remain after the mode is turned off, and this test keeps them from
  // fixing the height again.
  if (!m_fitsRows) return;
  // The shown rows: every top row and the children of expanded rows, each as high as the delegate asks.
  QStyleOptionViewItem option;
  option.initFrom(m_view);
  int height = 0;
  // A std::function, because the lambda has to call itself by name to go down a level.
  const std::function<void(const QModelIndex &)> add = [&](const QModelIndex &parent) {
    const int rows = m_model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
      const QModelIndex index = m_model->index(row, 0, parent);
      // An expanded workshop with one outlet and two devices adds 40 + 36 + 48 + 48 = 172 pixels;
      // collapsed, it adds only its own 40.
      height += m_view->itemDelegate()->sizeHint(option, index).height();
      if (m_model->hasChildren(index) && m_view->isExpanded(index)) add(index);
    }
  };
  add({});
  m_view->setFixedHeight(height + 2 * m_view->frameWidth());
}

}  // namespace veltro::business
