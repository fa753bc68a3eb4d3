#pragma once
// The conversation list: the rows of a list model laid out from the bottom up (row 0, the newest
// message, at the bottom; scroll offset 0 is the position at the newest message), in a column
// centred and at most 760 pixels wide.
//
// A chat row is rich (Markdown with formulas and file cards, workflow cards, sections, buttons), so
// unlike the kit's painted lists a row here is a widget; but only the rows in view (and a little
// beyond) have one. Every other row is a cached height: measured once per (row key, width), where
// the key is the model's RevisionRole, or an estimate from the delegate until it is first shown.
// Rows are found by binary search on their cached bottoms. One Tab stop: the arrows and the page
// keys scroll, Home goes to the oldest message and End to the newest.
//
// A changed row is updated and measured alone; a new height moves the rows above it and nothing else
// is laid out. While the view is at the newest message it follows it (a growing answer stays in
// view); otherwise the top visible row keeps its place, whatever is inserted, removed or resized
// below or above it. A scroll step builds at most one new row widget and leaves the others of a
// long jump to the next frames, so no frame waits for several answers' layouts.

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QVector>

#include <functional>

#include <QAbstractItemModel>
class QVariantAnimation;

namespace veltro::kit {
class FrameBatcher;
}

namespace veltro::chat {

class AiChatMessageListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kColumnWidth = 760;
  static constexpr int kRowSpacing = 16;
  static constexpr int kPadding = 16;

  // Makes, updates and estimates the row widgets.
  class ItemDelegate {
   public:
    virtual ~ItemDelegate() = default;
    // A widget for the row, already showing it.
    virtual QWidget *createItem(const QModelIndex &index, QWidget *parent) = 0;
    // The row changed (or a shared flag did): show it again.
    virtual void updateItem(QWidget *item, const QModelIndex &index) = 0;
    // A cheap guess of the row's height before it is first shown.
    [[nodiscard]] virtual int estimateHeight(const QModelIndex &index, int width) const = 0;
  };

  explicit AiChatMessageListView(QWidget *parent = nullptr);
  ~AiChatMessageListView() override;

  void setModel(QAbstractItemModel *model);
  void setDelegate(ItemDelegate *delegate);  // not owned
  [[nodiscard]] QAbstractItemModel *model() const { return m_model; }

  // Distance of the view's bottom from the newest message's bottom (0: at the newest message).
  [[nodiscard]] double scrollOffset() const { return m_offset; }
  void setScrollOffset(double offset);
  [[nodiscard]] double maximumScrollOffset() const;
  // Moves to offset 0 over 240 ms (ease-out cubic); finished() afterwards (at once when already there).
  void animateToLatest();
  [[nodiscard]] bool isAnimating() const;
  // Offset 0 at once; the next rows added at the bottom stay in view.
  void jumpToLatest();

  // Brings a row into view with its top at the view's top (its bottom at the bottom when taller).
  void scrollToRow(int row);

  // Every shown row's widget is given its row again (shared flags changed).
  void updateVisibleItems();

  [[nodiscard]] QWidget *itemWidget(int row) const;
  [[nodiscard]] QWidget *itemWidget(const QString &key) const;
  [[nodiscard]] QList<int> visibleRows() const;
  [[nodiscard]] int rowHeight(int row) const;
  [[nodiscard]] bool isMeasured(int row) const;
  [[nodiscard]] int contentHeight() const;
  [[nodiscard]] int columnWidth() const;
  // The row's rectangle in viewport coordinates.
  [[nodiscard]] QRect visualRect(int row) const;
  // How many row widgets exist now (visible ones and the few beyond).
  [[nodiscard]] int itemCount() const { return int(m_widgets.size()); }

  // Lays out and measures at once what is pending (tests and benchmarks).
  void layoutNow();

 Q_SIGNALS:
  void scrollOffsetChanged(double offset);
  void latestReached();
  // A press on the list that no row control took.
  void surfaceClicked();
  void resized();

 protected:
  bool viewportEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent *event) override;
  // PageUp/PageDown a view's height, Home the oldest message, End the newest.
  void keyPressEvent(QKeyEvent *event) override;

 private:
  struct Row {
    QString key;      // IdRole
    quint64 revision = 0;
    int height = 0;
    bool measured = false;
  };
  struct Measured {
    quint64 revision = 0;
    int width = 0;
    int height = 0;
  };

  void rowsInserted(const QModelIndex &parent, int first, int last);
  void rowsRemoved(const QModelIndex &parent, int first, int last);
  void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
  void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
  void modelReset();
  void rebuildRows();
  [[nodiscard]] Row rowFor(int row) const;
  [[nodiscard]] int heightFor(const Row &row, int index) const;
  void recomputeBottoms(int from = 0);
  // Lays the rows out again, keeping the anchor: the newest message when at the bottom, else the
  // top visible row.
  void relayout();
  void placeItems();
  int measure(QWidget *item) const;
  void setOffsetInternal(double offset, bool fromScrollBar);
  void syncScrollBar();
  [[nodiscard]] int firstVisible() const;
  [[nodiscard]] int lastVisible() const;
  [[nodiscard]] int rowTopY(int row) const;  // viewport y of a row's top
  void destroyItem(const QString &key);

  QPointer<QAbstractItemModel> m_model;
  ItemDelegate *m_delegate = nullptr;
  QVector<Row> m_rows;
  QVector<int> m_bottoms;  // m_bottoms[i]: distance of row i's bottom from the content's bottom
  QHash<QString, Measured> m_measured;
  QHash<QString, QWidget *> m_widgets;
  double m_offset = 0;
  bool m_following = true;
  bool m_settingScrollBar = false;
  bool m_inLayout = false;
  int m_lastWidth = -1;
  kit::FrameBatcher *m_remeasure = nullptr;
  // A scroll step builds at most this many new row widgets; the rest come in the next frames
  // (-1: no limit, as for the first page).
  int m_creationBudget = -1;
  kit::FrameBatcher *m_fill = nullptr;
  QVariantAnimation *m_animation = nullptr;
};

}  // namespace veltro::chat
