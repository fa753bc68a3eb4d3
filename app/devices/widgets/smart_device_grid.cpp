/*
 * Shows device cards in one to three columns and reports the chosen device by its id. The model
 * offers each card's texts as roles, the delegate paints a card from them, and the view sets the
 * cell size from its viewport width. A cell is a card plus the gap to its right and below, so the
 * grid size, the delegate's size hint and the painted rectangle must all use the same kGap. A
 * click and the Return or Enter key end in the same deviceChosen signal.
 */
#include "devices/widgets/smart_device_grid.h"

#include "kit/focus_ring.h"
#include "kit/icons.h"
#include "kit/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace veltro::devices {

namespace {

QFont fontOf(kit::TextRole role) {
  return kit::textStyleOf(kit::Theme::current().textTheme(), role).font(kit::applicationFontFamilies());
}

class CardDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // option.rect is the whole cell; taking the gap off the right and bottom leaves the card. The
    // half pixels put a 1 px outline on pixel centres.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -SmartDeviceGridView::kGap - 0.5,
                                                     -SmartDeviceGridView::kGap - 0.5);
    // The current card is ringed after keyboard input only, and the window's ring stays off the grid.
    const bool current = (option.state & QStyle::State_HasFocus) && kit::FocusRing::keyboardInUse();
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setPen(QPen(current ? colors.primary : colors.outlineVariant, current ? 2 : 1));
    painter->setBrush(hovered ? colors.surfaceContainerLow : colors.surface);
    painter->drawRoundedRect(card, 12, 12);

    const QRectF inner = card.adjusted(16, 14, -16, -14);
    kit::paintLineIcon(*painter, QRectF(inner.left(), inner.top(), 22, 22), kit::Icon::Settings, colors.primary);
    kit::paintLineIcon(*painter, QRectF(inner.right() - 20, inner.top() + 1, 20, 20), kit::Icon::ChevronRight,
                       colors.onSurfaceVariant);
    painter->setPen(colors.onSurface);
    const QFont title = fontOf(kit::TextRole::TitleMedium);
    painter->setFont(title);
    const QFontMetricsF titleMetrics(title);
    // The name starts 8 px after the 22 px icon and ends 6 px before the 20 px chevron: 30 + 26 =
    // 56. A change to either icon has to be carried over here.
    const QRectF nameRect(inner.left() + 30, inner.top(), inner.width() - 56, 22);
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                      titleMetrics.elidedText(index.data(SmartDeviceGridModel::NameRole).toString(), Qt::ElideRight,
                                              nameRect.width()));

    const QFont body = fontOf(kit::TextRole::BodySmall);
    const QFontMetricsF bodyMetrics(body);
    painter->setFont(body);
    painter->setPen(colors.onSurfaceVariant);
    qreal y = inner.top() + 30;
    const qreal line = bodyMetrics.height() + 4;
    painter->drawText(QRectF(inner.left(), y, inner.width(), line), Qt::AlignVCenter | Qt::AlignLeft,
                      bodyMetrics.elidedText(index.data(SmartDeviceGridModel::StatusRole).toString(), Qt::ElideRight,
                                             inner.width()));
    y += line + 4;
    painter->setPen(colors.onSurface);
    // Lines are neither counted nor clipped here, so what the model supplies has to fit into
    // kCardHeight below the name and status.
    for (const QString &text : index.data(SmartDeviceGridModel::LinesRole).toStringList()) {
      painter->drawText(QRectF(inner.left(), y, inner.width(), line), Qt::AlignVCenter | Qt::AlignLeft,
                        bodyMetrics.elidedText(text, Qt::ElideRight, inner.width()));
      y += line;
    }
    // Undoes the pen, brush, font and antialiasing, as the view paints the next card with the same
    // painter.
    painter->restore();
  }

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override {
    // A card fills its grid cell (the gap is painted inside it); the view centres a smaller item.
    if (const auto *view = qobject_cast<const QListView *>(option.widget); view && view->gridSize().isValid()) {
      return view->gridSize();
    }
    // The fallback for a widget that is no list view or has no valid grid size yet.
    return {240, SmartDeviceGridView::kCardHeight + SmartDeviceGridView::kGap};
  }
};

}  // namespace

// Rows are keyed by device id, so devices that share a name stay separate.
SmartDeviceGridModel::SmartDeviceGridModel(QObject *parent)
    : KeyedListModel([](const SmartDeviceCard &card) { return card.deviceId; }, parent) {}

QVariant SmartDeviceGridModel::data(const QModelIndex &index, int role) const {
  // entry() is reached only with a row of this model; child indexes are refused because the list
  // is flat.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const SmartDeviceCard &card = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return card.name;
    case Qt::AccessibleTextRole:
      // A screen reader gets the whole card as one text, since the painted lines are no widgets of
      // their own.
      return QStringList{card.name, card.status, card.lines.join(u'，')}.join(u'，');
    case StatusRole:
      return card.status;
    case LinesRole:
      return card.lines;
    case DeviceIdRole:
      return card.deviceId;
    default:
      return KeyedListModel::data(index, role);
  }
}

QHash<int, QByteArray> SmartDeviceGridModel::roleNames() const {
  // Starts from the base names, so the roles that data() passes on to the base keep theirs.
  QHash<int, QByteArray> names = KeyedListModel::roleNames();
  names.insert(NameRole, "name");
  names.insert(StatusRole, "status");
  names.insert(LinesRole, "lines");
  names.insert(DeviceIdRole, "deviceId");
  return names;
}

int smartGridColumns(int width) {
  if (width >= 960) return 3;
  if (width >= 640) return 2;
  return 1;
}

SmartDeviceGridView::SmartDeviceGridView(QWidget *parent) : QListView(parent) {
  setViewMode(QListView::IconMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  // Icon mode would otherwise let the user drag cards out of their places.
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The view does not take ownership of a delegate; the parent given here deletes it.
  setItemDelegate(new CardDelegate(this));
  kit::FocusRing::setShowsOwnFocus(this);
  setAccessibleName(QStringLiteral("设备概览"));
  connect(this, &QListView::clicked, this,
          [this](const QModelIndex &index) { Q_EMIT deviceChosen(index.data(SmartDeviceGridModel::DeviceIdRole).toString()); });
  // Sets a first grid size, so the delegate has one before any resize event arrives.
  updateGrid();
}

int SmartDeviceGridView::columns() const {
  // The gap after the last column is inside the viewport too: the cell carries it.
  return smartGridColumns(viewport()->width());
}

// One row: the grid scrolls itself, and a taller hint became the minimum of a page that follows
// its width, so the list around it scrolled on a low window.
QSize SmartDeviceGridView::sizeHint() const { return {960, kCardHeight + kGap}; }

void SmartDeviceGridView::resizeEvent(QResizeEvent *event) {
  QListView::resizeEvent(event);
  // Also runs when the vertical scroll bar appears or goes, because that changes the viewport's
  // width.
  updateGrid();
}

void SmartDeviceGridView::keyPressEvent(QKeyEvent *event) {
  // Without a current card the key goes on to the base class; with one it stops here, so the base
  // does not act on it as well.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    Q_EMIT deviceChosen(currentIndex().data(SmartDeviceGridModel::DeviceIdRole).toString());
    return;
  }
  QListView::keyPressEvent(event);
}

void SmartDeviceGridView::updateGrid() {
  const int width = viewport()->width();
  const int c = smartGridColumns(width);
  // Each cell is a card and the gap after it. The icon-mode list wraps a row before its cells reach
  // the right edge (tried at 800 and 1280 px), so each cell leaves 8 px of slack.
  const int cell = (width - 1) / c - 8;
  // A viewport narrower than the slack gives a negative cell, for example 0 - 8; that would be an
  // invalid grid size and send the delegate to its fallback.
  setGridSize(QSize(std::max(1, cell), kCardHeight + kGap));
}

}  // namespace veltro::devices
