// The kit's lists: the keyed model at scale (row changes, runs, moves, repeated keys, persistent
// indexes over random lists), the painted list with its row delegate (current row drawn, size
// cache, elided text, kept place across resets and inserts) and the keyboard of both lists (one
// Tab stop, moves, type-ahead, Enter, Escape before back, the focus back on the opened row); the
// row helpers that add a row, a group's header or a divider to a column.
#include "test_main.h"

#include "kit/action_row.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/focus_ring.h"
#include "kit/group_card.h"
#include "kit/keyboard.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/list_view.h"
#include "kit/model_row_view.h"
#include "kit/navigator.h"
#include "kit/row_delegate.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include "layout_walker.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QToolTip>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

using namespace veltro::kit;

namespace {

enum Role { BadgeRole = Qt::UserRole + 1, LinesRole };

struct Row {
  QString key;
  QString name;
  QString badge;  // painted, never measured
  int lines = 1;
  friend bool operator==(const Row &, const Row &) = default;
};

class RowModel : public KeyedListModel<Row> {
 public:
  RowModel() : KeyedListModel([](const Row &r) { return r.key; }) {}

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row &r = entry(index.row());
    switch (role) {
      case Qt::DisplayRole: return r.name;
      case Qt::AccessibleTextRole: return r.badge.isEmpty() ? QVariant() : QVariant(r.name + QStringLiteral("，") + r.badge);
      case BadgeRole: return r.badge;
      case LinesRole: return r.lines;
      default: return KeyedListModel::data(index, role);
    }
  }

  void replace(int row, const Row &r) { replaceEntry(row, r); }

 protected:
  [[nodiscard]] QList<int> rolesChanged(const Row &before, const Row &after) const override {
    QList<int> roles;
    if (before.name != after.name) roles << Qt::DisplayRole;
    if (before.badge != after.badge) roles << BadgeRole;
    if (before.name != after.name || before.badge != after.badge) roles << Qt::AccessibleTextRole;
    if (before.lines != after.lines) roles << LinesRole;
    return roles;
  }
};

// "a:甲" rows from a short text: key, then name (the key when absent), then badge.
QList<Row> rows(const QString &text) {
  QList<Row> out;
  for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
    const QStringList f = word.split(u':');
    out.append({f.at(0), f.value(1, f.at(0)), f.value(2)});
  }
  return out;
}

QList<Row> firstOfEachKey(const QList<Row> &list) {
  QList<Row> out;
  QSet<QString> seen;
  for (const Row &r : list) {
    if (seen.contains(r.key)) continue;
    seen.insert(r.key);
    out.append(r);
  }
  return out;
}

const char *const kNames[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"};

QList<Row> namedRows(int count, int lines = 1) {
  QList<Row> out;
  for (int i = 0; i < count; ++i) {
    out.append({QStringLiteral("k%1").arg(i), QStringLiteral("%1 %2").arg(QLatin1String(kNames[i % 10])).arg(i), {},
                lines});
  }
  return out;
}

// Two lines (a name over a badge); counts its measures and paints.
class CountingDelegate : public RowDelegate {
 public:
  using RowDelegate::RowDelegate;
  mutable int naturals = 0;
  mutable int heights = 0;
  mutable QHash<QString, int> painted;

  [[nodiscard]] QList<int> measuredRoles() const override { return {Qt::DisplayRole, LinesRole}; }

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override {
    ++naturals;
    const int lines = std::max(1, index.data(LinesRole).toInt());
    return {metrics(TextRole::BodyLarge).horizontalAdvance(index.data().toString()),
            metrics(TextRole::BodyLarge).height() * lines + metrics(TextRole::BodySmall).height()};
  }
  [[nodiscard]] int heightForWidth(const QModelIndex &index, QSize natural, int width) const override {
    ++heights;
    return RowDelegate::heightForWidth(index, natural, width);
  }
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &, const QModelIndex &index) const override {
    painted[keyOf(index)] += 1;
    const ColorScheme &c = Theme::current().colors();
    const int top = metrics(TextRole::BodyLarge).height();
    drawLine(painter, QRect(content.left(), content.top(), content.width(), top), index.data().toString(),
             TextRole::BodyLarge, c.onSurface);
    drawLine(painter, QRect(content.left(), content.bottom() - metrics(TextRole::BodySmall).height() + 1, content.width(),
                            metrics(TextRole::BodySmall).height()),
             index.data(BadgeRole).toString(), TextRole::BodySmall, c.onSurfaceVariant);
  }
};

QWidget *label(const QString &name) {
  auto *l = new QLabel(name);
  l->setObjectName(name);
  return l;
}

RouteSettings named(const QString &name) {
  RouteSettings settings;
  settings.name = name;
  return settings;
}

int countColor(const QImage &image, const QRect &area, const QColor &color) {
  int n = 0;
  const QRect bounded = area.intersected(image.rect());
  for (int y = bounded.top(); y <= bounded.bottom(); ++y) {
    for (int x = bounded.left(); x <= bounded.right(); ++x) n += image.pixelColor(x, y).rgb() == color.rgb();
  }
  return n;
}

}  // namespace

class KitListTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QWidget> m_window;
  Navigator *m_navigator = nullptr;

  // A page holding `list` between two buttons, on the window's navigator.
  QWidget *pageWith(QWidget *list) {
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *before = new QPushButton(QStringLiteral("之前"), page);
    before->setObjectName(QStringLiteral("before"));
    auto *after = new QPushButton(QStringLiteral("之后"), page);
    after->setObjectName(QStringLiteral("after"));
    column->addWidget(before);
    column->addWidget(list, 1);
    column->addWidget(after);
    m_navigator->pushReplacement(page, named(QStringLiteral("/")));
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    if (!QTest::qWaitForWindowExposed(m_window.get())) qWarning("the window was not exposed");
    return page;
  }

  ListView *makeList(RowModel *model, CountingDelegate **delegateOut = nullptr) {
    auto *list = new ListView;
    list->setObjectName(QStringLiteral("kit-list"));
    list->setAccessibleName(QStringLiteral("列表"));
    auto *delegate = new CountingDelegate(list);
    list->setItemDelegate(delegate);
    list->setModel(model);
    if (delegateOut) *delegateOut = delegate;
    return list;
  }

  // A short list of action rows in a scroll area lower than its rows.
  QScrollArea *makeRows(RowModel *model, ModelRowView **viewOut, QList<int> *pressed = nullptr) {
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFixedHeight(260);
    area->setFocusPolicy(Qt::NoFocus);  // as the application's style has it
    auto *view = new ModelRowView(model);
    view->setObjectName(QStringLiteral("kit-rows"));
    view->setAccessibleName(QStringLiteral("列表"));
    view->setRowFactory([model, pressed](const QModelIndex &index, QWidget *parent) {
      auto *row = new ActionRow(std::nullopt, index.data().toString(), {}, true, parent);
      row->setObjectName(QStringLiteral("row-") + index.data(KeyRole).toString());
      const QString key = index.data(KeyRole).toString();
      if (pressed) QObject::connect(row, &QAbstractButton::clicked, row, [model, key, pressed] { pressed->append(model->rowOf(key)); });
      return row;
    });
    view->setRowUpdater([](QWidget *widget, const QModelIndex &index) {
      auto *row = static_cast<ActionRow *>(widget);
      row->setTitle(index.data().toString());
      // A row marked "off" does not react, as a busy account row.
      row->setEnabled(index.data(BadgeRole).toString() != QStringLiteral("off"));
    });
    area->setWidget(view);
    *viewOut = view;
    return area;
  }

 private Q_SLOTS:
  void initTestCase() { FocusRing::install(); }

  void init() {
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(m_window.get());
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    m_navigator->push(label(QStringLiteral("home")), named(QStringLiteral("/")));
  }

  void cleanup() {
    m_window.reset();
    QToolTip::hideText();
    QCoreApplication::processEvents();
  }

  // ---- Row helpers ----

  // A row added by the helper sits at the end of its column, in the column's widget (also for a
  // column placed afterwards, and on a group card), answers to its key and runs its action once per
  // press; a row without one only shows.
  void addedRowsSitAtTheEndAndRunTheirAction_data() {
    QTest::addColumn<int>("container");
    QTest::addColumn<bool>("withAction");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("a column") << 0 << true << QStringLiteral("手机号 138****0001");
    QTest::newRow("a column without an action") << 0 << false << QString();
    QTest::newRow("a column placed afterwards") << 1 << true << QString();
    QTest::newRow("a group card") << 2 << true << QStringLiteral("版本 1.2.0");
  }
  void addedRowsSitAtTheEndAndRunTheirAction() {
    QFETCH(int, container);
    QFETCH(bool, withAction);
    QFETCH(QString, subtitle);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("账户")));
    int taps = 0;
    const std::function<void()> tap = withAction ? std::function<void()>([&taps] { ++taps; }) : nullptr;
    ActionRow *row = nullptr;
    QWidget *holder = &window;
    if (container == 2) {
      auto *group = new GroupCard(&window);
      column->addWidget(group);
      row = group->addActionRow(Icon::Settings, QStringLiteral("设置"), subtitle, QStringLiteral("row-settings"));
      if (tap) connect(row, &QAbstractButton::clicked, row, tap);
      holder = group;
    } else {
      QVBoxLayout *target = column;
      if (container == 1) target = new QVBoxLayout;
      row = addActionRow(target,
                         {.icon = Icon::Settings,
                          .title = QStringLiteral("设置"),
                          .subtitle = subtitle,
                          .key = QStringLiteral("row-settings")},
                         tap);
      if (container == 1) column->addLayout(target);
      QCOMPARE(target->indexOf(row), target->count() - 1);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(row->parentWidget(), holder);
    QCOMPARE(window.findChild<ActionRow *>(QStringLiteral("row-settings")), row);
    QCOMPARE(row->title(), QStringLiteral("设置"));
    QCOMPARE(row->subtitle(), subtitle);
    QVERIFY(row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    QCOMPARE(taps, withAction ? 1 : 0);
  }

  // A group's header stands above it in the column, named by the page; a divider is a hairline of
  // the column's width in the divider colour.
  void aSectionHeaderAndADividerStandInTheirColumn() {
    QWidget window;
    applyThemeTo(&window, Theme::current());
    window.resize(320, 240);
    auto *column = new QVBoxLayout(&window);
    QLabel *header = addSectionHeader(column, QStringLiteral("应用更新"), QStringLiteral("section-update"));
    QFrame *line = addDivider(column);
    auto *group = new GroupCard(&window);
    column->addWidget(group);
    column->addStretch(1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(column->indexOf(header), 0);
    QCOMPARE(column->indexOf(line), 1);
    QCOMPARE(column->indexOf(group), 2);
    QCOMPARE(header->text(), QStringLiteral("应用更新"));
    QCOMPARE(line->parentWidget(), &window);
    QCOMPARE(line->height(), tokens::kDividerThickness);
    QCOMPARE(line->width(), column->contentsRect().width());
    const QImage picture = line->grab().toImage();
    QCOMPARE(picture.pixelColor(picture.width() / 2, 0).rgb(), Theme::current().components().dividerColor.rgb());
  }

  // ---- The keyed model ----

  // Each kind of change is announced as rows and runs, never as a reset: one insert per run of new
  // rows, one remove per run of gone rows, a move per row out of order (a layout change for a reorder
  // too large for moves), and dataChanged naming the roles the change touched.
  void keyedModelAnnouncesRowsAndRuns_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("inserts");
    QTest::addColumn<int>("removes");
    QTest::addColumn<int>("moves");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QList<int>>("roles");  // of the first change
    QTest::newRow("a name") << "a b c" << "a b:乙 c" << 0 << 0 << 0 << 1 << QList<int>{Qt::DisplayRole, Qt::AccessibleTextRole};
    QTest::newRow("a badge") << "a b c" << "a b c:c:新" << 0 << 0 << 0 << 1 << QList<int>{BadgeRole, Qt::AccessibleTextRole};
    QTest::newRow("two rows, same roles") << "a b c d" << "a b:乙 c:丙 d" << 0 << 0 << 0 << 1 << QList<int>{Qt::DisplayRole, Qt::AccessibleTextRole};
    QTest::newRow("a burst of new rows") << "a" << "a b c d e" << 1 << 0 << 0 << 0 << QList<int>{};
    QTest::newRow("new rows in two places") << "a d" << "x a b c d y" << 3 << 0 << 0 << 0 << QList<int>{};
    QTest::newRow("rows gone in a run") << "a b c d e" << "a e" << 0 << 1 << 0 << 0 << QList<int>{};
    QTest::newRow("rows gone in two runs") << "a b c d e" << "a c e" << 0 << 2 << 0 << 0 << QList<int>{};
    QTest::newRow("first to last") << "a b c d e" << "b c d e a" << 0 << 0 << 1 << 0 << QList<int>{};
    QTest::newRow("last to first") << "a b c d e" << "e a b c d" << 0 << 0 << 1 << 0 << QList<int>{};
    QTest::newRow("a pair moves together") << "a b c d e" << "c d e a b" << 0 << 0 << 1 << 0 << QList<int>{};
    QTest::newRow("swap") << "a b" << "b a" << 0 << 0 << 1 << 0 << QList<int>{};
    QTest::newRow("everything at once") << "a b c d e" << "x a c:丙 e b" << 1 << 1 << 1 << 1 << QList<int>{Qt::DisplayRole, Qt::AccessibleTextRole};
    QTest::newRow("repeated key: the first wins") << "a b" << "a b:乙 c b:重复 a:又" << 1 << 0 << 0 << 1 << QList<int>{Qt::DisplayRole, Qt::AccessibleTextRole};
    QTest::newRow("all gone") << "a b c" << "" << 0 << 1 << 0 << 0 << QList<int>{};
    QTest::newRow("nothing changed") << "a b c" << "a b c" << 0 << 0 << 0 << 0 << QList<int>{};
  }

  void keyedModelAnnouncesRowsAndRuns() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, inserts);
    QFETCH(int, removes);
    QFETCH(int, moves);
    QFETCH(int, changes);
    QFETCH(QList<int>, roles);
    RowModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setEntries(rows(before));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy relaid(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setEntries(rows(after));
    QCOMPARE(model.entries(), firstOfEachKey(rows(after)));
    QCOMPARE(inserted.size(), inserts);
    QCOMPARE(removed.size(), removes);
    QCOMPARE(moved.size(), moves);
    QCOMPARE(relaid.size(), 0);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), changes);
    if (changes > 0) QCOMPARE(changed.first().at(2).value<QList<int>>(), roles);
    for (int row = 0; row < model.rowCount(); ++row) {
      QCOMPARE(model.rowOf(model.entry(row).key), row);
      QCOMPARE(model.index(row).data(KeyRole).toString(), model.entry(row).key);
    }
    QCOMPARE(model.rowOf(QStringLiteral("nowhere")), -1);
  }

  // Many random pairs of lists: after setEntries the model is the new list (first of each key),
  // every row is found by its key, and a persistent index on each row that stayed still points at
  // its key, whether the reorder went as moves or as one layout change. Never a reset.
  void keyedModelFollowsRandomLists() {
    QRandomGenerator rng(20240611);
    RowModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy relaid(&model, &QAbstractItemModel::layoutChanged);
    const auto randomList = [&rng](int pool, int count) {
      QList<Row> list;
      for (int i = 0; i < count; ++i) {
        const int k = int(rng.bounded(pool));
        list.append({QStringLiteral("k%1").arg(k), QStringLiteral("n%1").arg(rng.bounded(3)), {}, 1});
      }
      return list;
    };
    for (int round = 0; round < 400; ++round) {
      // Mostly short lists with every kind of change; now and then a long one shuffled whole, too
      // many moves to send one by one.
      const bool large = round % 50 == 49;
      if (large) model.setEntries(namedRows(1500));
      QList<QPersistentModelIndex> held;
      QStringList heldKeys;
      for (int row = 0; row < model.rowCount(); ++row) {
        held.append(QPersistentModelIndex(model.index(row)));
        heldKeys.append(model.entry(row).key);
      }
      QList<Row> next;
      if (large) {
        next = model.entries();
        std::shuffle(next.begin(), next.end(), rng);
        next.append(randomList(2000, 200));
      } else {
        const int pool = 2 + int(rng.bounded(40));
        next = randomList(pool, int(rng.bounded(pool + 5)));
      }
      model.setEntries(next);
      const QList<Row> wanted = firstOfEachKey(next);
      QCOMPARE(model.entries(), wanted);
      for (int row = 0; row < model.rowCount(); ++row) QCOMPARE(model.rowOf(wanted.at(row).key), row);
      for (int i = 0; i < held.size(); ++i) {
        const int now = model.rowOf(heldKeys.at(i));
        if (now < 0) {
          QVERIFY(!held.at(i).isValid());
        } else {
          QVERIFY2(held.at(i).isValid(), qPrintable(heldKeys.at(i)));
          QCOMPARE(held.at(i).row(), now);
        }
      }
    }
    QCOMPARE(reset.size(), 0);
    QVERIFY(relaid.size() > 0);  // the long shuffles went as layout changes
  }

  // A search narrowing a long list leaves rows in a thousand runs: that goes as one layout change
  // (never a reset, no per-run removals), the rows that stayed keep their persistent indexes and
  // the list's current row, changed names are announced, and widening it again goes the same way.
  // Both views show the new rows.
  void keyedModelNarrowsALongListInOneLayoutChange() {
    RowModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QList<Row> all = namedRows(3000);
    model.setEntries(all);
    ListView *list = makeList(&model);
    ModelRowView *rowsView = nullptr;
    auto *both = new QWidget;
    auto *column = new QVBoxLayout(both);
    column->addWidget(list);
    column->addWidget(makeRows(&model, &rowsView));
    pageWith(both);
    list->setCurrentIndex(model.index(1500));
    QList<QPersistentModelIndex> held;
    for (int row = 0; row < model.rowCount(); ++row) held.append(QPersistentModelIndex(model.index(row)));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy relaid(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QList<Row> narrowed;
    for (int i = 0; i < all.size(); i += 3) narrowed.append(all.at(i));
    narrowed[10].name = QStringLiteral("改名");
    model.setEntries(narrowed);
    QCOMPARE(model.entries(), narrowed);
    QCOMPARE(relaid.size(), 1);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 10);
    for (int i = 0; i < held.size(); ++i) {
      QCOMPARE(held.at(i).isValid(), i % 3 == 0);
      if (i % 3 == 0) QCOMPARE(held.at(i).row(), i / 3);
    }
    QCOMPARE(list->currentIndex().data(KeyRole).toString(), QStringLiteral("k1500"));
    QCOMPARE(rowsView->rowCount(), narrowed.size());
    QTRY_COMPARE_WITH_TIMEOUT(rowsView->findChild<ActionRow *>(QStringLiteral("row-k30"))->title(), QStringLiteral("改名"), 5000);
    model.setEntries(all);
    QCOMPARE(model.entries(), all);
    QCOMPARE(relaid.size(), 2);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(list->currentIndex().data(KeyRole).toString(), QStringLiteral("k1500"));
    QCOMPARE(rowsView->rowCount(), all.size());
    for (int row = 0; row < model.rowCount(); row += 97) QCOMPARE(model.rowOf(all.at(row).key), row);
  }

  // replaceEntry changes one row and names its roles; an entry that takes another row's key is refused.
  void keyedModelReplacesOneRow() {
    RowModel model;
    model.setEntries(rows("a b c"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.replace(1, {QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("新")});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(2).value<QList<int>>(), (QList<int>{BadgeRole, Qt::AccessibleTextRole}));
    model.replace(1, {QStringLiteral("c"), QStringLiteral("重复")});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.entry(1).badge, QStringLiteral("新"));
    model.replace(1, {QStringLiteral("z"), QStringLiteral("z")});
    QCOMPARE(model.rowOf(QStringLiteral("z")), 1);
    QCOMPARE(model.rowOf(QStringLiteral("b")), -1);
  }

  // ---- Keyboard of both lists ----

  // key -> current row, for the painted list and for the row view: one table, the same contract.
  void listKeyboardMovesTheCurrentRow_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("keys");  // keys, or letters typed as a name
    QTest::addColumn<int>("expected");  // -1: about one page below, -2: about one page above
    for (const QString &view : {QStringLiteral("list"), QStringLiteral("rows")}) {
      const auto row = [&view](const char *name) -> QTestData & { return QTest::newRow(qPrintable(view + u' ' + QLatin1String(name))) << view; };
      row("down") << 3 << "Down" << 4;
      row("up") << 3 << "Up" << 2;
      row("up at the top stays") << 0 << "Up" << 0;
      row("down at the end stays") << 29 << "Down" << 29;
      row("home") << 17 << "Home" << 0;
      row("end") << 2 << "End" << 29;
      row("page down") << 0 << "PageDown" << -1;
      row("page up") << 29 << "PageUp" << -2;
      row("a name") << 0 << "de" << 3;
      row("a letter again goes to the next") << 0 << "cc" << 12;
      row("a longer name") << 0 << "golf 2" << 26;
      row("no such name stays") << 5 << "zz" << 5;
      // The row view skips a row that does not react (the list has none here).
      row("down over a row that does not react") << 9 << "Down" << (view == QStringLiteral("rows") ? 11 : 10);
    }
  }

  void listKeyboardMovesTheCurrentRow() {
    QFETCH(QString, view);
    QFETCH(int, start);
    QFETCH(QString, keys);
    QFETCH(int, expected);
    RowModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<Row> entries = namedRows(30);
    entries[10].badge = QStringLiteral("off");
    model.setEntries(entries);
    QWidget *focus = nullptr;
    std::function<int()> current;
    std::function<int(int)> topOf;
    int page = 0;
    if (view == QStringLiteral("list")) {
      ListView *list = makeList(&model);
      list->setFixedHeight(260);
      pageWith(list);
      QTRY_VERIFY(list->isVisible());
      list->setCurrentIndex(model.index(start));
      focus = list;
      current = [list] { return list->currentIndex().row(); };
      topOf = [list, &model](int row) { return list->visualRect(model.index(row)).top() + list->verticalScrollBar()->value(); };
      page = list->viewport()->height();
    } else {
      ModelRowView *rowsView = nullptr;
      QScrollArea *area = makeRows(&model, &rowsView);
      pageWith(area);
      QTRY_VERIFY(rowsView->isVisible());
      rowsView->setCurrentRow(start);
      focus = rowsView;
      current = [rowsView] { return rowsView->currentRow(); };
      topOf = [rowsView](int row) { return rowsView->rowWidget(row)->y(); };
      page = area->viewport()->height();
    }
    focus->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(focus->hasFocus());
    QCOMPARE(current(), start);
    const int startTop = topOf(start);
    static const QHash<QString, Qt::Key> kKeys = {{"Down", Qt::Key_Down}, {"Up", Qt::Key_Up}, {"Home", Qt::Key_Home},
                                                  {"End", Qt::Key_End}, {"PageDown", Qt::Key_PageDown},
                                                  {"PageUp", Qt::Key_PageUp}};
    if (kKeys.contains(keys)) {
      QTest::keyClick(focus, kKeys.value(keys));
    } else {
      QTest::keyClicks(focus, keys);
    }
    if (expected >= 0) {
      QCOMPARE(current(), expected);
    } else {
      // A page: several rows at once, but no farther than the height in view.
      const int moved = current() - start;
      QVERIFY2(expected == -1 ? moved > 2 : moved < -2, qPrintable(QString::number(current())));
      QVERIFY(std::abs(topOf(current()) - startTop) <= page);
    }
    QVERIFY(focus->hasFocus());
  }

  // Enter activates the current row of the painted list, by key; Escape clears the typed name, then
  // the selection, and only then goes back, once.
  void enterActivatesAndEscapeClearsBeforeGoingBack() {
    RowModel model;
    model.setEntries(namedRows(30));
    ListView *list = makeList(&model);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QSignalSpy activated(list, &ListView::rowActivated);
    pageWith(label(QStringLiteral("list-page")));
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *back = new QPushButton(QStringLiteral("返回"), page);
    back->setObjectName(QStringLiteral("back"));
    setBackControl(back);
    connect(back, &QPushButton::clicked, m_navigator, [this] { m_navigator->maybePop(); });
    column->addWidget(back);
    column->addWidget(list);
    m_navigator->push(page, named(QStringLiteral("/list")));
    QTRY_VERIFY(list->isVisible());
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.first().first().toString(), QStringLiteral("k29"));
    QCOMPARE(m_navigator->depth(), 2);
    // A name being typed: Escape clears it and stays.
    list->clearSelection();
    QTest::keyClicks(list, "ec");
    QCOMPARE(list->currentKey(), QStringLiteral("k4"));
    QTest::keyClick(list, Qt::Key_Escape);
    QCOMPARE(m_navigator->depth(), 2);
    // A selection: Escape clears it and stays.
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QVERIFY(list->selectionModel()->hasSelection());
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!list->selectionModel()->hasSelection());
    QCOMPARE(m_navigator->depth(), 2);
    // Nothing left to clear: back.
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_COMPARE(m_navigator->depth(), 1);
    QCOMPARE(activated.size(), 1);
  }

  // After the page a row opened goes back, the list has the focus and that row is current again,
  // even though the rows were loaded again (a reset) while the page was open. Both lists.
  void focusReturnsToTheOpenedRow_data() {
    QTest::addColumn<bool>("painted");
    QTest::newRow("list") << true;
    QTest::newRow("rows") << false;
  }

  void focusReturnsToTheOpenedRow() {
    QFETCH(bool, painted);
    QStandardItemModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto load = [&model](const QStringList &keys) {
      model.clear();
      for (const QString &key : keys) {
        auto *item = new QStandardItem(QStringLiteral("名称 ") + key);
        item->setData(key, KeyRole);
        model.appendRow(item);
      }
    };
    load({"a", "b", "c", "d", "e"});
    const auto open = [this](const QString &key) {
      auto *detail = new QWidget;
      auto *column = new QVBoxLayout(detail);
      auto *back = new QPushButton(QStringLiteral("返回"), detail);
      back->setObjectName(QStringLiteral("detail-back-") + key);
      setBackControl(back);
      connect(back, &QPushButton::clicked, m_navigator, [this] { m_navigator->maybePop(); });
      column->addWidget(back);
      m_navigator->push(detail, named(QStringLiteral("/detail")));
    };
    QWidget *view = nullptr;
    std::function<QString()> currentKey;
    if (painted) {
      auto *list = new ListView;
      list->setObjectName(QStringLiteral("kit-list"));
      list->setItemDelegate(new CountingDelegate(list));
      list->setModel(&model);
      connect(list, &ListView::rowActivated, this, open);
      view = list;
      currentKey = [list] { return list->currentKey(); };
    } else {
      auto *rows = new ModelRowView(&model);
      rows->setObjectName(QStringLiteral("kit-rows"));
      rows->setRowFactory([](const QModelIndex &index, QWidget *parent) {
        return new ActionRow(std::nullopt, index.data().toString(), {}, true, parent);
      });
      connect(rows, &ModelRowView::rowActivated, this, open);
      view = rows;
      currentKey = [rows, &model] { return rows->currentRow() < 0 ? QString() : model.index(rows->currentRow(), 0).data(KeyRole).toString(); };
    }
    pageWith(view);
    QTRY_VERIFY(view->isVisible());
    view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(currentKey(), QStringLiteral("c"));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(m_navigator->depth(), 2);
    auto *back = m_window->findChild<QPushButton *>(QStringLiteral("detail-back-c"));
    QVERIFY(back);
    load({"x", "e", "d", "c", "b", "a"});
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Escape);
    QTRY_COMPARE(m_navigator->depth(), 1);
    QTRY_VERIFY(view->hasFocus());
    QCOMPARE(currentKey(), QStringLiteral("c"));
  }

  // The row view is one Tab stop: its rows leave the chain, arrows move a ringed current row,
  // Enter presses it, and Escape with nothing typed is left to the page.
  void rowViewIsOneTabStop() {
    RowModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setEntries(rows("a:甲 b:乙:off c:丙 d:丁"));
    ModelRowView *view = nullptr;
    QList<int> pressed;
    QScrollArea *area = makeRows(&model, &view, &pressed);
    QWidget *page = pageWith(area);
    QSignalSpy activatedSpy(view, &ModelRowView::rowActivated);
    auto *before = page->findChild<QPushButton *>(QStringLiteral("before"));
    auto *after = page->findChild<QPushButton *>(QStringLiteral("after"));
    setReadingTabOrder(page);
    QTRY_VERIFY(view->isVisible());
    before->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(before->hasFocus());
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), view);
    QCOMPARE(view->currentRow(), 0);
    for (int row = 0; row < view->rowCount(); ++row) QCOMPARE(view->rowWidget(row)->focusPolicy(), Qt::NoFocus);
    // The ring is on the current row, not around the list.
    const auto ringTarget = [this]() -> QWidget * {
      for (FocusRing *ring : m_window->findChildren<FocusRing *>()) {
        if (ring->isVisible()) return ring->target();
      }
      return nullptr;
    };
    QTRY_COMPARE(ringTarget(), view->rowWidget(0));
    QTest::keyClick(view, Qt::Key_Down);  // over the row that does not react
    QCOMPARE(view->currentRow(), 2);
    QTRY_COMPARE(ringTarget(), view->rowWidget(2));
    QVERIFY(!veltro::test::grabPicture(m_window.get(), QStringLiteral("kit-rows-current-row.png")).isNull());
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(activatedSpy.size(), 1);
    QCOMPARE(activatedSpy.first().first().toString(), QStringLiteral("c"));
    QTRY_COMPARE(pressed, QList<int>{2});
    // The rows that stay are the same widgets through a reorder, and the current row goes along.
    QWidget *third = view->rowWidget(2);
    model.setEntries(rows("c:丙 a:甲 b:乙:off d:丁"));
    QCOMPARE(view->rowWidget(0), third);
    QCOMPARE(view->currentRow(), 0);
    QTRY_COMPARE(ringTarget(), third);
    // Tab leaves the list for the next control; Shift+Tab comes back to the list, not a row.
    QTest::keyClick(view, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), view);
    QCOMPARE(view->currentRow(), 0);
    // Without rows that react the list is no Tab stop.
    model.setEntries(rows("b:乙:off"));
    QCOMPARE(view->focusPolicy(), Qt::NoFocus);
  }

  // Left and Right reach a row's other controls and Enter presses the one reached; a row that
  // names no Enter control only reaches its first one on Enter; a row without other controls
  // leaves the arrows to the page.
  void rowViewReachesARowsOtherControls() {
    RowModel model;
    model.setEntries(rows("a:甲 b:乙 c:丙"));
    QStringList pressed;
    auto *view = new ModelRowView(&model);
    view->setRowFactory([&pressed](const QModelIndex &index, QWidget *parent) -> QWidget * {
      const QString key = index.data(KeyRole).toString();
      const auto button = [&pressed](const QString &name, QWidget *in) {
        auto *b = new QPushButton(name, in);
        b->setObjectName(name);
        QObject::connect(b, &QPushButton::clicked, b, [&pressed, name] { pressed << name; });
        return b;
      };
      if (key == u"b") {
        // Two actions side by side, the second created first: reading order, not creation.
        auto *row = new QWidget(parent);
        auto *line = new QHBoxLayout(row);
        QPushButton *second = button(QStringLiteral("b-second"), row);
        line->insertWidget(0, button(QStringLiteral("b-first"), row));
        line->addWidget(second);
        ModelRowView::setRowDefault(row, QString());
        return row;
      }
      QPushButton *row = button(key, parent);
      if (key == u"a") (new QHBoxLayout(row))->addWidget(button(QStringLiteral("a-icon"), row), 0, Qt::AlignRight);
      return row;
    });
    pageWith(view);
    QTRY_VERIFY(view->isVisible());
    view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->hasFocus());
    QCOMPARE(view->currentRow(), 0);
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->currentControl()->objectName(), QStringLiteral("a-icon"));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(pressed, QStringList{QStringLiteral("a-icon")});
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->currentControl(), nullptr);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(pressed.size(), 2);
    QCOMPARE(pressed.last(), QStringLiteral("a"));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(view->currentControl()->objectName(), QStringLiteral("b-first"));
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->currentControl()->objectName(), QStringLiteral("b-second"));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE(pressed.size(), 3);
    QCOMPARE(pressed.last(), QStringLiteral("b-second"));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentControl(), nullptr);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(view, &right);
    QVERIFY(!right.isAccepted());
  }

  // A row's menu button reached by Right opens on Enter; once the menu closes the list has the
  // focus again, on the same row (the button itself is out of the chain).
  void rowViewMenuGivesTheFocusBack() {
    RowModel model;
    model.setEntries(rows("a:甲 b:乙"));
    QStringList chosen;
    auto *view = new ModelRowView(&model);
    view->setRowFactory([&chosen](const QModelIndex &index, QWidget *parent) -> QWidget * {
      auto *row = new QPushButton(index.data().toString(), parent);
      auto *menu = new AppPopupMenuButton(row);
      menu->setObjectName(QStringLiteral("menu-") + index.data(KeyRole).toString());
      menu->setItemBuilder([] { return QList<AppPopupMenuEntry>{AppPopupMenuEntry::item(QStringLiteral("x"), QStringLiteral("删除"))}; });
      QObject::connect(menu, &AppPopupMenuButton::selected, menu, [&chosen](const QVariant &value) { chosen << value.toString(); });
      (new QHBoxLayout(row))->addWidget(menu, 0, Qt::AlignRight);
      return row;
    });
    pageWith(view);
    QTRY_VERIFY(view->isVisible());
    view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->currentControl()->objectName(), QStringLiteral("menu-b"));
    auto *menu = static_cast<AppPopupMenuButton *>(view->currentControl());
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(menu->isOpen());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!menu->isOpen());
    QTRY_COMPARE(QApplication::focusWidget(), view);
    QCOMPARE(view->currentRow(), 1);
    QCOMPARE(view->currentControl(), menu);
    QVERIFY(chosen.isEmpty());
  }

  // Escape that the row view did not take (no name typed) goes back; one it took does not.
  void rowViewLeavesEscapeToThePage() {
    RowModel model;
    model.setEntries(namedRows(5));
    ModelRowView *view = nullptr;
    QScrollArea *area = makeRows(&model, &view);
    pageWith(label(QStringLiteral("first")));
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *back = new QPushButton(QStringLiteral("返回"), page);
    setBackControl(back);
    connect(back, &QPushButton::clicked, m_navigator, [this] { m_navigator->maybePop(); });
    column->addWidget(back);
    column->addWidget(area);
    m_navigator->push(page, named(QStringLiteral("/rows")));
    QTRY_VERIFY(view->isVisible());
    view->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClicks(view, "ch");
    QCOMPARE(view->currentRow(), 2);
    QTest::keyClick(view, Qt::Key_Escape);
    QCOMPARE(m_navigator->depth(), 2);
    QTest::keyClick(view, Qt::Key_Escape);
    QTRY_COMPARE(m_navigator->depth(), 1);
  }

  // ---- The painted list ----

  // The current row is drawn (the theme's primary ring) while the list has the focus from the
  // keyboard; a pointer press takes the ring away, as it does the window's ring.
  void currentRowIsDrawn() {
    RowModel model;
    model.setEntries(namedRows(20));
    ListView *list = makeList(&model);
    pageWith(list);
    QTRY_VERIFY(list->isVisible());
    list->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentKey(), QStringLiteral("k2"));
    QVERIFY(FocusRing::currentTarget() != list);  // no window ring around the whole list
    const QColor primary = Theme::current().colors().primary;
    const QImage image = veltro::test::grabPicture(list->viewport(), QStringLiteral("kit-list-current-row.png"));
    const QRect current = list->visualRect(model.index(2));
    const int ring = countColor(image, current, primary);
    QVERIFY2(ring > current.width(), qPrintable(QString::number(ring)));
    for (const int other : {0, 1, 3}) QCOMPARE(countColor(image, list->visualRect(model.index(other)), primary), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model.index(4)).center());
    QCOMPARE(list->currentKey(), QStringLiteral("k4"));
    const QImage clicked = list->viewport()->grab().toImage();
    QCOMPARE(countColor(clicked, list->viewport()->rect(), primary), 0);
  }

  // Measures are cached per row: a change of a row's name measures that row again and no other; a
  // change that does not touch the size (the badge) measures nothing and repaints the row; a new
  // width asks every row's height again but no natural size.
  void sizeCacheMeasuresOnlyTheChangedRow() {
    RowModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<Row> entries = namedRows(200);
    for (int i = 0; i < entries.size(); ++i) entries[i].lines = 1 + i % 3;
    model.setEntries(entries);
    CountingDelegate *delegate = nullptr;
    ListView *list = makeList(&model, &delegate);
    pageWith(list);
    QTRY_VERIFY(list->isVisible());
    QTRY_VERIFY(!delegate->painted.isEmpty());
    // Laid out at its final width (a second time once the scroll bar showed).
    QTRY_COMPARE(list->visualRect(model.index(0)).width(), list->viewport()->width());
    veltro::test::settle();
    QCOMPARE(delegate->naturals, 200);
    const int heights = delegate->heights;
    const int rowHeight = list->visualRect(model.index(1)).height();

    entries[1].name = QStringLiteral("bravo 1 改");
    entries[1].lines = 3;
    model.setEntries(entries);
    QTRY_VERIFY(list->visualRect(model.index(1)).height() > rowHeight);
    veltro::test::settle();
    QCOMPARE(delegate->naturals, 201);
    QCOMPARE(delegate->heights, heights + 1);
    // The rows below moved down with it.
    QCOMPARE(list->visualRect(model.index(2)).top(), list->visualRect(model.index(1)).bottom() + 1);

    delegate->painted.clear();
    entries[0].badge = QStringLiteral("新消息");
    model.setEntries(entries);
    QTRY_VERIFY(delegate->painted.value(QStringLiteral("k0")) > 0);
    veltro::test::settle();
    QCOMPARE(delegate->naturals, 201);
    QCOMPARE(delegate->heights, heights + 1);

    m_window->resize(m_window->width() - 120, m_window->height());
    QTRY_VERIFY(delegate->heights >= heights + 1 + 200);
    veltro::test::settle();
    QCOMPARE(delegate->naturals, 201);
    QCOMPARE(list->visualRect(model.index(5)).width(), list->viewport()->width());
  }

  // A line that does not fit is elided and shows in full as the tooltip over it; names for
  // assistive technology come from the accessible text, else the display text.
  void elidedLinesShowInFullAndRowsHaveNames() {
    RowModel model;
    const QString longName = QStringLiteral("一个非常长的单位名称，").repeated(12);
    model.setEntries({{QStringLiteral("a"), longName, {}}, {QStringLiteral("b"), QStringLiteral("短名"), QStringLiteral("待审核")}});
    ListView *list = makeList(&model);
    pageWith(list);
    QTRY_VERIFY(list->isVisible());
    list->viewport()->repaint();
    const QRect first = list->visualRect(model.index(0));
    const QPoint at(first.left() + 40, first.top() + RowDelegate::kInsetV + RowDelegate::kPaddingV + 4);
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), longName);
    QToolTip::hideText();
    const QRect second = list->visualRect(model.index(1));
    const QPoint shortAt(second.left() + 40, second.top() + RowDelegate::kInsetV + RowDelegate::kPaddingV + 4);
    QHelpEvent none(QEvent::ToolTip, shortAt, list->viewport()->mapToGlobal(shortAt));
    QApplication::sendEvent(list->viewport(), &none);
    veltro::test::settle();
    QVERIFY(!QToolTip::isVisible() || QToolTip::text() != QStringLiteral("短名"));

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
    QVERIFY(iface);
    QStringList names;
    for (int i = 0; i < iface->childCount(); ++i) {
      if (QAccessibleInterface *child = iface->child(i); child && child->role() == QAccessible::ListItem) {
        names << child->text(QAccessible::Name);
      }
    }
    QCOMPARE(names, (QStringList{longName, QStringLiteral("短名，待审核")}));
  }

  // Rows added above the view keep the rows in view where they were; at the top the new rows show.
  void rowsAddedAboveKeepTheView() {
    RowModel model;
    QList<Row> entries = namedRows(400);
    model.setEntries(entries);
    ListView *list = makeList(&model);
    list->setUniformItemSizes(true);
    pageWith(list);
    QTRY_VERIFY(list->isVisible());
    const int pitch = list->visualRect(model.index(1)).top() - list->visualRect(model.index(0)).top();
    list->verticalScrollBar()->setValue(pitch * 200 + 7);
    const auto top = [list] { return list->indexAt(QPoint(10, 0)); };
    QCOMPARE(list->keyOfRow(top().row()), QStringLiteral("k200"));
    const int offset = list->visualRect(top()).top();
    QList<Row> more;
    for (int i = 0; i < 15; ++i) more.append({QStringLiteral("new%1").arg(i), QStringLiteral("新 %1").arg(i)});
    model.setEntries(more + entries.mid(3));
    QTRY_COMPARE(list->keyOfRow(top().row()), QStringLiteral("k200"));
    QCOMPARE(list->visualRect(top()).top(), offset);

    list->verticalScrollBar()->setValue(0);
    model.setEntries(QList<Row>{{QStringLiteral("newest"), QStringLiteral("最新")}} + model.entries());
    QTRY_COMPARE(list->keyOfRow(top().row()), QStringLiteral("newest"));
  }

  // A reset keeps the current row, the selection and the top row by key.
  void resetKeepsCurrentSelectionAndPlace() {
    QStringList names;
    for (int i = 0; i < 500; ++i) names << QStringLiteral("行 %1").arg(i);
    QStringListModel model(names);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto *list = new ListView;
    list->setObjectName(QStringLiteral("kit-list"));
    list->setItemDelegate(new CountingDelegate(list));
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setModel(&model);
    pageWith(list);
    QTRY_VERIFY(list->isVisible());
    list->setCurrentKey(QStringLiteral("行 300"));
    list->selectionModel()->select(model.index(305), QItemSelectionModel::Select);
    const int pitch = list->visualRect(model.index(1)).top() - list->visualRect(model.index(0)).top();
    list->verticalScrollBar()->setValue(pitch * 290);
    const auto top = [list] { return list->keyOfRow(list->indexAt(QPoint(10, 0)).row()); };
    QCOMPARE(top(), QStringLiteral("行 290"));
    model.setStringList(names.mid(120) + names.mid(0, 50));
    QTRY_COMPARE(top(), QStringLiteral("行 290"));
    QCOMPARE(list->currentKey(), QStringLiteral("行 300"));
    QStringList selected;
    for (const QModelIndex &index : list->selectionModel()->selectedIndexes()) selected << index.data().toString();
    selected.sort();
    QCOMPARE(selected, (QStringList{QStringLiteral("行 300"), QStringLiteral("行 305")}));
  }
};

VELTRO_TEST_MAIN(KitListTest)
#include "kit_list_test.moc"
