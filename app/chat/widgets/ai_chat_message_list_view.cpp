/*
 * Lays out a model's rows as widgets stacked from the bottom up, with row 0 lowest. Model signals
 * update m_rows, recomputeBottoms turns heights into stacked positions, and relayout chooses the
 * offset, creates and measures the rows near the view, then places them and sets the scroll bar.
 * Scrolling by bar, key or animation ends in setOffsetInternal, which goes through relayout too.
 * Two frame batchers do deferred work: one builds rows a scroll step left out, the other measures
 * shown rows again. m_bottoms has to be recomputed after a height change and before anything asks
 * for a position.
 */
#include "chat/widgets/ai_chat_message_list_view.h"

#include "chat/controllers/ai_chat_message_list_model.h"
#include "kit/frame_batcher.h"

#include <QAbstractItemModel>
#include <QEasingCurve>
#include <QEvent>
#include <QLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace veltro::chat {

namespace {

// Widgets and measured heights are filed under this key, so it has to be unique among the rows:
// two rows with one key would share a widget.
constexpr int kKeyRole = AiChatMessageListModel::IdRole;
// Has to differ whenever a row's content does: dataChanged skips a row whose key and revision are
// both unchanged, and a cached height is taken only for the same revision.
constexpr int kRevisionRole = AiChatMessageListModel::RevisionRole;
// Rows this far beyond the view keep (or get) their widget, so a small scroll shows no empty band.
constexpr int kOverscan = 120;

}  // namespace

AiChatMessageListView::AiChatMessageListView(QWidget *parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("ai_chat_message_list"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("对话"));
  viewport()->installEventFilter(this);
  verticalScrollBar()->setSingleStep(48);
  m_fill = new kit::FrameBatcher(this);
  connect(m_fill, &kit::FrameBatcher::frame, this, [this] {
    // One widget per frame: when relayout meets a further missing row with the budget used up it
    // requests m_fill again, so the chain runs until the range is full. The budget then returns to
    // -1, so that layouts started elsewhere are not limited.
    m_creationBudget = 1;
    relayout();
    m_creationBudget = -1;
  });
  m_remeasure = new kit::FrameBatcher(this);
  connect(m_remeasure, &kit::FrameBatcher::frame, this, [this] {
    // A row's content changed its size by itself (a picture came, a formula, a growing answer).
    if (m_rows.isEmpty()) return;
    // The lowest index whose height changed. Positions up to and including that row's bottom still
    // hold, so the recomputation can start there.
    int from = -1;
    for (int i = firstVisible(), last = lastVisible(); i <= last; ++i) {
      Row &row = m_rows[i];
      QWidget *item = m_widgets.value(row.key);
      if (!item) continue;
      const int height = measure(item);
      m_measured.insert(row.key, {row.revision, columnWidth(), height});
      if (height == row.height) continue;
      row.height = height;
      if (from < 0) from = i;
    }
    if (from >= 0) {
      recomputeBottoms(from);
      relayout();
    }
  });
}

AiChatMessageListView::~AiChatMessageListView() {
  if (m_fill) m_fill->disconnect(this);
  if (m_animation) m_animation->stop();
  // The widgets read the model while they go; they go first.
  const QList<QWidget *> widgets = m_widgets.values();
  // Emptied before the deletions, so that nothing called while a widget goes can find a dangling
  // pointer in the hash.
  m_widgets.clear();
  qDeleteAll(widgets);
}

void AiChatMessageListView::setModel(QAbstractItemModel *model) {
  if (m_model) m_model->disconnect(this);
  m_model = model;
  if (model) {
    connect(model, &QAbstractItemModel::rowsInserted, this, &AiChatMessageListView::rowsInserted);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &AiChatMessageListView::rowsAboutToBeRemoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &AiChatMessageListView::rowsRemoved);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) { dataChanged(topLeft, bottomRight); });
    connect(model, &QAbstractItemModel::modelReset, this, &AiChatMessageListView::modelReset);
    // A new order counts as a reset, since m_rows has to match the model index for index.
    connect(model, &QAbstractItemModel::layoutChanged, this, &AiChatMessageListView::modelReset);
    connect(model, &QAbstractItemModel::rowsMoved, this, &AiChatMessageListView::modelReset);
  }
  modelReset();
}

void AiChatMessageListView::setDelegate(ItemDelegate *delegate) {
  // The existing widgets came from the former delegate, so all are dropped and made again. The
  // view keeps only the pointer: the delegate has to outlive its use here.
  m_delegate = delegate;
  modelReset();
}

int AiChatMessageListView::columnWidth() const {
  // A viewport of 1000 gives 760, one of 500 gives 468 (16 on each side), and one narrower than 32
  // gives 0.
  return std::max(0, std::min(kColumnWidth, viewport()->width() - 2 * kPadding));
}

int AiChatMessageListView::contentHeight() const {
  if (m_rows.isEmpty()) return 0;
  // The last entry of m_bottoms already includes a spacing above the oldest row; it is exchanged
  // for the top padding.
  return m_bottoms.at(m_rows.size()) - kRowSpacing + kPadding;
}

double AiChatMessageListView::maximumScrollOffset() const {
  return std::max(0, contentHeight() - viewport()->height());
}

AiChatMessageListView::Row AiChatMessageListView::rowFor(int row) const {
  Row out;
  if (!m_model) return out;
  const QModelIndex index = m_model->index(row, 0);
  out.key = index.data(kKeyRole).toString();
  out.revision = index.data(kRevisionRole).toULongLong();
  return out;
}

// The cache holds one measurement per key, good only for the same revision and column width.
// Otherwise the delegate's estimate is used, or 0 without a delegate or model.
int AiChatMessageListView::heightFor(const Row &row, int index) const {
  const auto cached = m_measured.constFind(row.key);
  if (cached != m_measured.constEnd() && cached->revision == row.revision && cached->width == columnWidth()) {
    return cached->height;
  }
  if (!m_delegate || !m_model) return 0;
  return std::max(0, m_delegate->estimateHeight(m_model->index(index, 0), columnWidth()));
}

// m_bottoms has one entry more than there are rows. Heights 100 and 50 give 16, 132, 198: row 1
// starts at 16 + 100 + 16. With from above 0, the entry at from must already be right, because the
// sum continues from it.
void AiChatMessageListView::recomputeBottoms(int from) {
  const int n = int(m_rows.size());
  m_bottoms.resize(n + 1);
  if (from <= 0) {
    from = 0;
    m_bottoms[0] = kPadding;
  }
  for (int i = from; i < n; ++i) m_bottoms[i + 1] = m_bottoms.at(i) + m_rows.at(i).height + kRowSpacing;
}

void AiChatMessageListView::rebuildRows() {
  m_rows.clear();
  const int n = m_model ? m_model->rowCount() : 0;
  m_rows.reserve(n);
  for (int i = 0; i < n; ++i) {
    Row row = rowFor(i);
    row.height = heightFor(row, i);
    m_rows.push_back(std::move(row));
  }
  recomputeBottoms();
}

// m_measured survives, so a row that returns with the same key, revision and width gets its real
// height at once. With no widgets left, relayout finds no anchor: a view that is not following
// keeps its numeric offset, clamped to the new content.
void AiChatMessageListView::modelReset() {
  const QList<QWidget *> widgets = m_widgets.values();
  m_widgets.clear();
  qDeleteAll(widgets);
  rebuildRows();
  relayout();
}

void AiChatMessageListView::rowsInserted(const QModelIndex &parent, int first, int last) {
  if (parent.isValid()) return;
  QVector<Row> added;
  added.reserve(last - first + 1);
  for (int i = first; i <= last; ++i) {
    Row row = rowFor(i);
    row.height = heightFor(row, i);
    added.push_back(std::move(row));
  }
  m_rows.insert(first, added.size(), Row{});
  std::copy(added.begin(), added.end(), m_rows.begin() + first);
  // Rows below the insertion keep their positions; those from first on move up.
  recomputeBottoms(first);
  relayout();
}

void AiChatMessageListView::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) {
  if (parent.isValid()) return;
  for (int i = first; i <= last && i < m_rows.size(); ++i) {
    // Done before the removal, while m_rows still maps these indices to their keys. It also keeps
    // relayout from choosing a removed row as its anchor.
    destroyItem(m_rows.at(i).key);
    m_measured.remove(m_rows.at(i).key);  // another conversation's rows are not kept
  }
}

void AiChatMessageListView::rowsRemoved(const QModelIndex &parent, int first, int last) {
  if (parent.isValid()) return;
  const int count = std::min(last, int(m_rows.size()) - 1) - first + 1;
  if (count > 0) m_rows.remove(first, count);
  recomputeBottoms(first);
  relayout();
}

void AiChatMessageListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight) {
  if (!m_model || !topLeft.isValid()) return;
  const int last = std::min(bottomRight.row(), int(m_rows.size()) - 1);
  int from = -1;
  for (int i = topLeft.row(); i <= last; ++i) {
    Row next = rowFor(i);
    Row &row = m_rows[i];
    // Another message now stands at this index, so the widget of the old key must not be reused
    // for it.
    if (next.key != row.key) {
      destroyItem(row.key);
    } else if (next.revision == row.revision) {
      continue;
    }
    row.key = next.key;
    row.revision = next.revision;
    row.measured = false;
    if (QWidget *item = m_widgets.value(row.key)) {
      if (m_delegate) m_delegate->updateItem(item, m_model->index(i, 0));
      row.height = measure(item);
      row.measured = true;
      m_measured.insert(row.key, {row.revision, columnWidth(), row.height});
    } else {
      // Without a widget nothing can be measured. A new revision misses the cache, so this is an
      // estimate until the row comes into range.
      row.height = heightFor(row, i);
    }
    if (from < 0) from = i;
  }
  if (from < 0) return;
  recomputeBottoms(from);
  relayout();
}

void AiChatMessageListView::updateVisibleItems() {
  if (!m_model || !m_delegate) return;
  for (int i = 0; i < m_rows.size(); ++i) {
    QWidget *item = m_widgets.value(m_rows.at(i).key);
    if (!item) continue;
    m_delegate->updateItem(item, m_model->index(i, 0));
  }
  // Shared flags can change a height without a new revision, which the cache would not notice; the
  // remeasure pass overwrites the cached value.
  m_remeasure->request();
}

int AiChatMessageListView::measure(QWidget *item) const {
  const int width = columnWidth();
  // Applies pending layout changes first, so that the height asked for next is not that of the old
  // content.
  if (QLayout *layout = item->layout()) layout->activate();
  const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  return std::max({0, height, item->minimumHeight()});
}

int AiChatMessageListView::firstVisible() const {
  if (m_rows.isEmpty()) return 0;
  // The first row whose top (bottom + height) lies above the view's bottom edge.
  const double bottom = m_offset - kOverscan;
  // Each searched entry is a row's top plus the spacing, hence the spacing added to the limit.
  // With entries 16, 132, 198 and offset 300 the limit is 300 - 120 + 16 = 196; 198 is the first
  // above it, which gives row 1, whose top is at 182.
  const auto it = std::upper_bound(m_bottoms.cbegin() + 1, m_bottoms.cend(), int(std::floor(bottom)) + kRowSpacing);
  return std::clamp(int(it - m_bottoms.cbegin()) - 1, 0, int(m_rows.size()) - 1);
}

int AiChatMessageListView::lastVisible() const {
  if (m_rows.isEmpty()) return -1;
  const double top = m_offset + viewport()->height() + kOverscan;
  // Finds the first row that starts at or above the upper limit; the one before it is the last in
  // range.
  const auto it = std::lower_bound(m_bottoms.cbegin(), m_bottoms.cbegin() + m_rows.size(), int(std::ceil(top)));
  return std::clamp(int(it - m_bottoms.cbegin()) - 1, 0, int(m_rows.size()) - 1);
}

int AiChatMessageListView::rowTopY(int row) const {
  // Turns distance from the content's bottom into y from the view's top. In a view 600 high at
  // offset 0, a row 100 high with bottom 16 gets y = 600 - 116 = 484.
  return int(std::lround(viewport()->height() - (m_bottoms.at(row) + m_rows.at(row).height - m_offset)));
}

QRect AiChatMessageListView::visualRect(int row) const {
  if (row < 0 || row >= m_rows.size()) return {};
  return {(viewport()->width() - columnWidth()) / 2, rowTopY(row), columnWidth(), m_rows.at(row).height};
}

QList<int> AiChatMessageListView::visibleRows() const {
  QList<int> out;
  const int vh = viewport()->height();
  for (int i = 0; i < m_rows.size(); ++i) {
    const int top = rowTopY(i);
    if (top >= vh) continue;
    // Higher indices lie further up, so once a row is wholly above the view the rest are too.
    if (top + m_rows.at(i).height <= 0) break;
    out << i;
  }
  return out;
}

int AiChatMessageListView::rowHeight(int row) const {
  return row >= 0 && row < m_rows.size() ? m_rows.at(row).height : 0;
}

bool AiChatMessageListView::isMeasured(int row) const { return row >= 0 && row < m_rows.size() && m_rows.at(row).measured; }

QWidget *AiChatMessageListView::itemWidget(int row) const {
  return row >= 0 && row < m_rows.size() ? m_widgets.value(m_rows.at(row).key) : nullptr;
}

QWidget *AiChatMessageListView::itemWidget(const QString &key) const { return m_widgets.value(key); }

void AiChatMessageListView::destroyItem(const QString &key) {
  if (QWidget *item = m_widgets.take(key)) {
    item->hide();
    // Deferred, so that code of this widget still on the call stack can finish.
    item->deleteLater();
  }
}

void AiChatMessageListView::relayout() {
  // Work below can lead back here, as when a scroll bar that appears resizes the viewport; the
  // nested call is turned away.
  if (m_inLayout) return;
  m_inLayout = true;
  // The anchor: the top visible row keeps its place unless the view follows the newest message.
  QString anchorKey;
  int anchorY = 0;
  if (!m_following && !m_rows.isEmpty()) {
    {
      // The old bottoms no longer hold after a change: find the anchor by the widget's place.
      for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it) {
        const QWidget *item = it.value();
        if (item->isHidden() || item->y() + item->height() <= 0) continue;
        if (anchorKey.isEmpty() || item->y() < anchorY) {
          anchorKey = it.key();
          anchorY = it.value()->y();
        }
      }
    }
  }
  // A measured height can bring other rows into range, so the range is searched again, at most
  // four times.
  for (int pass = 0; pass < 4; ++pass) {
    if (m_following) {
      m_offset = 0;
    } else if (!anchorKey.isEmpty()) {
      for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).key != anchorKey) continue;
        // The inverse of rowTopY. With bottom 500, height 100, a view of 400 and anchorY 20 the
        // offset is 220; if the row grows to 130 it becomes 250, and the row's top stays at 20.
        m_offset = m_bottoms.at(i) + m_rows.at(i).height - viewport()->height() + anchorY;
        break;
      }
    }
    m_offset = std::clamp(m_offset, 0.0, maximumScrollOffset());
    // Rows coming into view get their widget and their measured height; a new height lays out again.
    bool changed = false;
    const int first = firstVisible();
    const int last = lastVisible();
    for (int i = first; i <= last && m_delegate && m_model; ++i) {
      Row &row = m_rows[i];
      QWidget *item = m_widgets.value(row.key);
      if (!item) {
        if (m_creationBudget == 0) {
          m_fill->request();  // built in a later frame
          continue;
        }
        if (m_creationBudget > 0) --m_creationBudget;
        item = m_delegate->createItem(m_model->index(i, 0), viewport());
        if (!item) continue;
        item->installEventFilter(this);
        m_widgets.insert(row.key, item);
        row.measured = false;
      }
      // m_lastWidth is updated only after the passes, so after a width change each row in range is
      // measured again.
      if (!row.measured || m_lastWidth != columnWidth()) {
        const int height = measure(item);
        row.measured = true;
        m_measured.insert(row.key, {row.revision, columnWidth(), height});
        if (height != row.height) {
          row.height = height;
          changed = true;
        }
      }
    }
    if (!changed) break;
    recomputeBottoms();
  }
  m_lastWidth = columnWidth();
  placeItems();
  syncScrollBar();
  m_inLayout = false;
}

void AiChatMessageListView::placeItems() {
  const int first = firstVisible();
  const int last = lastVisible();
  QSet<QString> keep;
  const int x = (viewport()->width() - columnWidth()) / 2;
  for (int i = first; i <= last; ++i) {
    QWidget *item = m_widgets.value(m_rows.at(i).key);
    if (!item) continue;
    keep.insert(m_rows.at(i).key);
    item->setGeometry(x, rowTopY(i), columnWidth(), m_rows.at(i).height);
    if (!item->isVisible()) item->show();
  }
  for (auto it = m_widgets.begin(); it != m_widgets.end();) {
    if (keep.contains(it.key())) {
      ++it;
      continue;
    }
    // A row out of range loses its widget, but its height stays in m_measured for its return.
    it.value()->hide();
    it.value()->deleteLater();
    it = m_widgets.erase(it);
  }
}

void AiChatMessageListView::syncScrollBar() {
  QScrollBar *bar = verticalScrollBar();
  const int maximum = int(std::lround(maximumScrollOffset()));
  // Changing the range or value calls scrollContentsBy, which would take it for a user's scroll
  // and stop a running animation.
  m_settingScrollBar = true;
  bar->setRange(0, maximum);
  bar->setPageStep(std::max(1, viewport()->height() - 48));
  // The bar counts from the oldest message, the offset from the newest: with a maximum of 1400,
  // offset 0 is bar value 1400.
  bar->setValue(maximum - int(std::lround(m_offset)));
  m_settingScrollBar = false;
}

void AiChatMessageListView::setOffsetInternal(double offset, bool fromScrollBar) {
  const double clamped = std::clamp(offset, 0.0, maximumScrollOffset());
  const bool changed = std::abs(clamped - m_offset) > 0.01;
  // The rows in view move by blitting what is drawn; only the band that comes into view paints.
  const int dy = int(std::lround(clamped)) - int(std::lround(m_offset));
  m_offset = clamped;
  if (dy != 0 && std::abs(dy) < viewport()->height()) viewport()->scroll(0, dy);
  m_following = m_offset < 0.5;
  if (changed || !fromScrollBar) {
    // The widgets must move before relayout runs, because it reads its anchor from their places
    // and would otherwise bring back the old offset. The flag keeps events raised by the move from
    // starting a layout halfway.
    m_inLayout = true;
    placeItems();
    m_inLayout = false;
    // Rows that came into view are built and measured, one new widget per step.
    m_creationBudget = changed ? 1 : -1;
    relayout();
    m_creationBudget = -1;
  }
  if (!fromScrollBar) syncScrollBar();
  if (changed) Q_EMIT scrollOffsetChanged(m_offset);
}

void AiChatMessageListView::setScrollOffset(double offset) {
  if (m_animation) m_animation->stop();
  setOffsetInternal(offset, false);
}

void AiChatMessageListView::scrollToRow(int row) {
  if (row < 0 || row >= m_rows.size()) return;
  if (m_animation) m_animation->stop();
  // Heights above the row may be estimates until measured: place it again once they are.
  for (int pass = 0; pass < 3; ++pass) {
    const int vh = viewport()->height();
    const int height = m_rows.at(row).height;
    // For a view of 600 and a row at 1000, height 200 gives offset 600 and y 0; height 900 gives
    // offset 1000 and puts the row's lower edge at the view's.
    const double offset = height > vh ? m_bottoms.at(row) : m_bottoms.at(row) + height - vh;
    setOffsetInternal(offset, false);
  }
}

void AiChatMessageListView::jumpToLatest() {
  if (m_animation) m_animation->stop();
  m_following = true;
  setOffsetInternal(0, false);
}

bool AiChatMessageListView::isAnimating() const {
  return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void AiChatMessageListView::animateToLatest() {
  if (!m_animation) {
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(240);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOffsetInternal(value.toDouble(), false); });
    // Comes only when the animation runs to its end. A scroll that stops it midway sends no
    // latestReached.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
      m_following = true;
      setOffsetInternal(0, false);
      Q_EMIT latestReached();
    });
  }
  m_animation->stop();
  if (m_offset < 0.5) {
    m_following = true;
    Q_EMIT latestReached();
    return;
  }
  m_animation->setStartValue(m_offset);
  m_animation->setEndValue(0.0);
  m_animation->start();
}

void AiChatMessageListView::layoutNow() {
  m_remeasure->request();
  relayout();
}

void AiChatMessageListView::scrollContentsBy(int, int) {
  if (m_settingScrollBar) return;
  if (m_animation) m_animation->stop();
  // The deltas are ignored; the offset is read from the bar, whose value runs the other way.
  setOffsetInternal(maximumScrollOffset() - verticalScrollBar()->value(), true);
}

void AiChatMessageListView::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  Q_EMIT resized();
  // If only the height changed, the heights still hold and relayout just places the rows against
  // the new bottom edge.
  if (columnWidth() != m_lastWidth) {
    // Another width: the rows out of view are estimated again, those in view measured.
    for (int i = 0; i < m_rows.size(); ++i) {
      m_rows[i].measured = false;
      m_rows[i].height = heightFor(m_rows.at(i), i);
    }
    recomputeBottoms();
  }
  relayout();
}

bool AiChatMessageListView::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::MouseButtonPress) Q_EMIT surfaceClicked();
  return QAbstractScrollArea::viewportEvent(event);
}

void AiChatMessageListView::mousePressEvent(QMouseEvent *event) { QAbstractScrollArea::mousePressEvent(event); }

void AiChatMessageListView::keyPressEvent(QKeyEvent *event) {
  // Leaves 48 pixels of the former page in view: a view of 600 moves by 552. Older messages lie at
  // larger offsets, so the upward keys add.
  const double page = std::max(48, viewport()->height() - 48);
  switch (event->key()) {
    case Qt::Key_PageUp:
      setScrollOffset(m_offset + page);
      break;
    case Qt::Key_PageDown:
      setScrollOffset(m_offset - page);
      break;
    case Qt::Key_Up:
      setScrollOffset(m_offset + 48);
      break;
    case Qt::Key_Down:
      setScrollOffset(m_offset - 48);
      break;
    case Qt::Key_Home:
      setScrollOffset(maximumScrollOffset());
      break;
    case Qt::Key_End:
      jumpToLatest();
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

bool AiChatMessageListView::eventFilter(QObject *watched, QEvent *event) {
  // Qt sends LayoutRequest when a widget's layout needs redoing, as when a row's content changes
  // size. The event is only observed and still reaches its receiver.
  if (event->type() == QEvent::LayoutRequest && (watched == viewport() || watched->parent() == viewport())) {
    m_remeasure->request();
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace veltro::chat
